// Reading secrets without taking them from the command line, where other
// users of the machine could see them. Everything is read with read(2)
// straight into buffers that wipe themselves (also when they grow), never
// through a stream's own buffer.
#pragma once

#include <optional>
#include <string>

#include "zel/secret.h"

namespace zelcrypt {

// The root key from the ZEL_ROOT_KEY environment variable, else the first
// line of `file`, else the first line of standard input (not echoed when it is
// a terminal). Surrounding line ends are dropped. Throws std::runtime_error
// when none gives a non-empty key.
zel::SecretString read_root_key(const std::optional<std::string>& file);

// The whole of standard input, byte for byte.
zel::SecretString read_stdin();

// The first line of a file, without its line end.
zel::SecretString read_first_line(const std::string& path);

}  // namespace zelcrypt
