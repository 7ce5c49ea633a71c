#pragma once
// The simulated unit's TFTP server: read and write requests with the blksize and
// tsize options, one thread per transfer, over a UnitStore. Faults can be injected
// so tests can see the client cope with loss, duplicates, delays and errors.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "platform/udp_socket.h"
#include "transfer/unit_store.h"

namespace murivel::transfer {

struct TftpFaults {
  std::set<int> drop_sent{};          // n-th packet the server sends in a transfer (1-based): lost
  std::set<int> duplicate_sent{};     // n-th packet sent twice
  std::set<int> drop_received{};      // n-th packet received after the request: ignored
  int delay_ms = 0;                   // before every packet sent
  bool ignore_options = false;        // answer as a server without the option extension
  std::string oack_blksize{};         // announce this block size whatever was asked
  std::optional<StoreError> error{};  // answer every request with this error packet
  bool silent = false;                // never answer
  bool stray_data_first = false;      // reads: a DATA packet with a wrong block number first
};

struct TftpServerStats {
  int requests = 0;       // requests received
  int client_errors = 0;  // error packets received from clients
  int last_client_error = -1;
};

class TftpServer {
 public:
  explicit TftpServer(UnitStore& store);
  ~TftpServer();
  TftpServer(const TftpServer&) = delete;
  TftpServer& operator=(const TftpServer&) = delete;

  // Listens on `local` (port 0 picks a free port).
  Status start(platform::Endpoint local);
  void stop();
  std::uint16_t port() const { return port_; }
  void set_faults(TftpFaults faults);
  TftpServerStats stats();

 private:
  class Session;
  void serve();
  void handle(std::vector<std::uint8_t> request, platform::Endpoint client);
  void reap(bool all);

  UnitStore& store_;
  platform::UdpSocket socket_;
  std::uint16_t port_ = 0;
  std::uint32_t address_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread listener_;
  std::mutex mutex_;
  TftpFaults faults_;
  TftpServerStats stats_;
  struct Worker {
    std::thread thread;
    platform::Endpoint client;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
};

}  // namespace murivel::transfer
