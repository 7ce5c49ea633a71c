#pragma once
// printf-style formatting into a std::string, for the listing formats.
#include <cstdarg>
#include <string>

namespace murivel::diagnostics {

std::string vformat(const char* fmt, va_list ap);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace murivel::diagnostics
