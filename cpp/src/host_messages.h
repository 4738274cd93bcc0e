// Internal: failures the host's interpreter also knows, worded as CPython
// words them (its int(), str indexing and codecs, and the messages of its
// subprocess and os modules), so that what the host shows or matches reads
// the same whichever side failed. Every such text is made here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zel::host_messages {

inline constexpr std::string_view kListIndexOutOfRange = "list index out of range";
inline constexpr std::string_view kStringIndexOutOfRange = "string index out of range";
inline constexpr std::string_view kFloatInfinityToInt = "cannot convert float infinity to integer";
inline constexpr std::string_view kFloatNanToInt = "cannot convert float NaN to integer";

// int(text) of a text that is no decimal integer; `text` is shown by its
// repr, cut to 200 characters as CPython cuts it.
std::string invalid_int_literal(std::string_view text);
// int(text) past the interpreter's default digit limit.
std::string int_digit_limit_exceeded(std::size_t digits, std::size_t limit);

// A str argument that got another type.
std::string not_str(std::string_view what, std::string_view type_name);

// Codec failures, as the UnicodeError's str() reads: "'<codec>' codec can't <failure>".
std::string codec_cannot(std::string_view codec, std::string_view failure);
std::string utf8_cannot_decode_byte(unsigned char byte, std::size_t position);

// subprocess: `command` as describe_command gives it; `seconds` as Python
// prints the time-out.
std::string command_timed_out(std::string_view command, std::string_view seconds);
std::string command_returned_non_zero(std::string_view command, long long exit_status);
std::string command_died_with_signal(std::string_view command, long long signal);

// OSError's str(): "[Errno <n>] <strerror>: <repr of path>"; the two that
// every system words alike are named.
inline constexpr int kNoSuchFile = 2;       // ENOENT
inline constexpr int kPermissionDenied = 13; // EACCES
std::string os_error(int error, std::string_view strerror_text, std::string_view path);
std::string no_such_file(std::string_view path);
// OSError's str() on Windows for a system error code: "[WinError <n>] <message>".
std::string win_error(unsigned long code, std::string_view system_message);
std::string permission_denied(std::string_view path);

}  // namespace zel::host_messages
