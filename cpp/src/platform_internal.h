// Pieces every real platform shares: messages in the form Python's
// subprocess and os modules use (names in them quoted by text::repr), and
// text clean-up.
#pragma once

#include <string>
#include <string_view>

#include "zel/platform.h"
#include "zel/text.h"

namespace zel::platform::detail {

// A time-out in seconds as Python prints it in TimeoutExpired ("5", "0.2").
std::string seconds_text(double seconds);

// Failure(timeout) for `command`, with subprocess's message.
Failure timeout_failure(const Command& command);

// Failure(other) for a command whose output passed kMaxOutputBytes, and for
// a file larger than that.
Failure output_too_large(const Command& command);
Failure file_too_large(const std::string& path);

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
