// SHA-256 of text, as the package's `sha256_hash` helper defines it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "zel/hex.h"

namespace zel {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// The digest of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view utf8_text);

}  // namespace zel
