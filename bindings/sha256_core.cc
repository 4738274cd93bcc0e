/*
 * Exposes SHA-256 hashing of a text's UTF-8 bytes to Python, returning the digest as lower-case
 * hexadecimal text.
 */
#include "common/zel_py.h"
#include "zel/sha256.h"

namespace nb = nanobind;
using namespace nb::literals;

NB_MODULE(sha256_core, m) {
  m.doc() = "SHA-256 of text: the package's hashing helper.";
  zel_py::install_error_translator();
  zel_py::use_interpreter_int();
  m.def(
      "sha256_hash", [](zel_py::TextArg text) { return zel_py::Text{zel::sha256_hex(text.utf8)}; }, "text"_a,
      "SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.");
}
