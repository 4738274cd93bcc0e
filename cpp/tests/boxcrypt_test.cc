/*
 * Tests boxcrypt: AES-256-CBC with the fixed IV kIv and PKCS#7 padding under a 64-hex-digit key,
 * with base64 output. It also covers a tolerant base64 decoder, a UTF-8 check that admits
 * surrogates, and one-time keys. Published vectors read from ZEL_TEST_DATA_DIR anchor the cipher
 * and base64. Every failure must be an Error whose message is kEncryptFailed or kDecryptFailed
 * followed by the cause.
 */
#include "zel/boxcrypt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zel/error.h"
#include "zel/sha256.h"

namespace zel::boxcrypt {
namespace {

std::string data_path(const std::string& name) { return std::string(ZEL_TEST_DATA_DIR) + "/" + name; }

std::string from_hex(const std::string& hex) {
  std::string out;
  // Reads two hex digits per byte; a trailing odd digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string hex_of(std::string_view bytes) {
  return to_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// "NAME = value" lines; repeated names are concatenated.
std::map<std::string, std::string> read_vector_file(const std::string& name) {
  std::ifstream in(data_path(name));
  EXPECT_TRUE(in) << name;
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find(" = ");
    // Blank lines, "#" comments and lines without the " = " separator are skipped.
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    fields[line.substr(0, eq)] += line.substr(eq + 3);
  }
  return fields;
}

// BASE64("input") = "output" lines.
std::vector<std::pair<std::string, std::string>> read_base64_vectors() {
  std::ifstream in(data_path("base64_rfc4648.txt"));
  EXPECT_TRUE(in);
  std::vector<std::pair<std::string, std::string>> vectors;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("BASE64(\"", 0) != 0) continue;
    const std::size_t close = line.find("\")");
    const std::size_t open = line.find('"', close + 2);
    // For BASE64("fo") = "Zm8=", close is 10, giving "fo" from offset 8. The output runs from the
    // quote after close to the final character, giving "Zm8=". This assumes each line ends with
    // its closing quote.
    vectors.emplace_back(line.substr(8, close - 8), line.substr(open + 1, line.size() - open - 2));
  }
  return vectors;
}

struct Sp800Vector {
  std::string key_hex, iv, plaintext, ciphertext;
};

Sp800Vector sp800_vector() {
  auto fields = read_vector_file("cbc_aes256_sp800_38a.txt");
  // IV, plaintext and ciphertext become raw bytes, but the key stays hex because
  // encrypt_with_boxcrypt takes hex text.
  return {fields["KEY"], from_hex(fields["IV"]), from_hex(fields["PLAINTEXT"]), from_hex(fields["CIPHERTEXT"])};
}

// The published vector uses its own IV. CBC only feeds the IV into the first
// block, so P1 xor IV xor kIv under kIv gives the published C1 and every
// later block unchanged.
std::string rebase_to_fixed_iv(const Sp800Vector& v) {
  std::string plaintext = v.plaintext;
  // The loop spans only the IV's length, so only the first plaintext block changes.
  for (std::size_t i = 0; i < kIv.size(); ++i) plaintext[i] = static_cast<char>(plaintext[i] ^ v.iv[i] ^ kIv[i]);
  return plaintext;
}

TEST(Boxcrypt, Sp800_38aEncrypt) {
  const Sp800Vector v = sp800_vector();
  // 64 bytes is the four published blocks.
  ASSERT_EQ(v.ciphertext.size(), 64u);
  // Boxcrypt returns base64, so the output is decoded before the raw blocks are compared.
  const std::string raw = base64_decode_tolerant(encrypt_with_boxcrypt(rebase_to_fixed_iv(v), v.key_hex));
  ASSERT_EQ(raw.size(), 80u);  // four blocks and one of padding
  EXPECT_EQ(hex_of(raw.substr(0, 64)), hex_of(v.ciphertext));
}

TEST(Boxcrypt, Sp800_38aDecrypt) {
  const Sp800Vector v = sp800_vector();
  // The padding block is whatever follows C4; only C1..C4 are published.
  const std::string padding_block =
      base64_decode_tolerant(encrypt_with_boxcrypt(rebase_to_fixed_iv(v), v.key_hex)).substr(64);
  // The published blocks followed by this padding block form a full ciphertext. Decrypting it must
  // strip the padding and return the rebased plaintext.
  const std::string ciphertext = base64_encode(v.ciphertext + padding_block);
  EXPECT_EQ(hex_of(decrypt_bytes_with_boxcrypt(ciphertext, v.key_hex).view()), hex_of(rebase_to_fixed_iv(v)));
}

