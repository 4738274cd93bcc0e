// Every derivation and cipher of the core against the shared known answers in tests/vectors/known_answers.json,
// the same file the Python and zelcrypt tests read.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zel/anchorvault.h"
#include "zel/bigint.h"
#include "zel/boxcrypt.h"
#include "zel/mindlock.h"
#include "zel/passforge.h"
#include "zel/phrasemill.h"
#include "zel/pinchset.h"
#include "zel/salts.h"
#include "zel/sha256.h"
#include "zel/siteseal.h"
#include "zel/tracehash.h"

namespace zel {
namespace {

using Json = nlohmann::ordered_json;

const Json& known_answers() {
  // The file is parsed once, on first use, and every test shares the result. The path
  // ZEL_KNOWN_ANSWERS is fixed at build time, and invalid JSON throws.
  static const Json loaded = [] {
    std::ifstream in(ZEL_KNOWN_ANSWERS);
    return Json::parse(in);
  }();
  return loaded;
}

// at() throws if a group is absent, so a missing group fails the test instead of passing with zero
// vectors.
const Json& group(const char* name) { return known_answers().at(name).at("vectors"); }

// A text of the file: a string, or {"utf8_hex": ...} for one that holds a lone surrogate.
std::string text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  const std::string hex = value.at("utf8_hex").get<std::string>();
  std::string bytes;
  // Two hex digits per byte, so text that no JSON string can hold arrives as raw bytes.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Integers beyond 64 bits are written as decimal text.
BigInt integer(const Json& value) {
  // JSON numbers are read as int64. Strings go through from_decimal, which accepts only canonical
  // decimal text.
  return value.is_string() ? BigInt::from_decimal(value.get<std::string>()) : BigInt(value.get<std::int64_t>());
}

Salts salts(const Json& object) {
  Salts result;
  for (const auto& [key, value] : object.items()) {
    for (int n = 1; n <= Salts::kCount; ++n) {
      // Each JSON name is matched against Salts::key(n) for n from 1 to kCount; names that match
      // none are skipped.
      if (key == Salts::key(n)) result.set(n, integer(value));
    }
  }
  // The size counts every entry of the object, including unmatched names.
  result.set_size(object.size());
  return result;
}

// Tags a failure with its group and index, such as "pinchset #3".
std::string label(const char* name, std::size_t index) { return std::string(name) + " #" + std::to_string(index); }

TEST(KnownAnswers, Pinchset) {
  const Json& vectors = group("pinchset");
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Json& v = vectors[i];
    const pinchset::SaltDigits expected = v.at("salts").get<pinchset::SaltDigits>();
    EXPECT_EQ(pinchset::extract_pinchsets(text(v.at("personal_key")), integer(v.at("weight"))), expected)
        << label("pinchset", i);
  }
}

TEST(KnownAnswers, SitesealStrict) {
  const Json& vectors = group("siteseal");
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Json& v = vectors[i];
    const std::string cpu = text(v.at("cpu")), disk = text(v.at("disk"));
    const Salts s = salts(v.at("salts"));
    // Checking the file's own hashed text against its digest first separates a bad vector from bad
    // code.
    EXPECT_EQ(sha256_hex(text(v.at("hashed"))), v.at("digest")) << label("siteseal", i);
    const siteseal::EnvironmentCipher c = siteseal::generate_siteseal(cpu, disk, s);
    EXPECT_EQ(c.environment_cipher, v.at("digest")) << label("siteseal", i);
    EXPECT_EQ(c.extract_account, v.at("account")) << label("siteseal", i);
    EXPECT_EQ(c.extract_password, v.at("password")) << label("siteseal", i);
    // For these vectors the fallback variant must give the same cipher as the strict one.
    EXPECT_EQ(siteseal::generate_siteseal_with_fallback(cpu, disk, s).environment_cipher, c.environment_cipher);
    EXPECT_TRUE(siteseal::verify_siteseal(c.environment_cipher, cpu, disk, s));
    // Extracting from the cipher alone must reproduce the account and password derived from the
    // hardware.
    const derivation::CredentialPair again = siteseal::extract_credentials_from_cipher(c.environment_cipher, s);
    EXPECT_EQ(again.extract_account, c.extract_account);
    EXPECT_EQ(again.extract_password, c.extract_password);
  }
}

