// The information full-hash cipher of a record: one digest over its
// descriptive fields, the environment cipher and salt repetition counts, and
// the virtual account and password cut from it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zel/bigint.h"
#include "zel/credential_cut.h"
#include "zel/repeated_digest.h"
#include "zel/salts.h"

namespace zel::tracehash {

struct InfoFields {
  std::string_view info_type;
  std::string_view info_owner;
  std::optional<std::string_view> diff_1;
  std::optional<std::string_view> diff_2;
  std::optional<std::string_view> diff_3;
  // (name, value) pairs in any order; names are unique. In name order, field
  // i is repeated by salt derivation::ext_field_salt(i).
  std::vector<std::pair<std::string_view, std::string_view>> ext_fields;
  std::optional<std::string_view> siteseal;
  std::optional<BigInt> weight_param;
  std::optional<Salts> salts;
};

// sha256_hash of the combined fields. Error(value) "初始环境密文未初始化" when the
// environment cipher is missing or empty, then "权重参数或动态盐未初始化" when
// the weight parameter is missing or 0 or the salts are missing or empty;
// nothing after these checks is wrapped. Absent salts count as 1.
std::string generate_tracehash(const InfoFields& fields,
                               const derivation::HashFunction& sha256_hash = derivation::sha256());


// Cuts an information cipher (any text) with salt4/salt5 as start positions
// counted from 1 and salt1/salt2 as tail lengths; absent or 0 salts count as 1.
derivation::CredentialPair extract_account_password(std::string_view tracehash, const Salts& salts);

}  // namespace zel::tracehash
