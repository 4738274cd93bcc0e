/*
 * Binds the root-key protection core to Python, with every AES step routed back through this
 * module's own aes_encrypt and aes_decrypt attributes. At load the module copies those two
 * functions from passforge. module_aes_wrapper builds one pair of callbacks that look the
 * attribute up again on each call. If the attribute has been replaced, the callback calls it;
 * otherwise it runs passforge's C++ functions directly. The hardware texts for AES_KEY_1 come from
 * rigmark's get_hardware_info, imported at call time. Large inputs run without the GIL, and
 * call_wrapper takes it back through call_python whenever a callback needs Python.
 */
#include <optional>

#include "common/record_layer.h"
#include "common/zel_py.h"
#include "zel/anchorvault.h"
#include "zel/passforge.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::anchorvault;
using zel_py::Text;
using zel_py::TextArg;

namespace {

constexpr const char* kRigmark = "zel.domain.crypto_layer.rigmark";

// This module, whose aes_encrypt and aes_decrypt (bound from passforge at
// load) are read at each call like any module global.
PyObject* this_module = nullptr;

constexpr const char* kPassforge = "zel.domain.crypto_layer.passforge";
// is() compares an attribute with the function passforge registered in the interpreter dictionary.
// A replaced attribute fails that test, and so does any function when nothing is registered, which
// sends each call through Python.
const zel_py::OwnFunction kOwnEncrypt(kPassforge, "aes_encrypt");
const zel_py::OwnFunction kOwnDecrypt(kPassforge, "aes_decrypt");

// The module's wrapper `name` as found now: nullopt when it and the
// per-record layer below it are the package's own, which the core then does
// alone (same result, same errors); else what it returns for (text, key).
std::optional<std::string> call_wrapper(const zel_py::OwnFunction& own, std::string_view text,
                                        std::string_view key) {
  // call_python takes the GIL, since the caller may be inside without_gil_if. It also turns a
  // Python exception into PythonCallError, so the exception crosses the core and is raised again
  // unchanged.
  return zel_py::call_python([&]() -> std::optional<std::string> {
    // GetAttrString returns a new reference, hence steal. A deleted attribute gives null, and
    // python_error then carries the pending AttributeError.
    nb::object function = nb::steal(PyObject_GetAttrString(this_module, own.name()));
    if (!function.is_valid()) throw nb::python_error();
    // Both tests must pass to skip Python. With the original function over a replaced boxcrypt
    // layer, the call still goes through Python so the replacement stays in the path.
    if (own.is(function) && zel_py::boxcrypt_is_own()) return std::nullopt;
    // A non-str result fails in utf8_of, which labels it with the function's name.
    return zel_py::utf8_of(function(zel_py::str_of(text), zel_py::str_of(key)), own.name());
  });
}

const core::AesWrapper& module_aes_wrapper() {
  // A function-local static is built on first use and kept for the process. The lambdas capture
  // nothing and redo the lookup each time, so the static never holds a stale function.
  static const core::AesWrapper wrapper{
      [](std::string_view text, std::string_view key) {
        std::optional<std::string> result = call_wrapper(kOwnEncrypt, text, key);
        return result ? std::move(*result) : zel::passforge::aes_encrypt(text, key);
      },
      [](std::string_view text, std::string_view key) {
        std::optional<std::string> result = call_wrapper(kOwnDecrypt, text, key);
        // Both branches yield a SecretString, so the core receives one type whichever path
        // decrypted.
        return result ? zel::SecretString(std::move(*result)) : zel::passforge::aes_decrypt(text, key);
      },
  };
  return wrapper;
}

// `cpu_serial, disk_id, mobo_serial = get_hardware_info()`, rigmark's function
// looked up now.
core::HardwareInfo hardware_info() {
  return zel_py::call_python([] {
    // unpack demands exactly three items. Each item is converted with its field name for the error
    // message.
    const nb::tuple items = zel_py::unpack(zel_py::import_from(kRigmark, "get_hardware_info")(), 3);
    return core::HardwareInfo{zel_py::utf8_of(items[0], "cpu_serial"), zel_py::utf8_of(items[1], "disk_id"),
                              zel_py::utf8_of(items[2], "motherboard_serial")};
  });
}

}  // namespace

