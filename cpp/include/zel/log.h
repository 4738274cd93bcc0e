// Logging: the core names a logger and a level; where the records go is the
// embedder's business (Python's logging in the extension modules, standard
// error in the command-line tool).
#pragma once

#include <string>
#include <string_view>

namespace zel {

// Numeric values match Python's logging levels.
enum class LogLevel : int { debug = 10, info = 20, warning = 30, error = 40 };

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Lets callers skip building messages nobody will read.
  virtual bool enabled(std::string_view logger, LogLevel level) const = 0;
  virtual void write(std::string_view logger, LogLevel level, std::string_view message) = 0;
};

// A sink that drops everything.
LogSink& null_log_sink();

// One named logger bound to a sink; cheap to copy.
class Logger {
 public:
  Logger(std::string_view name, LogSink& sink) : name_(name), sink_(&sink) {}

  bool enabled(LogLevel level) const { return sink_->enabled(name_, level); }
  void log(LogLevel level, std::string_view message) const {
    if (enabled(level)) sink_->write(name_, level, message);
  }
  void debug(std::string_view message) const { log(LogLevel::debug, message); }
  void warning(std::string_view message) const { log(LogLevel::warning, message); }
  void error(std::string_view message) const { log(LogLevel::error, message); }

  std::string_view name() const { return name_; }
  LogSink& sink() const { return *sink_; }

 private:
  std::string_view name_;  // always a string literal of the module
  LogSink* sink_;
};

}  // namespace zel
