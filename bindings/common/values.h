// Values across the boundary: argument types that follow the host's
// conversion rules (str, int, "any number", salts mappings), str and int
// results, and the object access they are built on.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "gil_policy.h"
#include "zel/bigint.h"
#include "zel/salts.h"

namespace zel_py {

namespace nb = nanobind;

// A str argument as UTF-8; lone surrogates arrive in their three-byte form.
struct TextArg {
  std::string_view utf8;
  nb::handle object;  // the str itself, for passing it on to Python callables
};

// A str result; three-byte surrogates become lone surrogates again.
struct Text {
  std::string utf8;
};

// An int argument (bool included unless AllowBool is false), converted with
// to_bigint() inside the function so conversion errors surface as themselves.
template <bool AllowBool>
struct IntArgT {
  nb::handle object;
  zel::BigInt value() const;
};
using IntArg = IntArgT<true>;
using StrictIntArg = IntArgT<false>;

// "Any numeric value": int, bool or float, truncated like int().
struct NumberArg {
  nb::handle object;
  zel::BigInt value() const;
};

// A salts mapping: a dict or any collections.abc.Mapping.
struct SaltsArg {
  nb::handle object;
  zel::Salts read() const;
  // Only the listed salts (numbers 1..10); the others read as absent. For
  // derivations that use a few salts: each one read costs a lookup and a
  // conversion.
  zel::Salts read(std::initializer_list<int> numbers) const;
};

// A str object made once and kept for the life of the process, for dict keys
// that hot paths look up or insert on every call.
class InternedStr {
 public:
  explicit constexpr InternedStr(const char* text) : text_(text) {}
  nb::handle get() const;

 private:
  const char* text_;
  mutable PyObject* object_ = nullptr;
};

// The interned key "salt<number>", number 1..10.
nb::handle salt_key(int number);

// `from <module> import <name>` as the statement does it when it runs: the
// module from sys.modules (imported if absent), ImportError if the name is
// missing. Used for lookups that hosts may patch between calls.
nb::object import_from(const char* module, const char* name);

// "a, b = value" (count 2) or "a, b, c = value" (count 3) run by the
// interpreter itself, so that a wrong count or a value that is no iterable
// raises Python's own error; the values come back as a tuple.
nb::tuple unpack(nb::handle value, int count);

// Object access that a stable-ABI build (Py_LIMITED_API, one module for every
// CPython from 3.12 on) cannot do directly: a per-interpreter build reads the
// objects' fields, the stable-ABI one calls the checked functions of the
// limited API. The objects are known to have the right type; tuple_item's
// index is in range and its result borrowed; int_of_str is int(text) (a new
// reference, or null with the error set).
#ifdef Py_LIMITED_API
inline std::string_view bytes_view(PyObject* bytes) noexcept {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes, &data, &size) != 0) return {};
  return {data, static_cast<std::size_t>(size)};
}
inline double float_value(PyObject* number) noexcept { return PyFloat_AsDouble(number); }
inline std::size_t dict_size(PyObject* dict) noexcept { return static_cast<std::size_t>(PyDict_Size(dict)); }
inline Py_ssize_t tuple_size(PyObject* tuple) noexcept { return PyTuple_Size(tuple); }
inline PyObject* tuple_item(PyObject* tuple, Py_ssize_t index) noexcept { return PyTuple_GetItem(tuple, index); }
inline PyObject* int_of_str(PyObject* text) noexcept { return PyNumber_Long(text); }
#else
inline std::string_view bytes_view(PyObject* bytes) noexcept {
  return {PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))};
}
inline double float_value(PyObject* number) noexcept { return PyFloat_AS_DOUBLE(number); }
inline std::size_t dict_size(PyObject* dict) noexcept { return static_cast<std::size_t>(PyDict_GET_SIZE(dict)); }
inline Py_ssize_t tuple_size(PyObject* tuple) noexcept { return PyTuple_GET_SIZE(tuple); }
inline PyObject* tuple_item(PyObject* tuple, Py_ssize_t index) noexcept { return PyTuple_GET_ITEM(tuple, index); }
inline PyObject* int_of_str(PyObject* text) noexcept { return PyLong_FromUnicodeObject(text, 10); }
#endif

