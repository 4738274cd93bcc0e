// The operating-system operations the hardware collectors need, behind one
// interface, so every collector can be run against recorded outputs.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform {

// Why an operation failed; the collectors log these cases differently.
enum class FailureKind { not_found, timeout, other };

class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
  FailureKind kind() const noexcept { return kind_; }

 private:
  FailureKind kind_;
};

struct Command {
  std::string program;  // looked up in PATH, started without a shell
  std::vector<std::string> args;
  bool merge_stderr = false;  // otherwise standard error is read and dropped
  std::optional<double> timeout_seconds;
};

struct CommandResult {
  int exit_status = 0;  // negative: killed by that signal
  std::string output;   // UTF-8, line ends normalised to "\n"
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Kernel name ("Linux", "Darwin", "Windows", ...) and network node name.
  virtual std::string system() = 0;
  virtual std::string node() = 0;

  // Runs to completion or to the time-out (the child is then killed). A
  // non-zero exit status is returned, not thrown. Throws Failure.
  virtual CommandResult run(const Command& command) = 0;
  // Throws Failure when the answer cannot be had.
  virtual bool exists(const std::string& path) = 0;
  // The whole file as UTF-8 with line ends normalised to "\n". Throws Failure.
  virtual std::string read_text(const std::string& path) = 0;
  // A value under HKEY_LOCAL_MACHINE as text. Throws Failure.
  virtual std::string read_registry(const std::string& key, const std::string& value) = 0;
};

// The machine this process runs on. Thread-safe; lives as long as the process.
Platform& native_platform();

// The description a failed command carries, in the form Python's subprocess uses.
std::string describe_command(const Command& command);

// Failure(other) for a non-zero exit status of `command`.
Failure exit_status_failure(const Command& command, int exit_status);

// Throws Failure(other) unless `bytes` is valid UTF-8 (surrogates and
// overlong forms rejected), naming the first bad byte as Python's codec does.
void require_utf8(std::string_view bytes);

}  // namespace zel::platform
