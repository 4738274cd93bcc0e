// The process runner over many runs of every ending: a clean exit, a
// non-zero exit, a missing program and a time-out. Afterwards no child of
// this process may remain, running or as a zombie, and the set of open
// descriptors must be what it was. ZEL_PROCESS_RUNS sets the number of runs.
#include <dirent.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

#include "zel/platform.h"

namespace zel::platform {
namespace {

std::set<std::string> open_descriptors() {
  std::set<std::string> fds;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (const dirent* e = readdir(d)) fds.insert(e->d_name);
    fds.erase(std::to_string(dirfd(d)));
    closedir(d);
  }
  return fds;
}

int runs_wanted() {
  const char* text = std::getenv("ZEL_PROCESS_RUNS");
  return text != nullptr ? std::atoi(text) : 10000;
}

TEST(ProcessRunnerSoak, EveryEndingLeavesNoChildAndNoDescriptor) {
  Platform& p = native_platform();
  const Command commands[] = {
      {"sh", {"-c", "echo out; echo err >&2"}, true, 10.0},
      {"sh", {"-c", "echo partial; exit 3"}, false, 10.0},
      {"zel-no-such-program-soak", {}, false, 10.0},
      {"sleep", {"5"}, true, 0.005},
  };
  // One run of each first, so whatever the runner sets up once is in place.
  const auto run = [&](const Command& c) -> int {
    try {
      return p.run(c).exit_status;
    } catch (const Failure& f) {
      return f.kind() == FailureKind::not_found ? -1000 : f.kind() == FailureKind::timeout ? -2000 : -3000;
    }
  };
  for (const Command& c : commands) run(c);
  const std::set<std::string> before = open_descriptors();

  const int runs = runs_wanted();
  int outcomes[4] = {0, 0, 0, 0};
  for (int i = 0; i < runs; ++i) {
    const int kind = i % 4;
    const int status = run(commands[kind]);
    const int expected[] = {0, 3, -1000, -2000};
    if (status == expected[kind]) ++outcomes[kind];
  }
  EXPECT_EQ(outcomes[0] + outcomes[1] + outcomes[2] + outcomes[3], runs);
  EXPECT_EQ(open_descriptors(), before);
  int status = 0;
  errno = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace zel::platform
