/*
 * Simulates a unit on a serial pseudo-terminal and a TCP port, answering frames from a shared
 * WallModel. start builds the model, opens the file store with its TFTP server, the pty and the
 * listener, installs the store-backed handlers and hooks, and starts the show runner and then the
 * loop thread. loop waits on the wake pipe, listener, pty and clients, and passes each decoded
 * frame to on_frame. on_frame, under the one mutex, records arrivals, runs commands and holds
 * their replies per (connection, unit) until a poll collects them. The setters inject faults under
 * the same mutex, and stop tears everything down.
 */
#include "sim/simulator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "sim/unit_config.h"
#include "link/exchanges.h"
#include "sim/edid_tables.h"
#include "sim/show_runner.h"
#include "transfer/remote_sequences.h"
#include "link/frame.h"
#include "link/link.h"
#include "platform/event_loop.h"
#include "platform/io.h"
#include "platform/paths.h"
#include "platform/pseudo_terminal.h"
#include "platform/tcp_server.h"
#include "platform/udp_socket.h"
#include "transfer/bootflash.h"

namespace murivel::sim {

using namespace murivel::link;

namespace {

// Bytes a client may leave unread before it is dropped: far more than any
// well-behaved program lets pile up, small enough that a client that never
// reads costs little.
constexpr std::size_t kClientQueueLimit = 256 * 1024;

struct Client {
  int fd = -1;
  int id = 0;  // answers are held per connection
  bool authenticated = false;
  std::string key;  // the secret of the master unit's record when the client came
  // Random bytes sent in the challenge; the client's response must match challenge_digest of these
  // and key.
  std::array<std::uint8_t, 4> nonce{};
  // Collects the byte stream and splits it into typed messages.
  TcpSplitter in;
  std::vector<std::uint8_t> out;  // accepted for sending, not yet taken by the socket
};

// What goes back for one received frame.
struct Answer {
  std::vector<std::uint8_t> frame;  // empty: nothing
  // Text written on the serial line ahead of the frame; TCP answers never carry it.
  std::string console;
  // Set on a serial poll answer while the corrupt count lasts; deliver_serial then encodes the
  // frame with 0x01 instead of 0.
  bool corrupt = false;
  // Paused on the I/O thread before the answer is written, so it holds up every other client too.
  int delay_ms = 0;
};

// Sends what the socket takes now; false when the connection failed.
bool flush(Client& c) {
  // Stops at kNothingYet with the rest still queued and erases only what the socket took, so a
  // partial send resumes on a later writable event; loop watches for writability while out is not
  // empty.
  std::size_t sent = 0;
  while (sent < c.out.size()) {
    const long n = platform::send_waiting(c.fd, c.out.data() + sent, c.out.size() - sent);
    if (n == platform::kNothingYet) break;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(sent));
  return true;
}

// Queues one message and sends what the socket takes. A client that does not
// read is dropped once its queue overflows: the unit never waits for one client.
void send_message(Client& c, std::uint8_t type, std::span<const std::uint8_t> body) {
  if (c.fd < 0) return;
  // A message that encode_tcp_message refuses is skipped, but the flush is still tried.
  if (auto bytes = encode_tcp_message(type, body)) c.out.insert(c.out.end(), bytes->begin(), bytes->end());
  if (!flush(c) || c.out.size() > kClientQueueLimit) platform::close_fd(c.fd);
}

}  // namespace

struct Simulator::Impl {
  SimOptions options;
  mutable std::mutex mutex;
  std::unique_ptr<WallModel> model;
  // (connection, unit) -> answer frame; connection 0 is the serial line.
  std::map<std::pair<int, int>, std::vector<std::uint8_t>> pending;
  int next_client_id = 1;
  // Fault counters set by the public setters and used up one per qualifying poll in on_frame.
  int drop = 0;
  int corrupt = 0;
  int delay_ms = 0;
  // Sent once, ahead of the next serial poll answer, then emptied.
  std::string console;
  std::vector<Arrival> arrivals;

