/*
 * Builds failure texts with the same wording and layout the host interpreter uses, so messages
 * from either side read alike. Paths and literals are shown through text::repr.
 */
#include "host_messages.h"

#include <cstdio>

#include "zel/text.h"

namespace zel::host_messages {

std::string invalid_int_literal(std::string_view text) {
  std::string shown = text::repr(text);
  // The cut is applied to the repr, quotes included, not to the raw text.
  if (shown.size() > 200) shown = std::string(text::slice(shown, 0, 200));
  return "invalid literal for int() with base 10: " + shown;
}

std::string int_digit_limit_exceeded(std::size_t digits, std::size_t limit) {
  return "Exceeds the limit (" + std::to_string(limit) + " digits) for integer string conversion: value has " +
         std::to_string(digits) + " digits; use sys.set_int_max_str_digits() to increase the limit";
}

std::string not_str(std::string_view what, std::string_view type_name) {
  return std::string(what) + " must be str, not '" + std::string(type_name) + "'";
}

std::string codec_cannot(std::string_view codec, std::string_view failure) {
  return "'" + std::string(codec) + "' codec can't " + std::string(failure);
}

std::string utf8_cannot_decode_byte(unsigned char byte, std::size_t position) {
  char buffer[48];
  // The byte is printed as two lowercase hex digits, and the position in decimal.
  std::snprintf(buffer, sizeof buffer, "decode byte 0x%02x in position %zu", byte, position);
  return codec_cannot("utf-8", buffer);
}

std::string command_timed_out(std::string_view command, std::string_view seconds) {
  return "Command '" + std::string(command) + "' timed out after " + std::string(seconds) + " seconds";
}

std::string command_returned_non_zero(std::string_view command, long long exit_status) {
  return "Command '" + std::string(command) + "' returned non-zero exit status " + std::to_string(exit_status) + ".";
}

std::string command_died_with_signal(std::string_view command, long long signal) {
  return "Command '" + std::string(command) + "' died with signal " + std::to_string(signal) + ".";
}

// For example, errno 2 with path a.txt reads "[Errno 2] No such file or directory: " followed by
// the path's repr.
std::string os_error(int error, std::string_view strerror_text, std::string_view path) {
  return "[Errno " + std::to_string(error) + "] " + std::string(strerror_text) + ": " + text::repr(path);
}

// The errno constant and the wording are fixed rather than taken from the running system, so the
// text is the same on every platform.
std::string no_such_file(std::string_view path) { return os_error(kNoSuchFile, "No such file or directory", path); }

std::string win_error(unsigned long code, std::string_view system_message) {
  // Unlike os_error, this carries no path. It is only the code and the system's message.
  return "[WinError " + std::to_string(code) + "] " + std::string(system_message);
}

// Like no_such_file, this uses a fixed errno and fixed wording.
std::string permission_denied(std::string_view path) { return os_error(kPermissionDenied, "Permission denied", path); }

}  // namespace zel::host_messages
