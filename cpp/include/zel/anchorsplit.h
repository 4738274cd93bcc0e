// Splitting a root key ("<personal key>_<weight parameter>") into its halves.
// Never fails on a malformed key: a missing or non-numeric weight parameter
// falls back to kDefaultWeightParam and says so on the debug log.
#pragma once

#include <string>
#include <string_view>

#include "zel/bigint.h"
#include "zel/log.h"
#include "zel/secret.h"

namespace zel::anchorsplit {

inline constexpr std::string_view kLoggerName = "zel.domain.crypto_layer.anchorsplit";
inline constexpr std::int64_t kDefaultWeightParam = 1000;

// Where the weight parameter came from: the key's own weight part, or the
// default because that part is missing (no "_") or not a number.
enum class WeightSource { given, missing, not_a_number };

struct RootKeyParts {
  std::string personal_key;
  BigInt weight_param;
  WeightSource weight_source = WeightSource::given;

  ~RootKeyParts() { wipe(personal_key); }
};

// Splits at the first "_": the rest, further underscores included, is the
// weight text, read with safe_int. Errors of safe_int other than a
// non-numeric text propagate.
RootKeyParts parse_root_key(std::string_view root_key, LogSink& log = null_log_sink());

inline std::string get_personal_key(std::string_view root_key, LogSink& log = null_log_sink()) {
  return parse_root_key(root_key, log).personal_key;
}

inline BigInt get_weight_param(std::string_view root_key, LogSink& log = null_log_sink()) {
  return parse_root_key(root_key, log).weight_param;
}

}  // namespace zel::anchorsplit
