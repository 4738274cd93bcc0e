/*
 * Encrypts and decrypts boxcrypt records for the modules, making the result str directly. Calls go
 * through whatever function boxcrypt exposes at that moment. call_boxcrypt looks the name up on
 * each call and runs the core itself only when OwnFunction::is recognises the registered function.
 * Otherwise it passes Python objects to the replacement. boxcrypt_is_own checks both functions at
 * once, without importing.
 */
#include "common/record_layer.h"

#include <optional>

#include "zel/boxcrypt.h"

namespace zel_py {
namespace {

namespace core = zel::boxcrypt;

constexpr const char* kBoxcrypt = "zel.domain.crypto_layer.boxcrypt";
const OwnFunction kOwnEncrypt(kBoxcrypt, "encrypt_with_boxcrypt");
const OwnFunction kOwnDecrypt(kBoxcrypt, "decrypt_with_boxcrypt");

template <nb::str (*Native)(std::string_view, std::string_view)>
nb::object call_boxcrypt(const OwnFunction& own, nb::handle text, std::string_view utf8, std::string_view key_hash) {
  return call_python([&]() -> nb::object {
    nb::object function = import_from(kBoxcrypt, own.name());
    // The own function: the core does the work, and no argument str is built.
    if (own.is(function)) return Native(utf8, key_hash);
    // A replacement gets the caller's str when there is one, else a str decoded from utf8; the key
    // hash is always made into a str here.
    return function(text.is_none() ? str_of(utf8) : nb::borrow(text), str_of(key_hash));
  });
}

}  // namespace

nb::str encrypt_to_str(std::string_view plaintext, std::string_view key_n) {
  // Base64, so ASCII.
  return ascii_str(core::ciphertext_size(plaintext.size()), large_input({plaintext}),
                   [&](char* data) { core::encrypt_with_boxcrypt_into(plaintext, key_n, data); });
}

nb::str decrypt_to_str(std::string_view ciphertext, std::string_view key_n) {
  const zel::SecretString plain = without_gil_if(
      large_input({ciphertext}), [&] { return core::decrypt_bytes_with_boxcrypt(ciphertext, key_n); });
  // A failed decode has already wiped the decoder's copy of the plaintext before this error is
  // raised.
  std::optional<nb::str> text = str_of_secret(plain.view());
  if (!text) throw core::not_utf8_failure();
  return std::move(*text);
}

nb::object call_boxcrypt_encrypt(nb::handle text, std::string_view utf8, std::string_view key_hash) {
  return call_boxcrypt<encrypt_to_str>(kOwnEncrypt, text, utf8, key_hash);
}

nb::object call_boxcrypt_decrypt(nb::handle text, std::string_view utf8, std::string_view key_hash) {
  return call_boxcrypt<decrypt_to_str>(kOwnDecrypt, text, utf8, key_hash);
}

bool boxcrypt_is_own() {
  return call_python([] {
    // Only a boxcrypt already loaded: importing it here would come before the checks of the wrapper that
    // imports it when it runs.
    nb::object module = nb::steal(PyImport_GetModule(nb::str(kBoxcrypt).ptr()));
    // No module means either a failed lookup, which raises, or boxcrypt not loaded yet, which
    // answers false.
    if (!module.is_valid()) {
      if (PyErr_Occurred()) throw nb::python_error();
      return false;
    }
    // A missing attribute reads as None, so a boxcrypt lacking either function counts as not own.
    return kOwnEncrypt.is(nb::getattr(module, kOwnEncrypt.name(), nb::none())) &&
           kOwnDecrypt.is(nb::getattr(module, kOwnDecrypt.name(), nb::none()));
  });
}

}  // namespace zel_py
