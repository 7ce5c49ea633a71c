#include "help/server.h"

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "help/http.h"
#include "platform/io.h"
#include "platform/tcp_server.h"

namespace murivel::help {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct HelpServer::State {
  fs::path root;
  std::uint16_t port = 0;
  ServerLimits limits;
  int listen_fd = -1;
  std::atomic<bool> keep_running{false};
  std::atomic<bool> listening{false};
  std::thread thread;

  std::mutex mutex;  // guards the members below
  std::condition_variable changed;
  std::set<int> connections;
  std::function<void()> hook;
};

namespace {

using StatePtr = std::shared_ptr<HelpServer::State>;

LocalEndpoint local_endpoint(int fd) {
  LocalEndpoint local;
  if (auto address = platform::local_address(fd)) {
    local.address = address->first;
    local.port = address->second;
  }
  return local;
}

// Answers one complete request head on its own thread.
void serve_connection(StatePtr state, int fd, std::string head) {
  // A client that stops reading must not hold the thread for ever either.
  platform::set_send_timeout(fd, 10000);
  const auto request = parse_request(head);
  if (request && request->method.find("GET") != std::string::npos) {
    std::function<void()> hook;
    {
      std::lock_guard lock(state->mutex);
      hook = state->hook;
    }
    if (hook) hook();
  }
  if (const auto reply = handle_request(head, state->root, local_endpoint(fd)))
    (void)platform::send_all(fd, *reply);  // a client that went away needs nothing more
  {
    std::lock_guard lock(state->mutex);
    state->connections.erase(fd);
  }
  platform::close_fd(fd);
  state->changed.notify_all();
}

// A connection whose request head is still coming.
struct Waiting {
  Clock::time_point deadline;
  std::string head;
};

// One thread reads every request head as its bytes arrive, so idle or slow
// clients only cost a descriptor; a complete head gets a thread of its own for
// the reply, at most `max_connections` at once (the rest wait their turn).
class Loop {
 public:
  explicit Loop(StatePtr state) : state_(std::move(state)) {}

  void run() {
    if (!readiness_.valid() || !readiness_.add(state_->listen_fd)) return;
    std::vector<int> ready;
    while (state_->keep_running.load()) {
      if (!readiness_.wait(10, ready)) break;
      for (int fd : ready) {
        if (fd == state_->listen_fd) {
          accept_all();
        } else {
          read_head(fd);
        }
      }
      close_expired();
      start_replies();
    }
    for (const auto& entry : waiting_) {
      int fd = entry.first;
      platform::close_fd(fd);
    }
    for (auto& [fd, head] : complete_) platform::close_fd(fd);
  }

 private:
  void accept_all() {
    for (;;) {
      const auto accepted = platform::accept_connection(state_->listen_fd);
      if (accepted.outcome == platform::AcceptOutcome::kOutOfResources) {
        // Out of descriptors: the longest-waiting head gives way to the newcomer.
        if (!drop_oldest()) return;
        continue;
      }
      if (accepted.outcome != platform::AcceptOutcome::kAccepted) return;
      int fd = accepted.fd;
      if (!readiness_.add(fd)) {
        platform::close_fd(fd);
        continue;
      }
      waiting_[fd] = Waiting{Clock::now() + state_->limits.header_timeout, {}};
    }
  }

  void read_head(int fd) {
    const auto found = waiting_.find(fd);
    if (found == waiting_.end()) return;
    std::string& head = found->second.head;
    char buffer[kRequestBufferSize];
    const long n = platform::receive_waiting(fd, buffer, kRequestBufferSize - head.size());
    if (n == platform::kNothingYet) return;
    if (n <= 0) return close_waiting(fd);
    // Search only where the new bytes could complete the empty line.
    const std::size_t from = head.size() < 3 ? 0 : head.size() - 3;
    head.append(buffer, static_cast<std::size_t>(n));
    if (head.find("\r\n\r\n", from) != std::string::npos) {
      readiness_.remove(fd);
      complete_.emplace_back(fd, std::move(head));
      waiting_.erase(found);
    } else if (head.size() >= kRequestBufferSize) {
      close_waiting(fd);  // a full buffer without the empty line gets no reply
    }
  }

