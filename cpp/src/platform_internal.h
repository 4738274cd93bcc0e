// Pieces every real platform shares: messages in the form Python's
// subprocess and os modules use (names in them quoted by text::repr), and
// text clean-up.
#pragma once

#include <string>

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

// "\r\n" and a lone "\r" become "\n", as text-mode reading does.
std::string normalise_line_ends(std::string s);

}  // namespace zel::platform::detail
