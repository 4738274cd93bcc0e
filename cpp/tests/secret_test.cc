#include "zel/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace zel {
namespace {

// Hands out blocks from the heap and, on their return, records whether each
// still held anything but zero bytes.
template <class T>
struct InspectingAllocator {
  using value_type = T;
  struct Record {
    int returned = 0;
    int dirty = 0;
  };
  std::shared_ptr<Record> record = std::make_shared<Record>();

  InspectingAllocator() = default;
  template <class U>
  InspectingAllocator(const InspectingAllocator<U>& other) noexcept : record(other.record) {}

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    ++record->returned;
    if (std::any_of(bytes, bytes + n * sizeof(T), [](unsigned char b) { return b != 0; })) ++record->dirty;
    std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(const InspectingAllocator& a, const InspectingAllocator& b) { return a.record == b.record; }
};

using InspectedSecret = BasicSecretString<WipingAllocator<char, InspectingAllocator<char>>>;

TEST(SecretString, EveryHeapBlockIsWipedWhenItGrowsAndWhenItGoes) {
  std::shared_ptr<InspectingAllocator<char>::Record> record;
  {
    InspectedSecret secret;
    record = secret.get().get_allocator().upstream().record;
    for (int i = 0; i < 1000; ++i) secret.get().append("secret-");  // reallocates several times
  }
  EXPECT_GT(record->returned, 3);
  EXPECT_EQ(record->dirty, 0);
}

TEST(SecretString, ShortValuesKeptInsideTheObjectAreWipedToo) {
  for (const char* value : {"pw", "a-short-secret", "a value long enough to leave the object"}) {
    alignas(SecretString) unsigned char storage[sizeof(SecretString)];
    auto* secret = new (storage) SecretString(value);
    secret->get().append(40, 'x');  // outgrows the inline buffer and leaves its bytes there
    secret->~SecretString();
    EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char b) { return b == 0; })) << value;
  }
}

TEST(SecretString, TakesOverAStringAndWipesTheOriginal) {
  std::string original(100, 's');
  const char* const bytes = original.data();
  const SecretString secret(std::move(original));
  EXPECT_EQ(secret.view(), std::string(100, 's'));
  EXPECT_EQ(original.data(), bytes);  // the same buffer, now wiped in place
  EXPECT_TRUE(std::all_of(bytes, bytes + 100, [](char c) { return c == 0; }));
}

TEST(EqualSecrets, ExactBytes) {
  EXPECT_TRUE(equal_secrets("abc", "abc"));
  EXPECT_TRUE(equal_secrets("", ""));
  EXPECT_FALSE(equal_secrets("abc", "ABC"));
  EXPECT_FALSE(equal_secrets("abc", "abcd"));
}

}  // namespace
}  // namespace zel