TEST(KnownAnswers, SitesealFallback) {
  const Json& vectors = group("siteseal_fallback");
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Json& v = vectors[i];
    const siteseal::EnvironmentCipher c =
        siteseal::generate_siteseal_with_fallback(text(v.at("cpu")), text(v.at("disk")), salts(v.at("salts")));
    EXPECT_EQ(c.environment_cipher, v.at("digest")) << label("siteseal_fallback", i);
    EXPECT_EQ(c.extract_account, v.at("account")) << label("siteseal_fallback", i);
    EXPECT_EQ(c.extract_password, v.at("password")) << label("siteseal_fallback", i);
  }
}

TEST(KnownAnswers, SitesealFromCipher) {
  const Json& vectors = group("siteseal_from_cipher");
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Json& v = vectors[i];
    const derivation::CredentialPair c =
        siteseal::extract_credentials_from_cipher(text(v.at("cipher")), salts(v.at("salts")));
    EXPECT_EQ(c.extract_account, v.at("account")) << label("siteseal_from_cipher", i);
    EXPECT_EQ(c.extract_password, v.at("password")) << label("siteseal_from_cipher", i);
  }
}

TEST(KnownAnswers, Phrasemill) {
  for (const char* name : {"phrasemill", "phrasemill_fallback"}) {
    const Json& vectors = group(name);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      const Json& v = vectors[i];
      const std::string cpu = text(v.at("cpu")), disk = text(v.at("disk"));
      const Salts s = salts(v.at("salts"));
      EXPECT_EQ(phrasemill::generate_zel_user1_password_with_fallback(cpu, disk, s), v.at("password")) << label(name, i);
      // Strict generation and verification are checked only for the "phrasemill" group; both
      // groups check the fallback variant.
      if (std::string(name) == "phrasemill") {
        EXPECT_EQ(phrasemill::generate_zel_user1_password(cpu, disk, s), v.at("password")) << label(name, i);
        EXPECT_TRUE(phrasemill::verify_zel_user1_password(v.at("password").get<std::string>(), cpu, disk, s));
      }
    }
  }
}

TEST(KnownAnswers, PassforgeStoringAndQuery) {
  for (const char* name : {"passforge_storing", "passforge_query"}) {
    const Json& vectors = group(name);
    const bool storing = std::string(name) == "passforge_storing";
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      const Json& v = vectors[i];
      const std::string info_type = text(v.at("info_type")), agent = text(v.at("agent_name"));
      // Storing vectors derive from a siteseal and query vectors from a disk id; every other input
      // is the same.
      const std::string source = storing ? text(v.at("siteseal")) : text(v.at("disk_id"));
      const BigInt weight = integer(v.at("weight"));
      const Salts s = salts(v.at("salts"));
      const derivation::CredentialPair c =
          storing ? passforge::generate_derived_credentials(info_type, agent, source, weight, s)
                  : passforge::generate_query_credentials(info_type, agent, source, weight, s);
      EXPECT_EQ(c.extract_account, v.at("account")) << label(name, i);
      EXPECT_EQ(c.extract_password, v.at("password")) << label(name, i);
      // Only storing credentials are verified.
      if (storing) {
        EXPECT_TRUE(passforge::verify_derived_credentials(c.extract_account, c.extract_password, info_type, agent,
                                                          source, weight, s));
      }
    }
  }
}

TEST(KnownAnswers, PassforgeMigration) {
  const Json& vectors = group("passforge_migration");
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Json& v = vectors[i];
    const derivation::CredentialPair c =
        passforge::generate_migration_credentials(text(v.at("migrate_key")), salts(v.at("salts")));
    EXPECT_EQ(c.extract_account, v.at("account")) << label("passforge_migration", i);
    EXPECT_EQ(c.extract_password, v.at("password")) << label("passforge_migration", i);
  }
}

