// The per-record AES layer: AES-256-CBC with PKCS#7 padding under a key given
// as 64 hexadecimal digits and one fixed initialisation vector, the
// ciphertext carried as standard Base64 text. Texts are UTF-8 in which lone
// surrogates appear in their three-byte form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zel/error.h"
#include "zel/secret.h"
#include "zel/text.h"

namespace zel::boxcrypt {

// Stored ciphertexts were all made under this vector, so it never changes.
inline constexpr std::array<std::uint8_t, 16> kIv = {0x7b, 0xe4, 0x19, 0x0c, 0x5a, 0x3f, 0xd2, 0x86,
                                                     0x9e, 0x01, 0xb7, 0xc4, 0x53, 0x8a, 0xf2, 0x6d};

inline constexpr std::string_view kEncryptFailed = "BOXCRYPT 加密失败: ";
inline constexpr std::string_view kDecryptFailed = "BOXCRYPT decrypt failed: ";
inline constexpr std::string_view kKeyLengthMessage = "密钥长度必须是64位十六进制字符串";

struct Sealed {
  std::string ciphertext;
  std::string key;

  ~Sealed() { wipe(key); }
};

// SHA-256 of the plain text as 64 lower-case hexadecimal digits: the
// record's own key.
std::string generate_info_hash_cipher(std::string_view plaintext);

// Failures leave as Error(boxcrypt) kEncryptFailed + cause. Any bytes are
// accepted; texts arrive as UTF-8.
std::string encrypt_with_boxcrypt(std::string_view plaintext, std::string_view key_n);
// The same writing the ciphertext_size(plaintext.size()) characters of the
// result, and a terminating NUL after them, to out.
void encrypt_with_boxcrypt_into(std::string_view plaintext, std::string_view key_n, char* out);
std::size_t ciphertext_size(std::size_t plaintext_size);
// Failures leave as Error(boxcrypt) kDecryptFailed + cause, bytes that are not
// UTF-8 included. The result may hold surrogates in three-byte form, exactly
// as they were encrypted.
SecretString decrypt_with_boxcrypt(std::string_view ciphertext, std::string_view key_n);
// The same without the UTF-8 test, for content that is not text, and for
// callers whose own decoder tests the bytes while it converts them.
SecretString decrypt_bytes_with_boxcrypt(std::string_view ciphertext, std::string_view key_n);
// What decrypt_with_boxcrypt raises for a plain text that is not UTF-8, for
// such a decoder to raise in its place.
Error not_utf8_failure();

// Keyed with generate_info_hash_cipher(plaintext).
Sealed encrypt_info(std::string_view plaintext);
inline SecretString decrypt_info(std::string_view ciphertext, std::string_view key_n) {
  return decrypt_with_boxcrypt(ciphertext, key_n);
}

// 32 bytes from the secure random source as 64 lower-case hexadecimal digits.
std::string generate_aes_key_4();
// An absent or empty key is replaced by a fresh generate_aes_key_4().
Sealed encrypt_with_aes_key_4(std::string_view plaintext, std::optional<std::string_view> key = std::nullopt);
inline SecretString decrypt_with_aes_key_4(std::string_view ciphertext, std::string_view key) {
  return decrypt_with_boxcrypt(ciphertext, key);
}

// The Base64 decoding the layer accepts: bytes outside the alphabet are
// skipped, decoding stops at the first complete padding, missing or wrong
// padding fails, non-ASCII input fails (Error(value) with the cause).
std::string base64_decode_tolerant(std::string_view text);
std::string base64_encode(std::string_view bytes);

// The check every decryption makes of its plain text (Error(value) "decrypted
// data is not valid UTF-8" when it fails).
using text::is_utf8_surrogatepass;

}  // namespace zel::boxcrypt
