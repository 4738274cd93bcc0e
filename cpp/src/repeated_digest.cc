#include "zel/repeated_digest.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "zel/secret.h"
#include "zel/sha256.h"
#include "zel/text.h"

namespace zel::derivation {
namespace {

// Total size of the pieces, or nullopt when it exceeds what may be built.
std::optional<std::int64_t> built_size(std::span<const Repeated> pieces) {
  std::int64_t total = 0;
  for (const Repeated& piece : pieces) {
    if (piece.count <= 0 || piece.text.empty()) continue;
    const auto size = static_cast<std::int64_t>(piece.text.size());
    if (piece.count > (text::kMaxBuiltTextBytes - total) / size) return std::nullopt;
    total += piece.count * size;
  }
  return total;
}

// Writes the pieces one after another to out, which holds their total size.
void write_pieces(std::span<const Repeated> pieces, char* out) {
  for (const Repeated& piece : pieces) {
    if (piece.text.empty()) continue;  // any count of nothing is nothing
    for (std::int64_t i = 0; i < piece.count; ++i, out += piece.text.size()) {
      std::memcpy(out, piece.text.data(), piece.text.size());
    }
  }
}

}  // namespace

std::string digest_of_repeated(std::span<const Repeated> pieces, const HashFunction& hash) {
  const std::optional<std::int64_t> size = built_size(pieces);
  // The usual combined text is short: built on the stack, it needs no heap
  // block to take, wipe and give back.
  constexpr std::int64_t kOnStack = 1024;
  if (size && *size <= kOnStack) {
    std::array<char, kOnStack> buffer;
    const auto used = static_cast<std::size_t>(*size);
    struct Wipe {
      char* data;
      std::size_t used;
      ~Wipe() { wipe_bytes(data, used); }
    } wipe_on_exit{buffer.data(), used};
    write_pieces(pieces, buffer.data());
    return hash(std::string_view(buffer.data(), used));
  }
  SecretString combined;
  if (size) {
    combined.get().resize(static_cast<std::size_t>(*size));
    write_pieces(pieces, combined.get().data());
  } else {
    // Too large to build: append_repeated raises at the piece that overflows.
    for (const Repeated& piece : pieces) text::append_repeated(combined.get(), piece.text, piece.count);
  }
  return hash(combined.get());
}

const HashFunction& sha256() {
  static const HashFunction hash = [](std::string_view text) { return sha256_hex(text); };
  return hash;
}

std::string machine_digest(std::string_view disk_id, std::int64_t disk_count, std::string_view cpu_serial,
                           std::int64_t cpu_count, const HashFunction& hash) {
  const std::array<Repeated, 2> pieces{{{disk_id, disk_count}, {cpu_serial, cpu_count}}};
  return digest_of_repeated(pieces, hash);
}

}  // namespace zel::derivation
