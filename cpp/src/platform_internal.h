// Pieces every real platform (and the collectors' own checks of what a
// platform returned) shares: messages in the form Python's
// subprocess and os modules use (names in them quoted by text::repr), and
// text clean-up.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "zel/platform.h"
#include "zel/text.h"

namespace zel::platform {

// The description a failed command carries, in the form Python's subprocess uses.
std::string describe_command(const Command& command);

// Failure(other) for a non-zero exit status of `command`.
Failure exit_status_failure(const Command& command, long long exit_status);

// Throws Failure(other) unless `bytes` is valid UTF-8 (surrogates and
// overlong forms rejected), naming the first bad byte as Python's codec does.
void require_utf8(std::string_view bytes);

}  // namespace zel::platform

namespace zel::platform::detail {

// A time-out in seconds as Python prints it in TimeoutExpired ("5", "0.2").
std::string seconds_text(double seconds);

// Failure(timeout) for `command`, with subprocess's message.
Failure timeout_failure(const Command& command);

// Failure(other) for a command whose output passed kMaxOutputBytes, and for
// a file larger than that.
Failure output_too_large(const Command& command);
Failure file_too_large(const std::string& path);

// How often a running command is looked at: its cancellation check asked
// and, on Windows, its output bound.
inline constexpr std::chrono::milliseconds kWatchInterval{50};

// A moment a running command's waits must wake by: the end of its time-out,
// or the next look at it. Without one, a wait need not wake on its own.
class Deadline {
 public:
  // `timeout_seconds` from now, taken as 0 to 1e9 seconds; none without a
  // time-out.
  explicit Deadline(const std::optional<double>& timeout_seconds);
  explicit Deadline(std::chrono::milliseconds from_now);

  bool is_set() const { return at_.has_value(); }
  bool passed() const;
  // How long one wait may block: the time left, rounded up to whole
  // milliseconds, at least 0 and at most `longest` (`longest` without a
  // deadline).
  std::chrono::milliseconds wait_within(std::chrono::milliseconds longest) const;

 private:
  std::optional<std::chrono::steady_clock::time_point> at_;
};

// The variable no collector command may inherit: the root key, which a host
// may hold in its own environment.
inline constexpr std::string_view kWithheldVariable = "ZEL_ROOT_KEY";

// True for an environment entry "NAME=value" (narrow or wide) of
// kWithheldVariable; on Windows names are compared without regard to case,
// as the system does.
template <class Char>
bool is_withheld_variable(std::basic_string_view<Char> entry) {
  const std::size_t n = kWithheldVariable.size();
  if (entry.size() <= n || entry[n] != Char('=')) return false;
  for (std::size_t i = 0; i < n; ++i) {
    Char c = entry[i];
#ifdef _WIN32
    if (c >= Char('a') && c <= Char('z')) c = static_cast<Char>(c - Char('a') + Char('A'));
#endif
    if (c != static_cast<Char>(kWithheldVariable[i])) return false;
  }
  return true;
}

// "\r\n" and a lone "\r" become "\n", as text-mode reading does.
std::string normalise_line_ends(std::string s);

}  // namespace zel::platform::detail
