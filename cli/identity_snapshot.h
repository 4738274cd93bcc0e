// A machine's identity kept for later: the object `zelcrypt --json
// fingerprint` prints is the snapshot, and the subcommands that derive from
// the identity read one back (--identity FILE) instead of collecting.
#pragma once

#include <string>

#include "report.h"
#include "zel/hardware.h"
#include "zel/rigmark.h"

namespace zelcrypt {

// The fingerprint report of one collection: the snapshot format.
Report snapshot_report(const zel::rigmark::Collection& collection);

// The triple of the snapshot in `path` ("-": standard input). The three item
// keys must be texts; other keys of the report, where present, must have their
// report's type. Anything else is a UsageError naming the file and the key.
zel::HardwareInfo read_snapshot(const std::string& path);

}  // namespace zelcrypt
