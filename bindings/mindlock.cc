/*
 * Builds a Python class, Mindlocker, whose encrypt and verify methods reach every step through the
 * instance's own attributes (_collect_rigmark, _get_weight_params, _calculate_hardware_hash,
 * _derive_credentials), so a subclass or a patched attribute changes the pipeline. encrypt
 * collects the rigmark once, hashes it, derives the credential pair from the rule's texts and the
 * weight parameters, and hands all fields to RecordCase. verify derives the same pair and hash
 * again and compares them with a stored record. Instance state (hash_crypto, user_weight, the
 * cached _weight_params and the constructor's _salts) lives in __dict__. Module start-up imports
 * the host components and compiles the factory functions that the handles below hold.
 */
#include <nanobind/eval.h>

#include <array>

#include "common/zel_py.h"
#include "zel/credential_cut.h"
#include "zel/mindlock.h"
#include "zel/secret.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::mindlock;

namespace {

// The instance state lives in the object's __dict__, as the host's classes
// keep theirs, so the attributes can be read, replaced and patched freely.
struct Mindlocker {};

// Calls of the host's components (bound as module globals at load) made by
// code that runs in the module's globals, so each call looks the name up as
// the module's own code would: a patched name takes effect and a missing one
// raises Python's NameError.
nb::handle new_record_case;  // RecordCase(**kwargs)
// Set once in module start-up from the functions compiled there; each handle keeps its own
// reference and is never released.
nb::handle new_hash_crypto;  // HashCrypto()
nb::handle new_user_weight;  // UserWeight()

// PyUnicode_Check also accepts str subclasses. Any other value raises through not_str_error, named
// by what.
void require_str(nb::handle value, const char* what) {
  if (PyUnicode_Check(value.ptr())) return;
  throw zel_py::not_str_error(what, value);
}

// none_allowed lets None pass, as the constructor's salts need; the message then reads, for a
// list, "salts must be a mapping or None, not 'list'".
void require_mapping(nb::handle value, const char* what, bool none_allowed = false) {
  if ((none_allowed && value.is_none()) || zel_py::is_mapping(value)) return;
  throw zel::Error(zel::ErrorKind::type, std::string(what) + " must be a mapping" + (none_allowed ? " or None" : "") +
                                             ", not '" + zel_py::python_type_name(value) + "'");
}

// A rule text that is repeated and joined: falsy values contribute nothing.
std::string rule_text(nb::handle value, const char* what) {
  // PyObject_IsTrue returns -1 when the value's __bool__ or __len__ raises, so the pending Python
  // exception is rethrown as it stands.
  const int truth = PyObject_IsTrue(value.ptr());
  if (truth < 0) throw nb::python_error();
  return truth == 0 ? std::string() : zel_py::utf8_of(value, what);
}

// Reads rule_type, info_owner, the three diffs and every ext field from the rule object by
// attribute, each through rule_text, so None or "" gives an empty text.
core::RuleTexts rule_texts(nb::handle rule) {
  core::RuleTexts texts;
  texts.rule_type = rule_text(rule.attr("rule_type"), "rule_type");
  texts.info_owner = rule_text(rule.attr("info_owner"), "info_owner");
  static constexpr std::array<const char*, 3> kDiffs = {"diff1", "diff2", "diff3"};
  for (std::size_t i = 0; i < kDiffs.size(); ++i) texts.diffs[i] = rule_text(rule.attr(kDiffs[i]), kDiffs[i]);
  // get_ext_field is bound once and called with 1 to kExtFieldCount; field i lands in slot i - 1.
  nb::object get_ext_field = rule.attr("get_ext_field");
  for (int i = 1; i <= core::kExtFieldCount; ++i) {
    texts.ext_fields[static_cast<std::size_t>(i - 1)] = rule_text(get_ext_field(i), "ext_field");
  }
  return texts;
}

// Salts as the derivation multiplies and indexes with them: ints only, any
// other value fails where it is used.
zel::Salts read_salts(nb::handle salts) {
  zel::Salts out;
  // An invalid handle means weight_params had no 'salts' key, which gives an empty Salts.
  if (!salts.is_valid()) return out;
  // Keys salt_key(1) to salt_key(kCount) are looked up one by one; a missing key leaves its slot
  // unset.
  for (int n = 1; n <= zel::Salts::kCount; ++n) {
    nb::object value = zel_py::mapping_get(salts, zel_py::salt_key(n));
    if (!value.is_valid()) continue;
    // bool is a subclass of int, so True and False pass this check as 1 and 0.
    if (PyLong_Check(value.ptr())) {
      try {
        out.set(n, zel_py::to_bigint(value));
      } catch (nb::python_error&) {
        // Past the host's digit limit for decimal text. At that size only the
        // sign matters: counts overflow and positions fall outside any text.
        const int negative = PyObject_RichCompareBool(value.ptr(), nb::int_(0).ptr(), Py_LT);
        // A failing comparison rethrows its Python exception rather than guessing a sign.
        if (negative < 0) throw nb::python_error();
        out.set(n, zel::BigInt::from_decimal(negative == 1 ? "-1000000000000000000000000" : "1000000000000000000000000"));
      }
    } else {
      // The error is stored in the slot instead of thrown, so a mapping whose wrong-typed salt the
      // derivation never reads still works.
      out.set(n, zel::Error(zel::ErrorKind::type,
                            zel::Salts::key(n) + " must be an int, not '" + zel_py::python_type_name(value) + "'"));
    }
  }
  return out;
}

// hash_crypto.hash(text) as the derivation uses it: a falsy result is an
// empty digest, which fails the length check.
std::string host_hash(nb::handle self, std::string_view text) {
  // The hash callback is reached from inside the derivation, which may run under without_gil_if,
  // so the Python call goes through call_python.
  return zel_py::call_python([&] {
    // hash_crypto is looked up on every call, so a replaced attribute takes effect at once.
    nb::object digest = self.attr("hash_crypto").attr("hash")(zel_py::str_of(text));
    const int truth = PyObject_IsTrue(digest.ptr());
    if (truth < 0) throw nb::python_error();
    return truth == 0 ? std::string() : zel_py::utf8_of(digest, "HashCrypto.hash() result");
  });
}

nb::tuple derive_credentials(nb::handle self, nb::handle cognition_rule, nb::handle rigmark,
                             nb::handle weight_params) {
  // The rigmark is converted before weight_params is checked, so a bad rigmark is the error
  // reported when both are wrong.
  const std::string rigmark_text = zel_py::utf8_of(rigmark, "rigmark");
  require_mapping(weight_params, "weight_params");
  const core::RuleTexts rule = rule_texts(cognition_rule);
  static const zel_py::InternedStr kDimensions("dimensions"), kSalts("salts");
  // Any dimensions value is turned into text by str(); for example 5 gives "5". A missing key
  // falls back to kDefaultWeightParam.
  nb::object dimensions = zel_py::mapping_get(weight_params, kDimensions.get());
  const std::string weight_str = dimensions.is_valid() ? zel_py::utf8_of(nb::str(dimensions), "dimensions")
                                                       : std::string(core::kDefaultWeightParam);
  const zel::Salts salts = read_salts(zel_py::mapping_get(weight_params, kSalts.get()));
  // The rule texts and the disk id, each written up to a weight digit or salt times.
  std::size_t size = rule.rule_type.size() + rule.info_owner.size() + rigmark_text.size();
  for (const std::string& diff : rule.diffs) size += diff.size();
  for (const std::string& field : rule.ext_fields) size += field.size();
  const zel::derivation::CredentialPair credentials =
      zel_py::without_gil_if(zel_py::large_work(size, zel_py::most_repeats(salts)), [&] {
        // The hash callback captures self so each digest is computed by this instance's
        // hash_crypto.
        return core::derive_credentials(rule, rigmark_text, weight_str, salts,
                                        [self](std::string_view text) { return host_hash(self, text); });
      });
  return nb::make_tuple(zel_py::str_of(credentials.extract_account), zel_py::str_of(credentials.extract_password));
}

// Fetches user_weight.get_weight() only while _weight_params is None and caches the result. A None
// result is fetched again on the next call.
nb::object weight_params(nb::handle self) {
  nb::object params = nb::getattr(self, "_weight_params");
  if (params.is_none()) {
    params = self.attr("user_weight").attr("get_weight")();
    nb::setattr(self, "_weight_params", params);
  }
  static const zel_py::InternedStr kSalts("salts");
  nb::object salts = nb::getattr(self, "_salts");
  // A failing membership test rethrows; otherwise the answer is 1 when params holds a 'salts' key.
  const int has_salts = PySequence_Contains(params.ptr(), kSalts.get().ptr());
  if (has_salts < 0) throw nb::python_error();
  // The write goes into the cached params object, so later calls find the key; a 'salts' already
  // returned by get_weight is kept over the constructor's.
  if (has_salts == 0 && !salts.is_none()) params[kSalts.get()] = salts;
  return params;
}

// Stored value against expected value, without an early exit inside a digest.
bool same(nb::handle stored, nb::handle expected) {
  // Two strs go through equal_secrets on their UTF-8 bytes; any other pair uses Python ==, so for
  // example None against a str is False.
  if (PyUnicode_Check(stored.ptr()) && PyUnicode_Check(expected.ptr())) {
    return zel::equal_secrets(zel_py::utf8_of(stored, ""), zel_py::utf8_of(expected, ""));
  }
  const int equal = PyObject_RichCompareBool(stored.ptr(), expected.ptr(), Py_EQ);
  if (equal < 0) throw nb::python_error();
  return equal == 1;
}

// agent_uuid is checked before any step runs. The rigmark is collected once and the same object is
// given to both the hardware hash and the derivation.
nb::object encrypt(nb::handle self, nb::handle cognition_rule, nb::handle agent_uuid) {
  require_str(agent_uuid, "agent_uuid");
  nb::object rigmark = self.attr("_collect_rigmark")();
  nb::object params = self.attr("_get_weight_params")();
  nb::object hardware_hash = self.attr("_calculate_hardware_hash")(rigmark);
  // The derivation's result must unpack into exactly two values, account then password.
  const nb::tuple credentials = zel_py::unpack(self.attr("_derive_credentials")(cognition_rule, rigmark, params), 2);
  // One timestamp serves both created_at and updated_at, so a new record has them equal.
  nb::object current_time = nb::float_(core::now_seconds());

  nb::dict kwargs;
  // Each call draws a fresh unit id, so two encryptions of the same rule give different records.
  kwargs["unit_id"] = zel_py::str_of(core::new_unit_id());
  kwargs["version"] = "1.0";
  kwargs["extract_account"] = credentials[0];
  kwargs["extract_password"] = credentials[1];
  kwargs["hardware_hash"] = hardware_hash;
  kwargs["info_type"] = cognition_rule.attr("info_type");
  kwargs["info_owner"] = cognition_rule.attr("info_owner");
  kwargs["content"] = cognition_rule.attr("content");
  kwargs["created_at"] = current_time;
  kwargs["updated_at"] = current_time;
  kwargs["agent_uuid"] = agent_uuid;
  nb::dict metadata;
  metadata["cognition_rule_id"] = cognition_rule.attr("rule_id");
  static const zel_py::InternedStr kVersion("version");
  nb::object weight_version = zel_py::mapping_get(params, kVersion.get());
  // A params mapping without 'version' records "1.0".
  metadata["weight_version"] = weight_version.is_valid() ? weight_version : nb::str("1.0");
  kwargs["metadata"] = metadata;
  kwargs["diff1"] = cognition_rule.attr("diff1");
  kwargs["diff2"] = cognition_rule.attr("diff2");
  kwargs["diff3"] = cognition_rule.attr("diff3");
  kwargs["ext_fields"] = cognition_rule.attr("ext_fields");
  // The compiled factory looks RecordCase up in the module's globals at call time.
  return new_record_case(kwargs);
}

// Recomputes the credentials before the hardware hash, and the && chain stops at the first
// mismatch, so later attributes of the record are then not read.
bool verify(nb::handle self, nb::handle storage_unit, nb::handle cognition_rule) {
  nb::object rigmark = self.attr("_collect_rigmark")();
  nb::object params = self.attr("_get_weight_params")();
  const nb::tuple expected = zel_py::unpack(self.attr("_derive_credentials")(cognition_rule, rigmark, params), 2);
  nb::object expected_hardware_hash = self.attr("_calculate_hardware_hash")(rigmark);
  return same(storage_unit.attr("extract_account"), expected[0]) &&
         same(storage_unit.attr("extract_password"), expected[1]) &&
         same(storage_unit.attr("hardware_hash"), expected_hardware_hash);
}

}  // namespace

