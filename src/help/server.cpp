#include "help/server.h"

#include <atomic>
#include <condition_variable>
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

// Receives until the request head is complete; empty on time-out, close,
// error or a full buffer without the empty line.
std::string receive_head(int fd, Clock::time_point deadline) {
  std::string head;
  char buffer[kRequestBufferSize];
  while (head.size() < kRequestBufferSize) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    if (platform::wait_readable(fd, static_cast<int>(left)) <= 0) return {};
    const long n = platform::receive_some(fd, buffer, kRequestBufferSize - head.size());
    if (n <= 0) return {};
    // Search only where the new bytes could complete the empty line.
    const std::size_t from = head.size() < 3 ? 0 : head.size() - 3;
    head.append(buffer, static_cast<std::size_t>(n));
    if (head.find("\r\n\r\n", from) != std::string::npos) return head;
  }
  return {};
}

LocalEndpoint local_endpoint(int fd) {
  LocalEndpoint local;
  if (auto address = platform::local_address(fd)) {
    local.address = address->first;
    local.port = address->second;
  }
  return local;
}

void serve_connection(StatePtr state, int fd) {
  // A client that stops reading must not hold the thread for ever either.
  platform::set_send_timeout(fd, 10000);
  const std::string head = receive_head(fd, Clock::now() + state->limits.header_timeout);
  if (!head.empty()) {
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
  }
  {
    std::lock_guard lock(state->mutex);
    state->connections.erase(fd);
  }
  platform::close_fd(fd);
  state->changed.notify_all();
}

void server_loop(StatePtr state) {
  while (state->keep_running.load()) {
    {
      std::unique_lock lock(state->mutex);
      if (static_cast<int>(state->connections.size()) >= state->limits.max_connections) {
        state->changed.wait_for(lock, std::chrono::milliseconds(10));
        continue;
      }
    }
    const int ready = platform::wait_readable(state->listen_fd, 10);
    if (ready < 0) break;
    if (ready == 0) continue;
    const auto accepted = platform::accept_connection(state->listen_fd);
    // Out of descriptors: give the open connections time to finish.
    if (accepted.outcome == platform::AcceptOutcome::kOutOfResources)
      platform::pause_ms(10);
    if (accepted.outcome != platform::AcceptOutcome::kAccepted) continue;
    int fd = accepted.fd;
    {
      std::lock_guard lock(state->mutex);
      state->connections.insert(fd);
    }
    try {
      std::thread(serve_connection, state, fd).detach();
    } catch (const std::system_error&) {
      // No thread to be had: drop this connection rather than the server.
      std::lock_guard lock(state->mutex);
      state->connections.erase(fd);
      platform::close_fd(fd);
    }
  }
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

  // A deep queue: browsers open several connections at once, and each one is
  // closed after its reply.
  const auto listener = platform::listen_loopback(port, 128);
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
