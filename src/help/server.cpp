#include "help/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "help/http.h"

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
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    const ssize_t n = ::recv(fd, buffer, kRequestBufferSize - head.size(), 0);
    if (n <= 0) return {};
    // Search only where the new bytes could complete the empty line.
    const std::size_t from = head.size() < 3 ? 0 : head.size() - 3;
    head.append(buffer, static_cast<std::size_t>(n));
    if (head.find("\r\n\r\n", from) != std::string::npos) return head;
  }
  return {};
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

LocalEndpoint local_endpoint(int fd) {
  LocalEndpoint local;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) local.address = text;
    local.port = ntohs(addr.sin_port);
  }
  return local;
}

void serve_connection(StatePtr state, int fd) {
  // A client that stops reading must not hold the thread for ever either.
  timeval send_timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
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
      send_all(fd, *reply);
  }
  {
    std::lock_guard lock(state->mutex);
    state->connections.erase(fd);
  }
  ::close(fd);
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
    pollfd p{state->listen_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 10);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const int fd = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: give the open connections time to finish.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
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
      ::close(fd);
    }
  }
  ::close(state->listen_fd);
  state->listen_fd = -1;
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

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // A deep queue: browsers open several connections at once, and each one is
  // closed after its reply.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return false;
  }
  state->listen_fd = fd;
  state->port = ntohs(addr.sin_port);
  state->keep_running.store(true);
  state->listening.store(true);
  try {
    state->thread = std::thread(server_loop, state);
  } catch (const std::system_error&) {
    ::close(fd);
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
  for (int fd : state->connections) ::shutdown(fd, SHUT_RDWR);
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
