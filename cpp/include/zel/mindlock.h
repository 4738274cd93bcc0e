// The record encryptor's derivation: the extract account and password of an
// information rule, cut from the digest of its repeated texts.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "zel/credential_cut.h"
#include "zel/repeated_digest.h"
#include "zel/salts.h"

namespace zel::mindlock {

// The machine is not read in this version: every record carries this
// fingerprint.
inline constexpr std::string_view kRigmark = "CPU_SERIAL_PLACEHOLDER|DISK_ID_PLACEHOLDER|BOARD_SERIAL_PLACEHOLDER";
// The weight parameter used when the user's weight has no "dimensions".
inline constexpr std::string_view kDefaultWeightParam = "7350182946613570428";
inline constexpr std::string_view kMissingSaltsMessage = "动态盐不能为空，请通过 root_key + weight_param 计算后传入";
inline constexpr int kExtFieldCount = 30;

// The rule texts that enter the hash input. An empty text stands for a field
// that is empty or absent, and contributes nothing.
struct RuleTexts {
  std::string rule_type;
  std::string info_owner;
  std::array<std::string, 3> diffs;  // diff1..diff3
  std::array<std::string, kExtFieldCount> ext_fields;
};


// Absent salts read as 1. A salt is only read where a non-empty text uses it,
// so a bad value elsewhere raises nothing; a repetition count beyond 64 bits
// is Error(overflow), a weight position outside the weight text
// Error(index). A digest shorter than 64 characters is Error(value)
// "哈希计算失败"; errors of `hash` and of safe_int pass unchanged.
derivation::CredentialPair derive_credentials(const RuleTexts& rule, std::string_view rigmark,
                                              std::string_view weight_str, const Salts& salts,
                                              const derivation::HashFunction& hash);

// A new random (version 4) UUID in its 36-character hyphenated form.
std::string new_unit_id();

// Wall-clock seconds since the Unix epoch, with the fraction.
double now_seconds();

}  // namespace zel::mindlock
