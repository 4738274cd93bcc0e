// A child for the process-runner tests that behaves the same on every system:
//   exit N          "out" on standard output, "err" on standard error, exit N
//   bytes N         N bytes "b" on standard error, then N bytes "a" and a line
//                   end on standard output
//   grandchild FILE starts "late-write FILE" as its own child, then sleeps
//   late-write FILE creates FILE after two seconds
//   args A...       each argument followed by "|", as the child received it
#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <spawn.h>
#include <sys/types.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#ifndef _WIN32
extern char** environ;
#endif

namespace {

void write_repeated(std::FILE* stream, char c, long count) {
  const std::string chunk(65536, c);
  for (long left = count; left > 0; left -= static_cast<long>(chunk.size())) {
    std::fwrite(chunk.data(), 1, static_cast<std::size_t>(std::min<long>(left, chunk.size())), stream);
  }
  std::fflush(stream);
}

bool start_late_writer(const char* self, const char* file) {
#ifdef _WIN32
  (void)self;
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(path) + L"\" late-write \"";
  for (const char* p = file; *p != '\0'; ++p) line += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  line += L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    return false;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return true;
#else
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("late-write"), const_cast<char*>(file), nullptr};
  return ::posix_spawn(&pid, self, nullptr, nullptr, argv, environ) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  if (argc < 2) return 100;
  const std::string mode = argv[1];
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%s|", argv[i]);
    return 0;
  }
  if (mode == "env") {
    // Each named variable's value, or "-" where the child has none.
    for (int i = 2; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      std::printf("%s|", value ? value : "-");
    }
    return 0;
  }
  if (argc != 3) return 100;
  if (mode == "exit") {
    std::fputs("out\n", stdout);
    std::fflush(stdout);
    std::fputs("err\n", stderr);
    std::fflush(stderr);
    return std::atoi(argv[2]);
  }
  if (mode == "bytes") {
    const long count = std::atol(argv[2]);
    write_repeated(stderr, 'b', count);
    write_repeated(stdout, 'a', count);
    std::fputs("\n", stdout);
    return 0;
  }
  if (mode == "grandchild") {
    if (!start_late_writer(argv[0], argv[2])) return 101;
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
  }
  if (mode == "late-write") {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::ofstream(argv[2]) << "late\n";
    return 0;
  }
  return 100;
}
