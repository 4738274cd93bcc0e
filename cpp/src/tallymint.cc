#include "zel/tallymint.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "host_messages.h"
#include "zel/error.h"
#include "zel/safe_int.h"
#include "zel/text.h"

namespace zel::tallymint {
namespace {

constexpr std::string_view kGenerationFailed = "权重参数生成失败: ";

BigInt now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return BigInt(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

int digit_at(const BigInt& weight_param, const BigInt& position, bool from_end) {
  const std::string& text = weight_param.text();
  const auto length = static_cast<std::int64_t>(text.size());
  const std::int64_t p = position.saturated();
  if (p < 1 || p > length) {
    throw Error(ErrorKind::weight_generation, "位置" + position.text() + "超出权重参数长度范围");
  }
  // Single ASCII characters: a digit, or the sign that safe_int rejects.
  return static_cast<int>(weight_digit_or_one(text, from_end ? length - p + 1 : p));
}

// Advanced in the child after every fork(), so a pool can tell that it was
// filled in the parent.
std::atomic<unsigned> fork_generation{0};

void count_fork_in_child() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

const bool fork_handler_installed = pthread_atfork(nullptr, nullptr, &count_fork_in_child) == 0;

}  // namespace

int draw_random_suffix() {
  // One RAND_bytes call costs about two microseconds, so draws are taken from
  // a small per-thread pool; a drawn value is wiped from it at once. A pool
  // filled before a fork() is dropped in the child, so parent and child never
  // hand out the same numbers; without the fork handler every draw goes to
  // OpenSSL, which reseeds in a child by itself.
  struct Pool {
    std::array<std::uint16_t, 32> values{};
    std::size_t next = values.size();
    unsigned generation = 0;
    ~Pool() { OPENSSL_cleanse(values.data(), sizeof values); }
  };
  thread_local Pool pool;
  const unsigned generation = fork_generation.load(std::memory_order_relaxed);
  if (pool.generation != generation || !fork_handler_installed) {
    OPENSSL_cleanse(pool.values.data(), sizeof pool.values);
    pool.next = pool.values.size();
    pool.generation = generation;
  }
  // Rejection sampling keeps the draw uniform: 65 * 900 = 58500 <= 65536.
  constexpr std::uint16_t kLimit = 58500;
  for (;;) {
    if (pool.next == pool.values.size()) {
      if (RAND_bytes(reinterpret_cast<unsigned char*>(pool.values.data()), sizeof pool.values) != 1) {
        throw Error(ErrorKind::general, "the secure random source failed");
      }
      pool.next = 0;
    }
    const std::uint16_t r = pool.values[pool.next];
    pool.values[pool.next++] = 0;
    if (r < kLimit) return 100 + r % 900;
  }
}

BigInt generate_weight_parameter_with_timestamp(const std::optional<BigInt>& timestamp_ms) {
  return guarded(ErrorKind::weight_generation, kGenerationFailed, [&] {
    const BigInt timestamp = timestamp_ms ? *timestamp_ms : now_ms();
    const std::string weight_str = timestamp.text() + std::to_string(draw_random_suffix());
    return safe_int(weight_str);
  });
}

BigInt generate_weight_parameter() { return generate_weight_parameter_with_timestamp(std::nullopt); }

ParsedWeight parse_weight_parameter(const BigInt& weight_param) {
  const std::string_view text = weight_param.text();
  if (text.size() < 4) throw Error(ErrorKind::weight_generation, "权重参数格式无效");
  BigInt random_num = safe_int(text.substr(text.size() - 3));
  BigInt timestamp_ms = safe_int(text.substr(0, text.size() - 3));
  return {std::move(timestamp_ms), std::move(random_num), static_cast<std::int64_t>(text.size())};
}

int get_weight_digit(const BigInt& weight_param, const BigInt& position) {
  return digit_at(weight_param, position, false);
}

int get_weight_digit_from_end(const BigInt& weight_param, const BigInt& position) {
  return digit_at(weight_param, position, true);
}

std::int64_t weight_digit_or_one(std::string_view weight_text, std::int64_t position) {
  const std::int64_t length = text::length(weight_text);
  if (position > length) return 1;
  if (position <= -length) throw Error(ErrorKind::index, std::string(host_messages::kStringIndexOutOfRange));
  const std::string_view digit = *text::char_at(weight_text, position - 1);
  // A digit is read without a BigInt; anything else (a sign) as safe_int reads it. One character is at most 9.
  if (const auto value = plain_decimal(digit)) return *value;
  return *safe_int(digit).to_int64();
}

bool validate_weight_parameter(const BigInt& weight_param) {
  if (!weight_param.positive()) return false;
  const std::size_t digits = weight_param.text_length();
  return digits >= 16 && digits <= 20;
}

}  // namespace zel::tallymint
