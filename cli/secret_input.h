// Reading secrets without taking them from the command line, where other
// users of the machine could see them. Everything is read with read(2)
// straight into buffers that wipe themselves (also when they grow), never
// through a stream's own buffer.
#pragma once

#include <optional>
#include <string>

#include "zel/secret.h"

namespace zelcrypt {

// Takes ZEL_ROOT_KEY out of this process's environment, wiping the
// environment's copy, so that no command the tool starts can inherit it.
// Call first thing in main(), before anything else runs.
void take_root_key_from_environment();

// The root key taken from ZEL_ROOT_KEY, else the first
// line of `file`, else the first line of standard input (not echoed when it is
// a terminal). Surrounding line ends are dropped. Throws std::runtime_error
// when none gives a non-empty key.
zel::SecretString read_root_key(const std::optional<std::string>& file);

// The whole of standard input, byte for byte.
zel::SecretString read_stdin();

// The first line of a file, without its line end.
zel::SecretString read_first_line(const std::string& path);

}  // namespace zelcrypt
