// zelcrypt: the layer's credential road for the people who run the
// application, on the core's C++ API.
//
// Exit codes: 0 success, 1 a check said no, 2 usage error, 3 any other failure.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "interruptible_platform.h"
#include "identity_snapshot.h"
#include "report.h"
#include "secret_input.h"
#include "usage_error.h"
#include "zel/anchorsplit.h"
#include "zel/boxcrypt.h"
#include "zel/error.h"
#include "zel/passforge.h"
#include "zel/phrasemill.h"
#include "zel/pinchset.h"
#include "zel/platform.h"
#include "zel/rigmark.h"
#include "zel/salts.h"
#include "zel/siteseal.h"
#include "zel/tallymint.h"
#include "zel/text.h"
#include "zel/tracehash.h"

namespace zelcrypt {
namespace {

// Returned by check when the stored fingerprint or any given item differs from what this machine
// gives now, so a script can tell "changed" from an error.
constexpr int kExitNo = 1;
// For a UsageError thrown after parsing, and for a parse error other than a help or version
// request, so a bad file content is reported like a bad option.
constexpr int kExitUsage = 2;
// For every other exception, for a Cancelled collection, and when no handler was found.
constexpr int kExitFailure = 3;

// What was printed must have reached standard output: a full disk or a
// closed pipe (with SIGPIPE ignored) is a failure, or a script would take a
// lost ciphertext and key for saved ones.
void finish_output() {
  // A write that failed already left its errno; nothing since has made a call that fails.
  const bool failed_before = std::cout.fail() || std::ferror(stdout) != 0;
  // Clearing errno when nothing has failed yet means any errno seen after the flush came from the
  // flush itself, not from some earlier call that set it and still succeeded.
  if (!failed_before) errno = 0;
  const int error_before = errno;
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  // After an earlier failed write, the errno that write left is reported instead of whatever the
  // flush leaves; otherwise the flush's own errno is used, which may still be 0.
  const int error = failed_before ? error_before : errno;
  // Both the C++ stream and the C stdio stream are checked, because a printed value may have gone
  // through either one; any failure on either is reported.
  if (flushed && !std::cout.fail() && std::ferror(stdout) == 0) return;
  // With errno 0 the message has no reason appended, e.g. "cannot write standard output" alone.
  throw std::runtime_error(std::string("cannot write standard output") +
                           (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

// Collector and module log records on standard error: warnings always,
// debug lines with --verbose.
class StderrLogSink final : public zel::LogSink {
 public:
  // Set by -v or --verbose in main; without it only warning and higher records pass.
  bool verbose = false;

  // The logger name is ignored: the choice rests on the level alone.
  bool enabled(std::string_view, zel::LogLevel level) const override {
    return verbose || level >= zel::LogLevel::warning;
  }
  void write(std::string_view logger, zel::LogLevel level, std::string_view message) override {
    // Levels between warning and error print as WARNING, and anything below warning prints as
    // DEBUG, so info records also show as DEBUG when verbose is set.
    const char* name = level >= zel::LogLevel::error     ? "ERROR"
                       : level >= zel::LogLevel::warning ? "WARNING"
                                                         : "DEBUG";
    std::cerr << name << ':' << logger << ':' << message << '\n';
  }
};

// Filled in by the parser through the references that main and define_commands bind, then read by
// exactly one handler; fields a subcommand has no option for stay at their defaults.
struct Options {
  bool json = false;
  bool allow_default_weight = false;
  std::optional<std::string> root_key_file;
  std::string stored_digest;
  std::optional<long long> timestamp_ms;
  std::string info_type;
  std::string agent;
  bool query = false;
  std::string owner;
  // Index 0, 1 and 2 are bound to --diff1, --diff2 and --diff3; an empty optional means the option
  // was not given.
  std::optional<std::string> diff[3];
  // Each entry has already passed kExtField, so run_tracehash can split it at its first '='
  // without checking.
  std::vector<std::string> ext_fields;  // NAME=VALUE
  std::string key_file;
  // An identity given instead of this machine's: a snapshot file, and items
  // that replace the snapshot's or the collected ones.
  std::optional<std::string> identity_file;
  // These three override the matching item of the snapshot or of this machine one at a time; see
  // given_identity.
  std::optional<std::string> cpu_serial;
  std::optional<std::string> disk_id;
  std::optional<std::string> board_serial;
};

// Checks on argument texts, run while the command line is parsed: before the
// root key is read or anything runs.
const CLI::Validator kNonEmpty(
    [](const std::string& value) { return value.empty() ? std::string("must not be empty") : std::string(); }, "TEXT");
// The first '=' ends the name, so "a=b=c" passes with name "a" and value "b=c", "a=" passes with
// an empty value, and "=b" is refused because the name is empty.
const CLI::Validator kExtField(
    [](const std::string& value) {
      const std::size_t eq = value.find('=');
      return eq == std::string::npos || eq == 0 ? "expects NAME=VALUE, got " + value : std::string();
    },
    "NAME=VALUE");
const CLI::Validator kNotNegative(
    [](const std::string& value) {
      // The check looks at the text only, so "-5" is refused here before the parser turns it into
      // a number.
      return value.starts_with('-') ? "expects a timestamp of 0 or more, got " + value : std::string();
    },
    "MILLISECONDS");
const CLI::Validator kFingerprint(
    [](const std::string& value) {
      // Either case of hex digit is accepted; a 63- or 65-digit text, or one containing "g", is
      // refused.
      const bool hex = value.size() == 64 && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
      return hex ? std::string() : "expects 64 hexadecimal digits, got " + value;
    },
    "DIGEST");

// The root key's halves and salts, wiped when they go.
struct KeyMaterial {
  zel::SecretString personal_key;
  zel::BigInt weight_param;
  zel::pinchset::SaltDigits salt_digits{};
  zel::Salts salts;
};

// Reads the root key, splits it into a personal key and a weight parameter, and derives the salt
// digits and salts from those two parts.
KeyMaterial key_material(const Options& options, zel::LogSink& log) {
  const zel::SecretString root_key = read_root_key(options.root_key_file);
  auto parts = zel::anchorsplit::parse_root_key(root_key.view(), log);
  // A weight part that is missing or not a number gets the default weight parameter from the
  // parser; deriving from it needs the explicit flag, because it silently gives different
  // credentials.
  if (parts.weight_source != zel::anchorsplit::WeightSource::given && !options.allow_default_weight) {
    throw std::runtime_error(std::string("the root key's weight part is ") +
                             (parts.weight_source == zel::anchorsplit::WeightSource::missing ? "missing (no '_')"
                                                                                             : "not a number") +
                             ": refusing to derive from the default weight parameter " +
                             std::to_string(zel::anchorsplit::kDefaultWeightParam) +
                             " (pass --allow-default-weight to use it)");
  }
  // The salt digits and salts start empty because they are computed from personal_key after it has
  // moved into the struct.
  KeyMaterial material{zel::SecretString(std::move(parts.personal_key)), parts.weight_param, {}, {}};
  // This must follow the move: it reads material.personal_key, not parts.personal_key, which has
  // been moved from.
  material.salt_digits = zel::pinchset::extract_pinchsets(material.personal_key.view(), material.weight_param);
  material.salts = zel::Salts::from_digits(material.salt_digits);
  return material;
}

// Salt keys are numbered from 1: digits[0] is stored under Salts::key(1), digits[1] under
// Salts::key(2), and so on; the key string serves as both the JSON name and the label.
Report salts_report(const zel::pinchset::SaltDigits& digits) {
  Report salts;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::string key = zel::Salts::key(static_cast<int>(i + 1));
    salts.add(key, key, digits[i]);
  }
  return salts;
}

// The identity items the operator gave, from --identity and the item options;
// read and checked before the root key is.
struct GivenIdentity {
  std::optional<std::string> cpu_serial;
  std::optional<std::string> disk_id;
  std::optional<std::string> motherboard_serial;

  // Only check needs all three items; the other subcommands read just the CPU and disk items.
  bool complete() const { return cpu_serial && disk_id && motherboard_serial; }
};

// `needs_root_key`: the subcommand reads a root key next, which may want
// standard input too.
GivenIdentity given_identity(const Options& options, bool needs_root_key) {
  GivenIdentity given;
  if (options.identity_file) {
    // A snapshot read from standard input would consume the stream that the root key is read from
    // next, so this pairing is refused before anything is read. check passes false here because it
    // reads no root key.
    if (needs_root_key && *options.identity_file == "-" && root_key_comes_from_stdin(options.root_key_file)) {
      throw UsageError("--identity - takes standard input: give the root key by --root-key-file or ZEL_ROOT_KEY");
    }
    // The snapshot's three items are taken first, and the single-item options then replace any of
    // them; e.g. a snapshot CPU item A together with --cpu-serial B gives B.
    zel::HardwareInfo snapshot = read_snapshot(*options.identity_file);
    given = {std::move(snapshot.cpu_serial), std::move(snapshot.disk_id), std::move(snapshot.motherboard_serial)};
  }
  // Without --identity these options alone fill the struct, leaving the other items empty.
  if (options.cpu_serial) given.cpu_serial = options.cpu_serial;
  if (options.disk_id) given.disk_id = options.disk_id;
  if (options.board_serial) given.motherboard_serial = options.board_serial;
  return given;
}

int run_fingerprint(const Options& options, zel::LogSink& log) {
  InterruptiblePlatform machine;
  // With --json the printed snapshot is the format that --identity reads back.
  snapshot_report(zel::rigmark::collect(machine.get(), log)).print(std::cout, options.json);
  return 0;
}

int run_check(const Options& options, zel::LogSink& log) {
  const GivenIdentity given = given_identity(options, false);
  // --stored excludes the identity options at parse time, so the two sources never meet here; when
  // neither is present, or the items are incomplete, it is a usage error.
  if (options.stored_digest.empty() && !given.complete()) {
    throw UsageError("check needs --stored DIGEST, or --identity FILE (or all of --cpu-serial, --disk-id and "
                     "--board-serial)");
  }
  InterruptiblePlatform machine;
  const zel::rigmark::Collection now = zel::rigmark::collect(machine.get(), log);
  // A stored digest is compared whole, giving only yes or no; the item path below names each item
  // that differs.
  if (!options.stored_digest.empty()) {
    const bool changed = zel::rigmark::changed_since(options.stored_digest, now);
    Report().add("changed", "hardware changed", changed).print(std::cout, options.json);
    return changed ? kExitNo : 0;
  }
  // complete() was checked above for this path, so all three optionals hold values.
  const zel::HardwareInfo before{*given.cpu_serial, *given.disk_id, *given.motherboard_serial};
  nlohmann::ordered_json changed = nlohmann::ordered_json::array();
  for (std::string_view item : zel::rigmark::changed_items(before, now.hardware())) changed.push_back(item);
  const bool any = !changed.empty();
  Report().add("changed", "changed items", std::move(changed)).print(std::cout, options.json);
  return any ? kExitNo : 0;
}

int run_weight_new(const Options& options, zel::LogSink&) {
  std::optional<zel::BigInt> timestamp;
  // Without --timestamp an empty optional is passed and the generator picks the time itself.
  if (options.timestamp_ms) timestamp = zel::BigInt(*options.timestamp_ms);
  const zel::BigInt weight = zel::tallymint::generate_weight_parameter_with_timestamp(timestamp);
  Report().add("weight_param", "weight parameter", weight.text()).print(std::cout, options.json);
  return 0;
}

int run_salts(const Options& options, zel::LogSink& log) {
  // The weight parameter's validity is reported, not enforced; an invalid one still shows its
  // salts.
  const KeyMaterial material = key_material(options, log);
  Report()
      .add("weight_param", "weight parameter", material.weight_param.text())
      .add("valid_weight_param", "valid weight parameter",
           zel::tallymint::validate_weight_parameter(material.weight_param))
      .add("salts", "salts", salts_report(material.salt_digits))
      .print(std::cout, options.json);
  return 0;
}

// The two identity texts the environment credentials are derived from: those
// given, and this machine's for the rest. The board item is not needed, so
// its collectors are not run.
struct MachineTexts {
  std::string cpu_serial;
  std::string disk_id;
};

MachineTexts machine_texts(const GivenIdentity& given, zel::LogSink& log) {
  // When both items are given, no platform is created and no collector runs.
  if (given.cpu_serial && given.disk_id) return {*given.cpu_serial, *given.disk_id};
  InterruptiblePlatform machine;
  auto& platform = machine.get();
  // Only a missing item is collected, so giving just --disk-id still runs the CPU collectors.
  std::string cpu_serial = given.cpu_serial ? *given.cpu_serial : zel::rigmark::get_cpu_serial(platform, log);
  return {std::move(cpu_serial), given.disk_id ? *given.disk_id : zel::rigmark::get_disk_id(platform, log)};
}

// The root key's material and the identity texts, in the order that checks
// what the operator gave (a snapshot) before the root key is read.
struct Derivation {
  KeyMaterial material;
  MachineTexts hw;
};

Derivation derivation(const Options& options, zel::LogSink& log) {
  // Identity input is read and checked first, so a bad snapshot or a standard input conflict fails
  // before the operator is asked for a root key.
  const GivenIdentity given = given_identity(options, true);
  KeyMaterial material = key_material(options, log);
  // material is built on its own statement, so machine_texts, and any collection on this machine,
  // only runs after the root key has been read and parsed.
  return {std::move(material), machine_texts(given, log)};
}

int run_env(const Options& options, zel::LogSink& log) {
  const auto [material, hw] = derivation(options, log);
  // The fallback column is computed separately from the same two texts, so it reflects whether
  // collection failed rather than anything the generator returns.
  const auto env = zel::siteseal::generate_siteseal_with_fallback(hw.cpu_serial, hw.disk_id, material.salts);
  Report()
      .add("siteseal", "environment cipher", env.environment_cipher)
      .add("extract_account", "extract account", env.extract_account)
      .add("extract_password", "extract password", env.extract_password)
      .add("fallback", "fallback mode", zel::collection_failed(hw.cpu_serial, hw.disk_id))
      .print(std::cout, options.json);
  return 0;
}

int run_db_password(const Options& options, zel::LogSink& log) {
  const auto [material, hw] = derivation(options, log);
  Report()
      .add("password", "zel_user_1 password",
           zel::phrasemill::generate_zel_user1_password_with_fallback(hw.cpu_serial, hw.disk_id, material.salts))
      .print(std::cout, options.json);
  return 0;
}

int run_credentials(const Options& options, zel::LogSink& log) {
  const auto [material, hw] = derivation(options, log);
  zel::derivation::CredentialPair credentials;
  // The query rule works from the disk id and the weight parameter and never builds an environment
  // cipher; the storing rule first derives the environment cipher from both items and passes that
  // instead.
  if (options.query) {
    credentials = zel::passforge::generate_query_credentials(options.info_type, options.agent, hw.disk_id,
                                                             material.weight_param, material.salts);
  } else {
    const auto env = zel::siteseal::generate_siteseal_with_fallback(hw.cpu_serial, hw.disk_id, material.salts);
    credentials = zel::passforge::generate_derived_credentials(options.info_type, options.agent, env.environment_cipher,
                                                               material.weight_param, material.salts);
  }
  Report()
      .add("rule", "rule", options.query ? "query" : "storing")
      .add("extract_account", "extract account", credentials.extract_account)
      .add("extract_password", "extract password", credentials.extract_password)
      .print(std::cout, options.json);
  return 0;
}

int run_tracehash(const Options& options, zel::LogSink& log) {
  const auto [material, hw] = derivation(options, log);
  const auto env = zel::siteseal::generate_siteseal_with_fallback(hw.cpu_serial, hw.disk_id, material.salts);
  zel::tracehash::InfoFields fields;
  fields.info_type = options.info_type;
  fields.info_owner = options.owner;
  fields.diff_1 = options.diff[0];
  fields.diff_2 = options.diff[1];
  fields.diff_3 = options.diff[2];
  // eq is never npos here because kExtField refused entries without '='; for "a=" substr(eq + 1)
  // starts at the end and gives an empty value.
  for (const std::string& field : options.ext_fields) {
    const std::size_t eq = field.find('=');
    // The views point into options.ext_fields, which outlives fields because options is held by
    // the caller for the whole run.
    fields.ext_fields.emplace_back(std::string_view(field).substr(0, eq), std::string_view(field).substr(eq + 1));
  }
  fields.siteseal = env.environment_cipher;
  fields.weight_param = material.weight_param;
  fields.salts = material.salts;
  // The information cipher is kept in a SecretString so the buffer that holds it is wiped when the
  // function returns.
  const zel::SecretString cipher(zel::tracehash::generate_tracehash(fields));
  const auto pair = zel::tracehash::extract_account_password(cipher.view(), material.salts);
  Report()
      .add("tracehash", "information cipher", std::string(cipher.view()))
      .add("extract_account", "virtual account", pair.extract_account)
      .add("extract_password", "virtual password", pair.extract_password)
      .print(std::cout, options.json);
  return 0;
}

int run_encrypt(const Options& options, zel::LogSink&) {
  const zel::SecretString plaintext = read_stdin();
  // Checked before encryption, so non-UTF-8 input is refused with no ciphertext and no key
  // printed.
  if (!zel::text::is_utf8_surrogatepass(plaintext.view())) {
    throw std::runtime_error("standard input is not UTF-8 text");
  }
  const auto sealed = zel::boxcrypt::encrypt_info(plaintext.view());
  Report().add("ciphertext", "ciphertext", sealed.ciphertext).add("key", "key", sealed.key).print(std::cout, options.json);
  return 0;
}

int run_decrypt(const Options& options, zel::LogSink&) {
  // The key file is read before standard input; the error message names the file, e.g. "the key in
  // k.txt".
  const zel::SecretString key = read_first_line(options.key_file, kMaxKeyLineBytes, "the key in " + options.key_file);
  const zel::SecretString ciphertext = read_stdin();
  const zel::SecretString plaintext = zel::boxcrypt::decrypt_info(ciphertext.view(), key.view());
  if (options.json) {
    Report().add("plaintext", "plaintext", std::string(plaintext.view())).print(std::cout, true);
  } else {
    // Without --json nothing is added, not even a line end, so piping encrypt into decrypt gives
    // back the exact input bytes.
    std::cout << plaintext.view();  // exactly the text that was encrypted
  }
  return 0;
}

// Everything but the hardware is fixed, so only the hardware, environment cipher and credentials
// depend on the machine it runs on; the record ciphertext and key depend on what encrypt_info
// produces.
int run_demo(const Options& options, zel::LogSink& log) {
  // A sample root key, so the whole road can be shown without a real secret.
  const std::string root_key = "zel-demo-personal-key_1765432109876123";
  const auto parts = zel::anchorsplit::parse_root_key(root_key, log);
  const auto digits = zel::pinchset::extract_pinchsets(parts.personal_key, parts.weight_param);
  const zel::Salts salts = zel::Salts::from_digits(digits);
  // The temporary platform lives until the end of this statement, long enough for
  // get_hardware_info to use it.
  const auto hw = zel::rigmark::get_hardware_info(InterruptiblePlatform().get(), log);
  const auto env = zel::siteseal::generate_siteseal_with_fallback(hw.cpu_serial, hw.disk_id, salts);
  const auto credentials =
      zel::passforge::generate_derived_credentials("手机号", "demo-agent", env.environment_cipher, parts.weight_param,
                                                   salts);
  const std::string record = "13800138000";
  const auto sealed = zel::boxcrypt::encrypt_info(record);
  // The round trip line compares these decrypted bytes with the original record text.
  const zel::SecretString decrypted = zel::boxcrypt::decrypt_info(sealed.ciphertext, sealed.key);

  Report()
      .add("root_key", "1. sample root key", root_key)
      .add("personal_key", "   personal key", parts.personal_key)
      .add("weight_param", "   weight parameter", parts.weight_param.text())
      .add("salts", "2. salts", salts_report(digits))
      .add("hardware", "3. hardware",
           Report()
               .add("cpu_serial", "CPU serial", hw.cpu_serial)
               .add("disk_id", "disk id", hw.disk_id)
               .add("motherboard_serial", "motherboard serial", hw.motherboard_serial))
      .add("siteseal", "4. environment cipher", env.environment_cipher)
      .add("credentials", "5. storing credentials for 手机号 / demo-agent",
           Report()
               .add("extract_account", "extract account", credentials.extract_account)
               .add("extract_password", "extract password", credentials.extract_password))
      .add("record", "6. record encryption",
           Report()
               .add("plaintext", "plain text", record)
               .add("ciphertext", "ciphertext", sealed.ciphertext)
               .add("key", "key", sealed.key)
               .add("round_trip", "decrypts back", decrypted.view() == record))
      .print(std::cout, options.json);
  return 0;
}

using Handler = int (*)(const Options&, zel::LogSink&);
using Handlers = std::map<CLI::App*, Handler>;

// The subcommands, their options (filled into `options`) and the handler of each.
Handlers define_commands(CLI::App& app, Options& options) {
  Handlers handlers;
  // Each leaf subcommand is keyed by its App pointer, which run_chosen later asks whether it was
  // parsed.
  const auto command = [&](const char* name, const char* help, Handler handler) {
    CLI::App* sub = app.add_subcommand(name, help);
    handlers[sub] = handler;
    return sub;
  };
  // All subcommands bind to the same Options fields, which is fine because exactly one subcommand
  // runs.
  const auto needs_root_key = [&](CLI::App* sub) {
    sub->add_option("--root-key-file", options.root_key_file,
                    "Read the root key from the first line of this file (it takes precedence over ZEL_ROOT_KEY)")
        ->check(existing_utf8_file());
    return sub;
  };

  // An identity other than this machine's: a snapshot, or single items.
  const auto takes_identity = [&](CLI::App* sub) {
    // "-" is accepted in place of an existing file; given_identity refuses it when the root key
    // would also come from standard input.
    sub->add_option("--identity", options.identity_file,
                    "Use the identity in this snapshot (the output of zelcrypt --json fingerprint; - for standard "
                    "input) instead of this machine's")
        ->check(existing_utf8_file() | CLI::IsMember({"-"}));
    sub->add_option("--cpu-serial", options.cpu_serial, "Use this CPU item instead of the snapshot's or this machine's")
        ->check(kNonEmpty);
    sub->add_option("--disk-id", options.disk_id, "Use this disk item instead of the snapshot's or this machine's")
        ->check(kNonEmpty);
    sub->add_option("--board-serial", options.board_serial,
                    "Use this motherboard item instead of the snapshot's or this machine's (only check reads it)")
        ->check(kNonEmpty);
    return sub;
  };

  command("fingerprint",
          "Hardware triple, fingerprint, sandbox mode and per-item status of this machine; with --json, a snapshot "
          "of its identity",
          run_fingerprint);
  CLI::App* check = takes_identity(command(
      "check",
      "Compare a stored fingerprint, or a snapshot (naming the items that differ), with this machine's: exit 0 "
      "unchanged, 1 changed",
      run_check));
  check->add_option("--stored", options.stored_digest, "The stored 64-digit fingerprint")->check(kFingerprint);
  // The exclusion is set in one direction for each item, so --stored together with any identity
  // option is a parse error, whatever their order.
  for (const char* item : {"--identity", "--cpu-serial", "--disk-id", "--board-serial"}) {
    check->get_option("--stored")->excludes(check->get_option(item));
  }
  // weight is registered without a handler and only groups its subcommand; requiring one
  // subcommand makes a bare "weight" a parse error.
  CLI::App* weight = app.add_subcommand("weight", "Weight parameters");
  weight->require_subcommand(1);
  CLI::App* weight_new = weight->add_subcommand("new", "A fresh weight parameter: milliseconds + 3 random digits");
  weight_new->add_option("--timestamp", options.timestamp_ms, "Use this millisecond timestamp instead of now")
      ->check(kNotNegative);
  // Registered directly because new is a child of weight, not of app, which is where the command
  // helper adds subcommands.
  handlers[weight_new] = run_weight_new;
  needs_root_key(command("salts", "The weight parameter and the ten salts of the root key", run_salts));
  takes_identity(needs_root_key(command(
      "env", "Environment cipher with its extract account and password (fallback on markers)", run_env)));
  takes_identity(
      needs_root_key(command("db-password", "The password of the database account zel_user_1", run_db_password)));
  CLI::App* credentials = takes_identity(needs_root_key(
      command("credentials", "Storing (or with --query, query) credentials of one record type and agent",
              run_credentials)));
  credentials->add_option("--info-type", options.info_type, "Record type")->required()->check(kNonEmpty);
  credentials->add_option("--agent", options.agent, "Agent name")->required()->check(kNonEmpty);
  credentials->add_flag("--query", options.query, "The query rule (from the disk id) instead of the storing rule");
  CLI::App* tracehash = takes_identity(needs_root_key(
      command("tracehash", "Information cipher of a record with its virtual account and password", run_tracehash)));
  tracehash->add_option("--info-type", options.info_type, "Record type")->required()->check(kNonEmpty);
  tracehash->add_option("--owner", options.owner, "Owner of the information")->required()->check(kNonEmpty);
  tracehash->add_option("--diff1", options.diff[0], "First distinguishing field");
  tracehash->add_option("--diff2", options.diff[1], "Second distinguishing field");
  tracehash->add_option("--diff3", options.diff[2], "Third distinguishing field");
  tracehash->add_option("--ext", options.ext_fields, "Extension field NAME=VALUE (repeatable)")->check(kExtField);
  command("encrypt", "Encrypt the text on standard input with its own key; prints ciphertext and key", run_encrypt);
  command("decrypt", "Decrypt the ciphertext on standard input; prints the text", run_decrypt)
      ->add_option("--key-file", options.key_file, "File whose first line is the 64-digit key")
      ->required()
      ->check(existing_utf8_file());
  command("demo", "Walk the whole road with a built-in sample root key", run_demo);
  return handlers;
}

// Runs the handler of the subcommand given; its exit code, or the failure's.
int run_chosen(const Handlers& handlers, const Options& options, zel::LogSink& log) {
  try {
    // The handlers are visited in pointer order, but at most one leaf is parsed, so the order does
    // not matter.
    for (const auto& [sub, handler] : handlers) {
      if (sub->parsed()) {
        const int code = handler(options, log);
        // Runs only when the handler returned: a thrown exception skips both the wipe and the
        // output check and goes straight to the handlers below.
        wipe_stack_below();
        // A handler that printed its answer but could not deliver it ends with exit code 3 instead
        // of its own code.
        finish_output();
        return code;
      }
    }
  } catch (const UsageError& e) {
    // This handler must come before the std::exception one: UsageError derives from
    // std::runtime_error and would otherwise give exit code 3.
    std::cerr << "zelcrypt: " << e.what() << '\n';
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "zelcrypt: " << e.what() << '\n';
    return kExitFailure;
  } catch (const zel::platform::Cancelled&) {
    // Caught so that the stack unwinds: the collection raised its signal on the way.
    return kExitFailure;
  }
  // Reached only when no registered handler was parsed.
  return kExitFailure;
}

}  // namespace
}  // namespace zelcrypt

int main(int argc, char** argv) {
  using namespace zelcrypt;
  // Before anything can start a command: collectors run programs found on
  // PATH, and none of them may inherit the root key.
  take_root_key_from_environment();
  // From here on the arguments come from the console session, and main parses those rather than
  // the raw argv.
  ConsoleSession console(argc, argv);
  Options options;
  StderrLogSink log;

  CLI::App app{"zelcrypt: derive the ZEL layer's credentials, check this machine's fingerprint and encrypt records.\n"
               "The root key never comes from the command line: it is read from --root-key-file when given, else "
               "from ZEL_ROOT_KEY, else from standard input."};
  // Exactly one top-level subcommand is required; no subcommand at all is a parse error with exit
  // code 2.
  app.require_subcommand(1);
  app.set_version_flag("--version", "zelcrypt " ZEL_VERSION);
  // Global options are also accepted after the subcommand.
  app.fallthrough();
  // The flag is also accepted after the subcommand name because of fallthrough.
  app.add_flag("--json", options.json, "Print one JSON object instead of labelled lines");
  app.add_flag("-v,--verbose", log.verbose, "Show the collectors' debug lines on standard error");
  app.add_flag("--allow-default-weight", options.allow_default_weight,
               "Derive from the default weight parameter when the root key's weight part is missing or not a number");

  const Handlers handlers = define_commands(app, options);

  try {
    // Validators run during this call, so bad argument texts are refused before any handler reads
    // a root key or collects hardware.
    app.parse(console.argc(), console.argv());
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the error message; help and version give 0, and
    // every other parse error maps to exit code 2.
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }

  return run_chosen(handlers, options, log);
}
