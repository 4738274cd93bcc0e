// The parts of the platform interface that do not depend on the system.
#include "platform_internal.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace zel::platform {
namespace detail {

std::string quoted(const std::string& s) {
  const char quote = (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
  std::string out(1, quote);
  for (char c : s) {
    if (c == '\\' || c == quote) out += '\\';
    out += c;
  }
  out += quote;
  return out;
}

std::string seconds_text(double seconds) {
  char buffer[32];
  if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", seconds);
  } else {
    std::snprintf(buffer, sizeof buffer, "%g", seconds);
  }
  return buffer;
}

Failure timeout_failure(const Command& command) {
  return Failure(FailureKind::timeout, "Command '" + describe_command(command) + "' timed out after " +
                                           seconds_text(command.timeout_seconds.value_or(0)) + " seconds");
}

namespace {

std::string bound_text() { return std::to_string(kMaxOutputBytes >> 20) + " MiB"; }

}  // namespace

Failure output_too_large(const Command& command) {
  return Failure(FailureKind::other,
                 "Command '" + describe_command(command) + "' wrote more than " + bound_text() + " of output");
}

Failure file_too_large(const std::string& path) {
  return Failure(FailureKind::other, "File " + quoted(path) + " is larger than " + bound_text());
}

std::string normalise_line_ends(std::string s) {
  if (s.find('\r') == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace detail

void require_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      const unsigned char c = p[i + k];
      ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    }
    if (!ok) {
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, "'utf-8' codec can't decode byte 0x%02x in position %zu", b, i);
      throw Failure(FailureKind::other, buffer);
    }
    i += len;
  }
}

std::string describe_command(const Command& command) {
  std::string s = "[" + detail::quoted(command.program);
  for (const auto& a : command.args) s += ", " + detail::quoted(a);
  return s + "]";
}

Failure exit_status_failure(const Command& command, long long exit_status) {
  if (exit_status < 0) {
    return Failure(FailureKind::other, "Command '" + describe_command(command) + "' died with signal " +
                                           std::to_string(-exit_status) + ".");
  }
  return Failure(FailureKind::other, "Command '" + describe_command(command) + "' returned non-zero exit status " +
                                         std::to_string(exit_status) + ".");
}

}  // namespace zel::platform
