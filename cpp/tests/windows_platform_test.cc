// What only the Windows platform does: the registry, wide-character paths,
// a program search that skips the current folder, and zelcrypt.exe agreeing
// with the collectors fed the same answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "platform_internal.h"
#include "zel/rigmark.h"

namespace zel::platform {
namespace {

// Returns the kind of the Failure read_registry throws; when nothing is thrown it records a
// non-fatal failure and returns other, so the caller's comparison fails too.
FailureKind registry_failure(const std::string& key, const std::string& value) {
  try {
    native_platform().read_registry(key, value);
  } catch (const Failure& f) {
    return f.kind();
  }
  ADD_FAILURE() << "no failure for " << key << "\\" << value;
  return FailureKind::other;
}

TEST(WindowsPlatform, RegistryValues) {
  Platform& p = native_platform();
  // A MachineGuid is the 36-character 8-4-4-4-12 form, hence a hyphen at index 8.
  const std::string guid = p.read_registry("SOFTWARE\\Microsoft\\Cryptography", "MachineGuid");
  EXPECT_EQ(guid.size(), 36u) << guid;
  EXPECT_EQ(guid[8], '-');
  // A missing value and a missing key must both report not_found.
  EXPECT_EQ(registry_failure("SOFTWARE\\Microsoft\\Cryptography", "ZelNoSuchValue"), FailureKind::not_found);
  EXPECT_EQ(registry_failure("SOFTWARE\\ZelNoSuchKey", "MachineGuid"), FailureKind::not_found);

  // A DWORD value, planted in the 64-bit view, reads as unsigned decimal text.
  const std::string key = "HKLM\\SOFTWARE\\ZelPlatformTest";
  // 4294967295 is the largest DWORD, so reading it back checks unsigned conversion rather than a
  // signed -1; /f overwrites a leftover value.
  const CommandResult planted = p.run(
      Command{"reg", {"add", key, "/v", "Number", "/t", "REG_DWORD", "/d", "4294967295", "/f", "/reg:64"}, true, 60.0});
  // Without write access to HKLM the test is skipped rather than failed.
  if (planted.exit_status != 0) GTEST_SKIP() << "cannot write HKLM here: " << planted.output;
  std::string number;
  // A failure's text is kept in number so the key is deleted before the check, and a mismatch then
  // shows the message.
  try {
    number = p.read_registry("SOFTWARE\\ZelPlatformTest", "Number");
  } catch (const Failure& f) {
    number = f.what();
  }
  p.run(Command{"reg", {"delete", key, "/f", "/reg:64"}, true, 60.0});
  EXPECT_EQ(number, "4294967295");
}

TEST(WindowsPlatform, WideCharacterPaths) {
  Platform& p = native_platform();
  const std::filesystem::path file = std::filesystem::temp_directory_path() / u8"zel-é-测试.txt";
  // CRLF and a lone CR are written raw; read_text must turn both into "\n".
  std::ofstream(file, std::ios::binary) << "one\r\ntwo\r";
  const std::u8string name = file.u8string();
  // The path's UTF-8 bytes, the form the Platform interface takes.
  const std::string utf8(name.begin(), name.end());
  EXPECT_TRUE(p.exists(utf8));
  EXPECT_EQ(p.read_text(utf8), "one\ntwo\n");
  std::filesystem::remove(file);
  EXPECT_FALSE(p.exists(utf8));
  try {
    p.read_text(utf8);
    ADD_FAILURE() << "read a removed file";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), FailureKind::not_found);
  }
  EXPECT_EQ(p.system(), "Windows");
  EXPECT_FALSE(p.node().empty());
}

TEST(WindowsPlatform, ExitStatusIsTheUnsignedExitCode) {
  Platform& p = native_platform();
  EXPECT_EQ(p.run(Command{"cmd", {"/c", "exit 1234"}, true, 60.0}).exit_status, 1234);
  // An access violation's code, 0xC0000005.
  EXPECT_EQ(p.run(Command{"cmd", {"/c", "exit -1073741819"}, true, 60.0}).exit_status, 3221225477LL);
}

