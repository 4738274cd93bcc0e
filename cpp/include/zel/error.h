// Errors raised by the core. Each carries the kind of error the host reports
// (a module's own error class or a general one) and the exact message text.
#pragma once

#include <exception>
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

// Runs `body` as a guarded section: every failure inside it, an Error of any
// kind included, leaves as Error(kind, prefix + cause message).
template <class Body>
decltype(auto) guarded(ErrorKind kind, std::string_view prefix, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    throw Error(kind, std::string(prefix) + failure_message(e));
  }
}

}  // namespace zel