NB_MODULE(mindlock, m) {
  m.doc() = "The version 1.0 encryptor that turns an information rule into a storage record.";
  // Shared start-up runs before the host components are imported.
  zel_py::init_module();
  // The host application's components; without them the module does not load.
  static constexpr std::array<std::array<const char*, 2>, 4> kHostComponents = {{
      {"zel.core.crypto.hash_crypto", "HashCrypto"},
      {"zel.core.weight.user_weight", "UserWeight"},
      {"zel.models.cognition_model", "CognitionRule"},
      {"zel.models.storage_model", "RecordCase"},
  }};
  // A failing import propagates out of start-up, so the module does not load.
  for (const auto& [module, name] : kHostComponents) m.attr(name) = zel_py::import_from(module, name);
  nb::dict calls;
  // The module's __dict__ is the globals and calls the locals: the defs bind into calls, while
  // each function's globals stay the module's, which gives the call-time lookup described above.
  nb::exec(
      "def new_record_case(kwargs): return RecordCase(**kwargs)\n"
      "def new_hash_crypto(): return HashCrypto()\n"
      "def new_user_weight(): return UserWeight()\n",
      m.attr("__dict__"), calls);
  // release() keeps the reference for the life of the process, so the handle stays valid after the
  // calls dict is freed.
  new_record_case = nb::object(calls["new_record_case"]).release();
  new_hash_crypto = nb::object(calls["new_hash_crypto"]).release();
  new_user_weight = nb::object(calls["new_user_weight"]).release();

  // dynamic_attr gives each instance the __dict__ that holds its state; is_weak_referenceable
  // allows weak references to it.
  nb::class_<Mindlocker>(
      m, "Mindlocker", nb::dynamic_attr(), nb::is_weak_referenceable(),
      "Encryptor of information records, version 1.0.\n\n"
      "Only the derived credentials (extract_account, extract_password) and the hardware fingerprint hash\n"
      "(hardware_hash) are hashed with SHA-256; the core business information (info_type, info_owner,\n"
      "content) passes through in plain text and is never encrypted. The output is the lightweight\n"
      "storage record, never a fully encrypted unit.")
      .def(
          "__init__",
          [](nb::pointer_and_handle<Mindlocker> self, nb::handle salts) {
            // None and an empty mapping both reach the error below, so the default value of salts
            // always raises.
            require_mapping(salts, "salts", true);
            const int truth = salts.is_none() ? 0 : PyObject_IsTrue(salts.ptr());
            if (truth < 0) throw nb::python_error();
            if (truth == 0) throw zel::Error(zel::ErrorKind::value, std::string(core::kMissingSaltsMessage));
            // Both components are built before the object is constructed or any attribute is set,
            // so if either raises, nothing is set.
            nb::object hash_crypto = new_hash_crypto();
            nb::object user_weight = new_user_weight();
            new (self.p) Mindlocker();
            nb::setattr(self.h, "hash_crypto", hash_crypto);
            nb::setattr(self.h, "user_weight", user_weight);
            // None marks the weight parameters as not yet fetched; weight_params fills it on first
            // use.
            nb::setattr(self.h, "_weight_params", nb::none());
            // The caller's mapping object itself is stored, so later changes to it show in the
            // salts that weight_params copies in.
            nb::setattr(self.h, "_salts", salts);
          },
          "salts"_a.none() = nb::none(),
          nb::sig("def __init__(self, salts: collections.abc.Mapping[str, int] | None = None) -> None"))
      .def("encrypt", &encrypt, "cognition_rule"_a.none(), "agent_uuid"_a.none() = "",
           nb::sig("def encrypt(self, cognition_rule: CognitionRule, agent_uuid: str = '') -> RecordCase"),
           "The storage record of the rule: fingerprint hash, derived credentials, plain fields.")
      .def("verify", &verify, "storage_unit"_a.none(), "cognition_rule"_a.none(),
           nb::sig("def verify(self, storage_unit: RecordCase, cognition_rule: CognitionRule) -> bool"),
           "Whether the record's credentials and hardware hash are those derived for the rule.")
      .def(
          "_collect_rigmark", [](nb::handle) { return zel_py::str_of(core::kRigmark); },
          nb::sig("def _collect_rigmark(self) -> str"), "The fixed fingerprint of this version.")
      .def("_get_weight_params", &weight_params, nb::sig("def _get_weight_params(self) -> dict"),
           "The user's weight parameters, fetched once; the constructor's salts fill a missing 'salts'.")
      .def(
          "_calculate_hardware_hash",
          [](nb::handle self, nb::handle rigmark) {
            // The hash result is returned as it comes, with no check of its type.
            require_str(rigmark, "rigmark");
            return self.attr("hash_crypto").attr("hash")(rigmark);
          },
          "rigmark"_a.none(), nb::sig("def _calculate_hardware_hash(self, rigmark: str) -> str"), "hash_crypto.hash(rigmark).")
      .def("_derive_credentials", &derive_credentials, "cognition_rule"_a.none(), "rigmark"_a.none(), "weight_params"_a.none(),
           nb::sig("def _derive_credentials(self, cognition_rule: CognitionRule, rigmark: str, "
                   "weight_params: collections.abc.Mapping[str, object]) -> tuple[str, str]"),
           "The pair (extract_account, extract_password) of the rule.");
}
