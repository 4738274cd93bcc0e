/*
 * Splits a root key of the form <key>_<weight> at its first "_" into the key text and a weight
 * parsed by safe_int. An empty key or one with no "_" keeps the default weight and is marked
 * missing.
 */
#include "zel/anchorsplit.h"

#include "zel/error.h"
#include "zel/safe_int.h"

namespace zel::anchorsplit {

RootKeyParts parse_root_key(std::string_view root_key, LogSink& log) {
  const Logger logger(kLoggerName, log);
  if (root_key.empty()) return {std::string(), BigInt(kDefaultWeightParam), WeightSource::missing};

  const std::size_t underscore = root_key.find('_');
  if (underscore == std::string_view::npos) {
    logger.debug("root_key format missing weight parameter, using default value 1000");
    return {std::string(root_key), BigInt(kDefaultWeightParam), WeightSource::missing};
  }

  RootKeyParts parts{std::string(root_key.substr(0, underscore)), BigInt(kDefaultWeightParam)};
  try {
    parts.weight_param = safe_int(root_key.substr(underscore + 1));
  } catch (const Error& e) {
    // Only a value error falls back to the default weight. Every other error kind is rethrown
    // unchanged.
    if (e.kind() != ErrorKind::value) throw;
    parts.weight_source = WeightSource::not_a_number;
    logger.debug("root_key format contains non-numeric weight parameter, using default value 1000");
  }
  return parts;
}

}  // namespace zel::anchorsplit