// A str of `size` ASCII characters that write(char*) fills, without the GIL
// when `release`. A per-interpreter build writes straight into the new str;
// the limited API has no writable str, so the text goes through a buffer.
template <class Write>
nb::str ascii_str(std::size_t size, bool release, Write&& write) {
#ifdef Py_LIMITED_API
  std::string buffer(size, '\0');
  without_gil_if(release, [&] { write(buffer.data()); });
  nb::object text = nb::steal(PyUnicode_DecodeASCII(buffer.data(), static_cast<Py_ssize_t>(size), "strict"));
#else
  nb::object text = nb::steal(PyUnicode_New(static_cast<Py_ssize_t>(size), 127));
  if (text.is_valid()) {
    char* data = static_cast<char*>(PyUnicode_DATA(text.ptr()));
    without_gil_if(release, [&] { write(data); });
  }
#endif
  if (!text.is_valid()) throw nb::python_error();
  return nb::steal<nb::str>(text.release());
}

// str <-> UTF-8 with lone surrogates in three-byte form; TypeError for a non-str.
std::string utf8_of(nb::handle str, const char* what);
nb::object str_of(std::string_view utf8);
// str_of for secret bytes: nullopt when they are not UTF-8, after wiping the
// copy of them that the decoder's error carries.
std::optional<nb::str> str_of_secret(std::string_view utf8);

// A dict or any collections.abc.Mapping.
bool is_mapping(nb::handle object);
// The mapping itself when it is a dict, else a dict read from it once, as
// dict(mapping) reads it (what the mapping does meanwhile changes nothing).
nb::object dict_of_mapping(nb::handle mapping);
// mapping.get(key) that tells an absent key (an invalid object) from a
// present None; dicts are read directly, anything else through its get().
nb::object mapping_get(nb::handle mapping, nb::handle key);

// Python int (bool included) or a float truncated like int(); raises what int() raises.
zel::BigInt to_bigint(nb::handle number);
nb::object from_bigint(const zel::BigInt& value);

// Makes the objects the conversions use and lets the core's safe_int parse
// through this interpreter's int(); init_module calls it.
void init_values();

}  // namespace zel_py

namespace nanobind::detail {

template <>
struct type_caster<zel_py::TextArg> {
  NB_TYPE_CASTER(zel_py::TextArg, const_name("str"))
  bool from_python(handle src, uint8_t flags, cleanup_list* cleanup) noexcept;
};

template <>
struct type_caster<zel_py::Text> {
  NB_TYPE_CASTER(zel_py::Text, const_name("str"))
  static handle from_cpp(const zel_py::Text& text, rv_policy, cleanup_list*) noexcept;
};

template <>
struct type_caster<zel::BigInt> {
  NB_TYPE_CASTER(zel::BigInt, const_name("int"))
  static handle from_cpp(const zel::BigInt& value, rv_policy, cleanup_list*) noexcept;
};

template <bool AllowBool>
struct type_caster<zel_py::IntArgT<AllowBool>> {
  NB_TYPE_CASTER(zel_py::IntArgT<AllowBool>, const_name("int"))
  bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
    if (!PyLong_Check(src.ptr()) || (!AllowBool && PyBool_Check(src.ptr()))) return false;
    value.object = src;
    return true;
  }
};

template <>
struct type_caster<zel_py::NumberArg> {
  NB_TYPE_CASTER(zel_py::NumberArg, const_name("int | float"))
  bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
    if (!PyLong_Check(src.ptr()) && !PyFloat_Check(src.ptr())) return false;
    value.object = src;
    return true;
  }
};

template <>
struct type_caster<zel_py::SaltsArg> {
  NB_TYPE_CASTER(zel_py::SaltsArg, const_name("collections.abc.Mapping[str, int | float]"))
  bool from_python(handle src, uint8_t, cleanup_list*) noexcept;
};

}  // namespace nanobind::detail

namespace zel_py {

template <bool AllowBool>
zel::BigInt IntArgT<AllowBool>::value() const {
  return to_bigint(object);
}

}  // namespace zel_py
