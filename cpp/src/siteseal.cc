/*
 * Derives an environment cipher from a CPU serial, a disk ID and salts, then cuts an account and a
 * password out of it. generate_siteseal requires salts 1, 2, 4 and 5 and wraps failures as
 * siteseal errors. The fallback variant substitutes markers for failed hardware reads and defaults
 * each missing salt to 1. verify_siteseal regenerates the cipher and compares, and
 * extract_credentials_from_cipher cuts the same two pieces from a given cipher using salts 1, 2
 * and 5.
 */
#include "zel/siteseal.h"

#include <array>

#include "zel/credential_cut.h"
#include "zel/error.h"
#include "zel/hardware.h"
#include "zel/repeated_digest.h"
#include "zel/salt_rules.h"
#include "zel/secret.h"
#include "zel/text.h"

namespace zel::siteseal {
namespace {

constexpr std::string_view kGenerationFailed = "环境密文生成失败: ";
constexpr std::string_view kInvalidCipher = "环境密文格式无效";
constexpr std::string_view kExtractionFailed = "提取凭证失败: ";

Error siteseal_error(std::string message) { return Error(ErrorKind::siteseal, std::move(message)); }

}  // namespace

EnvironmentCipher generate_siteseal(std::string_view cpu_serial, std::string_view disk_id, const Salts& salts,
                                    const derivation::HashFunction& sha256_hash) {
  // Empty hardware values are rejected before any salt is looked up.
  if (cpu_serial.empty() || disk_id.empty()) throw siteseal_error(std::string(kEmptyHardwareMessage));
  const auto [salt1, salt2, salt4, salt5] =
      derivation::required_salts(salts, std::array{1, 2, 4, 5}, ErrorKind::siteseal);

  // The structured bindings are copied into named captures because C++17 lambdas cannot capture
  // them directly.
  return guarded(ErrorKind::siteseal, kGenerationFailed, [&, salt1 = salt1, salt2 = salt2, salt4 = salt4, salt5 = salt5] {
    // Each secret goes into the struct that wipes it as soon as it exists, so a step that throws leaves none.
    EnvironmentCipher cipher{derivation::machine_digest(disk_id, salt4, cpu_serial, salt2, sha256_hash), {}, {}};
    // A digest shorter than kDigestLength is rejected before any cut is taken.
    if (text::length(cipher.environment_cipher) < derivation::kDigestLength) {
      throw siteseal_error(std::string(derivation::kHashFailedMessage));
    }
    // The offsets are the salts minus 1. With salt2 = 3 and salt1 = 1, the account cut starts at 2
    // and the password cut at 0.
    cipher.extract_account = derivation::cut_from_start(cipher.environment_cipher, salt2 - 1, 5, salt5);
    cipher.extract_password = derivation::cut_from_start(cipher.environment_cipher, salt1 - 1, 20, salt1);
    return cipher;
  });
}

EnvironmentCipher generate_siteseal_with_fallback(std::string_view cpu_serial, std::string_view disk_id,
                                                  const Salts& salts, const derivation::HashFunction& sha256_hash) {
  // The fallback path runs only when collection_failed reports a failed read. Otherwise the strict
  // path runs, with its checks and throws.
  if (!collection_failed(cpu_serial, disk_id)) {
    return generate_siteseal(cpu_serial, disk_id, salts, sha256_hash);
  }

  const std::string_view cpu = or_substitute(cpu_serial, kCpuFallback);
  const std::string_view disk = or_substitute(disk_id, kDiskFallback);
  // A missing salt becomes 1, which gives an offset of 0 below.
  const std::int64_t salt1 = salts.get_or(1, 1);
  const std::int64_t salt2 = salts.get_or(2, 1);
  const std::int64_t salt4 = salts.get_or(4, 1);
  const std::int64_t salt5 = salts.get_or(5, 1);

  EnvironmentCipher cipher{derivation::machine_digest(disk, salt4, cpu, salt2, sha256_hash), {}, {}};
  // This path uses cut instead of cut_from_start and has no length check or guarded wrapper,
  // unlike generate_siteseal.
  cipher.extract_account = derivation::cut(cipher.environment_cipher, salt2 - 1, 5, salt5);
  cipher.extract_password = derivation::cut(cipher.environment_cipher, salt1 - 1, 20, salt1);
  return cipher;
}

bool verify_siteseal(std::string_view siteseal, std::string_view cpu_serial, std::string_view disk_id,
                     const Salts& salts) noexcept {
  // equal_secrets first requires equal lengths, then compares with CRYPTO_memcmp.
  // generate_siteseal runs here with its default hash.
  return verified(
      [&] { return equal_secrets(siteseal, generate_siteseal(cpu_serial, disk_id, salts).environment_cipher); });
}

derivation::CredentialPair extract_credentials_from_cipher(std::string_view siteseal, const Salts& salts) {
  // A cipher shorter than a full digest is rejected before the salts are read.
  if (text::length(siteseal) < derivation::kDigestLength) throw siteseal_error(std::string(kInvalidCipher));
  const auto [salt1, salt2, salt5] =
      derivation::required_salts(salts, std::array{1, 2, 5}, ErrorKind::siteseal);

  return guarded(ErrorKind::siteseal, kExtractionFailed, [&, salt1 = salt1, salt2 = salt2, salt5 = salt5] {
    // The cut parameters match those used in generation, so a cipher from generate_siteseal gives
    // back the same account and password.
    return derivation::CredentialPair{derivation::cut(siteseal, salt2 - 1, 5, salt5),
                              derivation::cut(siteseal, salt1 - 1, 20, salt1)};
  });
}

}  // namespace zel::siteseal
