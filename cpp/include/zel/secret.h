// Holders for key bytes and plain text that wipe their memory when they go,
// so secrets do not linger in freed heap blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zel {

// Overwrites size bytes at data with zeros in a way the compiler may not
// drop, at the speed of memset: explicit_bzero, memset_s or
// SecureZeroMemory, whichever the system has, else OPENSSL_cleanse (which
// goes eight bytes at a time, slow on a record of megabytes).
void wipe_bytes(void* data, std::size_t size) noexcept;

// Equality of two secrets in time that depends only on their lengths.
bool equal_secrets(std::string_view a, std::string_view b) noexcept;

// Wipes every byte the string owns, including those past its end.
inline void wipe(std::string& s) noexcept { wipe_bytes(s.data(), s.capacity()); }

template <std::size_t N>
struct SecretBytes {
  std::array<std::uint8_t, N> bytes{};

  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { wipe_bytes(bytes.data(), bytes.size()); }

  std::uint8_t* data() noexcept { return bytes.data(); }
  const std::uint8_t* data() const noexcept { return bytes.data(); }
};

// An allocator that wipes each block before handing it back, so a buffer
// that grows or goes leaves no copy of its bytes in the heap.
template <class T, class Upstream = std::allocator<T>>
class WipingAllocator {
 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = WipingAllocator<U, typename std::allocator_traits<Upstream>::template rebind_alloc<U>>;
  };

  WipingAllocator() = default;
  template <class U, class V>
  WipingAllocator(const WipingAllocator<U, V>& other) noexcept : upstream_(other.upstream()) {}

  T* allocate(std::size_t n) { return std::allocator_traits<Upstream>::allocate(upstream_, n); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe_bytes(p, n * sizeof(T));
    std::allocator_traits<Upstream>::deallocate(upstream_, p, n);
  }

  const Upstream& upstream() const noexcept { return upstream_; }
  friend bool operator==(const WipingAllocator& a, const WipingAllocator& b) noexcept {
    return a.upstream_ == b.upstream_;
  }

 private:
  [[no_unique_address]] Upstream upstream_;
};

// A string whose every buffer is wiped: heap blocks when it grows or goes
// (through its allocator), and the bytes kept inside the object itself
// (short values) when it goes. Build a secret here with reserve() of its
// final size and append(); copy it out only where it must leave.
template <class Allocator>
class BasicSecretString {
 public:
  using String = std::basic_string<char, std::char_traits<char>, Allocator>;

  BasicSecretString() { new (&value_) String(); }
  explicit BasicSecretString(std::string_view value) { new (&value_) String(value); }
  explicit BasicSecretString(const char* value) : BasicSecretString(std::string_view(value)) {}
  // Takes the value over and wipes the original.
  explicit BasicSecretString(std::string&& value) : BasicSecretString(std::string_view(value)) { wipe(value); }
  BasicSecretString(BasicSecretString&& other) noexcept { new (&value_) String(std::move(other.value_)); }
  BasicSecretString& operator=(BasicSecretString&& other) noexcept {
    value_ = std::move(other.value_);
    return *this;
  }
  BasicSecretString(const BasicSecretString&) = delete;
  BasicSecretString& operator=(const BasicSecretString&) = delete;
  ~BasicSecretString() {
    // The allocator wipes a heap buffer as it takes it back; a short value
    // lives inside the object, and a value that outgrew it left part of its
    // first bytes there.
    value_.~String();
    wipe_bytes(static_cast<void*>(&value_), sizeof value_);
  }

  String& get() noexcept { return value_; }
  const String& get() const noexcept { return value_; }
  std::string_view view() const noexcept { return value_; }

 private:
  union {
    String value_;
  };
};

using SecretString = BasicSecretString<WipingAllocator<char>>;

// A secret made at its final size in a plain std::string, such as the
// hexadecimal digits of a digest: no growing left a copy behind, so wiping
// its own buffer when it goes is enough, and taking it over costs no copy.
// Whatever is built up piece by piece belongs in a SecretString.
class WipedString {
 public:
  // Takes the value over; whatever a short value left in the original is wiped.
  explicit WipedString(std::string&& value) noexcept : value_(std::move(value)) { wipe(value); }
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  ~WipedString() { wipe(value_); }

  const std::string& get() const noexcept { return value_; }
  std::string_view view() const noexcept { return value_; }

 private:
  std::string value_;
};

}  // namespace zel
