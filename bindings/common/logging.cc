/*
 * Sends the core's log records to Python's logging. The sink's two calls take the GIL, since the
 * core may call without it, and find the named logger through one process-wide cache: a
 * name-by-name scan, filled on first use or ahead of time by create_logger when a module loads.
 */
#include "logging.h"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>
#include <utility>
#include <vector>

#include "values.h"

namespace zel_py {
namespace {

// logging.getLogger(name), made once: loggers live as long as the process.
// Guarded by the GIL.
nb::handle logger(std::string_view name) {
  // Made with new and never freed, so the cached logger references are never released, even at
  // exit.
  static auto* cache = new std::vector<std::pair<std::string, nb::object>>();
  for (const auto& [known, object] : *cache) {
    if (known == name) return object;
  }
  nb::object object = nb::module_::import_("logging").attr("getLogger")(std::string(name));
  cache->emplace_back(std::string(name), object);
  return object;
}

class PythonLogSink final : public zel::LogSink {
 public:
  bool enabled(std::string_view name, zel::LogLevel level) const override {
    nb::gil_scoped_acquire gil;
    return nb::cast<bool>(logger(name).attr("isEnabledFor")(static_cast<int>(level)));
  }

  void write(std::string_view name, zel::LogLevel level, std::string_view message) override {
    nb::gil_scoped_acquire gil;
    // Sent as Text, so three-byte surrogates in the message reach the logger as lone surrogates.
    logger(name).attr("log")(static_cast<int>(level), Text{std::string(message)});
  }
};

}  // namespace

zel::LogSink& python_log_sink() {
  static auto* sink = new PythonLogSink();
  return *sink;
}

void create_logger(std::string_view name) { logger(name); }

}  // namespace zel_py
