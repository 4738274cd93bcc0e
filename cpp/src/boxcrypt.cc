#include "zel/boxcrypt.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "zel/error.h"
#include "zel/hex.h"
#include "zel/secret.h"
#include "zel/sha256.h"
#include "zel/text.h"

namespace zel::boxcrypt {
namespace {

using AesKey = SecretBytes<32>;
constexpr std::string_view kNotUtf8 = "decrypted data is not valid UTF-8";
constexpr std::size_t kBlock = 16;

// The EVP functions take int lengths; larger inputs go in slices of this
// size, a multiple of 3, 4 and 16 so that no slice splits a group.
constexpr std::size_t kSlice = std::size_t{3} << 28;
// Encryption works through the text in pieces of this size, a multiple of 16
// and 3 that fits in the L2 cache.
constexpr std::size_t kPiece = 48 * 1024;

const EVP_CIPHER* aes_256_cbc() {
  // Fetched once: an implicit fetch per call costs more than a short record.
  static const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  if (cipher == nullptr) throw Error(ErrorKind::general, "AES-256-CBC is not available from OpenSSL");
  return cipher;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Encryption leaves PKCS#7 padding to OpenSSL. Decryption removes it here,
// so that it can work in place and report a bad length and a bad padding apart.
CipherCtx new_cipher_ctx(const AesKey& key, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), aes_256_cbc(), key.data(), kIv.data(), encrypt ? 1 : 0, nullptr) != 1 ||
      (!encrypt && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)) {
    throw Error(ErrorKind::general, "AES-256-CBC initialisation failed");
  }
  return ctx;
}

// Runs the whole-block cipher over size bytes; in and out may be the same.
void cipher_blocks(EVP_CIPHER_CTX* ctx, const unsigned char* in, unsigned char* out, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(kSlice, size - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + done, &written, in + done, static_cast<int>(n)) != 1 ||
        static_cast<std::size_t>(written) != n) {
      throw Error(ErrorKind::general, "AES-256-CBC operation failed");
    }
    done += n;
  }
}

void decode_key(std::string_view key_n, AesKey& key) {
  if (text::length(key_n) != 64) throw Error(ErrorKind::boxcrypt, std::string(kKeyLengthMessage));
  // A non-ASCII character makes the text longer than 64 bytes, and its first
  // byte is found here as a non-hexadecimal one; positions count characters.
  const std::size_t bad = decode_hex(key_n, key.data(), key.bytes.size());
  if (bad < 64) {
    throw Error(ErrorKind::value,
                "non-hexadecimal digit in key at position " + std::to_string(text::length(key_n.substr(0, bad))));
  }
}

// Value of each Base64 character; kPad for "=", kSkip for everything else.
constexpr std::uint8_t kPad = 64;
constexpr std::uint8_t kSkip = 0xFF;
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kSkip);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  values['='] = kPad;
  return values;
}();

bool in_alphabet(char c) { return kBase64Values[static_cast<unsigned char>(c)] < kPad; }

// Decodes whole groups of four (with "=" only as the last one or two
// characters of the last group) into out; the count of bytes written, or -1.
long long decode_groups(std::string_view groups, unsigned char* out) {
  long long written = 0;
  for (std::size_t done = 0; done < groups.size();) {
    const std::size_t n = std::min(kSlice, groups.size() - done);
    const int r = EVP_DecodeBlock(out + written, reinterpret_cast<const unsigned char*>(groups.data() + done),
                                  static_cast<int>(n));
    if (r < 0) return -1;
    written += r;
    done += n;
  }
  return written;
}

