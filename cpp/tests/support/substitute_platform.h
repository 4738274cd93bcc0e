// The machine the collectors' tests and fuzz targets run them on: every
// command output, file, registry value and failure is set by the caller, and
// each command run is noted. What was not set behaves as missing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host_messages.h"
#include "platform_internal.h"

namespace zel::test_support {

class SubstitutePlatform final : public platform::Platform {
 public:
  using Answer = std::variant<platform::CommandResult, platform::Failure>;
  using Text = std::variant<std::string, platform::Failure>;

  std::string os = "Linux";
  std::string host = "box";
  std::map<std::string, Answer> commands;  // key: key(program, args)
  std::map<std::string, Text> files;
  std::map<std::string, Text> registry;  // key: registry key "|" value name
  // Outputs and file contents that are not UTF-8 fail as on the native
  // platform; off, they reach the collectors as they are.
  bool require_utf8 = false;

  // Every command run, as its key, and the time-out it was given.
  std::vector<std::string> ran;
  std::vector<std::optional<double>> timeouts;

  static std::string key(const std::string& program, const std::vector<std::string>& args) {
    std::string joined = program;
    for (const auto& a : args) joined += " " + a;
    return joined;
  }

  void output(const std::string& command, std::string text, long long status = 0) {
    commands.insert_or_assign(command, platform::CommandResult{status, std::move(text)});
  }
  void fail(const std::string& command, platform::FailureKind kind, const std::string& why) {
    commands.insert_or_assign(command, platform::Failure(kind, why));
  }

  std::string system() override { return os; }
  std::string node() override { return host; }

  platform::CommandResult run(const platform::Command& c) override {
    const std::string k = key(c.program, c.args);
    ran.push_back(k);
    timeouts.push_back(c.timeout_seconds);
    const auto it = commands.find(k);
    if (it == commands.end()) {
      throw platform::Failure(platform::FailureKind::not_found, host_messages::no_such_file(c.program));
    }
    if (const auto* f = std::get_if<platform::Failure>(&it->second)) throw *f;
    const auto& result = std::get<platform::CommandResult>(it->second);
    if (require_utf8) platform::require_utf8(result.output);
    return result;
  }

  bool exists(const std::string& path) override { return files.count(path) != 0; }

  std::string read_text(const std::string& path) override {
    const auto it = files.find(path);
    if (it == files.end()) throw platform::Failure(platform::FailureKind::not_found, "no such file: " + path);
    const std::string& content = text_of(it->second);
    if (require_utf8) platform::require_utf8(content);
    return content;
  }

  std::string read_registry(const std::string& key, const std::string& value) override {
    const auto it = registry.find(key + "|" + value);
    if (it == registry.end()) throw platform::Failure(platform::FailureKind::not_found, "[WinError 2] missing " + value);
    return text_of(it->second);
  }

 private:
  static const std::string& text_of(const Text& t) {
    if (const auto* f = std::get_if<platform::Failure>(&t)) throw *f;
    return std::get<std::string>(t);
  }
};

}  // namespace zel::test_support
