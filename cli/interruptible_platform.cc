/*
 * Builds a native platform whose check callback throws Cancelled once an interruption has been
 * noted, and notes interruptions while the object lives: a console control handler on Windows,
 * handlers for SIGINT, SIGHUP and SIGTERM elsewhere. Each constructor resets the flag; the
 * destructor removes the handling and then passes the interruption on, by ExitProcess on Windows
 * or by raising the caught signal under the restored handling.
 */
#include "interruptible_platform.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#endif

#include <csignal>

namespace zelcrypt {

#ifdef _WIN32

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI note_console_event(DWORD event) {
  // Other events return FALSE and go on to the next handler.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted = true;
  return TRUE;
}

}  // namespace

InterruptiblePlatform::InterruptiblePlatform()
    : platform_(zel::platform::make_native_platform([] {
        if (interrupted) throw zel::platform::Cancelled();
      })) {
  interrupted = false;
  ::SetConsoleCtrlHandler(note_console_event, TRUE);
}

InterruptiblePlatform::~InterruptiblePlatform() {
  ::SetConsoleCtrlHandler(note_console_event, FALSE);
  // The way the console's own handler ends a process on Ctrl-C.
  if (interrupted) ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

#else

namespace {

constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};

volatile std::sig_atomic_t caught_signal = 0;

void note_signal(int signal) { caught_signal = signal; }

}  // namespace

InterruptiblePlatform::InterruptiblePlatform()
    : platform_(zel::platform::make_native_platform([] {
        if (caught_signal != 0) throw zel::platform::Cancelled();
      })) {
  caught_signal = 0;
  struct sigaction noting = {};
  noting.sa_handler = note_signal;
  sigemptyset(&noting.sa_mask);
  for (int i = 0; i < 3; ++i) {
    // former_[i] keeps the old action for the same index of kSignals, which the destructor puts
    // back.
    sigaction(kSignals[i], nullptr, &former_[i]);
    // A signal the tool was started to ignore (nohup) stays ignored.
    if (former_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &noting, nullptr);
  }
}

InterruptiblePlatform::~InterruptiblePlatform() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &former_[i], nullptr);
  if (caught_signal != 0) std::raise(caught_signal);
}

#endif

}  // namespace zelcrypt