TEST(Boxcrypt, Rfc4648Vectors) {
  const auto vectors = read_base64_vectors();
  // The file should yield seven vectors; a different count means the line parser missed or misread
  // some.
  ASSERT_EQ(vectors.size(), 7u);
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode_tolerant(encoded), plain);
  }
}

TEST(Boxcrypt, TolerantBase64) {
  // Characters outside the alphabet are skipped.
  EXPECT_EQ(base64_decode_tolerant("Zm9v\nYmFy"), "foobar");
  // The spaces and "!" are skipped, and "Zm9v" decodes to "foo".
  EXPECT_EQ(base64_decode_tolerant(" Z m 9 v !"), "foo");
  // Decoding ends at the first complete padding.
  EXPECT_EQ(base64_decode_tolerant("Zg==Zm9v"), "f");
  EXPECT_EQ(base64_decode_tolerant("Zm8=garbage"), "fo");
  // "=" before a group has two data characters is ignored; a data character
  // between two "=" restarts the count.
  EXPECT_EQ(base64_decode_tolerant("=Zg=="), "f");
  EXPECT_EQ(base64_decode_tolerant("Zg=9=v"), "f\x0f");
  // Once a four-character group is complete, the surplus "=" are ignored.
  EXPECT_EQ(base64_decode_tolerant("Zm9v===="), "foo");
}

TEST(Boxcrypt, Base64Failures) {
  const auto message = [](std::string_view text) {
    try {
      base64_decode_tolerant(text);
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::value);
      return e.message();
    }
    return std::string("no error");
  };
  // "Zg" needs two "=" and "Zg=" has only one. Five data characters leave a single orphan, which
  // no padding can complete. Non-ASCII input is refused outright.
  EXPECT_EQ(message("Zg"), "Incorrect padding");
  EXPECT_EQ(message("Zg="), "Incorrect padding");
  EXPECT_EQ(message("Zm9vY"),
            "Invalid base64-encoded string: number of data characters (5) cannot be 1 more than a multiple of 4");
  EXPECT_EQ(message("Zm9v\xc3\xa9"), "string argument should contain only ASCII characters");
}

TEST(Boxcrypt, EncryptionIsDeterministicAndSized) {
  const std::string key(64, 'a');
  // Empty plaintext still pads to one 16-byte block, which base64 writes as 24 characters. Sixteen
  // bytes of plaintext gain a whole padding block: 32 bytes, or 44 characters.
  EXPECT_EQ(encrypt_with_boxcrypt("", key).size(), 24u);
  EXPECT_EQ(encrypt_with_boxcrypt(std::string(16, 'x'), key).size(), 44u);
  // The fixed IV makes equal inputs give equal ciphertexts.
  EXPECT_EQ(encrypt_with_boxcrypt("record", key), encrypt_with_boxcrypt("record", key));
  // Hex key digits are case-insensitive.
  EXPECT_EQ(encrypt_with_boxcrypt("record", std::string(64, 'A')), encrypt_with_boxcrypt("record", key));
}

TEST(Boxcrypt, RoundTripKeepsSurrogatesAndAstralText) {
  const std::string texts[] = {"", "plain", "\xe4\xb8\xad\xe6\x96\x87", "\xf0\x9f\x94\x91 key",
                               "lone \xed\xb2\x80 surrogate", std::string(100000, 'z')};
  for (const std::string& text : texts) {
    const Sealed sealed = encrypt_info(text);
    // encrypt_info's key is the SHA-256 hex of the plaintext itself, so decryption needs that key
    // returned alongside the ciphertext.
    EXPECT_EQ(sealed.key, sha256_hex(text));
    EXPECT_EQ(decrypt_info(sealed.ciphertext, sealed.key).view(), text);
  }
}

// One expected decryption failure: a label, the inputs, and the cause that must follow
// kDecryptFailed.
struct FailureCase {
  const char* name;
  std::string ciphertext;
  std::string key;
  std::string cause;
};

