// The calling convention of the derivations bound to this machine: a CPU
// serial, a disk id and the salts mapping, hashed without the GIL when the
// text they build, each repeated by a salt, is large.
#pragma once

#include "common/zel_py.h"
#include "zel/repeated_digest.h"

namespace zel_py {

// Derive(cpu_serial, disk_id, salts, sha256) from the Python arguments;
// Derive reads only the salts numbered SaltNumbers.
template <auto Derive, int... SaltNumbers>
auto derive_for_machine(TextArg cpu_serial, TextArg disk_id, SaltsArg salts) {
  const zel::Salts values = salts.read({SaltNumbers...});
  return without_gil_if(large_input({cpu_serial.utf8, disk_id.utf8}, most_repeats(values)), [&] {
    return Derive(cpu_serial.utf8, disk_id.utf8, values, zel::derivation::sha256());
  });
}

// Verify(secret, cpu_serial, disk_id, salts), which answers false rather than
// raise, even for a mapping that cannot be read.
template <auto Verify, int... SaltNumbers>
bool verify_for_machine(TextArg secret, TextArg cpu_serial, TextArg disk_id, SaltsArg salts) {
  return zel::verified([&] {
    const zel::Salts values = salts.read({SaltNumbers...});
    return without_gil_if(large_input({cpu_serial.utf8, disk_id.utf8}, most_repeats(values)),
                          [&] { return Verify(secret.utf8, cpu_serial.utf8, disk_id.utf8, values); });
  });
}

}  // namespace zel_py
