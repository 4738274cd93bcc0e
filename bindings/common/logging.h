// The core's log records sent to Python's logging, one logger per module.
#pragma once

#include <string_view>

#include "zel/log.h"

namespace zel_py {

// Sends core log records to logging.getLogger(<name>).
zel::LogSink& python_log_sink();

// Makes logging.getLogger(name) when the module loads, so that a host can
// configure the module's logger before its first record.
void create_logger(std::string_view name);

}  // namespace zel_py
