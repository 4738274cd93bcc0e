/*
 * Supplies one shared logging sink that reports every channel and level as disabled and discards
 * anything written to it.
 */
#include "zel/log.h"

namespace zel {
namespace {

class NullLogSink final : public LogSink {
 public:
  bool enabled(std::string_view, LogLevel) const override { return false; }
  void write(std::string_view, LogLevel, std::string_view) override {}
};

}  // namespace

LogSink& null_log_sink() {
  static NullLogSink sink;
  return sink;
}

}  // namespace zel
