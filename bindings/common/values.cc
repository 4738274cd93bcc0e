// Conversions run on every call, so they use CPython's calls directly where
// nanobind's casts would add a check or a copy; the stable-ABI variants of
// the few field reads are in values.h.
#include "values.h"

#include <nanobind/eval.h>

#include <cmath>
#include <stdexcept>

#include "errors.h"
#include "host_messages.h"
#include "zel/safe_int.h"
#include "zel/secret.h"

namespace zel_py {
namespace {

// Python objects the conversions use, made by init_module when the module
// loads and kept for the life of the process. Never made on first use: a
// function-local static whose initialiser runs Python code (an import) can
// let another thread take the GIL and then wait on the static's guard while
// holding it, so neither thread goes on.
PyObject* mapping_abc = nullptr;  // collections.abc.Mapping
PyObject* absent = nullptr;       // object(), the default that tells an absent key
PyObject* unpack_2 = nullptr;     // def unpack_2(value): a, b = value
PyObject* unpack_3 = nullptr;     // def unpack_3(value): a, b, c = value

// The stored value of one salt: read lazily by the core, so a bad value in
// an entry that a derivation never reads causes no error.
zel::Salts::Value salt_value(nb::handle value, int number) {
  PyObject* o = value.ptr();
  if (o == Py_None) return zel::Salts::None{};
  if (PyFloat_Check(o)) {
    const double d = float_value(o);
    if (std::isinf(d)) return zel::Error(zel::ErrorKind::overflow, std::string(zel::host_messages::kFloatInfinityToInt));
    if (std::isnan(d)) return zel::Error(zel::ErrorKind::value, std::string(zel::host_messages::kFloatNanToInt));
  }
  if (PyLong_Check(o)) {
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow == 0 && !(small == -1 && PyErr_Occurred())) return static_cast<std::int64_t>(small);
    PyErr_Clear();
  }
  if (PyLong_Check(o) || PyFloat_Check(o)) {
    try {
      return to_bigint(value);
    } catch (nb::python_error& e) {
      return zel::Error(zel::ErrorKind::value, e.what());
    }
  }
  return zel::Error(zel::ErrorKind::type, zel::Salts::key(number) + " must be an int or float, not '" +
                                              python_type_name(o) + "'");
}

// int(text) of the running interpreter: its Unicode database, its current
// sys.set_int_max_str_digits() limit. Core calls may come without the GIL.
zel::BigInt interpreter_int(std::string_view utf8) {
  nb::gil_scoped_acquire gil;
  nb::object text = nb::steal(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass"));
  if (!text.is_valid()) throw nb::python_error();
  nb::object value = nb::steal(int_of_str(text.ptr()));
  if (!value.is_valid()) {
    nb::python_error error;
    if (!error.matches(PyExc_ValueError)) throw error;
    throw zel::Error(zel::ErrorKind::value, nb::cast<std::string>(nb::str(error.value())));
  }
  return to_bigint(value);
}

}  // namespace

zel::BigInt to_bigint(nb::handle number) {
  PyObject* o = number.ptr();
  nb::object owned;
  if (!PyLong_Check(o)) {
    owned = nb::steal(PyNumber_Long(o));  // floats: truncation, OverflowError, ValueError
    if (!owned.is_valid()) throw nb::python_error();
    o = owned.ptr();
  }
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow == 0) {
    if (small == -1 && PyErr_Occurred()) throw nb::python_error();
    return zel::BigInt(static_cast<std::int64_t>(small));
  }
  // str() of an int: raises ValueError past the interpreter's digit limit.
  nb::object text = nb::steal(PyObject_Str(o));
  if (!text.is_valid()) throw nb::python_error();
  return zel::BigInt::from_decimal(PyUnicode_AsUTF8AndSize(text.ptr(), nullptr));
}