// The common case, canonical Base64 with nothing to skip, goes straight to
// OpenSSL. EVP_DecodeBlock trims blanks at either end and reads "=" as zero
// bits anywhere, so it gets only texts where neither can happen. Decodes into
// out, resized to fit; false (out unspecified) for any other text.
template <class String>
bool decode_canonical(std::string_view text, String& out) {
  const std::size_t n = text.size();
  if (n == 0 || n % 4 != 0 || !in_alphabet(text.front())) return false;
  std::size_t pads = 0;
  while (pads < n && text[n - 1 - pads] == '=') ++pads;
  if (pads > 2 || std::memchr(text.data(), '=', n - pads) != nullptr) return false;
  out.resize(n / 4 * 3);
  const long long written = decode_groups(text, reinterpret_cast<unsigned char*>(out.data()));
  if (written < 0) return false;
  out.resize(static_cast<std::size_t>(written) - pads);
  return true;
}

// AES-256-CBC decryption of the Base64 text with the padding removed, into a
// buffer that wipes itself.
SecretString decrypt_raw(std::string_view ciphertext, std::string_view key_n) {
  AesKey key;
  decode_key(key_n, key);
  // The raw ciphertext is decoded into the buffer that will hold the plain
  // text, and deciphered there in place: one buffer of the record's size, not two.
  SecretString plain;
  if (!decode_canonical(ciphertext, plain.get())) plain.get().assign(base64_decode_tolerant(ciphertext));
  const std::size_t size = plain.get().size();
  if (size == 0 || size % kBlock != 0) {
    throw Error(ErrorKind::value,
                "ciphertext of " + std::to_string(size) + " bytes is not a whole number of 16-byte blocks");
  }
  auto* data = reinterpret_cast<unsigned char*>(plain.get().data());
  const CipherCtx ctx = new_cipher_ctx(key, false);
  cipher_blocks(ctx.get(), data, data, size);

  const unsigned char pad = data[size - 1];
  bool valid = pad >= 1 && pad <= kBlock;
  for (std::size_t i = 1; valid && i <= pad; ++i) valid = data[size - i] == pad;
  if (!valid) throw Error(ErrorKind::value, "invalid PKCS#7 padding");
  plain.get().resize(size - pad);
  return plain;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  std::size_t out_pos = 0;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t n = std::min(kSlice, bytes.size() - done);
    // Writes a terminating NUL too: the last slice's lands on out's own.
    out_pos += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + out_pos),
                                                        reinterpret_cast<const unsigned char*>(bytes.data() + done),
                                                        static_cast<int>(n)));
    done += n;
  }
  return out;
}

std::string base64_decode_tolerant(std::string_view text) {
  if (!text::is_ascii(text)) throw Error(ErrorKind::value, "string argument should contain only ASCII characters");
  std::string out;
  if (decode_canonical(text, out)) return out;

  // Keep the data characters up to the first complete padding: "=" counts
  // only once a group has two data characters, and a data character between
  // two "=" starts the count again.
  std::string kept;
  kept.reserve(text.size() + 2);
  int group_pos = 0;
  int pads = 0;
  bool padded = false;
  for (const char c : text) {
    const std::uint8_t value = kBase64Values[static_cast<unsigned char>(c)];
    if (value == kPad) {
      if (group_pos >= 2 && group_pos + ++pads >= 4) {
        padded = true;
        break;
      }
      continue;
    }
    if (value == kSkip) continue;
    pads = 0;
    kept.push_back(c);
    group_pos = (group_pos + 1) % 4;
  }
  if (!padded && group_pos == 1) {
    throw Error(ErrorKind::value, "Invalid base64-encoded string: number of data characters (" +
                                      std::to_string(kept.size()) + ") cannot be 1 more than a multiple of 4");
  }
  if (!padded && group_pos != 0) throw Error(ErrorKind::value, "Incorrect padding");

  const std::size_t missing = group_pos == 0 ? 0 : static_cast<std::size_t>(4 - group_pos);
  kept.append(missing, '=');
  out.resize(kept.size() / 4 * 3);
  const long long written = decode_groups(kept, reinterpret_cast<unsigned char*>(out.data()));
  if (written < 0) throw Error(ErrorKind::value, "Invalid base64-encoded string");
  out.resize(static_cast<std::size_t>(written) - missing);
  return out;
}

std::string generate_info_hash_cipher(std::string_view plaintext) { return sha256_hex(plaintext); }