  int master_fd = -1;
  std::string pty;
  int listen_fd = -1;
  int port = 0;
  // stop and close_tcp_connections write to wake[1], so wait_for_events returns at once.
  int wake[2] = {-1, -1};
  std::atomic<bool> running{false};
  // Set by close_tcp_connections; loop clears it after closing the clients, which ends that
  // caller's wait.
  std::atomic<bool> close_clients{false};
  std::vector<Client> clients;
  SerialDecoder decoder;
  std::thread thread;
  // Seeded from the system; supplies the challenge nonces.
  std::mt19937 random{std::random_device{}()};
  std::unique_ptr<transfer::UnitStore> store;
  std::unique_ptr<transfer::TftpServer> tftp;
  // The store's folder was created here as a temporary one and is removed by close_files.
  bool remove_files = false;
  std::unique_ptr<ShowRunner> shows;

  Status open_files();
  void close_files();
  void start_shows();

  Status open_pty();
  Status open_listener();
  void loop();
  Answer on_frame(Via via, std::span<const std::uint8_t> frame, int connection = 0);
  bool serial_input();
  void client_input(Client& c);
  void deliver_serial(const Answer& a);
  void close_all_clients();
  void drop_closed_clients();
};

Status Simulator::Impl::open_pty() {
  auto terminal = platform::open_pseudo_terminal();
  if (!terminal) return fail("Unable to create a pseudo-terminal");
  master_fd = terminal->fd;
  pty = terminal->path;
  return {};
}

Status Simulator::Impl::open_listener() {
  auto attempt = platform::listen_on(options.tcp_address,
                                     static_cast<std::uint16_t>(options.tcp_port), 8);
  if (!attempt.listener) {
    if (attempt.failure == platform::ListenFailure::kBadAddress)
      return fail("Invalid address " + options.tcp_address);
    return fail("Unable to listen on " + options.tcp_address + ":" +
                std::to_string(options.tcp_port));
  }
  listen_fd = attempt.listener->fd;
  // tcp_port reports this bound port, not the one that was asked for.
  port = attempt.listener->port;
  return {};
}

Status Simulator::Impl::open_files() {
  transfer::StoreOptions so;
  so.folder = options.files_folder;
  so.squeeze_time = options.squeeze_time;
  // Without a folder, the store lives in a new temporary one that close_files removes again.
  if (so.folder.empty()) {
    auto folder = platform::make_temporary_folder("murivel-unit-");
    if (!folder) return fail("Unable to create a folder for the unit's files");
    so.folder = *folder;
    remove_files = true;
  }
  store = std::make_unique<transfer::UnitStore>(so);
  // Checked before open, so the stock EDID files and sample sequences go only into a store without
  // a flash entry yet.
  const bool fresh = !std::filesystem::exists(so.folder / "flash");
  if (Status opened = store->open(); !opened) return opened;
  if (fresh) stock_edid_folder(*store);
  if (fresh && options.stock_examples) stock_sequence_folder(*store);
  const std::uint32_t loopback = platform::loopback_ipv4();
  tftp = std::make_unique<transfer::TftpServer>(*store);
  std::uint16_t tftp_port = static_cast<std::uint16_t>(options.tftp_port);
  if (options.tftp_port == kTftpPreferred) {
    // 69 is usually privileged: fall back to a free port, which callers learn
    // from tftp_port().
    if (tftp->start({loopback, 69})) return {};
    // The failed server is replaced by a new one before trying again on port 0.
    tftp = std::make_unique<transfer::TftpServer>(*store);
    tftp_port = 0;
  }
  return tftp->start({loopback, tftp_port});
}

// The units play their stored sequences; the first unit starts with its startup one.
void Simulator::Impl::start_shows() {
  ShowOptions so;
  so.log = options.log;
  so.sent = options.show_frames;
  if (store) {
    // Names containing a slash are refused, so a show loads only from /sequence/. A name without a
    // dot is tried again with .sfb: "intro" reads /sequence/intro if present, else
    // /sequence/intro.sfb.
    so.load = [s = store.get()](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
      if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
      transfer::StoreError error{};
      auto bytes = s->read_file("/sequence/" + std::string(name), error);
      // CALL names a stored sequence without its extension.
      if (!bytes && name.find('.') == std::string_view::npos)
        bytes = s->read_file("/sequence/" + std::string(name) + ".sfb", error);
      return bytes;
    };
  }
  shows = std::make_unique<ShowRunner>(*model, so);
  // The thread starts first; the startup play below then takes the mutex, as ShowRunner requires,
  // and its notify wakes the thread.
  shows->start_thread(mutex);
  transfer::StoreError error{};
  if (store && store->read_file("/sequence/startup.sfb", error)) {
    std::lock_guard lock(mutex);
    // The startup and running names are set for unit 0 before play, so the unit's state names the
    // show before its first step.
    model->unit(0).startup_sequence = model->unit(0).running_sequence = "startup.sfb";
    shows->play(0, "startup.sfb");
  }
}

void Simulator::Impl::close_files() {
  // The TFTP server was built on *store, so it is reset before the store.
  tftp.reset();
  if (store && remove_files) {
    std::error_code ec;
    std::filesystem::remove_all(store->options().folder, ec);
  }
  store.reset();
  remove_files = false;
}

// When record_arrivals is set, every frame is recorded, even a short one. Polls return a held
// reply or a bare acknowledgement. Other frames run the command and hold its reply for a later
// poll on the same connection, so an empty answer means nothing to send.
Answer Simulator::Impl::on_frame(Via via, std::span<const std::uint8_t> frame, int connection) {
  std::lock_guard lock(mutex);
  if (options.record_arrivals)
    arrivals.push_back({std::chrono::steady_clock::now(), via, {frame.begin(), frame.end()}});
  Answer answer;
  // A frame under two bytes carries no unit and gets nothing.
  if (frame.size() < 2) return answer;
  const std::uint8_t address = frame[0];
  const int unit = frame[1];
  if (address & kReplyBit) return answer;  // our own answer came back: a looped line
  if (address & kPollBit) {
    if ((address & kBroadcastBit) || !model->has_unit(unit)) return answer;
    if (drop > 0) {
      --drop;  // this poll goes unanswered; a held answer waits for the next one
      return answer;
    }
    // Keyed by connection, so a client collects only replies to its own commands, never to another
    // client's or the serial line's.
    auto it = pending.find({connection, unit});
    if (it != pending.end()) {
      answer.frame = std::move(it->second);
      pending.erase(it);
    } else {
      // Nothing held: the reply address and the unit, no function code.
      answer.frame = {static_cast<std::uint8_t>(kDeviceAddress | kReplyBit),
                      static_cast<std::uint8_t>(unit)};
    }
    answer.delay_ms = delay_ms;
    // Console text and checksum faults apply only to serial answers; a TCP poll leaves both
    // untouched.
    if (via == Via::kSerial) {
      answer.console = std::exchange(console, {});
      if (corrupt > 0) {
        --corrupt;
        answer.corrupt = true;
      }
    }
    return answer;
  }
  // A command needs a function code; a two-byte frame that is not a poll is ignored.
  if (frame.size() < 3) return answer;
  if (options.watch_frames) options.watch_frames(frame);
  const std::uint8_t fn = frame[2];
  auto data = frame.subspan(3);
  if (address & kBroadcastBit) {
    model->handle_all(fn, data);
  } else if (auto reply = model->handle(unit, fn, data)) {
    std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(kDeviceAddress | kReplyBit),
                                   static_cast<std::uint8_t>(unit), fn};
    f.insert(f.end(), reply->begin(), reply->end());
    // A later reply replaces one not yet polled for the same connection and unit. Broadcast
    // commands never hold a reply.
    pending[{connection, unit}] = std::move(f);
  }
  return answer;
}

