// A mistake in what the operator gave the tool, found after the command line
// was parsed (a file's content, a snapshot): exit code 2, like a bad option.
#pragma once

#include <stdexcept>

namespace zelcrypt {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace zelcrypt
