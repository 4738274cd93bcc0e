/*
 * Produces the machine password from a CPU serial, a disk id and salts 1 to 3. The disk id
 * repeated by salt1 and the serial repeated by salt2 are hashed through machine_digest, and the
 * digest is cut from index salt3 - 1 up to kHeadEnd with a kTailLength tail. The strict generator
 * validates every input inside guarded. The fallback generator handles failed hardware collection
 * by substituting fixed texts and defaulting salts to 1. Verification regenerates the password and
 * compares it.
 */
#include "zel/phrasemill.h"

#include <array>

#include "zel/credential_cut.h"
#include "zel/error.h"
#include "zel/hardware.h"
#include "zel/repeated_digest.h"
#include "zel/salt_rules.h"
#include "zel/secret.h"
#include "zel/text.h"

namespace zel::phrasemill {
namespace {

constexpr std::string_view kIncompleteSalts = "动态盐不完整，需要salt1、salt2、salt3";
constexpr std::string_view kGenerationFailed = "密码生成失败: ";

// This is the exclusive end of the head slice, and kTailLength below sets the length of the tail.
constexpr std::int64_t kHeadEnd = 25;
constexpr std::int64_t kTailLength = 5;

Error password_error(std::string_view message) { return Error(ErrorKind::password_generation, std::string(message)); }

}  // namespace

std::string generate_zel_user1_password(std::string_view cpu_serial, std::string_view disk_id, const Salts& salts,
                                        const derivation::HashFunction& sha256_hash) {
  // Hardware texts are checked first, so an empty serial is reported even when the salts are
  // missing too.
  if (cpu_serial.empty() || disk_id.empty()) throw password_error(kEmptyHardwareMessage);
  // An empty salt set and a missing salt 1, 2 or 3 both report the same incomplete-salts message.
  if (salts.empty()) throw password_error(kIncompleteSalts);
  const std::array<std::int64_t, 3> values =
      derivation::required_salts(salts, std::array{1, 2, 3}, ErrorKind::password_generation, kIncompleteSalts);
  const std::int64_t salt1 = values[0], salt2 = values[1], salt3 = values[2];

  return guarded(ErrorKind::password_generation, kGenerationFailed, [&] {
    // salt1 repeats the disk id here, where the environment cipher uses salt4.
    const WipedString digest(derivation::machine_digest(disk_id, salt1, cpu_serial, salt2, sha256_hash));
    if (text::length(digest.view()) < derivation::kDigestLength) throw password_error(derivation::kHashFailedMessage);
    // For salt3 = 4 the head runs from index 3 up to 25.
    return derivation::cut_from_start(digest.view(), salt3 - 1, kHeadEnd, kTailLength);
  });
}

std::string generate_zel_user1_password_with_fallback(std::string_view cpu_serial, std::string_view disk_id,
                                                      const Salts& salts, const derivation::HashFunction& sha256_hash) {
  // When collection succeeded, this takes the strict path with all of its errors.
  if (!collection_failed(cpu_serial, disk_id)) {
    return generate_zel_user1_password(cpu_serial, disk_id, salts, sha256_hash);
  }
  const std::string_view cpu = or_substitute(cpu_serial, kCpuFallback);
  const std::string_view disk = or_substitute(disk_id, kDiskFallback);
  // Missing salts are not an error here; each defaults to 1.
  const std::int64_t salt1 = salts.get_or(1, 1);
  const std::int64_t salt2 = salts.get_or(2, 1);
  const std::int64_t salt3 = salts.get_or(3, 1);

  const WipedString digest(derivation::machine_digest(disk, salt1, cpu, salt2, sha256_hash));
  return derivation::cut(digest.view(), salt3 - 1, kHeadEnd, kTailLength);
}

bool verify_zel_user1_password(std::string_view password, std::string_view cpu_serial, std::string_view disk_id,
                               const Salts& salts) noexcept {
  return verified([&] {
    // The expected password uses the hash argument's default from the declaration.
    const SecretString expected(generate_zel_user1_password(cpu_serial, disk_id, salts));
    return equal_secrets(password, expected.view());
  });
}

}  // namespace zel::phrasemill