  void close_waiting(int fd) {
    readiness_.remove(fd);
    waiting_.erase(fd);
    platform::close_fd(fd);
  }

  bool drop_oldest() {
    if (waiting_.empty()) return false;
    auto oldest = waiting_.begin();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
      if (it->second.deadline < oldest->second.deadline) oldest = it;
    close_waiting(oldest->first);
    return true;
  }

  void close_expired() {
    const auto now = Clock::now();
    std::vector<int> expired;
    for (const auto& [fd, waiting] : waiting_)
      if (waiting.deadline <= now) expired.push_back(fd);
    for (int fd : expired) close_waiting(fd);
  }

  void start_replies() {
    while (!complete_.empty()) {
      {
        std::lock_guard lock(state_->mutex);
        if (static_cast<int>(state_->connections.size()) >= state_->limits.max_connections)
          return;
        state_->connections.insert(complete_.front().first);
      }
      auto [fd, head] = std::move(complete_.front());
      complete_.pop_front();
      try {
        std::thread(serve_connection, state_, fd, std::move(head)).detach();
      } catch (const std::system_error&) {
        // No thread to be had: drop this connection rather than the server.
        std::lock_guard lock(state_->mutex);
        state_->connections.erase(fd);
        platform::close_fd(fd);
      }
    }
  }

  StatePtr state_;
  platform::ReadinessSet readiness_;
  std::map<int, Waiting> waiting_;
  std::deque<std::pair<int, std::string>> complete_;
};

void server_loop(StatePtr state) {
  Loop(state).run();
  platform::close_fd(state->listen_fd);
  state->listening.store(false);
}

}  // namespace

HelpServer::HelpServer() : state_(std::make_shared<State>()) {}

HelpServer::~HelpServer() {
  stop();
}

bool HelpServer::start(const fs::path& root, std::uint16_t port, ServerLimits limits) {
  stop();
  auto state = std::make_shared<State>();
  std::error_code ec;
  state->root = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (ec) return false;
  state->limits = limits;
  {
    std::lock_guard lock(state_->mutex);
    state->hook = state_->hook;
  }

  // A deep queue: browsers open several connections at once, and a flood of
  // connections should wait to be taken, not be refused.
  const auto listener = platform::listen_loopback(port, SOMAXCONN);
  if (!listener) return false;
  state->listen_fd = listener->fd;
  state->port = listener->port;
  state->keep_running.store(true);
  state->listening.store(true);
  try {
    state->thread = std::thread(server_loop, state);
  } catch (const std::system_error&) {
    platform::close_fd(state->listen_fd);
    return false;
  }
  state_ = std::move(state);
  return true;
}

void HelpServer::stop() {
  const StatePtr state = state_;
  state->keep_running.store(false);
  if (state->thread.joinable()) state->thread.join();
  std::unique_lock lock(state->mutex);
  for (int fd : state->connections) platform::shutdown_connection(fd);
  state->changed.wait(lock, [&] { return state->connections.empty(); });
}

bool HelpServer::running() const {
  return state_->listening.load();
}

std::uint16_t HelpServer::port() const {
  return state_->port;
}

const fs::path& HelpServer::root() const {
  return state_->root;
}

void HelpServer::set_request_hook(std::function<void()> hook) {
  std::lock_guard lock(state_->mutex);
  state_->hook = std::move(hook);
}

std::optional<std::string> help_address(bool server_running, std::uint16_t port,
                                        std::string_view page,
                                        std::optional<std::string_view> topic) {
  if (!server_running) return std::nullopt;
  std::string address =
      "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(page) + ".htm";
  if (!topic) return address;
  std::string_view t = *topic;
  t.remove_prefix(std::min(t.find_first_not_of(' '), t.size()));
  if (t.empty()) return std::nullopt;
  std::string anchor(t.substr(0, t.find(':')));
  for (char& c : anchor)
    if (c == ' ') c = '_';
  return address + "#" + anchor;
}

fs::path help_file(const fs::path& root, std::string_view page) {
  return root / (std::string(page) + ".htm");
}

}  // namespace murivel::help
