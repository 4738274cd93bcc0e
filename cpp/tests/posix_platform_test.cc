#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "zel/platform.h"

namespace zel::platform {
namespace {

Command shell(const std::string& script, bool merge_stderr = false, std::optional<double> timeout = std::nullopt) {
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
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(PosixPlatform, RunsWithoutAShellAndKeepsArgumentsApart) {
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

TEST(PosixPlatform, LargeOutputOnBothPipesDoesNotDeadlock) {
  const int fds = open_fd_count();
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
  const int inheritable = dup(1);  // no close-on-exec flag
  ASSERT_GE(inheritable, 3);
  const CommandResult r = native_platform().run(Command{"ls", {"/proc/self/fd"}, false, 10.0});
  close(inheritable);
  // ls itself holds one more: the directory it lists.
  EXPECT_EQ(r.output, "0\n1\n2\n3\n");
}

TEST(PosixPlatform, OutputIsNormalisedText) {
  EXPECT_EQ(native_platform().run(shell("printf 'a\\r\\nb\\rc\\n\\303\\251'")).output, "a\nb\nc\n\xc3\xa9");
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
