#pragma once
// The help server's request handling, apart from its sockets: one request's
// bytes in, the reply's bytes out.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murivel::help {

inline constexpr std::size_t kRequestBufferSize = 1024;
inline constexpr std::string_view kIndexName = "index.html";

// Content type by file extension (case-insensitive); text/plain otherwise.
std::string_view mime_type(const std::filesystem::path& file);

struct Request {
  std::string method;
  std::string path;   // up to any "?"
  std::string query;  // after "?", percent-decoded; not used further
  std::string version;
};

// Parses the request line; none when a token is missing or over its length.
std::optional<Request> parse_request(std::string_view head);

std::string error_reply(int code);
std::string redirect_reply(std::string_view location);

// Where the connection was accepted: the base of redirect addresses.
struct LocalEndpoint {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8080;
};

// The reply to one complete request head (ending in an empty line), served
// from `root` (absolute, symbolic links resolved). None: close without reply.
std::optional<std::string> handle_request(std::string_view head, const std::filesystem::path& root,
                                          const LocalEndpoint& local);

}  // namespace murivel::help
