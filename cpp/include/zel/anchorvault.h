// Protection of the root key: the hardware key (AES_KEY_1), the root key hash
// (AES_KEY_2) and the key both artefacts are encrypted under (AES_KEY_3),
// with encryption and decryption of the combined root key data and of the
// expanded weight parameter.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "zel/hardware.h"
#include "zel/log.h"
#include "zel/secret.h"

namespace zel::anchorvault {

inline constexpr std::string_view kLoggerName = "zel.domain.crypto_layer.anchorvault";

using zel::HardwareInfo;

// The key-hashing AES wrapper the artefacts go through: (text, key) -> text.
// Embedders that look the wrapper up elsewhere pass their own.
struct AesWrapper {
  std::function<std::string(std::string_view plaintext, std::string_view key)> encrypt;
  std::function<SecretString(std::string_view ciphertext, std::string_view key)> decrypt;
};
// passforge's aes_encrypt and aes_decrypt of this library.
const AesWrapper& default_aes_wrapper();

// Wiped when it goes.
struct RootKeyData {
  std::string root_key;
  std::string migrate_key_hash;
  std::string rigmark;

  ~RootKeyData() {
    wipe(root_key);
    wipe(migrate_key_hash);
    wipe(rigmark);
  }
};

// SHA-256 of the three hardware texts joined without separator; whatever
// get_hardware_info throws passes through.
std::string get_aes_key_1(const std::function<HardwareInfo()>& get_hardware_info);
std::string get_aes_key_2(std::string_view personal_key, std::string_view weight_param);
// The first 30 characters of aes_key_2 (all of a shorter text) reversed.
std::string get_aes_key_3(std::string_view aes_key_2);

// Encrypts root_key "|" sha256(migrate_key) "|" rigmark under the key derived
// from the trimmed root key's first two "_"-separated parts. Error(value)
// before any hashing when root_key or rigmark holds a "|" (the result could
// never be split again) or root_key has no "_" (no key can be derived).
// Failures of the wrapper pass through.
std::string encrypt_root_key_data(std::string_view root_key, std::string_view migrate_key, std::string_view rigmark,
                                  const AesWrapper& aes = default_aes_wrapper());

// A failing decryption is logged and leaves as Error(general)
// "Decryption failed: " + cause; a text that is not three "|"-separated
// pieces as Error(general) "Invalid combined data format".
RootKeyData decrypt_root_key_data(std::string_view encrypted_data, std::string_view aes_key_2,
                                  const AesWrapper& aes = default_aes_wrapper(), LogSink& log = null_log_sink());

// "123456789" rotated to start at the first digit of weight_param; the
// unrotated text unless weight_param is all digits (str.isdigit()) and its
// first one is 1..9. A digit character int() rejects raises like safe_int.
std::string expand_weight_param(std::string_view weight_param);

std::string encrypt_weight_param(std::string_view weight_param, std::string_view aes_key_2,
                                 const AesWrapper& aes = default_aes_wrapper());
// The expanded form that was encrypted. A failing decryption is logged and
// leaves as Error(general) "Weight param decryption failed: " + cause.
SecretString decrypt_weight_param(std::string_view encrypted_weight_param, std::string_view aes_key_2,
                                 const AesWrapper& aes = default_aes_wrapper(), LogSink& log = null_log_sink());

std::string hash_migrate_key(std::string_view migrate_key);

}  // namespace zel::anchorvault
