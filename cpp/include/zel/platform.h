// The operating-system operations the hardware collectors need, behind one
// interface, so every collector can be run against recorded outputs.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// Thrown out of a platform operation when the host asks the collection to
// stop (the user pressed Ctrl-C). Deliberately not a std::exception: the
// collectors take every std::exception for a failed step and try the next
// source, whereas a cancellation leaves the whole collection. `cause` is what
// the host rethrows once the collection has unwound (may be empty).
class Cancelled {
 public:
  explicit Cancelled(std::exception_ptr cause = nullptr) : cause_(std::move(cause)) {}
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  std::exception_ptr cause_;
};

// Called every few tens of milliseconds while a command runs, on the thread
// that runs it; throws Cancelled to end the command.
using CancellationCheck = std::function<void()>;

// The most a command may write to its output (standard error included when
// merged) and the largest file read_text reads: past it the operation fails,
// so a broken command or file cannot make the host allocate without limit.
inline constexpr std::size_t kMaxOutputBytes = std::size_t{16} << 20;

struct Command {
  // Looked up in PATH (on Windows: the system folders, then PATH, never the
  // current folder), started without a shell.
  std::string program;
  std::vector<std::string> args;
  bool merge_stderr = false;  // otherwise standard error is read and dropped
  std::optional<double> timeout_seconds;
};

struct CommandResult {
  // Negative: killed by that signal (POSIX). On Windows the process's exit
  // code, unsigned (0xC0000005 is 3221225477).
  long long exit_status = 0;
  std::string output;   // UTF-8, line ends normalised to "\n"
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Kernel name ("Linux", "Darwin", "Windows", ...) and network node name.
  virtual std::string system() = 0;
  virtual std::string node() = 0;

  // Runs to completion or to the time-out. A non-zero exit status is
  // returned, not thrown. Throws Failure, also for output past
  // kMaxOutputBytes, and Cancelled. A run that ends early for any reason
  // kills the command's whole process tree (its process group; on Windows
  // its job object).
  virtual CommandResult run(const Command& command) = 0;
  // Throws Failure when the answer cannot be had.
  virtual bool exists(const std::string& path) = 0;
  // The whole file as UTF-8 with line ends normalised to "\n". Throws
  // Failure, also for a file larger than kMaxOutputBytes.
  virtual std::string read_text(const std::string& path) = 0;
  // A value under HKEY_LOCAL_MACHINE as text. Throws Failure.
  virtual std::string read_registry(const std::string& key, const std::string& value) = 0;
};

// The machine this process runs on. Thread-safe; lives as long as the process.
Platform& native_platform();

// The machine this process runs on, with commands that `check` can end.
std::unique_ptr<Platform> make_native_platform(CancellationCheck check);

}  // namespace zel::platform
