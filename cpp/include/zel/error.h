// Errors raised by the core. Each carries the kind of error the host reports
// (a module's own error class or a general one) and the exact message text.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zel {

enum class ErrorKind {
  // General kinds, reported with the host's built-in classes.
  value,     // invalid value
  type,      // wrong type
  memory,    // a result that cannot be allocated
  overflow,  // a number out of range
  index,     // a position outside a sequence
  general,   // the host's base error type
  // Module error classes.
  weight_generation,      // tallymint
  pinchset,               // pinchset
  siteseal,               // siteseal
  password_generation,    // phrasemill
  credential_generation,  // passforge
  boxcrypt,               // boxcrypt
};

class Error : public std::exception {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  ErrorKind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  ErrorKind kind_;
  std::string message_;
};

// The message of any failure as the host would print it: an Error's own text,
// the text of another std::exception, empty for an allocation failure.
std::string failure_message(const std::exception& e);

// The three shapes a failure takes on its way out; each has one mechanism.
//
// 1. Prefix + cause: `guarded` runs `body`; every failure inside it, an Error
//    of any kind included, leaves as Error(kind, prefix + cause message).
//    `on_cause`, when given, first sees the cause message (to log it).
template <class Body, class OnCause>
decltype(auto) guarded(ErrorKind kind, std::string_view prefix, Body&& body, OnCause&& on_cause) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    const std::string cause = failure_message(e);
    on_cause(cause);
    throw Error(kind, std::string(prefix) + cause);
  }
}

template <class Body>
decltype(auto) guarded(ErrorKind kind, std::string_view prefix, Body&& body) {
  return guarded(kind, prefix, std::forward<Body>(body), [](const std::string&) {});
}

// 2. Verification never fails: `verified` answers what `body` answers, and
//    false for any failure inside it.
template <class Body>
bool verified(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return false;
  }
}

// 3. An attempt that is skipped on failure: `attempt` runs `body` (returning a
//    std::optional); a std::exception inside it is handed to `on_failure` (to
//    log it) and ends the attempt with no value. Anything that is no
//    std::exception (platform::Cancelled) passes through untouched.
template <class Body, class OnFailure>
auto attempt(OnFailure&& on_failure, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    on_failure(e);
    return std::nullopt;
  }
}

}  // namespace zel