TEST(KnownAnswers, PassforgeAesWrapper) {
  const Json& vectors = group("passforge_aes");
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Json& v = vectors[i];
    const std::string plaintext = text(v.at("plaintext")), key = text(v.at("key"));
    // Checking the key's hash first confirms the key text was decoded as the file meant.
    EXPECT_EQ(sha256_hex(key), v.at("key_hash")) << label("passforge_aes", i);
    EXPECT_EQ(passforge::aes_encrypt(plaintext, key), v.at("ciphertext")) << label("passforge_aes", i);
  }
}

TEST(KnownAnswers, Tracehash) {
  const Json& vectors = group("tracehash");
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Json& v = vectors[i];
    // The texts must outlive the views in InfoFields.
    std::vector<std::string> held;
    // The reserve stops emplace_back from reallocating and so from invalidating views already
    // taken. This holds only while a vector holds no more than 64 texts.
    held.reserve(64);
    // Returns a view of the stored copy, not of a temporary.
    const auto keep = [&](const Json& value) -> std::string_view { return held.emplace_back(text(value)); };
    tracehash::InfoFields fields;
    fields.info_type = keep(v.at("info_type"));
    fields.info_owner = keep(v.at("info_owner"));
    if (v.contains("diff_1")) fields.diff_1 = keep(v.at("diff_1"));
    if (v.contains("diff_2")) fields.diff_2 = keep(v.at("diff_2"));
    if (v.contains("diff_3")) fields.diff_3 = keep(v.at("diff_3"));
    if (v.contains("ext_fields")) {
      for (const auto& [name, value] : v.at("ext_fields").items()) {
        // Field names are held too, because ext_fields also keeps views of them.
        const std::string_view kept_name = held.emplace_back(name);
        fields.ext_fields.emplace_back(kept_name, keep(value));
      }
    }
    fields.siteseal = keep(v.at("siteseal"));
    fields.weight_param = integer(v.at("weight"));
    fields.salts = salts(v.at("salts"));
    std::string seen;
    tracehash::generate_tracehash(fields, [&](std::string_view combined) {
      seen = combined;
      // The callable records the combined text before hashing it. A mismatch then shows whether
      // the combining or the hashing differs.
      return sha256_hex(combined);
    });
    EXPECT_EQ(seen, text(v.at("hashed"))) << label("tracehash", i);
    // This call uses the default hash.
    EXPECT_EQ(tracehash::generate_tracehash(fields), v.at("digest")) << label("tracehash", i);
  }
}

TEST(KnownAnswers, TracehashExtract) {
  const Json& vectors = group("tracehash_extract");
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Json& v = vectors[i];
    const derivation::CredentialPair c =
        tracehash::extract_account_password(text(v.at("tracehash")), salts(v.at("salts")));
    EXPECT_EQ(c.extract_account, text(v.at("account"))) << label("tracehash_extract", i);
    EXPECT_EQ(c.extract_password, text(v.at("password"))) << label("tracehash_extract", i);
  }
}

TEST(KnownAnswers, Boxcrypt) {
  const Json& info = group("boxcrypt_info");
  for (std::size_t i = 0; i < info.size(); ++i) {
    const Json& v = info[i];
    // The key comes from the plaintext and the IV is fixed, so both key and ciphertext are exact
    // known answers.
    const boxcrypt::Sealed sealed = boxcrypt::encrypt_info(text(v.at("plaintext")));
    EXPECT_EQ(sealed.key, v.at("key")) << label("boxcrypt_info", i);
    EXPECT_EQ(sealed.ciphertext, v.at("ciphertext")) << label("boxcrypt_info", i);
  }
  const Json& keyed = group("boxcrypt_keyed");
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    const Json& v = keyed[i];
    const std::string plaintext = text(v.at("plaintext"));
    // The key is read as a plain string, without the utf8_hex form.
    const std::string key = v.at("key").get<std::string>();
    EXPECT_EQ(boxcrypt::encrypt_with_boxcrypt(plaintext, key), v.at("ciphertext")) << label("boxcrypt_keyed", i);
    // The file's ciphertext must decrypt back to the plaintext.
    EXPECT_EQ(boxcrypt::decrypt_with_boxcrypt(v.at("ciphertext").get<std::string>(), key).view(), plaintext);
  }
}

