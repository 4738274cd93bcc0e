// The console as the tool needs it on every system: arguments in UTF-8,
// standard streams that pass bytes unchanged, UTF-8 on the screen.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace zelcrypt {

class ConsoleSession {
 public:
  // On Windows the arguments are taken again from the wide command line (the
  // narrow ones are in the ANSI code page and lose what it cannot hold).
  ConsoleSession(int argc, char** argv);
  // Gives the console back the output code page it had.
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
  unsigned saved_output_code_page_ = 0;
};

// A path given in UTF-8, as every argument is; on Windows a narrow path would
// be read in the ANSI code page instead.
std::filesystem::path path_from_utf8(const std::string& text);

// CLI::ExistingFile for UTF-8 paths.
CLI::Validator existing_utf8_file();

#ifdef _WIN32
// Appends UTF-16 text to `out` as UTF-8, converting in place, so a secret
// leaves no unwiped copy behind.
template <typename String>
void append_utf8(std::wstring_view text, String& out) {
  if (text.empty()) return;
  const int length = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(n));
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data() + start, n, nullptr, nullptr);
}
#endif

}  // namespace zelcrypt
