// Hexadecimal text of key bytes, both ways, in time that does not depend on
// the digits: no branch and no table lookup on a secret digit or byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

// Lower-case hexadecimal text of bytes.
std::string to_hex(const std::uint8_t* data, std::size_t size);

// Decodes the first 2 * size characters of hex (0-9, a-f, A-F) into out[0..size).
// Returns the index of the first character that is not a hexadecimal digit,
// or 2 * size when all of them are; out is written either way. Requires
// hex.size() >= 2 * size.
std::size_t decode_hex(std::string_view hex, std::uint8_t* out, std::size_t size) noexcept;

}  // namespace zel