TEST(KnownAnswers, Anchorvault) {
  const Json& keys = group("anchorvault_keys");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Json& v = keys[i];
    EXPECT_EQ(anchorvault::get_aes_key_2(text(v.at("personal_key")), text(v.at("weight_param"))), v.at("aes_key_2"))
        << label("anchorvault_keys", i);
    // Key 3 is derived from the file's key 2, so this check stands apart from the key 2 check
    // above.
    EXPECT_EQ(anchorvault::get_aes_key_3(v.at("aes_key_2").get<std::string>()), v.at("aes_key_3"));
  }
  const Json& weights = group("anchorvault_weight");
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const Json& v = weights[i];
    const std::string weight = v.at("weight_param").get<std::string>(), key2 = v.at("aes_key_2").get<std::string>();
    EXPECT_EQ(anchorvault::expand_weight_param(weight), v.at("expanded")) << label("anchorvault_weight", i);
    EXPECT_EQ(anchorvault::encrypt_weight_param(weight, key2), v.at("ciphertext")) << label("anchorvault_weight", i);
  }
  const Json& roots = group("anchorvault_root_key");
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const Json& v = roots[i];
    EXPECT_EQ(anchorvault::encrypt_root_key_data(v.at("root_key").get<std::string>(),
                                                 v.at("migrate_key").get<std::string>(),
                                                 v.at("rigmark").get<std::string>()),
              v.at("ciphertext"))
        << label("anchorvault_root_key", i);
  }
}

TEST(KnownAnswers, Mindlock) {
  const Json& all = known_answers().at("mindlock");
  // The built-in rigmark must equal the file's fingerprint.
  EXPECT_EQ(all.at("fingerprint"), mindlock::kRigmark);
  EXPECT_EQ(sha256_hex(mindlock::kRigmark), all.at("fingerprint_digest"));
  const Json& vectors = all.at("vectors");
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Json& v = vectors[i];
    const Json& rule = v.at("rule");
    mindlock::RuleTexts texts;
    // value() gives "" for a field the rule leaves out.
    texts.rule_type = rule.value("rule_type", "");
    texts.info_owner = rule.value("info_owner", "");
    texts.diffs = {rule.value("diff1", ""), rule.value("diff2", ""), rule.value("diff3", "")};
    if (rule.contains("ext_fields")) {
      const Json& ext = rule.at("ext_fields");
      // at(f) throws if the rule lists more ext fields than the array holds.
      for (std::size_t f = 0; f < ext.size(); ++f) texts.ext_fields.at(f) = ext[f].get<std::string>();
    }
    // A vector without a weight uses kDefaultWeightParam.
    const std::string weight = v.value("weight", std::string(mindlock::kDefaultWeightParam));
    std::string seen;
    const derivation::CredentialPair c =
        mindlock::derive_credentials(texts, v.at("rigmark").get<std::string>(), weight, salts(v.at("salts")),
                                     [&](std::string_view combined) {
                                       seen = combined;
                                       return sha256_hex(combined);
                                     });
    // The combined text is compared before the credentials, so a mismatch can be traced to the
    // combining step.
    EXPECT_EQ(seen, text(v.at("hashed"))) << label("mindlock", i);
    EXPECT_EQ(c.extract_account, v.at("account")) << label("mindlock", i);
    EXPECT_EQ(c.extract_password, v.at("password")) << label("mindlock", i);
  }
}

}  // namespace
}  // namespace zel
