/*
 * Runs the native POSIX platform against real child processes, started through sh or as plain
 * programs. The tests cover argument passing, exit status, missing programs, and time-outs and
 * cancellation that must end the whole process tree. They also cover output and file-size bounds,
 * draining both pipes at once, descriptor inheritance, text normalisation, and file and registry
 * queries. expect_no_children and open_fd_count confirm that each child was reaped and each pipe
 * closed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform_internal.h"

namespace zel::platform {
namespace {

Command shell(const std::string& script, bool merge_stderr = false, std::optional<double> timeout = std::nullopt) {
  // The script is the single argument after -c, so args[1] holds it, as the cancellation test
  // uses.
  return Command{"sh", {"-c", script}, merge_stderr, timeout};
}

FailureKind failure_kind(const Command& c) {
  try {
    native_platform().run(c);
  } catch (const Failure& f) {
    return f.kind();
  }
  ADD_FAILURE() << "no failure for " << describe_command(c);
  return FailureKind::other;
}

// Counts every entry, including . and .. and the descriptor opendir holds, so the number is only
// compared with another count taken the same way.
int open_fd_count() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

// No child of ours is left, running or as a zombie.
void expect_no_children() {
  int status = 0;
  // With WNOHANG, waitpid returns 0 for a still-running child and the pid of a zombie; -1 with
  // ECHILD means none exist at all.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

std::string failure_text(Platform& platform, const Command& c) {
  try {
    platform.run(c);
  } catch (const Failure& f) {
    return f.what();
  }
  return "no failure";
}

// True once `pid` has ended (gone, or a zombie waiting for its new parent);
// waits a generous while for the kill to land.
bool process_ended(pid_t pid) {
  // Polls up to 500 times at 10 ms, about five seconds.
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The process name in parentheses may itself contain ')' or spaces, so the state letter is
    // found after the last ')'.
    const std::size_t after_name = line.rfind(')');
    if (after_name != std::string::npos && line.compare(after_name, 3, ") Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A temporary file name that is removed again.
class TempPath {
 public:
  TempPath() {
    char name[] = "/tmp/zel-platform-XXXXXX";
    // mkstemp replaces the X's and creates the file; only the descriptor is closed, so the empty
    // file stays until the destructor removes it.
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
  }
  ~TempPath() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(PosixPlatform, RunsWithoutAShellAndKeepsArgumentsApart) {
  // printf gets the format and arguments verbatim; a shell would have split 'a b' and expanded
  // $HOME and *.
  const CommandResult r = native_platform().run(Command{"printf", {"%s|", "a b", "$HOME", "*"}, false, 10.0});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output, "a b|$HOME|*|");
}

TEST(PosixPlatform, NonZeroExitIsReturnedWithItsOutput) {
  const CommandResult r = native_platform().run(shell("echo partial; exit 3"));
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.output, "partial\n");
  EXPECT_EQ(exit_status_failure(shell("x"), 3).what(),
            std::string("Command '['sh', '-c', 'x']' returned non-zero exit status 3."));
}

TEST(PosixPlatform, MissingProgramIsNotFound) {
  EXPECT_EQ(failure_kind(Command{"zel-no-such-program-xyz", {}, false, std::nullopt}), FailureKind::not_found);
  expect_no_children();
}

TEST(PosixPlatform, TimeOutKillsAndReapsTheChild) {
  // Taken before the runs, so pipes left open by a timed-out run would show as extra descriptors
  // at the end.
  const int fds = open_fd_count();
  try {
    native_platform().run(shell("echo started; exec sleep 30", false, 0.2));
    ADD_FAILURE() << "no time-out";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::timeout);
    EXPECT_STREQ(f.what(), "Command '['sh', '-c', 'echo started; exec sleep 30']' timed out after 0.2 seconds");
  }
  // A child that closes its output early is still bounded by the time-out.
  EXPECT_EQ(failure_kind(shell("exec >&- 2>&-; exec sleep 30", true, 0.2)), FailureKind::timeout);
  expect_no_children();
  EXPECT_EQ(open_fd_count(), fds);
}

// A command that leaves a background grandchild; the grandchild's pid is
// written to `pid_file` first.
Command with_grandchild(const std::string& pid_file, std::optional<double> timeout) {
  // $! is the background sleep's pid; wait keeps the shell alive until the time-out or
  // cancellation ends it.
  return shell("sleep 30 & echo $! > " + pid_file + "; wait", false, timeout);
}

pid_t pid_in(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

TEST(PosixPlatform, TimeOutEndsTheWholeProcessTree) {
  const TempPath pid_file;
  // The pid file is read only after the run, so the shell must have written it before the one
  // second time-out fired.
  EXPECT_EQ(failure_kind(with_grandchild(pid_file.path(), 1.0)), FailureKind::timeout);
  const pid_t grandchild = pid_in(pid_file.path());
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(process_ended(grandchild));
  expect_no_children();
}

TEST(PosixPlatform, CancellationEndsTheRunAndItsTree) {
  struct Case {
    const char* name;
    std::string script;
    bool leaves_grandchild;
  };
  const TempPath pid_file;
  for (const Case& c : {Case{"running", "exec sleep 30", false},
                        Case{"output closed", "exec >&- 2>&-; exec sleep 30", false},
                        Case{"grandchild", with_grandchild(pid_file.path(), std::nullopt).args[1], true}}) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's pid so the callback waits for this run's grandchild.
    std::remove(pid_file.path().c_str());
    // Cancels with a cause of its own; with a grandchild, once it is known.
    const auto platform = make_native_platform([&] {
      if (!c.leaves_grandchild || pid_in(pid_file.path()) > 0) {
        // The cause travels as an exception_ptr to a std::string, rethrown below to check that the
        // run kept it.
        throw Cancelled(std::make_exception_ptr(std::string(c.name)));
      }
    });
    try {
      platform->run(shell(c.script, false, 30.0));
      ADD_FAILURE() << "not cancelled";
    } catch (const Cancelled& cancelled) {
      try {
        std::rethrow_exception(cancelled.cause());
      } catch (const std::string& cause) {
        EXPECT_EQ(cause, c.name);
      }
    }
    if (c.leaves_grandchild) EXPECT_TRUE(process_ended(pid_in(pid_file.path())));
    expect_no_children();
  }
}

TEST(PosixPlatform, OutputIsBounded) {
  const std::string at_bound = "head -c " + std::to_string(kMaxOutputBytes) + " /dev/zero";
  const std::string over = "head -c " + std::to_string(kMaxOutputBytes + 1) + " /dev/zero";
  struct Case {
    Command command;
    std::optional<std::size_t> output_size;  // none: the run fails
  };
  // Merged standard error counts toward the bound, unmerged standard error is discarded, and yes
  // never stops, so only the bound ends it.
  for (const Case& c : {Case{shell(at_bound), kMaxOutputBytes}, Case{shell(over), std::nullopt},
                        Case{shell(over + " >&2", true), std::nullopt},
                        Case{shell(over + " >&2"), 0},  // dropped standard error is not kept
                        Case{Command{"yes", {}, false, std::nullopt}, std::nullopt}}) {
    SCOPED_TRACE(describe_command(c.command));
    if (c.output_size) {
      EXPECT_EQ(native_platform().run(c.command).output.size(), *c.output_size);
    } else {
      EXPECT_EQ(failure_text(native_platform(), c.command),
                "Command '" + describe_command(c.command) + "' wrote more than 16 MiB of output");
    }
  }
  expect_no_children();
}

TEST(PosixPlatform, ReadTextIsBounded) {
  const TempPath file;
  // truncate grows the empty temp file to exactly the bound, filled with zero bytes.
  ASSERT_EQ(truncate(file.path().c_str(), static_cast<off_t>(kMaxOutputBytes)), 0);
  EXPECT_EQ(native_platform().read_text(file.path()).size(), kMaxOutputBytes);
  ASSERT_EQ(truncate(file.path().c_str(), static_cast<off_t>(kMaxOutputBytes + 1)), 0);
  // /dev/zero has no end, yet it must fail with the same larger-than message.
  for (const std::string& path : {file.path(), std::string("/dev/zero")}) {
    try {
      native_platform().read_text(path);
      ADD_FAILURE() << path;
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind(), FailureKind::other);
      EXPECT_EQ(f.what(), "File '" + path + "' is larger than 16 MiB");
    }
  }
}

TEST(PosixPlatform, LargeOutputOnBothPipesDoesNotDeadlock) {
  const int fds = open_fd_count();
  // 1,500,000 bytes on each pipe exceed what a pipe buffers, so a runner that read one pipe to its
  // end before the other would block.
  const std::string script =
      "head -c 1500000 /dev/zero | tr '\\0' a; head -c 1500000 /dev/zero | tr '\\0' b >&2; echo";
  const CommandResult separate = native_platform().run(shell(script, false, 60.0));
  EXPECT_EQ(separate.output, std::string(1500000, 'a') + "\n");
  const CommandResult merged = native_platform().run(shell(script, true, 60.0));
  EXPECT_EQ(merged.output, std::string(1500000, 'a') + std::string(1500000, 'b') + "\n");
  expect_no_children();
  EXPECT_EQ(open_fd_count(), fds);
}

TEST(PosixPlatform, ChildSeesOnlyItsStandardDescriptors) {
  // Without O_CLOEXEC this descriptor would reach the child unless the runner closes it.
  const int inheritable = open("/dev/null", O_RDONLY);  // no close-on-exec flag
  ASSERT_GE(inheritable, 3);
  const CommandResult r = native_platform().run(Command{"ls", {"/proc/self/fd"}, false, 10.0});
  close(inheritable);
  // ls itself holds one more: the directory it lists.
  EXPECT_EQ(r.output, "0\n1\n2\n3\n");
}

TEST(PosixPlatform, OutputIsNormalisedText) {
  // Both CR LF and a lone CR become LF, and a valid two-byte UTF-8 sequence passes unchanged.
  EXPECT_EQ(native_platform().run(shell("printf 'a\\r\\nb\\rc\\n\\303\\251'")).output, "a\nb\nc\n\xc3\xa9");
  // A byte that cannot appear in UTF-8 makes the run fail.
  EXPECT_EQ(failure_kind(shell("printf 'ok\\377'")), FailureKind::other);
  EXPECT_EQ(failure_kind(shell("printf '\\355\\240\\200'")), FailureKind::other);  // a surrogate
  EXPECT_EQ(native_platform().run(shell("printf 'a\\000b'")).output, std::string("a\0b", 3));
}

TEST(PosixPlatform, FilesAndRegistry) {
  Platform& p = native_platform();
  EXPECT_TRUE(p.exists("/proc/self"));
  EXPECT_FALSE(p.exists("/zel/no/such/path"));
  try {
    p.read_text("/zel/no/such/path");
    ADD_FAILURE();
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::not_found);
    EXPECT_STREQ(f.what(), "[Errno 2] No such file or directory: '/zel/no/such/path'");
  }
  EXPECT_NE(p.read_text("/proc/self/status").find("Name:"), std::string::npos);
  EXPECT_THROW(p.read_registry("SOFTWARE\\Microsoft\\Cryptography", "MachineGuid"), Failure);
  EXPECT_FALSE(p.system().empty());
  EXPECT_FALSE(p.node().empty());
}

}  // namespace
}  // namespace zel::platform
