/*
 * Sets up the console for the command-line tool. On Windows the constructor rebuilds UTF-8
 * arguments from the wide command line, puts the standard streams in binary mode and switches
 * console output to UTF-8, and the destructor restores the code page; elsewhere argv is only
 * copied.
 */
#include "console.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#endif

namespace zelcrypt {

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

CLI::Validator existing_utf8_file() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::error_code error;
        const auto status = std::filesystem::status(path_from_utf8(text), error);
        if (!std::filesystem::exists(status)) return "File does not exist: " + text;
        if (std::filesystem::is_directory(status)) return "File is actually a directory: " + text;
        return std::string();
      },
      "FILE");
}

#ifdef _WIN32

ConsoleSession::ConsoleSession(int argc, char** argv) {
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) append_utf8(wide[i], args_.emplace_back());
    ::LocalFree(wide);
  } else {
    args_.assign(argv, argv + argc);
  }
  // Text goes out exactly as the tool writes it: no "\r\n" for "\n", no
  // stop at a 0x1A byte on input.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  saved_output_code_page_ = ::GetConsoleOutputCP();
  // GetConsoleOutputCP returns 0 when there is no console, and then the code page is neither
  // changed nor restored.
  if (saved_output_code_page_ != 0) ::SetConsoleOutputCP(CP_UTF8);
  // The pointers point into args_, which must not change afterwards; the final null matches C's
  // argv and is why argc() subtracts one.
  for (auto& a : args_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

ConsoleSession::~ConsoleSession() {
  if (saved_output_code_page_ != 0) ::SetConsoleOutputCP(saved_output_code_page_);
}

#else

ConsoleSession::ConsoleSession(int argc, char** argv) : args_(argv, argv + argc) {
  for (auto& a : args_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

ConsoleSession::~ConsoleSession() = default;

#endif

}  // namespace zelcrypt