// A temporary folder made the current one, with "." at the head of PATH:
// where a search that looked in the current folder, directly or through a
// relative PATH entry, would find what is planted there. Restored and
// removed afterwards.
class PlantingFolder {
 public:
  // Members are initialised in declaration order, so the old folder and PATH are captured before
  // the folder is made current; remove_all clears what an earlier run left.
  explicit PlantingFolder(const std::filesystem::path& folder)
      : folder_(folder), previous_folder_(std::filesystem::current_path()), previous_path_(environment_path()) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
    ::SetEnvironmentVariableW(L"PATH", (L".;" + previous_path_).c_str());
  }
  PlantingFolder(const PlantingFolder&) = delete;
  PlantingFolder& operator=(const PlantingFolder&) = delete;
  // Restores PATH and the old current folder before removing the planted one; error_code overloads
  // keep the destructor from throwing.
  ~PlantingFolder() {
    ::SetEnvironmentVariableW(L"PATH", previous_path_.c_str());
    std::error_code ignored;
    std::filesystem::current_path(previous_folder_, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::filesystem::path& path() const { return folder_; }

 private:
  // The buffer has room for the longest value an environment variable can hold; the call returns
  // the characters copied, so resize trims it, and an unset PATH yields 0 and an empty string.
  static std::wstring environment_path() {
    std::wstring value(32768, L'\0');
    value.resize(::GetEnvironmentVariableW(L"PATH", value.data(), static_cast<DWORD>(value.size())));
    return value;
  }

  std::filesystem::path folder_;
  std::filesystem::path previous_folder_;
  std::wstring previous_path_;
};

TEST(WindowsPlatform, ProgramSearchNeverLooksInTheCurrentFolder) {
  // Made absolute before the current folder changes, since afterwards a relative path would
  // resolve inside the planted folder.
  const std::filesystem::path child = std::filesystem::absolute(ZEL_TEST_CHILD);
  const PlantingFolder folder(std::filesystem::temp_directory_path() / "zel-planted-wmic");
  const std::filesystem::path planted = folder.path() / "wmic.exe";
  // The child program, named wmic.exe, now sits both in the current folder and in the first PATH
  // entry.
  std::filesystem::copy_file(child, planted);
  const std::string marker = (folder.path() / "planted-wmic-ran.txt").string();
  Platform& p = native_platform();

  // Named by its path, the planted program runs and leaves its marker.
  p.run(Command{planted.string(), {"late-write", marker}, true, 60.0});
  // The marker proves the planted copy really runs; without it the later absence of the marker
  // would prove nothing.
  ASSERT_TRUE(std::filesystem::remove(marker));

  // Named "wmic", it does not: the system's wmic runs, or none is found.
  try {
    // A not-found or timed-out run is ignored; only whether the marker appears matters.
    p.run(Command{"wmic", {"late-write", marker}, true, 120.0});
  } catch (const Failure&) {
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

#ifdef ZEL_ZELCRYPT
// Answers the first time from the real platform and remembers them.
class RecordingPlatform final : public Platform {
 public:
  using Answer = std::variant<CommandResult, std::string, bool, Failure>;
  // Keyed by operation and arguments, such as "exists " plus the path or "registry " plus key, "|"
  // and value.
  std::map<std::string, Answer> answers;

  // These two are forwarded on every call and never recorded.
  std::string system() override { return native_platform().system(); }
  std::string node() override { return native_platform().node(); }
  CommandResult run(const Command& c) override {
    return std::get<CommandResult>(remember("run " + describe_command(c), [&] { return native_platform().run(c); }));
  }
  bool exists(const std::string& path) override {
    return std::get<bool>(remember("exists " + path, [&] { return native_platform().exists(path); }));
  }
  std::string read_text(const std::string& path) override {
    return std::get<std::string>(remember("read " + path, [&] { return native_platform().read_text(path); }));
  }
  std::string read_registry(const std::string& key, const std::string& value) override {
    return std::get<std::string>(
        remember("registry " + key + "|" + value, [&] { return native_platform().read_registry(key, value); }));
  }

  // Once true, any question not answered in the first pass throws not_found instead of reaching
  // the real platform.
  bool replaying = false;

 private:
  // On a miss, stores either the real answer or the Failure it threw; a stored Failure is rethrown
  // on every lookup, so replays fail the same way the recording did.
  template <typename F>
  Answer remember(const std::string& key, F answer) {
    auto it = answers.find(key);
    if (it == answers.end()) {
      if (replaying) throw Failure(FailureKind::not_found, "not recorded: " + key);
      try {
        it = answers.emplace(key, answer()).first;
      } catch (const Failure& f) {
        it = answers.emplace(key, f).first;
      }
    }
    if (const auto* f = std::get_if<Failure>(&it->second)) throw *f;
    return it->second;
  }
};

// Finds only string fields written as "name":"..." and returns the text up to the next quote; a
// missing field yields a marker text that makes the comparison fail visibly.
std::string json_field(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const auto at = json.find(key);
  if (at == std::string::npos) return "<missing " + name + ">";
  const auto start = at + key.size();
  return json.substr(start, json.find('"', start) - start);
}

TEST(WindowsPlatform, ZelcryptFingerprintMatchesTheCollectorsOnRecordedAnswers) {
  // WMI's first start in a fresh Wine prefix can outlast the collectors'
  // five-second time-out; after it both runs see the same answers.
  try {
    // Warm-up run whose result and failure are both ignored.
    native_platform().run(Command{"wmic", {"cpu", "get", "ProcessorId"}, true, 120.0});
  } catch (const Failure&) {
  }
  RecordingPlatform recorder;
  // The first pass records every answer; the second, replaying, uses only those answers, and its
  // values are compared with the tool's.
  rigmark::get_hardware_collection_status(recorder);
  recorder.replaying = true;
  const auto replayed = rigmark::get_hardware_collection_status(recorder);

  const CommandResult tool = native_platform().run(Command{ZEL_ZELCRYPT, {"--json", "fingerprint"}, false, 120.0});
  ASSERT_EQ(tool.exit_status, 0) << tool.output;
  EXPECT_EQ(json_field(tool.output, "cpu_serial"), replayed.cpu.value);
  EXPECT_EQ(json_field(tool.output, "disk_id"), replayed.disk.value);
  EXPECT_EQ(json_field(tool.output, "motherboard_serial"), replayed.motherboard.value);

  const CommandResult demo = native_platform().run(Command{ZEL_ZELCRYPT, {"demo"}, true, 120.0});
  EXPECT_EQ(demo.exit_status, 0) << demo.output;
}

// Copies the char8_t bytes unchanged into a std::string.
std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

// What zelcrypt.exe prints (standard output and error) with this process's
// environment: the platform's runner would withhold ZEL_ROOT_KEY from it.
std::string output_with_this_environment(const std::wstring& args) {
  const std::wstring program = std::filesystem::absolute(ZEL_ZELCRYPT).wstring();
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // Both pipe ends are created inheritable.
  if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return "(no pipe)";
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  // The program path is quoted in case it holds spaces; line is a mutable buffer because
  // CreateProcessW may write into it.
  std::wstring line = L"\"" + program + L"\" " + args;
  PROCESS_INFORMATION started{};
  // Handles are inherited, and the null environment gives the child this process's environment,
  // including ZEL_ROOT_KEY.
  const bool ran = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                    nullptr, &startup, &started);
  ::CloseHandle(write_end);
  std::string output = ran ? "" : "(not started)";
  char buffer[4096];
  DWORD n = 0;
  while (ran && ::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) output.append(buffer, n);
  ::CloseHandle(read_end);
  // Waits only after the pipe is drained, so a child blocked on a full pipe cannot stall the wait.
  if (ran) {
    ::WaitForSingleObject(started.hProcess, INFINITE);
    ::CloseHandle(started.hProcess);
    ::CloseHandle(started.hThread);
  }
  return output;
}

TEST(WindowsPlatform, ZelcryptReadsUtf8PathsAndKeys) {
  // The salts of this root key, as zelcrypt on Linux gives them.
  const std::string expected =
      "{\"weight_param\":\"1765432109876543\",\"valid_weight_param\":true,\"salts\":{\"salt1\":2,\"salt2\":3,"
      "\"salt3\":7,\"salt4\":5,\"salt5\":4,\"salt6\":2,\"salt7\":2,\"salt8\":6,\"salt9\":5,\"salt10\":1}}\n";
  const std::u8string key = u8"密钥-ключ-test_1765432109876543";
  const std::filesystem::path file = std::filesystem::temp_directory_path() / u8"zel-密钥.txt";
  // The key file ends in CRLF, yet the same salts are expected as from the environment variable,
  // which has no line ending.
  std::ofstream(file, std::ios::binary) << utf8(key) << "\r\n";
  const std::u8string path = file.u8string();
  const CommandResult from_file =
      native_platform().run(Command{ZEL_ZELCRYPT, {"--json", "salts", "--root-key-file", utf8(path)}, false, 120.0});
  std::filesystem::remove(file);
  EXPECT_EQ(from_file.output, expected);

  // Converts the UTF-8 key to UTF-16 for the wide environment call.
  const std::wstring wide_key = std::filesystem::path(key).wstring();
  ASSERT_EQ(_wputenv_s(L"ZEL_ROOT_KEY", wide_key.c_str()), 0);
  const std::string from_environment = output_with_this_environment(L"--json salts");
  // Setting an empty value removes the variable from this process again.
  _wputenv_s(L"ZEL_ROOT_KEY", L"");
  EXPECT_EQ(from_environment, expected);
}
#endif

}  // namespace
}  // namespace zel::platform
