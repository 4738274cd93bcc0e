/*
 * Exposes the siteseal derivation to Python as four functions over a CPU serial, disk id and
 * salts. Both generating functions share one wrapper, instantiated with different core functions,
 * that derives the cipher through the machine helper and returns its three texts as a tuple.
 * Verification goes through the matching machine helper, and extraction works on a stored cipher
 * alone. The module registers its error kind before any function is defined.
 */
#include <tuple>

#include "common/machine_credentials.h"
#include "common/zel_py.h"
#include "zel/siteseal.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::siteseal;
using zel_py::SaltsArg;
using zel_py::Text;
using zel_py::TextArg;

namespace {

// The environment cipher reads salt1, salt2, salt4 and salt5 only.
template <auto Derive>
std::tuple<Text, Text, Text> environment_cipher(TextArg cpu_serial, TextArg disk_id, SaltsArg salts) {
  // Generation and verification pass the same salt indexes 1, 2, 4, 5, so a cipher is checked
  // against the salts that made it.
  core::EnvironmentCipher cipher = zel_py::derive_for_machine<Derive, 1, 2, 4, 5>(cpu_serial, disk_id, salts);
  return {Text{std::move(cipher.environment_cipher)}, Text{std::move(cipher.extract_account)},
          Text{std::move(cipher.extract_password)}};
}

}  // namespace

NB_MODULE(siteseal, m) {
  m.doc() = "The initial environment cipher of an installation and its extract account and password.";
  zel_py::init_module();
  zel_py::define_error(m, zel::ErrorKind::siteseal, "环境密文生成异常");

  m.def("generate_siteseal", &environment_cipher<core::generate_siteseal>, "cpu_serial"_a, "disk_id"_a, "salts"_a,
        "(environment cipher, extract account, extract password); salt1, salt2, salt4, salt5 must be 1 to 9.");
  m.def("generate_siteseal_with_fallback", &environment_cipher<core::generate_siteseal_with_fallback>,
        "cpu_serial"_a, "disk_id"_a, "salts"_a,
        "generate_siteseal, or a deterministic result when the hardware could not be read (a \"_FAIL\" marker).");
  m.def("verify_siteseal", &zel_py::verify_for_machine<core::verify_siteseal, 1, 2, 4, 5>, "siteseal"_a,
        "cpu_serial"_a, "disk_id"_a, "salts"_a,
        "Whether the cipher matches this machine and salts; False instead of any error.");
  m.def(
      "extract_credentials_from_cipher",
      [](TextArg siteseal, SaltsArg salts) {
        // Extraction reads only salts 1, 2 and 5; salt4 is not read here.
        zel::derivation::CredentialPair credentials =
            core::extract_credentials_from_cipher(siteseal.utf8, salts.read({1, 2, 5}));
        return std::make_tuple(Text{std::move(credentials.extract_account)},
                               Text{std::move(credentials.extract_password)});
      },
      "siteseal"_a, "salts"_a, "(extract account, extract password) cut from a stored cipher.");
}
