#include "interruptible_platform.h"

#include <csignal>

namespace zelcrypt {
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
    sigaction(kSignals[i], nullptr, &former_[i]);
    // A signal the tool was started to ignore (nohup) stays ignored.
    if (former_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &noting, nullptr);
  }
}

InterruptiblePlatform::~InterruptiblePlatform() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &former_[i], nullptr);
  if (caught_signal != 0) std::raise(caught_signal);
}

}  // namespace zelcrypt
