/*
 * Resolves a host name to one IPv4 address on a detached thread, so the caller waits at most
 * timeout_ms. The thread and the caller share only a promise and its future.
 */
#include "platform/resolve.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace murivel::platform {

std::uint32_t resolve_ipv4(const std::string& host, int timeout_ms) {
  // The lookup owns its promise, so an abandoned lookup ends harmlessly.
  auto promise = std::make_shared<std::promise<std::uint32_t>>();
  auto answer = promise->get_future();
  std::thread([host, promise] {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::uint32_t address = 0;
    // With AF_INET requested, the first entry's address is a sockaddr_in; a failed lookup leaves
    // address 0.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0 && list) {
      address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
      ::freeaddrinfo(list);
    }
    promise->set_value(address);
  }).detach();
  // On time-out the answer is dropped and 0 returned, the same value as a failed lookup.
  if (answer.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) return 0;
  return answer.get();
}

}  // namespace murivel::platform