NB_MODULE(anchorvault, m) {
  m.doc() = "Root key protection: AES_KEY_1/2/3, the combined root key data and the expanded weight parameter.";
  zel_py::init_module();
  // Set before any function is defined, so call_wrapper never reads a null module.
  this_module = m.ptr();
  zel_py::create_logger(core::kLoggerName);
  nb::module_ passforge = nb::module_::import_("zel.domain.crypto_layer.passforge");
  // Only a replacement of these attributes here, not in passforge, makes call_wrapper call Python.
  m.attr("aes_encrypt") = passforge.attr("aes_encrypt");
  m.attr("aes_decrypt") = passforge.attr("aes_decrypt");

  m.def(
      "get_aes_key_1", [] { return Text{core::get_aes_key_1(&hardware_info)}; },
      "AES_KEY_1: SHA-256 of rigmark.get_hardware_info()'s three texts joined.");
  m.def(
      "get_aes_key_2",
      [](TextArg personal_key, TextArg weight_param) {
        // large_input adds both texts' sizes. At 64 KiB or more the hash runs with the GIL
        // released.
        return Text{zel_py::without_gil_if(zel_py::large_input({personal_key.utf8, weight_param.utf8}), [&] {
          return core::get_aes_key_2(personal_key.utf8, weight_param.utf8);
        })};
      },
      "personal_key"_a, "weight_param"_a, "AES_KEY_2: SHA-256 of the personal key followed by the weight text.");
  m.def(
      "_get_aes_key_3", [](TextArg aes_key_2) { return Text{core::get_aes_key_3(aes_key_2.utf8)}; }, "aes_key_2"_a,
      "AES_KEY_3: the first 30 characters of AES_KEY_2 reversed.");
  m.def(
      "encrypt_root_key_data",
      [](TextArg root_key, TextArg migrate_key, TextArg rigmark) {
        return Text{zel_py::without_gil_if(zel_py::large_input({root_key.utf8, migrate_key.utf8, rigmark.utf8}), [&] {
          // The AES callbacks may then run without the GIL; each one reacquires it only if it must
          // call Python.
          return core::encrypt_root_key_data(root_key.utf8, migrate_key.utf8, rigmark.utf8, module_aes_wrapper());
        })};
      },
      "root_key"_a, "migrate_key"_a, "rigmark"_a,
      "aes_encrypt(root_key|sha256(migrate_key)|rigmark, AES_KEY_3 of the root key). ValueError for a root key "
      "without '_' or a root key or rigmark containing '|'.");
  m.def(
      "decrypt_root_key_data",
      [](TextArg encrypted_data, TextArg aes_key_2) {
        const core::RootKeyData data = zel_py::without_gil_if(zel_py::large_input({encrypted_data.utf8}), [&] {
          return core::decrypt_root_key_data(encrypted_data.utf8, aes_key_2.utf8, module_aes_wrapper(),
                                             zel_py::python_log_sink());
        });
        // The three key objects are made once and reused for every returned dict.
        static constexpr zel_py::InternedStr kRootKey("root_key"), kHash("migrate_key_hash"), kRigmark("rigmark");
        nb::dict result;
        result[kRootKey.get()] = zel_py::str_of(data.root_key);
        result[kHash.get()] = zel_py::str_of(data.migrate_key_hash);
        result[kRigmark.get()] = zel_py::str_of(data.rigmark);
        return result;
      },
      "encrypted_data"_a, "aes_key_2"_a,
      nb::sig("def decrypt_root_key_data(encrypted_data: str, aes_key_2: str) -> dict[str, str]"),
      "The mapping root_key, migrate_key_hash, rigmark.");
  m.def(
      "expand_weight_param", [](TextArg weight_param) { return Text{core::expand_weight_param(weight_param.utf8)}; },
      "weight_param"_a, "The rotation of '123456789' that starts at the weight digit.");
  m.def(
      "encrypt_weight_param",
      [](TextArg weight_param, TextArg aes_key_2) {
        return Text{core::encrypt_weight_param(weight_param.utf8, aes_key_2.utf8, module_aes_wrapper())};
      },
      "weight_param"_a, "aes_key_2"_a, "aes_encrypt(expand_weight_param(weight_param), AES_KEY_3).");
  m.def(
      "decrypt_weight_param",
      [](TextArg encrypted_weight_param, TextArg aes_key_2) {
        const zel::SecretString expanded =
            zel_py::without_gil_if(zel_py::large_input({encrypted_weight_param.utf8}), [&] {
              return core::decrypt_weight_param(encrypted_weight_param.utf8, aes_key_2.utf8, module_aes_wrapper(),
                                                zel_py::python_log_sink());
            });
        // The expanded value leaves its wiped SecretString only as the returned str.
        return nb::steal<nb::str>(zel_py::str_of(expanded.view()).release());
      },
      "encrypted_weight_param"_a, "aes_key_2"_a, "The expanded weight parameter that was encrypted.");
  m.def(
      "hash_migrate_key",
      [](TextArg migrate_key) {
        return Text{zel_py::without_gil_if(zel_py::large_input({migrate_key.utf8}),
                                           [&] { return core::hash_migrate_key(migrate_key.utf8); })};
      },
      "migrate_key"_a, "SHA-256 of the migration key.");
}
