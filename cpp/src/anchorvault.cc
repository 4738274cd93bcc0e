/*
 * Derives AES keys as SHA-256 hex digests and seals or opens root key data through a pluggable
 * AesWrapper. Key 1 comes from hardware identifiers, and key 2 from a personal key plus a weight
 * parameter. Key 3 is derived from key 2 and is what each encryption and decryption here actually
 * uses. Root key data travels as three parts joined by "|": the root key, the migrate key's hash
 * and the rigmark. The weight parameter is stored as a nine-digit rotation of "123456789" rather
 * than as its own text.
 */
#include "zel/anchorvault.h"

#include <algorithm>
#include <array>
#include <utility>

#include "unicode.h"
#include "zel/error.h"
#include "zel/passforge.h"
#include "zel/secret.h"
#include "zel/sha256.h"
#include "zel/tallymint.h"
#include "zel/text.h"

namespace zel::anchorvault {
namespace {

// Digits that are not decimal digits (superscripts, circled digits ...):
// str.isdigit() accepts them, int() does not. Same Unicode version as the
// decimal digit tables.
constexpr std::array<std::pair<char32_t, char32_t>, 20> kOtherDigits = {{
    {0xB2, 0xB3},       {0xB9, 0xB9},       {0x1369, 0x1371},   {0x19DA, 0x19DA},   {0x2070, 0x2070},
    {0x2074, 0x2079},   {0x2080, 0x2089},   {0x2460, 0x2468},   {0x2474, 0x247C},   {0x2488, 0x2490},
    {0x24EA, 0x24EA},   {0x24F5, 0x24FD},   {0x24FF, 0x24FF},   {0x2776, 0x277E},   {0x2780, 0x2788},
    {0x278A, 0x2792},   {0x10A40, 0x10A43}, {0x10E60, 0x10E68}, {0x11052, 0x1105A}, {0x1F100, 0x1F10A},
}};

// A code point counts when unicode::decimal_value gives it a value, or when it falls inside one of
// the inclusive kOtherDigits ranges.
bool is_digit(char32_t c) {
  if (unicode::decimal_value(c) >= 0) return true;
  return std::any_of(kOtherDigits.begin(), kOtherDigits.end(),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// Steps through the text one code point at a time, so multibyte characters are tested whole. An
// empty text is rejected.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t pos = 0; pos < s.size();) {
    if (!is_digit(unicode::next_code_point(s, pos))) return false;
  }
  return true;
}

// The pieces written one after the other into one buffer of their total
// size.
SecretString joined(std::initializer_list<std::string_view> pieces) {
  // The total is summed first so the buffer is reserved once and the appends that follow never
  // reallocate.
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  SecretString out;
  out.get().reserve(size);
  for (const std::string_view piece : pieces) out.get().append(piece);
  return out;
}

// The text to encrypt and the key to encrypt it under.
struct SealInput {
  SecretString plaintext;
  SecretString key;
};

// The checks run in order: "|" in the root key, "|" in the rigmark, then the required "_". The
// migrate key is not checked for "|" because only its hex digest enters the plaintext.
SealInput root_key_seal_input(std::string_view root_key, std::string_view migrate_key, std::string_view rigmark) {
  // The combined data is split at "|" when read back, so a "|" of its own
  // would make the stored text unreadable.
  if (root_key.find('|') != std::string_view::npos) {
    throw Error(ErrorKind::value, "root_key must not contain '|', the separator of the combined root key data");
  }
  if (rigmark.find('|') != std::string_view::npos) {
    throw Error(ErrorKind::value, "rigmark must not contain '|', the separator of the combined root key data");
  }
  if (root_key.find('_') == std::string_view::npos) {
    throw Error(ErrorKind::value,
                "root_key must have the form <personal key>_<weight parameter>: without '_' no key can be derived");
  }

  SealInput input;
  const SecretString migrate_key_hash(hash_migrate_key(migrate_key));
  // The plaintext keeps the root key exactly as given, untrimmed. Only the key derivation below
  // uses the trimmed form.
  input.plaintext = joined({root_key, "|", migrate_key_hash.view(), "|", rigmark});

  // Only the first two "_"-separated parts of the trimmed key count.
  const std::string_view trimmed = text::strip(root_key);
  // For example, " abc_42_x " trims to "abc_42_x", giving personal key "abc", rest "42_x" and
  // weight "42". If the rest has no further "_", the whole rest is the weight.
  const std::size_t first = trimmed.find('_');
  const std::string_view personal_key = trimmed.substr(0, first);
  const std::string_view rest = trimmed.substr(first + 1);
  const std::string_view weight_param = rest.substr(0, rest.find('_'));
  const SecretString aes_key_2(get_aes_key_2(personal_key, weight_param));
  input.key = SecretString(get_aes_key_3(aes_key_2.view()));
  return input;
}

// Runs the wrapper's decryption; a failure is logged as log_prefix + cause
// and leaves as Error(general) raise_prefix + cause.
SecretString decrypt_logged(const AesWrapper& aes, std::string_view ciphertext, std::string_view aes_key_2,
                            LogSink& log, std::string_view log_prefix, std::string_view raise_prefix) {
  // Callers pass key 2, and key 3 is derived here so every decryption goes through the same step.
  const SecretString aes_key_3(get_aes_key_3(aes_key_2));
  return guarded(
      ErrorKind::general, raise_prefix, [&] { return aes.decrypt(ciphertext, aes_key_3.view()); },
      [&](const std::string& cause) { Logger(kLoggerName, log).error(std::string(log_prefix) + cause); });
}

}  // namespace

// A function-local static, built once on the first call and shared by every later caller.
const AesWrapper& default_aes_wrapper() {
  static const AesWrapper wrapper{
      [](std::string_view plaintext, std::string_view key) { return passforge::aes_encrypt(plaintext, key); },
      [](std::string_view ciphertext, std::string_view key) { return passforge::aes_decrypt(ciphertext, key); },
  };
  return wrapper;
}

std::string get_aes_key_1(const std::function<HardwareInfo()>& get_hardware_info) {
  const HardwareInfo info = get_hardware_info();
  // The three identifiers are concatenated with no separator, so the split points between them do
  // not affect the key.
  return sha256_hex(joined({info.cpu_serial, info.disk_id, info.motherboard_serial}).view());
}

std::string get_aes_key_2(std::string_view personal_key, std::string_view weight_param) {
  // This too is concatenated with no separator: ("ab", "1") and ("a", "b1") give the same key 2.
  return sha256_hex(joined({personal_key, weight_param}).view());
}

// Takes the first 30 characters of key 2 and reverses them. For example,
// "0123456789abcdefghijklmnopqrst..." becomes "tsrqponmlkjihgfedcba9876543210".
std::string get_aes_key_3(std::string_view aes_key_2) { return text::reverse(text::slice(aes_key_2, 0, 30)); }

std::string encrypt_root_key_data(std::string_view root_key, std::string_view migrate_key, std::string_view rigmark,
                                  const AesWrapper& aes) {
  const SealInput input = root_key_seal_input(root_key, migrate_key, rigmark);
  return aes.encrypt(input.plaintext.view(), input.key.view());
}

RootKeyData decrypt_root_key_data(std::string_view encrypted_data, std::string_view aes_key_2, const AesWrapper& aes,
                                  LogSink& log) {
  const SecretString decrypted =
      decrypt_logged(aes, encrypted_data, aes_key_2, log, "Root key decryption failed: ", "Decryption failed: ");
  const std::string_view data = decrypted.view();
  // The data must hold exactly two "|". For example, "a|b|c" splits into root key "a", hash "b"
  // and rigmark "c", while "a|b" and "a|b|c|d" both fail. Empty parts are accepted.
  const std::size_t first = data.find('|');
  // When no first "|" exists, second stays npos, and the format check below rejects the data.
  const std::size_t second = first == std::string_view::npos ? first : data.find('|', first + 1);
  if (second == std::string_view::npos || data.find('|', second + 1) != std::string_view::npos) {
    throw Error(ErrorKind::general, "Invalid combined data format");
  }
  return {std::string(data.substr(0, first)), std::string(data.substr(first + 1, second - first - 1)),
          std::string(data.substr(second + 1))};
}

std::string expand_weight_param(std::string_view weight_param) {
  static constexpr std::string_view kCycle = "123456789";
  // all_digits also accepts non-decimal digits such as superscripts, so such text reaches
  // weight_digit_or_one.
  if (!all_digits(weight_param)) return std::string(kCycle);
  const std::int64_t digit = tallymint::weight_digit_or_one(weight_param, 1);
  if (digit < 1 || digit > 9) return std::string(kCycle);
  std::string expanded;
  // The output starts at the chosen digit and wraps around. Digit 4 gives indices 3..8 and then
  // 0..2, which is "456789123", and digit 1 gives "123456789".
  for (std::int64_t i = 0; i < 9; ++i) expanded.push_back(kCycle[static_cast<std::size_t>((digit - 1 + i) % 9)]);
  return expanded;
}

std::string encrypt_weight_param(std::string_view weight_param, std::string_view aes_key_2, const AesWrapper& aes) {
  const SecretString expanded(expand_weight_param(weight_param));
  const SecretString aes_key_3(get_aes_key_3(aes_key_2));
  return aes.encrypt(expanded.view(), aes_key_3.view());
}

SecretString decrypt_weight_param(std::string_view encrypted_weight_param, std::string_view aes_key_2,
                                 const AesWrapper& aes, LogSink& log) {
  // This returns the decrypted expanded rotation that encrypt_weight_param stored, not the
  // original weight text.
  return decrypt_logged(aes, encrypted_weight_param, aes_key_2, log, "Weight param decryption failed: ",
                        "Weight param decryption failed: ");
}

// The hex digest cannot contain "|", so it is safe as the middle part of the combined root key
// data.
std::string hash_migrate_key(std::string_view migrate_key) { return sha256_hex(migrate_key); }

}  // namespace zel::anchorvault
