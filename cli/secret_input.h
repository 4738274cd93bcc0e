// Reading secrets without taking them from the command line, where other
// users of the machine could see them. Everything is read with read(2)
// straight into buffers that wipe themselves (also when they grow), never
// through a stream's own buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "usage_error.h"
#include "zel/secret.h"

namespace zelcrypt {

// Takes ZEL_ROOT_KEY out of this process's environment, wiping the
// environment's copy, so that no command the tool starts can inherit it.
// Call first thing in main(), before anything else runs.
void take_root_key_from_environment();

// Bounds on what is read: a root key or key line is far shorter; a record
// text on standard input shares the collectors' bound.
inline constexpr std::size_t kMaxRootKeyBytes = 4096;
inline constexpr std::size_t kMaxKeyLineBytes = 4096;
inline constexpr std::size_t kMaxStandardInputBytes = std::size_t{16} << 20;

// The root key from the first line of `file` when one is given, else from
// ZEL_ROOT_KEY, else from the first line of standard input (not echoed when it
// is a terminal). Surrounding line ends are dropped. Throws std::runtime_error
// when none gives a non-empty key, and UsageError for a key longer than
// kMaxRootKeyBytes, holding a NUL byte or not UTF-8.
zel::SecretString read_root_key(const std::optional<std::string>& file);

// The whole of standard input, byte for byte; std::runtime_error past
// kMaxStandardInputBytes.
zel::SecretString read_stdin();

// The first line of a file, without its line end; UsageError naming `what`
// when the line is longer than `limit` bytes.
zel::SecretString read_first_line(const std::string& path, std::size_t limit, const std::string& what);

// The whole of a file ("-": standard input); UsageError naming `what` past
// `limit` bytes.
zel::SecretString read_whole(const std::string& path, std::size_t limit, const std::string& what);

// True when read_root_key would read standard input: no --root-key-file and
// no ZEL_ROOT_KEY.
bool root_key_comes_from_stdin(const std::optional<std::string>& file);

// Wipes the stack below the caller's frame. Calls that are over leave copies
// there of what they handled: a lazy symbol binding, made on the way to the
// C library while a credential is printed, saves the vector registers that
// were copying it. Call after the last secret was printed.
void wipe_stack_below();

}  // namespace zelcrypt