void Simulator::Impl::deliver_serial(const Answer& a) {
  // Runs on the loop thread, so the delay also holds up TCP clients.
  if (a.delay_ms > 0) platform::pause_ms(a.delay_ms);
  if (!a.console.empty())
    platform::write_all(master_fd, reinterpret_cast<const unsigned char*>(a.console.data()),
                  a.console.size(), 100);
  if (a.frame.empty()) return;
  auto bytes = encode_serial_frame(a.frame, a.corrupt ? 0x01 : 0);
  platform::write_all(master_fd, bytes.data(), bytes.size(), 100);
}

bool Simulator::Impl::serial_input() {
  std::uint8_t chunk[4096];
  const long n = platform::read_some(master_fd, chunk, sizeof chunk);
  // False when the read gives nothing or fails; loop then treats the line as having no program on
  // it.
  if (n <= 0) return false;
  for (long i = 0; i < n; ++i) {
    // decoder keeps partial records across reads; the first byte of each decoded record is left
    // out before on_frame.
    if (auto record = decoder.feed(chunk[i], nullptr)) {
      auto frame = std::span<const std::uint8_t>(*record).subspan(1);
      deliver_serial(on_frame(Via::kSerial, frame));
    }
  }
  return true;
}

void Simulator::Impl::client_input(Client& c) {
  std::uint8_t chunk[4096];
  const long n = platform::receive_waiting(c.fd, reinterpret_cast<char*>(chunk), sizeof chunk);
  if (n == platform::kNothingYet) return;
  if (n <= 0) {
    platform::close_fd(c.fd);
    return;
  }
  // Messages are handled until none is complete or the client has been closed in mid-batch, as
  // after a refused response.
  c.in.append(std::span(chunk, static_cast<std::size_t>(n)));
  while (c.fd >= 0 && c.in.ready()) {
    auto m = c.in.next();
    if (!m) return;  // out of step: the splitter starts afresh
    const auto& body = m->body;
    if (m->type == kTcpControl) {
      // A response counts only before authentication and only at exactly 17 bytes. The digest is
      // compared with the bytes after the type byte, using the nonce and the key captured when the
      // client connected.
      if (body[0] == kControlResponse && body.size() == 17 && !c.authenticated) {
        auto expected = challenge_digest(c.nonce, c.key);
        if (std::equal(expected.begin(), expected.end(), body.begin() + 1)) {
          c.authenticated = true;
          send_message(c, kTcpControl, std::array<std::uint8_t, 1>{kControlAccepted});
        } else {
          send_message(c, kTcpControl, std::array<std::uint8_t, 1>{kControlRefused});
          platform::close_fd(c.fd);
        }
      } else if (body[0] == kControlUnit && body.size() == 2 && c.authenticated) {
        // The program told us its unit; report the one this service serves.
        send_message(c, kTcpControl,
                     std::array<std::uint8_t, 2>{kControlUnit,
                                                 static_cast<std::uint8_t>(options.master)});
      }
      continue;
    }
    // Frames sent before authentication are dropped without an answer.
    if (m->type != kTcpFrame || !c.authenticated) continue;
    Answer a = on_frame(Via::kTcp, body, c.id);
    // Only polls yield an answer frame; a command's reply waits in pending for a poll.
    if (a.frame.empty()) continue;
    if (a.delay_ms > 0) platform::pause_ms(a.delay_ms);
    send_message(c, kTcpFrame, a.frame);
  }
}

