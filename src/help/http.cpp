#include "help/http.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>

#include "core/text.h"

namespace murivel::help {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMethodMax = 10;
constexpr std::size_t kPathMax = 260;
constexpr std::size_t kVersionMax = 10;

struct MimeRow {
  std::string_view extension;
  std::string_view type;
};
// The first row is also the type of unknown and missing extensions.
constexpr MimeRow kMimeTypes[] = {
    {".txt", "text/plain"}, {".html", "text/html"}, {".htm", "text/html"},
    {".gif", "image/gif"},  {".jpg", "image/jpeg"},
};

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two hexadecimal digits; a sign is not one.
    const auto byte = s[i] == '%' && i + 2 < s.size() && s[i + 1] != '-'
                          ? parse_number<unsigned char>(s.substr(i + 1, 2), 0, 255, 16)
                          : std::nullopt;
    if (byte) {
      out.push_back(static_cast<char>(*byte));
      i += 2;
    } else {
      out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
  }
  return out;
}

// Whether `file` lies inside `root`, compared by whole path components so that
// a sibling folder whose name merely starts with the root's name is outside.
bool inside_root(const fs::path& file, const fs::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (r->empty() && std::next(r) == root.end()) break;  // trailing separator
    if (f == file.end() || *f != *r) return false;
  }
  return true;
}

// The whole file after the reply header; 404 when it cannot be opened, none
// (close without reply) when it cannot be read to its end.
std::optional<std::string> file_reply(const fs::path& file, std::string_view type) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return error_reply(404);
  std::string data;
  char buffer[16384];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;)
    data.append(buffer, n);
  if (std::ferror(in.get())) return std::nullopt;
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: ";
  reply += type;
  reply += "\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n";
  reply += data;
  return reply;
}

}  // namespace

std::string_view mime_type(const fs::path& file) {
  const std::string extension = file.extension().string();
  for (const MimeRow& row : kMimeTypes)
    if (iequals(extension, row.extension)) return row.type;
  return kMimeTypes[0].type;
}

std::optional<Request> parse_request(std::string_view head) {
  // The request line ends at the first CR or LF.
  const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  std::string_view tokens[3];
  std::size_t at = 0;
  for (auto& token : tokens) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t end = std::min(line.find(' ', at), line.size());
    token = line.substr(at, end - at);
    at = end;
  }
  const std::size_t question = tokens[1].find('?');
  const std::string_view path = tokens[1].substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view{} : tokens[1].substr(question + 1);
  // A control byte (a NUL above all) in the path would cut the file name.
  if (std::any_of(path.begin(), path.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 32; }))
    return std::nullopt;
  if (tokens[0].size() > kMethodMax || path.size() > kPathMax || query.size() > kPathMax ||
      tokens[2].size() > kVersionMax)
    return std::nullopt;
  return Request{std::string(tokens[0]), std::string(path), percent_decode(query),
                 std::string(tokens[2])};
}

std::string error_reply(int code) {
  const std::string body = "<html><body><h2>Error: " + std::to_string(code) + "</h2></body></html>";
  return "HTTP/1.0 " + std::to_string(code) +
         "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string redirect_reply(std::string_view location) {
  const std::string address(location);
  const std::string body =
      "<html><body><a href=\"" + address + "\">" + address + "</a></body></html>";
  return "HTTP/1.0 301\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nLocation: " + address + "\r\n\r\n" + body;
}

std::optional<std::string> handle_request(std::string_view head, const fs::path& root,
                                          const LocalEndpoint& local) {
  const auto request = parse_request(head);
  if (!request) return error_reply(400);
  if (request->method.find("GET") == std::string::npos) return error_reply(501);

  // The name as asked, ".." and "." resolved, must lie inside the root; so
  // must the file it names once symbolic links are followed, so that no link
  // inside the root reaches outside it. A name that cannot be resolved (a link
  // loop, a component too long) names no file that can be opened.
  const fs::path named = (root / fs::path(request->path).relative_path()).lexically_normal();
  if (!inside_root(named, root)) return error_reply(403);
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(named, ec);
  if (ec) return error_reply(404);
  if (!inside_root(file, root)) return error_reply(403);

  if (fs::is_directory(file, ec)) {
    std::string base = "http://" + local.address;
    if (local.port != 80) base += ":" + std::to_string(local.port);
    if (request->path.size() >= kRequestBufferSize - 10 - base.size()) return std::nullopt;
    std::string location = base + request->path;
    if (!location.ends_with('/')) location += '/';
    location += kIndexName;
    return redirect_reply(location);
  }
  // Only regular files: a pipe or device would stall or leak.
  if (!fs::is_regular_file(file, ec)) return error_reply(404);
  // The type goes by the name asked for, not by a link's target.
  return file_reply(file, mime_type(named));
}

}  // namespace murivel::help
