// The process runner of the real platform, one table of cases for every
// system. The child is a small program built beside the tests
// (process_runner_child.cc), so every case reads the same everywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "zel/platform.h"

namespace zel::platform {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> child_args;  // empty: a program that does not exist
  bool merge_stderr;
  double timeout_seconds;
  std::variant<CommandResult, FailureKind> expected;
};

std::string late_file() {
  return (std::filesystem::temp_directory_path() / "zel-process-runner-grandchild.txt").string();
}

std::vector<Case> cases() {
  const std::string large(1500000, 'a');
  return {
      {"clean exit", {"exit", "0"}, false, 60, CommandResult{0, "out\n"}},
      {"standard error merged", {"exit", "0"}, true, 60, CommandResult{0, "out\nerr\n"}},
      {"non-zero exit keeps its output", {"exit", "3"}, false, 60, CommandResult{3, "out\n"}},
      {"arguments arrive unchanged",
       {"args", "a b", "", "\"q\"", "back\\", "back\\\"q", "\\\\server\\x y\\", "*", "$HOME"},
       false,
       60,
       CommandResult{0, "a b||\"q\"|back\\|back\\\"q|\\\\server\\x y\\|*|$HOME|"}},
      {"large output, standard error dropped", {"bytes", "1500000"}, false, 60, CommandResult{0, large + "\n"}},
      {"large output on both pipes merged",
       {"bytes", "1500000"},
       true,
       60,
       CommandResult{0, std::string(1500000, 'b') + large + "\n"}},
      {"missing program", {}, false, 60, FailureKind::not_found},
      {"time-out ends the child's own child", {"grandchild", late_file()}, true, 0.5, FailureKind::timeout},
  };
}

TEST(ProcessRunner, EveryCaseEndsAsExpected) {
  std::filesystem::remove(late_file());
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Command command{c.child_args.empty() ? "zel-no-such-program" : ZEL_TEST_CHILD, c.child_args, c.merge_stderr,
                          c.timeout_seconds};
    std::variant<CommandResult, FailureKind> got;
    try {
      got = native_platform().run(command);
    } catch (const Failure& f) {
      got = f.kind();
    }
    if (const auto* want = std::get_if<CommandResult>(&c.expected)) {
      const auto* result = std::get_if<CommandResult>(&got);
      ASSERT_NE(result, nullptr) << "failed with kind " << static_cast<int>(std::get<FailureKind>(got));
      EXPECT_EQ(result->exit_status, want->exit_status);
      EXPECT_EQ(result->output, want->output);
    } else {
      ASSERT_TRUE(std::holds_alternative<FailureKind>(got));
      EXPECT_EQ(std::get<FailureKind>(got), std::get<FailureKind>(c.expected));
    }
  }
  // The grandchild would have written its file a second after it started.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(std::filesystem::exists(late_file()));
  std::filesystem::remove(late_file());
}

}  // namespace
}  // namespace zel::platform
