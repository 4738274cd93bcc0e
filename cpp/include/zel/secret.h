// Holders for key bytes and plain text that wipe their memory when they go,
// so secrets do not linger in freed heap blocks.
#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace zel {

inline void wipe(std::string& s) noexcept { OPENSSL_cleanse(s.data(), s.size()); }

template <std::size_t N>
struct SecretBytes {
  std::array<std::uint8_t, N> bytes{};

  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

  std::uint8_t* data() noexcept { return bytes.data(); }
  const std::uint8_t* data() const noexcept { return bytes.data(); }
};

// A std::string that is wiped on destruction unless its value was handed
// over with release().
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string value) : value_(std::move(value)) {}
  SecretString(SecretString&& other) : value_(other.release()) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString& operator=(SecretString&& other) {
    if (this != &other) {
      wipe(value_);
      value_ = other.release();
    }
    return *this;
  }
  ~SecretString() { wipe(value_); }

  std::string& get() noexcept { return value_; }
  const std::string& get() const noexcept { return value_; }
  std::string release() {
    // Moving a short string copies it out of the inline buffer and leaves the
    // bytes behind, so short values are copied and wiped instead.
    if (value_.size() < kInlineLimit) {
      std::string out = value_;
      wipe(value_);
      return out;
    }
    return std::move(value_);
  }

 private:
  static constexpr std::size_t kInlineLimit = 32;
  std::string value_;
};

}  // namespace zel