TEST(Boxcrypt, DecryptionFailuresCarryThePrefix) {
  // generate_info_hash_cipher supplies a well-formed 64-hex-digit key.
  const std::string key = generate_info_hash_cipher("k");
  const std::string good = encrypt_with_boxcrypt("some record", key);
  // Encrypting bytes that are not UTF-8 succeeds; the problem only shows on decryption.
  const std::string not_utf8 = encrypt_with_boxcrypt("\xff\xfe", key);
  // good is 16 bytes, or 24 base64 characters. Dropping 4 characters leaves 20, which decode to 15
  // bytes. A two-byte character at the key's start is reported at position 0. A wrong key surfaces
  // as bad padding.
  const FailureCase cases[] = {
      {"short key", good, key.substr(1), std::string(kKeyLengthMessage)},
      {"long key", good, key + "0", std::string(kKeyLengthMessage)},
      {"non-hex key", good, "g" + key.substr(1), "non-hexadecimal digit in key at position 0"},
      {"non-ASCII key", good, "\xc3\xa9" + key.substr(1), "non-hexadecimal digit in key at position 0"},
      {"empty", "", key, "ciphertext of 0 bytes is not a whole number of 16-byte blocks"},
      {"cut", good.substr(0, good.size() - 4), key, "ciphertext of 15 bytes is not a whole number of 16-byte blocks"},
      {"wrong key", good, generate_info_hash_cipher("other"), "invalid PKCS#7 padding"},
      {"not UTF-8", not_utf8, key, "decrypted data is not valid UTF-8"},
  };
  for (const FailureCase& c : cases) {
    try {
      decrypt_with_boxcrypt(c.ciphertext, c.key);
      ADD_FAILURE() << c.name;
    } catch (const Error& e) {
      // Every case here is a boxcrypt Error, not a value Error.
      EXPECT_EQ(e.kind(), ErrorKind::boxcrypt) << c.name;
      EXPECT_EQ(e.message(), std::string(kDecryptFailed) + c.cause) << c.name;
    }
  }
}

TEST(Boxcrypt, EncryptionFailuresCarryThePrefix) {
  try {
    // 65 digits is one too many.
    encrypt_with_boxcrypt("x", std::string(65, '0'));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), std::string(kEncryptFailed) + std::string(kKeyLengthMessage));
  }
  try {
    // 63 digits plus one three-byte character make 64 characters but 66 bytes. The error is the
    // non-hex digit at 63, not a length error, so the length is counted in characters.
    encrypt_with_boxcrypt("x", std::string(63, '0') + "\xe4\xb8\xad");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), std::string(kEncryptFailed) + "non-hexadecimal digit in key at position 63");
  }
}

TEST(Boxcrypt, Utf8WithSurrogatePass) {
  EXPECT_TRUE(is_utf8_surrogatepass("ascii only, long enough for the fast path"));
  // These encoded surrogates are accepted here, unlike in strict UTF-8.
  EXPECT_TRUE(is_utf8_surrogatepass("\xed\xa0\x80\xed\xbf\xbf"));  // U+D800, U+DFFF
  EXPECT_TRUE(is_utf8_surrogatepass("\xf4\x8f\xbf\xbf"));          // U+10FFFF
  EXPECT_FALSE(is_utf8_surrogatepass("\xc0\xaf"));                 // overlong
  EXPECT_FALSE(is_utf8_surrogatepass("\xe0\x80\xaf"));             // overlong
  EXPECT_FALSE(is_utf8_surrogatepass("\xf4\x90\x80\x80"));         // past U+10FFFF
  EXPECT_FALSE(is_utf8_surrogatepass("\xe4\xb8"));                 // truncated
  EXPECT_FALSE(is_utf8_surrogatepass("abcdefgh\x80"));             // stray continuation
}

TEST(Boxcrypt, OneTimeKeys) {
  const std::string a = generate_aes_key_4();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two calls give different keys.
  EXPECT_NE(a, generate_aes_key_4());

  // An empty key argument makes a fresh key, which comes back in Sealed.key.
  const Sealed fresh = encrypt_with_aes_key_4("x", "");
  EXPECT_EQ(fresh.key.size(), 64u);
  EXPECT_EQ(decrypt_with_aes_key_4(fresh.ciphertext, fresh.key).view(), "x");
  // A key that is given is used and returned unchanged.
  const Sealed given = encrypt_with_aes_key_4("x", std::string(64, 'b'));
  EXPECT_EQ(given.key, std::string(64, 'b'));
}

}  // namespace
}  // namespace zel::boxcrypt