void Simulator::Impl::close_all_clients() {
  for (auto& c : clients) platform::close_fd(c.fd);
  drop_closed_clients();
}

void Simulator::Impl::drop_closed_clients() {
  // Held replies of closed clients are discarded under the mutex; ids only grow, so a new client
  // never inherits them.
  std::lock_guard lock(mutex);
  for (const auto& c : clients) {
    if (c.fd >= 0) continue;
    for (auto it = pending.begin(); it != pending.end();)
      it = it->first.first == c.id ? pending.erase(it) : std::next(it);
  }
  std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
}

void Simulator::Impl::loop() {
  bool pty_idle = false;  // no program holds the line: the master reports hang-up
  while (running) {
    // close_clients is checked before and after the wait, so a request is served within one pass.
    if (close_clients.exchange(false)) close_all_clients();
    std::vector<platform::Watched> fds;
    fds.push_back({.fd = wake[0]});
    if (listen_fd >= 0) fds.push_back({.fd = listen_fd});
    // pty_at equals clients_at when the pty is not watched, which tells the pty check below to
    // skip it.
    const std::size_t pty_at = fds.size();
    if (master_fd >= 0 && !pty_idle) fds.push_back({.fd = master_fd});
    const std::size_t clients_at = fds.size();
    for (const auto& c : clients) fds.push_back({.fd = c.fd, .want_write = !c.out.empty()});
    // While the pty is idle, the master is left out and the wait is cut to 10 ms, so the line is
    // looked at again soon.
    const int r = platform::wait_for_events(fds, pty_idle ? 10 : 200);
    pty_idle = false;
    if (r < 0) break;
    if (r == 0) continue;
    if (close_clients.exchange(false)) {
      close_all_clients();
      continue;
    }
    if (fds[0].any) platform::drain_wakes(wake[0]);
    // fds[1] is the listener because it is pushed right after the wake pipe.
    if (listen_fd >= 0 && fds[1].readable) {
      const int fd = platform::accept_nonblocking(listen_fd);
      if (fd >= 0) {
        // Answers leave at once, as the unit's do; a bounded kernel buffer
        // shows a client that stops reading soon.
        platform::set_client_options(fd, 64 * 1024);
        Client c;
        c.fd = fd;
        c.id = next_client_id++;
        {
          std::lock_guard lock(mutex);
          // Read under the mutex, since the model is shared with the frame path and the show
          // thread.
          c.key = tcp_secret(model->unit(options.master));
        }
        // With no secret, the client is accepted at once. Otherwise it gets four random bytes,
        // lowest first: v = 0x11223344 gives the nonce 44 33 22 11.
        if (c.key.empty()) {
          c.authenticated = true;
          send_message(c, kTcpControl, std::array<std::uint8_t, 1>{kControlAccepted});
        } else {
          std::uint32_t v = random();
          for (int i = 0; i < 4; ++i)
            c.nonce[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
          std::array<std::uint8_t, 5> challenge{kControlChallenge, c.nonce[0], c.nonce[1], c.nonce[2], c.nonce[3]};
          send_message(c, kTcpControl, challenge);
        }
        // A client whose first send failed is never added.
        if (c.fd >= 0) clients.push_back(std::move(c));
      }
    }
    if (pty_at < clients_at) {
      const auto& pty_events = fds[pty_at];
      // With no program on the line the master reports hang-up (or reads fail):
      // look again shortly instead of spinning.
      if (!(pty_events.readable && serial_input()) && (pty_events.failed || pty_events.readable))
        pty_idle = true;
    }
    for (std::size_t i = clients_at; i < fds.size(); ++i) {
      // clients and their fds entries share one order, because during the pass clients only grows
      // at the end, after fds was built.
      Client& c = clients[i - clients_at];
      if (fds[i].writable && c.fd >= 0 && !flush(c)) platform::close_fd(c.fd);
      if ((fds[i].readable || fds[i].failed) && c.fd >= 0) client_input(c);
    }
    // Closed clients are removed only after the walk over fds, so the indexes stay valid during
    // it.
    drop_closed_clients();
  }
}

// Formats a frame as upper-case hex pairs separated by spaces, e.g. {0x01, 0xAB} gives "01 AB"; an
// empty frame gives "".
std::string frame_text(std::span<const std::uint8_t> frame) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : frame) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

