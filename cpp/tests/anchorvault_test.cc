/*
 * Tests the anchorvault keys and the encryption of root-key data and weight parameters. Key 1
 * hashes three hardware strings, key 2 hashes the personal key joined with the weight, and key 3
 * is a reversed cut of key 2. encrypt_root_key_data joins the root key, the migrate-key hash and
 * the rigmark with "|" and encrypts them under key 3, while decryption is handed key 2. Injected
 * AesWrapper callables let tests count or fake cipher calls. CapturingSink fails a test if any
 * debug or warning line appears.
 */
#include "zel/anchorvault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_message.h"
#include "recording_log_sink.h"
#include "zel/error.h"
#include "zel/passforge.h"
#include "zel/sha256.h"

namespace zel::anchorvault {
namespace {

// Only error lines of this module's logger are expected.
struct CapturingSink : test_support::RecordingLogSink {
  CapturingSink() : RecordingLogSink(kLoggerName) {}
  ~CapturingSink() override { EXPECT_TRUE(debug.empty() && warnings.empty()); }
};

using test_support::message_of;

TEST(Anchorvault, Keys) {
  // The hardware getter is passed as a callable, so the test supplies fixed strings instead of
  // reading the machine. The three fields are hashed concatenated, with no separators.
  const std::string key1 = get_aes_key_1([] { return HardwareInfo{"cpu", "disk", "board"}; });
  EXPECT_EQ(key1, sha256_hex("cpudiskboard"));
  EXPECT_EQ(get_aes_key_2("personal", "7"), sha256_hex("personal7"));

  const std::string key2 = get_aes_key_2("personal", "7");
  const std::string key3 = get_aes_key_3(key2);
  // key2 is 64 hex characters, so starting the reverse iterator 34 from the end keeps the first 30
  // characters in reverse order. Key 3 is therefore key 2's first 30 characters reversed.
  EXPECT_EQ(key3, std::string(key2.rbegin() + 34, key2.rend()));
  EXPECT_EQ(get_aes_key_3("abc"), "cba");
  // A 30-character input sits exactly at the cut, so all of it is reversed. The shorter "abc"
  // above is also reversed whole.
  EXPECT_EQ(get_aes_key_3(std::string(29, 'a') + "b"), "b" + std::string(29, 'a'));
  EXPECT_EQ(get_aes_key_3("\xe4\xb8\xad\xe6\x96\x87"), "\xe6\x96\x87\xe4\xb8\xad");  // characters, not bytes
}

TEST(Anchorvault, ExpandWeightParam) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "123456789"}, {"2", "234567891"}, {"9", "912345678"}, {"35", "345678912"}, {"0", "123456789"},
      {"", "123456789"},  {"a", "123456789"}, {"3a", "123456789"}, {"\xd9\xa3", "345678912"},  // ARABIC-INDIC THREE
  };
  // As the cases show, a weight made only of digits rotates "123456789" to start at its first
  // digit, with 0 acting as 1 and later digits ignored. Any text with a non-digit, including "3a"
  // and the empty string, leaves the sequence unrotated. A non-ASCII decimal digit counts as its
  // value.
  for (const auto& [weight, expanded] : cases) EXPECT_EQ(expand_weight_param(weight), expanded) << weight;
  // A superscript two is a digit to str.isdigit() but not to int().
  try {
    // The superscript passes the all-digits test but fails numeric conversion, so the call raises
    // a value Error instead of falling back.
    expand_weight_param("\xc2\xb2");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::value);
  }
}

TEST(Anchorvault, RootKeyDataRoundTrip) {
  // The surrounding spaces and the third "_extra" part are kept in the encrypted text even though
  // they play no part in the key.
  const std::string root_key = "  personal_7_extra ";
  const std::string encrypted = encrypt_root_key_data(root_key, "migrate", "fingerprint");
  // The key comes from the trimmed key's first two parts only.
  const std::string key3 = get_aes_key_3(get_aes_key_2("personal", "7"));
  // The plaintext is the untrimmed root key, then the SHA-256 hex of the migrate key, then the
  // rigmark, joined by "|".
  EXPECT_EQ(encrypted, passforge::aes_encrypt(root_key + "|" + sha256_hex("migrate") + "|fingerprint", key3));

  // Decryption is given key 2, not key 3, so it derives key 3 itself.
  const RootKeyData data = decrypt_root_key_data(encrypted, get_aes_key_2("personal", "7"));
  EXPECT_EQ(data.root_key, root_key);
  EXPECT_EQ(data.migrate_key_hash, hash_migrate_key("migrate"));
  EXPECT_EQ(data.rigmark, "fingerprint");
}

