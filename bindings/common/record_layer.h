// The per-record layer as the modules built on it call it: results made
// straight into str objects, and boxcrypt's functions looked up at each call
// as a host may replace them, the package's own going straight to the core.
#pragma once

#include <nanobind/nanobind.h>

#include <string_view>

#include "common/zel_py.h"

namespace zel_py {

// boxcrypt's encryption written straight into the str that carries it out.
nb::str encrypt_to_str(std::string_view plaintext, std::string_view key_n);
// boxcrypt's decryption decoded straight from its wiped buffer into a str;
// the interpreter's decoder tests the UTF-8 as it converts.
nb::str decrypt_to_str(std::string_view ciphertext, std::string_view key_n);

// `from boxcrypt import encrypt_with_boxcrypt` (or decrypt_with_boxcrypt) as
// it finds the function now, called with (text, key_hash). `text` is the
// caller's original str when it has one (a replacement gets that very
// object), or None to make one from `utf8` when it is needed.
nb::object call_boxcrypt_encrypt(nb::handle text, std::string_view utf8, std::string_view key_hash);
nb::object call_boxcrypt_decrypt(nb::handle text, std::string_view utf8, std::string_view key_hash);

// Whether boxcrypt is loaded and its functions are the package's own right
// now, so that a caller may do all of the work in the core.
bool boxcrypt_is_own();

}  // namespace zel_py