Simulator::Simulator() : impl_(std::make_unique<Impl>()) {}

Simulator::~Simulator() {
  stop();
}

Status Simulator::start(const SimOptions& options) {
  // Whatever runs is stopped first, so start can be called again on the same simulator.
  stop();
  auto& d = *impl_;
  d.options = options;
  d.model = std::make_unique<WallModel>(options.units, options.key);
  d.options.master = std::clamp(options.master, 0, d.model->unit_count() - 1);
  install_config_handlers(*d.model);
  if (!platform::open_wake_pipe(d.wake))
    return fail("Unable to start the simulated unit");
  if (options.tftp_port < kTftpPreferred || options.tftp_port > 65535)
    return fail("Invalid TFTP port " + std::to_string(options.tftp_port));
  // Each step runs only if the earlier ones succeeded; on any failure, stop closes what was
  // opened.
  Status opened;
  if (options.files) opened = d.open_files();
  if (opened && options.serial) opened = d.open_pty();
  if (opened && options.tcp) opened = d.open_listener();
  if (!opened) {
    stop();
    return opened;
  }
  if (d.store) {
    // The file queries and the delete commands go to the store, for every unit.
    auto* store = d.store.get();
    // These function codes are answered by the store, whichever unit the frame names.
    for (std::uint8_t fn :
         {kFnTftpServer, kFnFileExists, kFnSqueezeStart, kFnSqueezeState, kFnFileSystem}) {
      d.model->set_handler(fn, [store, fn](UnitState&, std::span<const std::uint8_t> data) {
        return Reply(store->answer(fn, data));
      });
    }
    d.model->set_shell_hook(
        [store](int, std::string_view text) { store->run_shell_command(text); });
    install_edid_handlers(*d.model, *store);
    // A name without a leading slash is taken from /sequence/. The file is copied to
    // /sequence/startup.sfb, which start_shows plays at the next start.
    d.model->set_startup_hook([store](int, std::string_view name) {
      const std::string from =
          name.starts_with('/') ? std::string(name) : "/sequence/" + std::string(name);
      transfer::StoreError error{};
      auto bytes = store->read_file(from, error);
      return bytes && store->write_file("/sequence/startup.sfb", *bytes, error);
    });
    d.model->set_stored_hook([store](int, std::string_view name) {
      // Only a file of the sequence folder itself is a stored image.
      if (name.find('/') != std::string_view::npos || name == "dir.txt") return false;
      transfer::StoreError error{};
      return store->read_file("/sequence/" + std::string(name), error).has_value();
    });
    // The key map is read fresh on every key press, so changes through TFTP or the shell count at
    // once; the first line that maps the key wins.
    d.model->set_keypad_hook([store](int, std::uint8_t key) -> std::optional<std::string> {
      transfer::StoreError error{};
      auto bytes = store->read_file(transfer::kMapPath, error);
      if (!bytes) return std::nullopt;
      const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      for (std::string_view line : transfer::map_lines(text))
        if (auto entry = transfer::parse_map_line(line); entry && entry->key == key)
          return entry->file;
      return std::nullopt;
    });
  }
  d.start_shows();
  d.running = true;
  // The thread captures d by reference; stop joins it before tearing Impl down.
  d.thread = std::thread([&d] { d.loop(); });
  return {};
}

