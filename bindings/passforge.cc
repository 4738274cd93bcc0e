/*
 * Exposes the passforge core derivations to Python: storing and query credentials through one
 * template, their verification, migration credentials, and an AES wrapper whose encryption itself
 * is done by Python callbacks. Arguments arrive already converted by TextArg, StrictIntArg and
 * SaltsArg. Only salts 1, 2, 4 and 5 are read. Each derivation runs under without_gil_if, given
 * how large its inputs are.
 */
#include <tuple>

#include "common/record_layer.h"
#include "common/zel_py.h"
#include "zel/passforge.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::passforge;
using zel_py::SaltsArg;
using zel_py::StrictIntArg;
using zel_py::Text;
using zel_py::TextArg;

namespace {

// The rules read salt1, salt2, salt4 and salt5 and nothing else.
zel::Salts used_salts(SaltsArg salts) { return salts.read({1, 2, 4, 5}); }

// The texts are moved out of the pair, which is taken by value, so no copy is made.
std::tuple<Text, Text> pair(zel::derivation::CredentialPair credentials) {
  return {Text{std::move(credentials.extract_account)}, Text{std::move(credentials.extract_password)}};
}

// Whether a storing or query rule builds a large text: each input is written
// up to nine times (a weight digit), the information type once more.
bool large_derivation(TextArg info_type, TextArg agent_name, TextArg machine_text) {
  // Factor 10 is nine writes for the largest weight digit plus one more for the information type.
  return zel_py::large_input({info_type.utf8, agent_name.utf8, machine_text.utf8}, 10);
}

// A storing or query rule from the Python arguments.
template <auto Rule>
std::tuple<Text, Text> derive(TextArg info_type, TextArg agent_name, TextArg machine_text, StrictIntArg weight_param,
                              SaltsArg salts) {
  // The weight and salts are converted before the derivation is entered, which may run without the
  // GIL.
  const zel::BigInt weight = weight_param.value();
  const zel::Salts read = used_salts(salts);
  return pair(zel_py::without_gil_if(large_derivation(info_type, agent_name, machine_text), [&] {
    return Rule(info_type.utf8, agent_name.utf8, machine_text.utf8, weight, read);
  }));
}

}  // namespace

NB_MODULE(passforge, m) {
  m.doc() = "Per-record storing, query and migration credentials, and an AES wrapper keyed by any text.";
  zel_py::init_module();
  // Registers the Python exception for the credential_generation error kind, with its display
  // message.
  zel_py::define_error(m, zel::ErrorKind::credential_generation, "派生凭证生成异常");

  // The same template serves both rules; the third argument, whether named siteseal or disk_id,
  // becomes the machine text.
  m.def("generate_derived_credentials", &derive<core::generate_derived_credentials>, "info_type"_a, "agent_name"_a,
        "siteseal"_a, "weight_param"_a, "salts"_a,
        "(extract account, extract password) under which a record is stored.");
  m.def("generate_query_credentials", &derive<core::generate_query_credentials>, "info_type"_a, "agent_name"_a,
        "disk_id"_a, "weight_param"_a, "salts"_a,
        "(extract account, extract password) recomputed when a record is queried.");
  m.def(
      "verify_derived_credentials",
      [](TextArg extract_account, TextArg extract_password, TextArg info_type, TextArg agent_name, TextArg disk_id,
         StrictIntArg weight_param, SaltsArg salts) {
        return zel::verified([&] {
          const zel::BigInt weight = weight_param.value();
          const zel::Salts read = used_salts(salts);
          // Size is judged as for the storing rule, since verification recomputes it with disk_id.
          return zel_py::without_gil_if(large_derivation(info_type, agent_name, disk_id), [&] {
            return core::verify_derived_credentials(extract_account.utf8, extract_password.utf8, info_type.utf8,
                                                    agent_name.utf8, disk_id.utf8, weight, read);
          });
        });
      },
      "extract_account"_a, "extract_password"_a, "info_type"_a, "agent_name"_a, "disk_id"_a, "weight_param"_a,
      "salts"_a, "True when both texts equal the storing rule's result with disk_id as the environment cipher.");
  m.def(
      "generate_migration_credentials",
      [](TextArg migrate_key, SaltsArg salts) {
        const zel::Salts read = used_salts(salts);
        // Only the migration key is weighed, with large_input's default factor.
        return pair(zel_py::without_gil_if(zel_py::large_input({migrate_key.utf8}), [&] {
          return core::generate_migration_credentials(migrate_key.utf8, read);
        }));
      },
      "migrate_key"_a, "salts"_a, "(migration account, migration password) from the migration key.");
  m.def(
      "aes_encrypt",
      [](TextArg plaintext, TextArg key) {
        return zel_py::without_gil_if(zel_py::large_input({key.utf8}), [&] {
          // The core passes the text and key hash to this callback, which calls boxcrypt with the
          // original plaintext object; only the key's size decides the GIL.
          return core::aes_encrypt(plaintext.utf8, key.utf8, [&](std::string_view text, std::string_view key_hash) {
            return zel_py::call_boxcrypt_encrypt(plaintext.object, text, key_hash);
          });
        });
      },
      "plaintext"_a, "key"_a, nb::sig("def aes_encrypt(plaintext: str, key: str) -> str"),
      "boxcrypt.encrypt_with_boxcrypt(plaintext, sha256_hash(key)).");
  m.def(
      "aes_decrypt",
      [](TextArg ciphertext, TextArg key) {
        return zel_py::without_gil_if(zel_py::large_input({key.utf8}), [&] {
          // Mirrors aes_encrypt, passing the original ciphertext object to boxcrypt's decrypt.
          return core::aes_decrypt(ciphertext.utf8, key.utf8, [&](std::string_view text, std::string_view key_hash) {
            return zel_py::call_boxcrypt_decrypt(ciphertext.object, text, key_hash);
          });
        });
      },
      "ciphertext"_a, "key"_a, nb::sig("def aes_decrypt(ciphertext: str, key: str) -> str"),
      "boxcrypt.decrypt_with_boxcrypt(ciphertext, sha256_hash(key)).");
  zel_py::register_own_functions(m, {"aes_encrypt", "aes_decrypt"});
}
