/*
 * Formats printf-style arguments into a std::string. One vsnprintf pass on a copied va_list
 * measures the length, and a second pass writes the text.
 */
#include "diagnostics/format.h"

#include <cstdio>

namespace murivel::diagnostics {

std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // A format error or an empty result yields an empty string.
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
  return s;
}

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

}  // namespace murivel::diagnostics