void Simulator::stop() {
  auto& d = *impl_;
  // Only the call that flips running wakes the loop, so a second stop or a stop before start only
  // cleans up.
  if (d.running.exchange(false)) platform::wake(d.wake[1]);
  if (d.thread.joinable()) d.thread.join();
  // The show runner and its thread go before the files close, as its loads read from the store.
  d.shows.reset();
  d.close_all_clients();
  platform::close_fd(d.listen_fd);
  platform::close_fd(d.master_fd);
  platform::close_fd(d.wake[0]);
  platform::close_fd(d.wake[1]);
  d.close_files();
  d.pty.clear();
  d.port = 0;
}

std::string Simulator::pty_path() const {
  return impl_->pty;
}
int Simulator::tcp_port() const {
  return impl_->port;
}
int Simulator::tftp_port() const {
  return impl_->tftp ? impl_->tftp->port() : 0;
}
std::filesystem::path Simulator::files_folder() const {
  return impl_->store ? impl_->store->options().folder : std::filesystem::path();
}
transfer::UnitStore* Simulator::store() {
  return impl_->store.get();
}
transfer::TftpServer* Simulator::tftp_server() {
  return impl_->tftp.get();
}

// Runs action under the same mutex as frames and shows; before start has built a model, nothing
// runs.
void Simulator::with_model(const std::function<void(WallModel&)>& action) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->model) action(*impl_->model);
}

// Units the model lacks are ignored; these flags answer show events 0 to 3.
void Simulator::set_sync(int unit, bool dvi, bool component) {
  with_model([&](WallModel& m) {
    if (!m.has_unit(unit)) return;
    m.unit(unit).dvi_sync = dvi;
    m.unit(unit).component_sync = component;
  });
}

// Sets the count rather than adding to it: that many polls to known units go unanswered, serial or
// TCP alike.
void Simulator::drop_answers(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->drop = count;
}

void Simulator::corrupt_checksums(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->corrupt = count;
}

void Simulator::send_console_text(std::string text) {
  std::lock_guard lock(impl_->mutex);
  impl_->console = std::move(text);
}

void Simulator::set_answer_delay(int ms) {
  std::lock_guard lock(impl_->mutex);
  impl_->delay_ms = ms;
}

void Simulator::close_tcp_connections() {
  auto& d = *impl_;
  // Waits in 1 ms steps until loop clears close_clients, or until running is false and no loop is
  // left to clear it.
  d.close_clients = true;
  platform::wake(d.wake[1]);
  // Done when this returns: no answer slips out after it.
  while (d.close_clients && d.running) platform::pause_ms(1);
}

std::vector<Arrival> Simulator::arrivals() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->arrivals;
}

void Simulator::clear_arrivals() {
  std::lock_guard lock(impl_->mutex);
  impl_->arrivals.clear();
}

std::vector<std::vector<std::uint8_t>> Simulator::commands() const {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& a : arrivals())
    if (!a.frame.empty() && !(a.frame[0] & link::kPollBit)) out.push_back(a.frame);
  return out;
}

// TCP mode uses the loopback address and port; the serial device is filled in only for serial
// mode.
link::LinkConfig Simulator::link_config(bool tcp) const {
  link::LinkConfig config;
  config.tcp_mode = tcp;
  config.address = platform::loopback_ipv4();
  config.port = static_cast<std::uint16_t>(tcp_port());
  if (!tcp) config.serial_device = pty_path();
  return config;
}

}  // namespace murivel::sim
