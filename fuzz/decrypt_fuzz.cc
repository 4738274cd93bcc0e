// Padding removal and the UTF-8 test of decryption. The fuzz input is the
// plain block content: it is enciphered without padding under a fixed key,
// so every byte the decryptor sees after deciphering comes from the fuzzer.
// The expected outcome is computed the long way: PKCS#7 checked byte by byte,
// UTF-8 decoded to code points. Encrypting the input and decrypting it again
// must give it back.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "zel/boxcrypt.h"
#include "zel/text.h"
#include "zel/error.h"

namespace {

constexpr std::string_view kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string encipher_raw(std::string_view blocks) {
  unsigned char key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, zel::boxcrypt::kIv.data());
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::string out(blocks.size(), '\0');
  int n = 0;
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(blocks.data()), static_cast<int>(blocks.size()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view blocks = input.substr(0, size / 16 * 16);
  const std::string ciphertext = boxcrypt::base64_encode(encipher_raw(blocks));

  std::optional<std::string> unpadded;
  if (!blocks.empty()) {
    const auto pad = static_cast<unsigned char>(blocks.back());
    bool ok = pad >= 1 && pad <= 16;
    for (std::size_t i = 0; ok && i < pad; ++i) ok = static_cast<unsigned char>(blocks[blocks.size() - 1 - i]) == pad;
    if (ok) unpadded = std::string(blocks.substr(0, blocks.size() - pad));
  }
  const bool text = unpadded && fuzz::decode_utf8(*unpadded, true).has_value();

  try {
    const SecretString got = boxcrypt::decrypt_bytes_with_boxcrypt(ciphertext, kKeyHex);
    FUZZ_CHECK(unpadded && got.view() == *unpadded, "bytes " + fuzz::show(blocks) + " gave " + fuzz::show(got.view()));
  } catch (const Error& e) {
    FUZZ_CHECK(e.kind() == ErrorKind::boxcrypt && !unpadded, fuzz::show(blocks) + ": " + e.message());
  }
  try {
    const SecretString got = boxcrypt::decrypt_with_boxcrypt(ciphertext, kKeyHex);
    FUZZ_CHECK(text && got.view() == *unpadded, "text " + fuzz::show(blocks) + " gave " + fuzz::show(got.view()));
  } catch (const Error& e) {
    FUZZ_CHECK(e.kind() == ErrorKind::boxcrypt && !text, fuzz::show(blocks) + ": " + e.message());
    FUZZ_CHECK(e.message().rfind(boxcrypt::kDecryptFailed, 0) == 0, e.message());
  }

  // The surrogate-tolerant UTF-8 test against decoding to code points.
  const bool valid = fuzz::decode_utf8(input, true).has_value();
  FUZZ_CHECK(text::is_utf8_surrogatepass(input) == valid, fuzz::show(input));

  // Round trip of the whole input, and the encrypted size the header promises.
  const std::string sealed = boxcrypt::encrypt_with_boxcrypt(input, kKeyHex);
  FUZZ_CHECK(sealed.size() == boxcrypt::ciphertext_size(size), fuzz::show(sealed));
  FUZZ_CHECK(boxcrypt::decrypt_bytes_with_boxcrypt(sealed, kKeyHex).view() == input, fuzz::show(input));
  if (valid) FUZZ_CHECK(boxcrypt::decrypt_with_boxcrypt(sealed, kKeyHex).view() == input, fuzz::show(input));
  return 0;
}
