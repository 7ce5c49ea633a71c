#pragma once
// The one way a library reports a failure the user will read: an operation
// answers Status (nothing to return) or Result<T>, both carrying the message.
// Result codes that callers branch on are enum classes next to their operation.
#include <optional>
#include <string>
#include <utility>

namespace murivel {

// A failure on its way out: converts to any Status or Result<T>.
struct Failure {
  std::string message;
};
inline Failure fail(std::string message) { return Failure{std::move(message)}; }

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(Failure f) : failed_(true), error(std::move(f.message)) {}  // NOLINT: implicit by design

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

 private:
  bool failed_ = false;

 public:
  std::string error;  // the user-visible message when !ok()
};

template <class T>
struct [[nodiscard]] Result {
  Result(T v) : value(std::move(v)) {}                    // NOLINT: implicit by design
  Result(Failure f) : error(std::move(f.message)) {}      // NOLINT: implicit by design

  bool ok() const { return value.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
  // The failure again, to pass it up to a caller of another result type.
  Failure failure() const { return Failure{error}; }

  std::optional<T> value;
  std::string error;  // the user-visible message when !ok()
};

}  // namespace murivel