nb::object from_bigint(const zel::BigInt& value) {
  return nb::steal(nb::detail::type_caster<zel::BigInt>::from_cpp(value, nb::rv_policy::move, nullptr));
}

nb::handle InternedStr::get() const {
  if (object_ == nullptr) {
    object_ = PyUnicode_InternFromString(text_);
    if (object_ == nullptr) throw nb::python_error();
  }
  return object_;
}

nb::handle salt_key(int number) {
  static constexpr InternedStr kKeys[zel::Salts::kCount] = {
      InternedStr("salt1"), InternedStr("salt2"), InternedStr("salt3"), InternedStr("salt4"), InternedStr("salt5"),
      InternedStr("salt6"), InternedStr("salt7"), InternedStr("salt8"), InternedStr("salt9"), InternedStr("salt10")};
  return kKeys[number - 1].get();
}

zel::BigInt NumberArg::value() const { return to_bigint(object); }

nb::object import_from(const char* module, const char* name) {
  nb::str module_name(module);
  nb::object owner = nb::steal(PyImport_GetModule(module_name.ptr()));
  if (!owner.is_valid()) {
    if (PyErr_Occurred()) throw nb::python_error();
    owner = nb::steal(PyImport_Import(module_name.ptr()));
    if (!owner.is_valid()) throw nb::python_error();
  }
  if (PyObject* value = PyObject_GetAttrString(owner.ptr(), name)) return nb::steal(value);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
  PyErr_Clear();
  // The wording of the import statement's own failure.
  nb::object path = nb::getattr(owner, "__file__", nb::none());
  const std::string location = path.is_none() ? "unknown location" : nb::cast<std::string>(nb::str(path));
  const std::string message =
      std::string("cannot import name '") + name + "' from '" + module + "' (" + location + ")";
  nb::str text(message.c_str());
  PyErr_SetImportError(text.ptr(), module_name.ptr(), path.is_none() ? nullptr : path.ptr());
  throw nb::python_error();
}

std::string utf8_of(nb::handle str, const char* what) {
  if (!PyUnicode_Check(str.ptr())) throw not_str_error(what, str);
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size)) {
    return std::string(data, static_cast<std::size_t>(size));
  }
  PyErr_Clear();
  nb::object bytes = nb::steal(PyUnicode_AsEncodedString(str.ptr(), "utf-8", "surrogatepass"));
  if (!bytes.is_valid()) throw nb::python_error();
  return std::string(bytes_view(bytes.ptr()));
}