std::size_t ciphertext_size(std::size_t plaintext_size) {
  const std::size_t raw = plaintext_size / kBlock * kBlock + kBlock;
  return (raw + 2) / 3 * 4;
}

void encrypt_with_boxcrypt_into(std::string_view plaintext, std::string_view key_n, char* out) {
  guarded(ErrorKind::boxcrypt, kEncryptFailed, [&] {
    AesKey key;
    decode_key(key_n, key);
    const std::size_t whole = plaintext.size() / kBlock * kBlock;
    // Enciphering a cache-sized piece and encoding it at once keeps the raw
    // ciphertext out of main memory; pieces are whole Base64 groups.
    std::vector<unsigned char> piece(std::min(kPiece, whole + kBlock));
    const auto* in = reinterpret_cast<const unsigned char*>(plaintext.data());
    auto* text = reinterpret_cast<unsigned char*>(out);
    const CipherCtx ctx = new_cipher_ctx(key, true);
    std::size_t done = 0;
    for (; whole - done >= kPiece; done += kPiece) {
      cipher_blocks(ctx.get(), in + done, piece.data(), kPiece);
      text += EVP_EncodeBlock(text, piece.data(), static_cast<int>(kPiece));
    }
    const std::size_t rest = whole - done;
    cipher_blocks(ctx.get(), in + done, piece.data(), rest);
    // The tail waits in the context (which wipes it) for the padded last block.
    int tail = 0;
    int last = 0;
    const int tail_size = static_cast<int>(plaintext.size() - whole);
    if (EVP_CipherUpdate(ctx.get(), piece.data() + rest, &tail, in + whole, tail_size) != 1 || tail != 0 ||
        EVP_CipherFinal_ex(ctx.get(), piece.data() + rest, &last) != 1 || last != static_cast<int>(kBlock)) {
      throw Error(ErrorKind::general, "AES-256-CBC operation failed");
    }
    EVP_EncodeBlock(text, piece.data(), static_cast<int>(rest + kBlock));
  });
}

std::string encrypt_with_boxcrypt(std::string_view plaintext, std::string_view key_n) {
  std::string out(ciphertext_size(plaintext.size()), '\0');
  encrypt_with_boxcrypt_into(plaintext, key_n, out.data());
  return out;
}

SecretString decrypt_with_boxcrypt(std::string_view ciphertext, std::string_view key_n) {
  return guarded(ErrorKind::boxcrypt, kDecryptFailed, [&] {
    SecretString plain = decrypt_raw(ciphertext, key_n);
    if (!is_utf8_surrogatepass(plain.view())) throw Error(ErrorKind::value, std::string(kNotUtf8));
    return plain;
  });
}

SecretString decrypt_bytes_with_boxcrypt(std::string_view ciphertext, std::string_view key_n) {
  return guarded(ErrorKind::boxcrypt, kDecryptFailed, [&] { return decrypt_raw(ciphertext, key_n); });
}

Error not_utf8_failure() { return Error(ErrorKind::boxcrypt, std::string(kDecryptFailed) + std::string(kNotUtf8)); }

Sealed encrypt_info(std::string_view plaintext) {
  std::string key = generate_info_hash_cipher(plaintext);
  std::string ciphertext = encrypt_with_boxcrypt(plaintext, key);
  return {std::move(ciphertext), std::move(key)};
}

std::string generate_aes_key_4() {
  SecretBytes<32> bytes;
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.bytes.size())) != 1) {
    throw Error(ErrorKind::general, "the secure random source failed");
  }
  return to_hex(bytes.data(), bytes.bytes.size());
}

Sealed encrypt_with_aes_key_4(std::string_view plaintext, std::optional<std::string_view> key) {
  std::string chosen = key && !key->empty() ? std::string(*key) : generate_aes_key_4();
  std::string ciphertext = encrypt_with_boxcrypt(plaintext, chosen);
  return {std::move(ciphertext), std::move(chosen)};
}

}  // namespace zel::boxcrypt
