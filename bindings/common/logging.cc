#include "logging.h"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>
#include <utility>
#include <vector>

#include "values.h"

namespace zel_py {
namespace {

nb::object get_logger(std::string_view name) {
  return nb::module_::import_("logging").attr("getLogger")(std::string(name));
}

class PythonLogSink final : public zel::LogSink {
 public:
  bool enabled(std::string_view name, zel::LogLevel level) const override {
    nb::gil_scoped_acquire gil;
    return nb::cast<bool>(logger(name).attr("isEnabledFor")(static_cast<int>(level)));
  }

  void write(std::string_view name, zel::LogLevel level, std::string_view message) override {
    nb::gil_scoped_acquire gil;
    logger(name).attr("log")(static_cast<int>(level), Text{std::string(message)});
  }

 private:
  // Loggers live as long as the process; guarded by the GIL.
  static nb::handle logger(std::string_view name) {
    static auto* cache = new std::vector<std::pair<std::string, nb::object>>();
    for (const auto& [known, object] : *cache) {
      if (known == name) return object;
    }
    nb::object object = get_logger(name);
    cache->emplace_back(std::string(name), object);
    return object;
  }
};

}  // namespace

zel::LogSink& python_log_sink() {
  static auto* sink = new PythonLogSink();
  return *sink;
}

void create_logger(std::string_view name) { get_logger(name); }

}  // namespace zel_py
