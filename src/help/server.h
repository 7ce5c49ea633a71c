#pragma once
// The local web server for the help pages, and the rule that picks the
// address (or the file) a help request opens.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murivel::help {

inline constexpr std::uint16_t kHelpPort = 8080;
inline constexpr std::string_view kServerFailedMessage = "Web Server failed";

struct ServerLimits {
  // A client must send its whole request head within this time.
  std::chrono::milliseconds header_timeout{5000};
  // Replies sent at once; further complete requests wait their turn. Clients
  // still sending their request head take no slot.
  int max_connections = 64;
};

// Serves the files below one folder on 127.0.0.1: one thread reads the request
// heads of all connections, one short thread per request sends the reply.
class HelpServer {
 public:
  HelpServer();
  ~HelpServer();  // stops
  HelpServer(const HelpServer&) = delete;
  HelpServer& operator=(const HelpServer&) = delete;

  // Binds 127.0.0.1:`port` (0 picks a free port) and starts the server thread.
  // The root is made absolute with its links resolved. False when the socket
  // cannot be set up; the server then stays off.
  bool start(const std::filesystem::path& root, std::uint16_t port = kHelpPort,
             ServerLimits limits = {});
  // Closes the listening socket within about 10 ms and waits for the
  // connections still open (they are cut short).
  void stop();

  bool running() const;
  std::uint16_t port() const;  // the bound port while running
  const std::filesystem::path& root() const;

  // Called on a connection thread for every request that reaches the file
  // lookup; the desktop program clears its message line there.
  void set_request_hook(std::function<void()> hook);

  // Shared with the connection threads, which may outlive a request to stop.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The address a help request opens while the server runs: the page, with an
// anchor made of `topic` (leading blanks skipped, cut at the first ':', blanks
// as '_'). None when the server is off or the topic is blank: then show
// kServerFailedMessage and open help_file() instead.
std::optional<std::string> help_address(bool server_running, std::uint16_t port,
                                        std::string_view page,
                                        std::optional<std::string_view> topic = std::nullopt);

// The page's file for opening it directly.
std::filesystem::path help_file(const std::filesystem::path& root, std::string_view page);

}  // namespace murivel::help
