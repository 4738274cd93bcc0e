// Internal: what the collector families of rigmark share.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform_internal.h"
#include "rigmark_collectors.h"
#include "rigmark_text.h"
#include "zel/error.h"
#include "zel/hardware.h"
#include "zel/log.h"
#include "zel/rigmark.h"

namespace zel::rigmark::detail {

inline Logger logger(LogSink& log) { return Logger(kLoggerName, log); }

// Runs the command; a non-zero exit status is a Failure(other).
std::string run_checked(Platform& p, platform::Command command);

// The triple as the fingerprint hashes it: the three items joined with "_".
std::string joined(const HardwareInfo& info);

// A sandbox fallback's text from one machine identifier: prefix + id, then
// the id twice more, "_" between.
std::string tripled(std::string_view prefix, std::string_view id);

// The failure handler of a logged attempt (zel::attempt): logs prefix + cause
// at debug level. The attempt ends with no value; a platform::Cancelled is no
// failure: it passes through and ends the collection.
inline auto logged(const Logger& log, std::string_view prefix) {
  return [&log, prefix](const std::exception& e) {
    if (log.enabled(LogLevel::debug)) log.debug(std::string(prefix) + failure_message(e));
  };
}

// The failure handler of an attempt whose failure is expected and says nothing.
inline void unlogged(const std::exception&) {}

}  // namespace zel::rigmark::detail
