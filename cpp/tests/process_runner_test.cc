// The process runner of the real platform, one table of cases for every
// system. The child is a small program built beside the tests
// (process_runner_child.cc), so every case reads the same everywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform_internal.h"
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

// Where a grandchild writes once it has lived two seconds.
std::string late_file(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("zel-process-runner-" + name + ".txt")).string();
}

// Waits out the grandchild's two seconds; true when it wrote its file.
bool grandchild_wrote(const std::string& file) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const bool wrote = std::filesystem::exists(file);
  std::filesystem::remove(file);
  return wrote;
}

std::vector<Case> cases() {
  const std::string large(1500000, 'a');
  const std::size_t half_bound = kMaxOutputBytes / 2 + 1;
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
      {"merged output past the bound", {"bytes", std::to_string(half_bound)}, true, 60, FailureKind::other},
      {"dropped standard error does not count toward the bound",
       {"bytes", std::to_string(half_bound)},
       false,
       60,
       CommandResult{0, std::string(half_bound, 'a') + "\n"}},
      {"missing program", {}, false, 60, FailureKind::not_found},
      {"time-out ends the child's own child", {"grandchild", late_file("timeout")}, true, 1.0, FailureKind::timeout},
  };
}

TEST(ProcessRunner, EveryCaseEndsAsExpected) {
  std::filesystem::remove(late_file("timeout"));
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
  EXPECT_FALSE(grandchild_wrote(late_file("timeout")));
}

// A host may hold the root key in its environment; no command it runs gets it.
TEST(ProcessRunner, ChildrenStartWithoutTheRootKey) {
  // An empty value removes the variable (as _putenv_s does on Windows).
  const auto set = [](const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    if (*value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
#endif
  };
  set("ZEL_ROOT_KEY", "host-personal-key_1765432109876543");
  set("ZEL_ROOT_KEY_NOT", "kept");
  const CommandResult result =
      native_platform().run(Command{ZEL_TEST_CHILD, {"env", "ZEL_ROOT_KEY", "ZEL_ROOT_KEY_NOT"}, false, 60.0});
  set("ZEL_ROOT_KEY", "");
  set("ZEL_ROOT_KEY_NOT", "");
  EXPECT_EQ(result.output, "-|kept|");
}

TEST(ProcessRunner, CancellationEndsTheChildsOwnChild) {
  const std::string file = late_file("cancelled");
  std::filesystem::remove(file);
  const auto start = std::chrono::steady_clock::now();
  const auto platform = make_native_platform([&] {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) throw Cancelled();
  });
  EXPECT_THROW(platform->run(Command{ZEL_TEST_CHILD, {"grandchild", file}, true, 60.0}), Cancelled);
  EXPECT_FALSE(grandchild_wrote(file));
}

// A time-out as the runner's waits see it: taken as 0 to 1e9 seconds, so a
// negative one has passed at once and a huge one cannot wrap into the past.
TEST(ProcessRunner, DeadlinesOfTimeOuts) {
  using std::chrono::milliseconds;
  struct Case {
    std::optional<double> timeout_seconds;
    bool passed;
    milliseconds wait;  // of a wait that may block at most 50 ms
  };
  for (const Case& c : {Case{std::nullopt, false, milliseconds(50)}, Case{3600.0, false, milliseconds(50)},
                        Case{1e300, false, milliseconds(50)}, Case{0.0, true, milliseconds(0)},
                        Case{-5.0, true, milliseconds(0)},
                        Case{std::numeric_limits<double>::quiet_NaN(), true, milliseconds(0)}}) {
    SCOPED_TRACE(c.timeout_seconds ? std::to_string(*c.timeout_seconds) : "none");
    const detail::Deadline deadline(c.timeout_seconds);
    EXPECT_EQ(deadline.is_set(), c.timeout_seconds.has_value());
    EXPECT_EQ(deadline.passed(), c.passed);
    EXPECT_EQ(deadline.wait_within(milliseconds(50)), c.wait);
  }
}

}  // namespace
}  // namespace zel::platform
