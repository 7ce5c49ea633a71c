#pragma once
// A simulated wall unit (one to four units behind the first): serial frames on a
// pseudo-terminal, the authenticated TCP control service, and the unit's files
// behind a TFTP server. Runs its own threads; usable from tests, the command-line
// tool and the desktop program.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "link/link.h"
#include "sim/unit_model.h"
#include "transfer/tftp_server.h"
#include "transfer/unit_store.h"

namespace murivel::sim {

struct SimOptions {
  int units = 1;
  bool serial = true;  // create a pseudo-terminal
  bool tcp = true;     // run the TCP control service
  std::string tcp_address = "127.0.0.1";
  int tcp_port = 5000;  // 0: any free port
  std::string key;      // shared secret; empty accepts every client at once
  int master = 0;       // the unit the TCP service reports
  bool record_arrivals = true;
  // The file store: its folder (empty: a temporary one, removed at stop) and the
  // TFTP server's port on 127.0.0.1 (0: any free port; kTftpPreferred: 69 when it
  // can be bound, else any free port).
  bool files = true;
  std::filesystem::path files_folder;
  int tftp_port = 0;
  std::chrono::milliseconds squeeze_time{3000};
  // A new file store gets the compiled sample shows (examples/*.sfb beside the
  // program) in its sequence folder, so they can be run at once.
  bool stock_examples = false;
  // Shown every command frame received (polls aside), on the simulator's thread.
  std::function<void(std::span<const std::uint8_t> frame)> watch_frames;
  // The unit's log (a show that stopped on a fault, a sequence not found), on the
  // thread that plays the shows.
  std::function<void(std::string_view text)> log;
  // Each frame a playing show sends, when it was due and when it went (microseconds).
  std::function<void(int unit, std::span<const std::uint8_t> frame, std::int64_t due_us,
                     std::int64_t sent_us)>
      show_frames;
};
inline constexpr int kTftpPreferred = -1;

enum class Via { kSerial, kTcp };

// A frame as `murivel render` takes it: two hexadecimal digits a byte, blanks between.
std::string frame_text(std::span<const std::uint8_t> frame);

// One frame the simulated unit received.
struct Arrival {
  std::chrono::steady_clock::time_point when;
  Via via;
  std::vector<std::uint8_t> frame;
};

class Simulator {
 public:
  Simulator();
  ~Simulator();  // stops
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Fails when the pseudo-terminal, the port or the unit's files cannot be had.
  Status start(const SimOptions& options);
  void stop();

  std::string pty_path() const;  // empty without a pseudo-terminal
  int tcp_port() const;          // 0 without the TCP service
  int tftp_port() const;         // 0 without the file store
  std::filesystem::path files_folder() const;
  // The file store and its server (none without them), for setting up and faults.
  transfer::UnitStore* store();
  transfer::TftpServer* tftp_server();

  // The unit model, under the simulator's lock.
  void with_model(const std::function<void(WallModel&)>& action);
  void set_sync(int unit, bool dvi, bool component);

  // Faults for tests. Each applies to the next answers given to polls.
  void drop_answers(int count);
  void corrupt_checksums(int count);         // serial only: a wrong checksum
  void send_console_text(std::string text);  // raw text before the next answer (serial)
  void set_answer_delay(int ms);             // every answer waits this long
  void close_tcp_connections();

  std::vector<Arrival> arrivals() const;
  void clear_arrivals();
  // The frames received that were not polls: the commands, in order.
  std::vector<std::vector<std::uint8_t>> commands() const;

  // A link configuration that reaches this unit: its TCP service on loopback,
  // or (tcp false) its pseudo-terminal.
  link::LinkConfig link_config(bool tcp = true) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace murivel::sim