TEST(Anchorvault, RootKeysThatCouldNotBeReadBackAreRefused) {
  int calls = 0;
  // Only encryption is wired, and decrypt is null. The callable counts calls so the test can prove
  // no rejected input ever reaches the cipher.
  const AesWrapper counting{[&](std::string_view, std::string_view) {
                              ++calls;
                              return std::string();
                            },
                            nullptr};
  // These are refused: an empty key, a key with no underscore, and a "|" in either the root key or
  // the rigmark. A "|" would break the three-way split on decryption.
  for (const auto& [root_key, rigmark] : {std::pair{"", "fp"}, std::pair{"no-underscore", "fp"},
                                          std::pair{"a|b_1", "fp"}, std::pair{"a_1", "f|p"}}) {
    try {
      encrypt_root_key_data(root_key, "m", rigmark, counting);
      ADD_FAILURE() << root_key;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::value);
    }
  }
  // Zero calls shows that every check runs before any encryption.
  EXPECT_EQ(calls, 0);
}

TEST(Anchorvault, DecryptionFailuresAreLoggedAndGeneral) {
  CapturingSink sink;
  const std::string encrypted = encrypt_root_key_data("personal_7", "m", "fp");
  const std::string wrong_key = get_aes_key_2("personal", "8");
  // default_aes_wrapper is passed explicitly only so the capturing sink can follow it.
  const std::string message = message_of([&] { decrypt_root_key_data(encrypted, wrong_key, default_aes_wrapper(), sink); });
  // rfind with position 0 is a starts-with test.
  ASSERT_EQ(message.rfind("Decryption failed: AES decrypt failed: ", 0), 0u) << message;
  ASSERT_EQ(sink.errors.size(), 1u);
  // substr(19) drops "Decryption failed: " (19 characters), so the logged line carries the same
  // cause under its own prefix.
  EXPECT_EQ(sink.errors[0], "Root key decryption failed: " + message.substr(19));

  const std::string weight = encrypt_weight_param("3", wrong_key);
  // A weight decrypted with the key it was encrypted under comes back expanded: "3" returns as
  // "345678912".
  EXPECT_EQ(decrypt_weight_param(weight, wrong_key).view(), "345678912");
  const std::string weight_message =
      message_of([&] { decrypt_weight_param(weight, get_aes_key_2("x", "y"), default_aes_wrapper(), sink); });
  ASSERT_EQ(sink.errors.size(), 2u);
  // Unlike root-key failures, a weight failure logs exactly the message it throws.
  EXPECT_EQ(sink.errors[1], weight_message);
  EXPECT_EQ(weight_message.rfind("Weight param decryption failed: AES decrypt failed: ", 0), 0u);
}

TEST(Anchorvault, CombinedDataMustHaveThreePieces) {
  CapturingSink sink;
  // The decrypted text must split on "|" into exactly three pieces. Two pieces, four pieces or
  // empty text fail without logging an error.
  for (const std::string decrypted : {"a|b", "a|b|c|d", ""}) {
    // Only decryption runs here, so the encrypt slot is null and the fake returns a fixed
    // plaintext whatever it is given.
    const AesWrapper fixed{nullptr, [&](std::string_view, std::string_view) { return SecretString(decrypted); }};
    EXPECT_EQ(message_of([&] { decrypt_root_key_data("c", "k", fixed, sink); }), "Invalid combined data format");
  }
  EXPECT_TRUE(sink.errors.empty());
  // "||" splits into three empty pieces, and that is accepted.
  const AesWrapper empty_pieces{nullptr, [](std::string_view, std::string_view) { return SecretString("||"); }};
  const RootKeyData data = decrypt_root_key_data("c", "k", empty_pieces);
  EXPECT_EQ(data.root_key + data.migrate_key_hash + data.rigmark, "");
}

}  // namespace
}  // namespace zel::anchorvault
