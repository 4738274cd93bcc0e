/*
 * Binds the per-record AES-256-CBC layer to Python. encrypt_to_str sizes a str with
 * ciphertext_size and lets the core write the Base64 ciphertext straight into it. decrypt turns
 * the core's SecretString into a str. The info and aes_key_4 functions combine these two paths
 * with the core's key generation. Each step drops the GIL only when its input reaches 64 KiB.
 */
#include <optional>
#include <tuple>

#include "common/zel_py.h"
#include "zel/boxcrypt.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::boxcrypt;
using zel_py::Text;
using zel_py::TextArg;

namespace {


// The tuple order is (ciphertext, key), which is how the Python functions return it.
std::tuple<Text, Text> pair(core::Sealed sealed) {
  return {Text{std::move(sealed.ciphertext)}, Text{std::move(sealed.key)}};
}

// The ciphertext (Base64, so ASCII) is written into the str that carries it out.
nb::str encrypt_to_str(std::string_view plaintext, std::string_view key_n) {
  // The str's length is fixed before the core writes into it, so ciphertext_size must give exactly
  // the number of bytes encrypt_with_boxcrypt_into produces.
  return zel_py::ascii_str(core::ciphertext_size(plaintext.size()), zel_py::large_input({plaintext}),
                           [&](char* data) { core::encrypt_with_boxcrypt_into(plaintext, key_n, data); });
}

nb::str encrypt(TextArg plaintext, TextArg key_n) { return encrypt_to_str(plaintext.utf8, key_n.utf8); }

// The plain text goes straight from its wiped buffer into the str.
nb::str decrypt(TextArg ciphertext, TextArg key_n) {
  const zel::SecretString plain = zel_py::without_gil_if(
      zel_py::large_input({ciphertext.utf8}), [&] { return core::decrypt_with_boxcrypt(ciphertext.utf8, key_n.utf8); });
  return nb::steal<nb::str>(zel_py::str_of(plain.view()).release());
}

}  // namespace

NB_MODULE(boxcrypt, m) {
  m.doc() = "The per-record AES-256-CBC layer: per-record keys from the plain text's digest and one-time keys.";
  zel_py::init_module();
  zel_py::define_error(m, zel::ErrorKind::boxcrypt, "BOXCRYPT 加密异常");
  // The core's IV constant is exposed as a bytes object.
  m.attr("iv") = nb::bytes(core::kIv.data(), core::kIv.size());

  m.def(
      "generate_info_hash_cipher",
      [](TextArg plaintext) {
        return Text{zel_py::without_gil_if(zel_py::large_input({plaintext.utf8}),
                                           [&] { return core::generate_info_hash_cipher(plaintext.utf8); })};
      },
      "plaintext"_a, "SHA-256 of the plain text's UTF-8 bytes as 64 lower-case hexadecimal digits.");
  m.def("encrypt_with_boxcrypt", &encrypt, "plaintext"_a, "key_n"_a,
        "AES-256-CBC with PKCS#7 padding under the 64-digit hexadecimal key, as Base64 text.");
  m.def("decrypt_with_boxcrypt", &decrypt, "ciphertext"_a, "key_n"_a,
        "The plain text of a Base64 ciphertext made by encrypt_with_boxcrypt under the same key.");
  m.def(
      "encrypt_info",
      [](TextArg plaintext) {
        // The key is derived from the plaintext first and then used to encrypt it. Each step
        // decides on its own, from the plaintext size, whether to release the GIL.
        Text key{zel_py::without_gil_if(zel_py::large_input({plaintext.utf8}),
                                        [&] { return core::generate_info_hash_cipher(plaintext.utf8); })};
        nb::str ciphertext = encrypt_to_str(plaintext.utf8, key.utf8);
        // The returned order is the one decrypt_info takes as arguments.
        return std::make_tuple(std::move(ciphertext), std::move(key));
      },
      "plaintext"_a, "(ciphertext, key_n), keyed with generate_info_hash_cipher(plaintext).");
  m.def("decrypt_info", &decrypt, "ciphertext"_a, "key_n"_a, "decrypt_with_boxcrypt(ciphertext, key_n).");
  m.def(
      "generate_aes_key_4", [] { return Text{core::generate_aes_key_4()}; },
      "A one-time key: 32 secure random bytes as 64 lower-case hexadecimal digits.");
  m.def(
      "encrypt_with_aes_key_4",
      [](TextArg plaintext, std::optional<TextArg> key) {
        std::optional<std::string_view> chosen;
        // None leaves chosen empty, while an empty str is passed on as an empty view; per the
        // docstring, both end with a fresh key.
        if (key) chosen = key->utf8;
        return pair(zel_py::without_gil_if(zel_py::large_input({plaintext.utf8}),
                                           [&] { return core::encrypt_with_aes_key_4(plaintext.utf8, chosen); }));
      },
      "plaintext"_a, "key"_a = nb::none(),
      "(ciphertext, key); a missing or empty key is replaced by a fresh generate_aes_key_4().");
  // This is the same function as decrypt_with_boxcrypt, with the second parameter named key.
  m.def("decrypt_with_aes_key_4", &decrypt, "ciphertext"_a, "key"_a, "decrypt_with_boxcrypt(ciphertext, key).");
}