nb::object str_of(std::string_view utf8) {
  nb::object text = nb::steal(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass"));
  if (!text.is_valid()) throw nb::python_error();
  return text;
}

std::optional<nb::str> str_of_secret(std::string_view utf8) {
  PyObject* text = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass");
  if (text != nullptr) return nb::steal<nb::str>(text);
  if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw nb::python_error();
  nb::python_error error;  // takes the error over
  nb::object copy = nb::steal(PyUnicodeDecodeError_GetObject(error.value().ptr()));
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (copy.is_valid() && PyBytes_Check(copy.ptr()) && PyBytes_AsStringAndSize(copy.ptr(), &data, &size) == 0) {
    zel::wipe_bytes(data, static_cast<std::size_t>(size));
  }
  PyErr_Clear();
  return std::nullopt;
}

bool is_mapping(nb::handle object) {
  if (PyDict_Check(object.ptr())) return true;
  const int found = PyObject_IsInstance(object.ptr(), mapping_abc);
  if (found < 0) throw nb::python_error();
  return found == 1;
}

nb::object dict_of_mapping(nb::handle mapping) {
  if (PyDict_Check(mapping.ptr())) return nb::borrow(mapping);
  nb::object dict = nb::steal(PyDict_New());
  if (!dict.is_valid() || PyDict_Merge(dict.ptr(), mapping.ptr(), 1) != 0) throw nb::python_error();
  return dict;
}

nb::object mapping_get(nb::handle mapping, nb::handle key) {
  if (PyDict_CheckExact(mapping.ptr())) {
    PyObject* value = PyDict_GetItemWithError(mapping.ptr(), key.ptr());  // borrowed
    if (value == nullptr && PyErr_Occurred()) throw nb::python_error();
    return nb::borrow(value);
  }
  nb::object value = mapping.attr("get")(key, nb::handle(absent));
  return value.is(absent) ? nb::object() : value;
}

zel::Salts SaltsArg::read() const { return read({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); }

zel::Salts SaltsArg::read(std::initializer_list<int> numbers) const {
  const nb::object mapping = dict_of_mapping(object);
  zel::Salts salts;
  salts.set_size(dict_size(mapping.ptr()));
  for (const int n : numbers) {
    PyObject* value = PyDict_GetItemWithError(mapping.ptr(), salt_key(n).ptr());  // borrowed
    if (value != nullptr) {
      salts.set(n, salt_value(value, n));
    } else if (PyErr_Occurred()) {
      throw nb::python_error();
    }
  }
  return salts;
}

nb::tuple unpack(nb::handle value, int count) {
  PyObject* unpacker = count == 2 ? unpack_2 : count == 3 ? unpack_3 : nullptr;
  if (unpacker == nullptr) throw std::logic_error("no unpacker for this count");
  return nb::borrow<nb::tuple>(nb::handle(unpacker)(value));
}

void init_values() {
  zel::set_host_int_parser(&interpreter_int);
  if (unpack_2 == nullptr) {
    nb::dict scope;
    nb::exec(
        "def unpack_2(value):\n"
        "    a, b = value\n"
        "    return a, b\n"
        "def unpack_3(value):\n"
        "    a, b, c = value\n"
        "    return a, b, c\n",
        scope);
    unpack_2 = nb::object(scope["unpack_2"]).release().ptr();
    unpack_3 = nb::object(scope["unpack_3"]).release().ptr();
  }
  if (mapping_abc == nullptr) mapping_abc = import_from("collections.abc", "Mapping").release().ptr();
  if (absent == nullptr) absent = nb::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type))().release().ptr();
}

}  // namespace zel_py

namespace nanobind::detail {

bool type_caster<zel_py::TextArg>::from_python(handle src, uint8_t, cleanup_list* cleanup) noexcept {
  if (!PyUnicode_Check(src.ptr())) return false;
  value.object = src;
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(src.ptr(), &size)) {
    value.utf8 = std::string_view(data, static_cast<std::size_t>(size));
    return true;
  }
  // Lone surrogates: encode them as three bytes, kept alive for the call.
  PyErr_Clear();
  if (cleanup == nullptr) return false;
  PyObject* bytes = PyUnicode_AsEncodedString(src.ptr(), "utf-8", "surrogatepass");
  if (bytes == nullptr) {
    PyErr_Clear();
    return false;
  }
  cleanup->append(bytes);
  value.utf8 = zel_py::bytes_view(bytes);
  return true;
}

handle type_caster<zel_py::Text>::from_cpp(const zel_py::Text& text, rv_policy, cleanup_list*) noexcept {
  return PyUnicode_DecodeUTF8(text.utf8.data(), static_cast<Py_ssize_t>(text.utf8.size()), "surrogatepass");
}

handle type_caster<zel::BigInt>::from_cpp(const zel::BigInt& value, rv_policy, cleanup_list*) noexcept {
  if (const auto small = value.to_int64()) return PyLong_FromLongLong(*small);
  return PyLong_FromString(value.text().c_str(), nullptr, 10);
}

bool type_caster<zel_py::SaltsArg>::from_python(handle src, uint8_t, cleanup_list*) noexcept {
  try {
    if (!zel_py::is_mapping(src)) return false;
  } catch (python_error&) {
    return false;  // an isinstance() that raises: not a mapping we can read
  }
  value.object = src;
  return true;
}

}  // namespace nanobind::detail
