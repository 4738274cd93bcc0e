// The parts of the platform interface that do not depend on the system.
#include "host_messages.h"
#include "platform_internal.h"
#include "zel/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace zel::platform {
namespace detail {

std::string seconds_text(double seconds) {
  char buffer[32];
  // A finite whole value below 1e15 prints without a fraction, so 5.0 gives "5". Anything else
  // uses %g, so 0.2 gives "0.2".
  if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", seconds);
  } else {
    std::snprintf(buffer, sizeof buffer, "%g", seconds);
  }
  return buffer;
}

Deadline::Deadline(const std::optional<double>& timeout_seconds) {
  if (!timeout_seconds) return;
  // The clamp bounds the duration conversion. A negative time-out expires at once, and NaN also
  // becomes 0 because std::min keeps the NaN and std::max then yields 0.
  const double seconds = std::max(0.0, std::min(*timeout_seconds, 1e9));
  at_ = std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

Deadline::Deadline(std::chrono::milliseconds from_now) : at_(std::chrono::steady_clock::now() + from_now) {}

// Without a time-out the deadline never passes.
bool Deadline::passed() const { return at_ && std::chrono::steady_clock::now() >= *at_; }

std::chrono::milliseconds Deadline::wait_within(std::chrono::milliseconds longest) const {
  if (!at_) return longest;
  // Rounding up keeps a wait from waking just short of the deadline. With 1.2 ms left it waits 2
  // ms, and a deadline already past gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - std::chrono::steady_clock::now());
  return std::clamp(left, std::chrono::milliseconds::zero(), longest);
}

Failure timeout_failure(const Command& command) {
  // A command without a time-out is described with "0" seconds.
  return Failure(FailureKind::timeout, host_messages::command_timed_out(
                                           describe_command(command), seconds_text(command.timeout_seconds.value_or(0))));
}

namespace {

// The shift gives whole MiB, dropping any remainder.
std::string bound_text() { return std::to_string(kMaxOutputBytes >> 20) + " MiB"; }

}  // namespace

Failure output_too_large(const Command& command) {
  return Failure(FailureKind::other,
                 "Command '" + describe_command(command) + "' wrote more than " + bound_text() + " of output");
}

Failure file_too_large(const std::string& path) {
  return Failure(FailureKind::other, "File " + text::repr(path) + " is larger than " + bound_text());
}

std::string normalise_line_ends(std::string s) {
  // Text without any '\r' is returned unchanged, with no copy loop.
  if (s.find('\r') == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      // "\r\n" collapses to one '\n', so "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace detail

void require_utf8(std::string_view s) {
  const std::size_t bad = text::first_invalid_utf8(s, false);
  if (bad == std::string_view::npos) return;
  // The message names the offending byte's value and its offset.
  throw Failure(FailureKind::other, host_messages::utf8_cannot_decode_byte(static_cast<unsigned char>(s[bad]), bad));
}

std::string describe_command(const Command& command) {
  // The format is ['prog', 'arg1', ...], with each item quoted by text::repr.
  std::string s = "[" + text::repr(command.program);
  for (const auto& a : command.args) s += ", " + text::repr(a);
  return s + "]";
}

Failure exit_status_failure(const Command& command, long long exit_status) {
  // A negative status stands for the signal that ended the command, so -9 is reported as signal 9.
  if (exit_status < 0) {
    return Failure(FailureKind::other, host_messages::command_died_with_signal(describe_command(command), -exit_status));
  }
  return Failure(FailureKind::other, host_messages::command_returned_non_zero(describe_command(command), exit_status));
}

}  // namespace zel::platform
