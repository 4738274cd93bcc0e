
/*
 * Exposes three password functions for one database account as a Python module. Each binding
 * forwards the CPU serial, disk identifier and salts to a function of zel::phrasemill through
 * zel_py's machine helpers. The error translator and exception class are installed before any
 * function is defined.
 */
#include "common/machine_credentials.h"
#include "common/zel_py.h"
#include "zel/phrasemill.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::phrasemill;
using zel_py::SaltsArg;
using zel_py::Text;
using zel_py::TextArg;

namespace {

// Derive is a template argument, so one wrapper serves both the plain derivation and the one with
// a fallback.
template <auto Derive>
Text password(TextArg cpu_serial, TextArg disk_id, SaltsArg salts) {
  // The 1, 2, 3 name which salts are used, matching the salt1 to salt3 in the docstring; Text
  // makes the result a Python str.
  return Text{zel_py::derive_for_machine<Derive, 1, 2, 3>(cpu_serial, disk_id, salts)};
}

}  // namespace

NB_MODULE(phrasemill, m) {
  m.doc() = "The password of the database account zel_user_1.";
  zel_py::install_error_translator();
  zel_py::use_interpreter_int();
  zel_py::define_error(m, zel::ErrorKind::password_generation, "密码生成异常");

  m.def("generate_zel_user1_password", &password<core::generate_zel_user1_password>, "cpu_serial"_a, "disk_id"_a,
        "salts"_a, "The password (22 to 30 hex digits); salt1 to salt3 must be 1 to 9.");
  m.def("generate_zel_user1_password_with_fallback", &password<core::generate_zel_user1_password_with_fallback>,
        "cpu_serial"_a, "disk_id"_a, "salts"_a,
        "The password, or a deterministic one when the hardware could not be read (a \"_FAIL\" marker).");
  // Verification needs no wrapper and is bound straight to zel_py::verify_for_machine with the
  // same three salt numbers.
  m.def("verify_zel_user1_password", &zel_py::verify_for_machine<core::verify_zel_user1_password, 1, 2, 3>,
        "password"_a, "cpu_serial"_a, "disk_id"_a, "salts"_a,
        "Whether the password matches this machine and salts; False instead of any error.");
}
