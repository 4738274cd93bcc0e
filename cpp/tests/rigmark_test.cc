/*
 * Tests the hardware fingerprint collectors for Linux, Windows and macOS and the service functions
 * built on them, all against a SubstitutePlatform that serves canned files, command outputs,
 * failures and registry values and records each command run with its time-out. Each collector
 * returns either a real identifier or a marker naming what it fell back to, and the tests pin both
 * that text and the exact debug lines logged through a RecordingSink. The service tests then check
 * how the three items are joined and hashed, when sandbox mode or the sandbox fallback fingerprint
 * applies, and that one collection agrees with the separate calls.
 */
#include "zel/rigmark.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recording_log_sink.h"
#include "rigmark_collectors.h"
#include "substitute_platform.h"
#include "zel/sha256.h"

namespace zel::rigmark {
namespace {

using platform::Failure;
using platform::FailureKind;
using test_support::SubstitutePlatform;

using Lines = std::vector<std::string>;
using Collector = std::string (*)(Platform&, LogSink&);

// Collectors log debug lines, the dispatchers warnings; nothing logs errors.
struct RecordingSink : test_support::RecordingLogSink {
  // Every record must name kLoggerName; the base sink fails the test on any other logger.
  RecordingSink() : RecordingLogSink(kLoggerName) {}
  // Checked when the sink goes out of scope at the end of each test, so a collector that logs at
  // error level fails the test that used it.
  ~RecordingSink() override { EXPECT_TRUE(errors.empty()); }
};

// Message given to a substituted failure; the collectors log it unchanged after their own prefix.
const std::string kNonZero = "Command '[...]' returned non-zero exit status 1.";

// ---------------------------------------------------------------- Linux

TEST(LinuxCpu, SerialLineWinsAndEmptySerialsAreSkipped) {
  SubstitutePlatform p;
  RecordingSink log;
  // The capitalised "Serial" line is passed over, the blank serial is logged as empty and skipped,
  // and the last line gives "00ab" because the text after a second colon is dropped.
  p.files["/proc/cpuinfo"] = std::string("Serial\t: CAPITAL\nserial\t:   \nmodel name\t: M\nserial\t: 00ab:cd\n");
  EXPECT_EQ(get_cpu_serial_linux(p, log), "00ab");
  EXPECT_EQ(log.debug, Lines{"Linux CPU serial is empty"});
}

TEST(LinuxCpu, ModelMarkerKeepsTheTextBeforeASecondColon) {
  SubstitutePlatform p;
  RecordingSink log;
  // The first model line is empty and logged; the second gives the stripped text before its second
  // colon, double space kept, and with no serial line the result is the LINUX_<model>_FAIL marker.
  p.files["/proc/cpuinfo"] = std::string("processor: 0\nmodel name\t:\nmodel name\t: Intel(R) Xeon(R)  CPU: 2\n");
  EXPECT_EQ(get_cpu_serial_linux(p, log), "LINUX_Intel(R) Xeon(R)  CPU_FAIL");
  EXPECT_EQ(log.debug, Lines{"Linux CPU model is empty"});
}

TEST(LinuxCpu, SerialLineWithoutColonFailsOnlyThatAttempt) {
  SubstitutePlatform p;
  RecordingSink log;
  // "serialnumber" begins with serial but has no colon, so taking the part after the colon fails
  // with the logged index error, and the model line still yields the marker.
  p.files["/proc/cpuinfo"] = std::string("serialnumber\nmodel name: M\n");
  EXPECT_EQ(get_cpu_serial_linux(p, log), "LINUX_M_FAIL");
  EXPECT_EQ(log.debug, Lines{"Failed to read Linux CPU serial: list index out of range"});
}

TEST(LinuxCpu, MissingOrUnreadableCpuinfo) {
  SubstitutePlatform p;
  RecordingSink log;
  // A missing cpuinfo logs nothing; an unreadable one is logged once per attempt, serial first,
  // then model.
  EXPECT_EQ(get_cpu_serial_linux(p, log), "LINUX_UNKNOWN_FAIL");
  EXPECT_TRUE(log.debug.empty());
  p.files["/proc/cpuinfo"] = Failure(FailureKind::other, "denied");
  EXPECT_EQ(get_cpu_serial_linux(p, log), "LINUX_UNKNOWN_FAIL");
  EXPECT_EQ(log.debug, (Lines{"Failed to read Linux CPU serial: denied", "Failed to read Linux CPU model: denied"}));
}

TEST(LinuxDisk, FindmntUuidIsStripped) {
  SubstitutePlatform p;
  // Surrounding spaces and the newline are stripped from the findmnt answer.
  p.output("findmnt -n -o UUID /", "  1234-abcd \n");
  EXPECT_EQ(get_disk_id_linux(p), "1234-abcd");
  // findmnt is the only command run, and it gets kUnixCommandTimeout.
  EXPECT_EQ(p.timeouts, (std::vector<std::optional<double>>{kUnixCommandTimeout}));
}

TEST(LinuxDisk, EmptyFindmntFallsToFstabRootLine) {
  SubstitutePlatform p;
  RecordingSink log;
  // A findmnt answer of only a newline counts as empty, which is logged, and fstab is read next.
  p.output("findmnt -n -o UUID /", "\n");
  // The commented line, the tab-separated line and the /boot line are all passed over, so ROOT-1
  // from the last line is returned.
  p.files["/etc/fstab"] = std::string(
      "# UUID=commented / ext4\nUUID=tabbed\t/\text4\nUUID=boot /boot ext4\nUUID=ROOT-1  / ext4 defaults 0 1\n");
  EXPECT_EQ(get_disk_id_linux(p, log), "ROOT-1");
  EXPECT_EQ(log.debug, Lines{"Linux root partition UUID is empty"});
}

TEST(LinuxDisk, FstabRootLineWithoutWordFailsTheAttempt) {
  SubstitutePlatform p;
  RecordingSink log;
  p.fail("findmnt -n -o UUID /", FailureKind::other, kNonZero);
  // This root line yields no UUID word, so the fstab attempt fails with the logged index error and
  // df supplies the marker.
  p.files["/etc/fstab"] = std::string("UUID== / ext4\n");
  // The first word of the first data line names the file system in the marker.
  p.output("df -h /", "Filesystem Size Used\n/dev/sda1   20G  5G\n");
  EXPECT_EQ(get_disk_id_linux(p, log), "LINUX_DISK_/dev/sda1_FAIL");
  EXPECT_EQ(log.debug, (Lines{"Failed to get Linux root partition UUID: " + kNonZero,
                              "Failed to read Linux fstab: list index out of range"}));
}

// The disk-usage marker names the file system only, so writing or deleting
// files never changes the machine's identity.
TEST(LinuxDisk, DiskUsageMarkerNamesOnlyTheFileSystem) {
  const std::string header = "Filesystem      Size  Used Avail Use% Mounted on\n";
  // The first two reports differ only in used and free space and give one marker; a long device
  // name is taken from its own line; tabs and non-ASCII white space separate words; an empty first
  // data line gives an empty name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {header + "/dev/vda1        20G  5.1G   14G  27% /\n", "LINUX_DISK_/dev/vda1_FAIL"},
      {header + "/dev/vda1        20G  8.0G   11G  42% /\n", "LINUX_DISK_/dev/vda1_FAIL"},
      // Older df puts a long device name on a line of its own.
      {header + "/dev/mapper/vg0-very--long--root\n                 50G   12G   36G  25% /\n",
       "LINUX_DISK_/dev/mapper/vg0-very--long--root_FAIL"},
      {header + "overlay          59G   41G   16G  73% /\n", "LINUX_DISK_overlay_FAIL"},
      {"Filesystem\tSize\n\ttmpfs\t1.0G\n", "LINUX_DISK_tmpfs_FAIL"},
      {"Filesystem Size\nrootfs\u00a01.0G\u20035%\n", "LINUX_DISK_rootfs_FAIL"},  // Unicode white space
      {"Filesystem\n\n/dev/sdb 1G\n", "LINUX_DISK__FAIL"},                           // a data line without a word
  };
  // A fresh platform per case provides nothing but the df report, so only df decides the marker.
  for (const auto& [report, marker] : cases) {
    SubstitutePlatform p;
    p.output("df -h /", report);
    EXPECT_EQ(get_disk_id_linux(p), marker) << report;
  }
}

TEST(LinuxDisk, DiskUsageFallbacks) {
  SubstitutePlatform p;
  RecordingSink log;
  p.fail("findmnt -n -o UUID /", FailureKind::timeout, "timed out");
  // A report with only the header gives the UNKNOWN marker without a df log line, while a non-zero
  // df exit is logged with the command spelled out.
  p.output("df -h /", "Filesystem Size\n");
  EXPECT_EQ(get_disk_id_linux(p, log), "LINUX_DISK_UNKNOWN_FAIL");
  p.output("df -h /", "", 1);
  EXPECT_EQ(get_disk_id_linux(p, log), "LINUX_DISK_UNKNOWN_FAIL");
  // The findmnt time-out is logged on both calls because each call runs the whole chain again.
  EXPECT_EQ(log.debug, (Lines{"Failed to get Linux root partition UUID: timed out",
                              "Failed to get Linux root partition UUID: timed out",
                              "Failed to get Linux disk info: Command '['df', '-h', '/']' returned non-zero exit status 1."}));
}

TEST(LinuxBoard, DmiNameWinsWithoutRunningDmidecode) {
  SubstitutePlatform p;
  // A readable, non-empty DMI board name is stripped and used, and dmidecode is never run.
  p.files["/sys/class/dmi/id/board_name"] = std::string(" X570 AORUS\n");
  EXPECT_EQ(get_motherboard_serial_linux(p), "LINUX_BOARD_X570 AORUS_FAIL");
  EXPECT_TRUE(p.ran.empty());
}

TEST(LinuxBoard, DmidecodeProductNameMayStartOnTheNextLine) {
  SubstitutePlatform p;
  RecordingSink log;
  p.files["/sys/class/dmi/id/board_name"] = std::string("\n");
  // The empty board name is logged; a "Product Name:" with nothing after it takes its value from
  // the next line, stripped of its tab.
  p.output("dmidecode -t baseboard", "Base Board Information\n\tProduct Name:\n\tPRIME B450\n\tVersion: 1\n");
  EXPECT_EQ(get_motherboard_serial_linux(p, log), "LINUX_BOARD_PRIME B450_FAIL");
  EXPECT_EQ(log.debug, Lines{"Linux motherboard name is empty"});
}

TEST(LinuxBoard, DmidecodeEmptyNoMatchAndFailure) {
  SubstitutePlatform p;
  RecordingSink log;
  // A product name of only spaces is logged as empty, and output with no Product Name line logs
  // nothing; both give the UNKNOWN marker.
  p.output("dmidecode -t baseboard", "\tProduct Name:  ");
  EXPECT_EQ(get_motherboard_serial_linux(p, log), "LINUX_BOARD_UNKNOWN_FAIL");
  p.output("dmidecode -t baseboard", "# dmidecode 3.4\n");
  EXPECT_EQ(get_motherboard_serial_linux(p, log), "LINUX_BOARD_UNKNOWN_FAIL");
  // Now the board-name read fails and dmidecode exits non-zero, and each is logged in that order.
  p.output("dmidecode -t baseboard", "Permission denied\n", 1);
  p.files["/sys/class/dmi/id/board_name"] = Failure(FailureKind::other, "[Errno 13] Permission denied");
  EXPECT_EQ(get_motherboard_serial_linux(p, log), "LINUX_BOARD_UNKNOWN_FAIL");
  EXPECT_EQ(log.debug,
            (Lines{"Linux dmidecode product name is empty",
                   "Failed to read Linux motherboard name: [Errno 13] Permission denied",
                   "Failed to execute Linux dmidecode: Command '['dmidecode', '-t', 'baseboard']' returned non-zero "
                   "exit status 1."}));
}

// -------------------------------------------------------------- Windows

const std::string kCpuCim = "powershell -NoProfile -Command Get-CimInstance -ClassName Win32_Processor | "
                            "Select-Object -ExpandProperty ProcessorId";
const std::string kDiskCim = "powershell -NoProfile -Command Get-CimInstance -ClassName Win32_DiskDrive | "
                             "Select-Object -First 1 -ExpandProperty SerialNumber";
const std::string kBoardCim = "powershell -NoProfile -Command Get-CimInstance -ClassName Win32_BaseBoard | "
                              "Select-Object -ExpandProperty SerialNumber";
const std::string kSystemReg =
    "powershell -NoProfile -Command (Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name "
    "'SystemSerialNumber' -ErrorAction SilentlyContinue).SystemSerialNumber";
const std::string kBoardReg =
    "powershell -NoProfile -Command (Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name "
    "'BaseboardSerialNumber' -ErrorAction SilentlyContinue).BaseboardSerialNumber";
// Keys of the substitute's registry join the registry path and the value name with |.
const std::string kProductKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion|ProductId";
const std::string kGuidKey = "SOFTWARE\\Microsoft\\Cryptography|MachineGuid";

// Only the system name differs from the default substitute, which the collectors handle as Linux.
SubstitutePlatform windows() {
  SubstitutePlatform p;
  p.os = "Windows";
  return p;
}

TEST(WindowsCollectors, WmicIdentifierOnTheLineAfterTheHeader) {
  SubstitutePlatform p = windows();
  // The identifier is the stripped line after the ProcessorId header; wmic gets 5 seconds and
  // nothing else runs once it answers.
  p.output("wmic cpu get ProcessorId", "ProcessorId       \nBFEBFBFF000906EA  \n\n");
  EXPECT_EQ(get_cpu_serial_windows(p), "BFEBFBFF000906EA");
  EXPECT_EQ(p.timeouts, (std::vector<std::optional<double>>{5.0}));
}

TEST(WindowsCollectors, WmicFailuresAreToldApart) {
  SubstitutePlatform p = windows();
  RecordingSink log;
  p.output(kCpuCim, "CIMID\n");
  // With wmic unregistered the CIM query answers; each later call only changes how wmic fails, and
  // the CIM answer is used every time.
  EXPECT_EQ(get_cpu_serial_windows(p, log), "CIMID");  // wmic missing
  p.fail("wmic cpu get ProcessorId", FailureKind::timeout, "t");
  EXPECT_EQ(get_cpu_serial_windows(p, log), "CIMID");
  p.output("wmic cpu get ProcessorId", "", 2);
  EXPECT_EQ(get_cpu_serial_windows(p, log), "CIMID");
  // A header with no identifier line is logged as a failed match rather than an error.
  p.output("wmic cpu get ProcessorId", "ProcessorId\n\n");
  EXPECT_EQ(get_cpu_serial_windows(p, log), "CIMID");
  EXPECT_EQ(log.debug, (Lines{"wmic command not found, skipping", "wmic command timeout, skipping",
                              "Failed to get Windows CPU serial: Command '['wmic', 'cpu', 'get', 'ProcessorId']' "
                              "returned non-zero exit status 2.",
                              "Windows CPU serial regex match failed"}));
  // The PowerShell query gets 10 seconds, where wmic got 5.
  EXPECT_EQ(p.timeouts.back(), 10.0);
}

TEST(WindowsCollectors, NoneFromPowerShellFallsThroughToTheRegistry) {
  SubstitutePlatform p = windows();
  RecordingSink log;
  // A PowerShell answer of "None" or only white space counts as no value, so the registry serial
  // is used, stripped and prefixed REG_, even though it is placeholder text.
  p.output(kBoardCim, "None\n");
  p.output(kBoardReg, "  To be filled by O.E.M.\n");
  EXPECT_EQ(get_motherboard_serial_windows(p, log), "REG_To be filled by O.E.M.");
  p.output(kBoardCim, " \n");
  EXPECT_EQ(get_motherboard_serial_windows(p, log), "REG_To be filled by O.E.M.");
  EXPECT_EQ(log.debug, (Lines{"wmic command not found, skipping", "wmic command not found, skipping"}));
}

TEST(WindowsCollectors, CpuAndDiskShareTheBiosSystemSerial) {
  SubstitutePlatform p = windows();
  // With wmic and CIM missing, both the CPU and the disk collector fall back to the BIOS system
  // serial.
  p.output(kSystemReg, "SYS-42\n");
  EXPECT_EQ(get_cpu_serial_windows(p), "REG_SYS-42");
  EXPECT_EQ(get_disk_id_windows(p), "REG_SYS-42");
}

TEST(WindowsCollectors, PowerShellFailureMessages) {
  SubstitutePlatform p = windows();
  RecordingSink log;
  // Each round changes how PowerShell and the registry query fail, while the ProductId value
  // answers every time; a time-out, an error and a missing PowerShell each log their own text.
  p.fail(kDiskCim, FailureKind::timeout, "t");
  p.fail(kSystemReg, FailureKind::timeout, "reg timed out");
  p.registry[kProductKey] = "00330-80000";
  EXPECT_EQ(get_disk_id_windows(p, log), "PRODUCTID_00330-80000");
  p.fail(kDiskCim, FailureKind::other, "boom");
  p.fail(kSystemReg, FailureKind::not_found, "no powershell");
  EXPECT_EQ(get_disk_id_windows(p, log), "PRODUCTID_00330-80000");
  // Removing the CIM entry makes PowerShell not found, which the third round logs.
  p.commands.erase(kDiskCim);
  EXPECT_EQ(get_disk_id_windows(p, log), "PRODUCTID_00330-80000");
  EXPECT_EQ(log.debug,
            (Lines{"wmic command not found, skipping", "PowerShell command timeout, skipping",
                   "Failed to read disk ID from registry: reg timed out", "wmic command not found, skipping",
                   "Failed to get disk ID via PowerShell: boom", "Failed to read disk ID from registry: no powershell",
                   "wmic command not found, skipping", "PowerShell not found, skipping",
                   "Failed to read disk ID from registry: no powershell"}));
}

// Each item's own texts: WMI no-match and error, CIM error, registry error.
TEST(WindowsCollectors, FamilyTableMessages) {
  // One row per collector: its wmic, CIM and registry commands, the words its messages use and the
  // fallback it ends in.
  struct Row {
    Collector collector;
    std::string wmic, cim, registry, item, result;
  };
  // The fallbacks differ: the CPU ends in the user SID, the disk in ProductId, the board in
  // MachineGuid.
  const std::vector<Row> rows = {
      {&get_cpu_serial_windows, "wmic cpu get ProcessorId", kCpuCim, kSystemReg, "CPU serial", "USERSID_S-1-5-18"},
      {&get_disk_id_windows, "wmic diskdrive get SerialNumber", kDiskCim, kSystemReg, "disk ID", "PRODUCTID_P1"},
      {&get_motherboard_serial_windows, "wmic baseboard get SerialNumber", kBoardCim, kBoardReg,
       "motherboard serial", "MACHINEGUID_G1"},
  };
  for (const Row& row : rows) {
    SubstitutePlatform p = windows();
    RecordingSink log;
    p.output("whoami /user", "S-1-5-18\n");
    p.registry[kProductKey] = "P1";
    p.registry[kGuidKey] = "G1";
    // "No Instance(s) Available." is a wmic answer without an identifier, logged as a failed
    // match; the second round makes wmic fail outright instead.
    p.output(row.wmic, "No Instance(s) Available.\n");
    p.fail(row.cim, FailureKind::other, "cim broke");
    p.fail(row.registry, FailureKind::other, "reg broke");
    EXPECT_EQ(row.collector(p, log), row.result);
    p.fail(row.wmic, FailureKind::other, "wmi broke");
    EXPECT_EQ(row.collector(p, log), row.result);
    EXPECT_EQ(log.debug, (Lines{"Windows " + row.item + " regex match failed",
                                "Failed to get " + row.item + " via PowerShell: cim broke",
                                "Failed to read " + row.item + " from registry: reg broke",
                                "Failed to get Windows " + row.item + ": wmi broke",
                                "Failed to get " + row.item + " via PowerShell: cim broke",
                                "Failed to read " + row.item + " from registry: reg broke"}));
  }
}

TEST(WindowsFallbacks, UserSidLineIsKeptWhole) {
  SubstitutePlatform p = windows();
  RecordingSink log;
  // The line carrying the SID is returned whole after stripping, user name included.
  p.output("whoami /user", "\nUSER INFORMATION\n----------------\n\nUser Name    SID\n"
                           "============ ========\n  desktop\\ann  S-1-5-21-1-1001  \n");
  EXPECT_EQ(get_cpu_serial_windows(p, log), "USERSID_desktop\\ann  S-1-5-21-1-1001");
  // whoami is the last command run and gets 5 seconds.
  EXPECT_EQ(p.ran.back(), "whoami /user");
  EXPECT_EQ(p.timeouts.back(), 5.0);
}

TEST(WindowsFallbacks, FailuresEndInTheFinalMarkers) {
  SubstitutePlatform p = windows();
  RecordingSink log;
  // A non-zero exit and output without a SID line both fail without a log line; only the time-out
  // is logged.
  p.output("whoami /user", "S-1-5-21\n", 1);  // non-zero: silent
  EXPECT_EQ(get_cpu_serial_windows_fallback(p, log), "CPU_GET_FAILED");
  p.output("whoami /user", "no sid here\n");  // no SID line: silent
  EXPECT_EQ(get_cpu_serial_windows_fallback(p, log), "CPU_GET_FAILED");
  p.fail("whoami /user", FailureKind::timeout, "slow");
  EXPECT_EQ(get_cpu_serial_windows_fallback(p, log), "CPU_GET_FAILED");
  // The disk and board fallbacks read the registry; each missing value is logged with a WinError 2
  // text and ends in its own marker.
  EXPECT_EQ(get_disk_id_windows_fallback(p, log), "DISK_GET_FAILED");
  EXPECT_EQ(get_motherboard_serial_windows_fallback(p, log), "BOARD_GET_FAILED");
  EXPECT_EQ(log.debug, (Lines{"User SID fallback failed: slow", "ProductId fallback failed: [WinError 2] missing ProductId",
                              "MachineGuid fallback failed: [WinError 2] missing MachineGuid"}));
  // Once MachineGuid is present the board fallback returns it with its prefix.
  p.registry[kGuidKey] = "6f1c-guid";
  EXPECT_EQ(get_motherboard_serial_windows_fallback(p), "MACHINEGUID_6f1c-guid");
}

TEST(WindowsService, TotalFailureSwitchesToTheSandboxFingerprint) {
  SubstitutePlatform p = windows();
  RecordingSink log;
  // Disk and board answer, but the CPU chain fails all the way to CPU_GET_FAILED.
  p.output(kDiskCim, "DISK1\n");
  p.output(kBoardCim, "BOARD1\n");
  const HardwareInfo info = get_hardware_info(p, log);
  EXPECT_EQ(info.cpu_serial, "CPU_GET_FAILED");
  log.debug.clear();
  // The sandbox fingerprint here hashes the three GET_FAILED markers, although disk and board were
  // collected.
  const std::string expected = sha256_hex("CPU_GET_FAILED_DISK_GET_FAILED_BOARD_GET_FAILED");
  EXPECT_EQ(get_sandbox_fallback_fingerprint(p), expected);
  // get_rigmark switches to it and warns once, naming all three collected values.
  EXPECT_EQ(get_rigmark(p, log), expected);
  EXPECT_EQ(log.warnings, Lines{"Hardware collection partial/total failure, using sandbox fallback. "
                                "CPU=CPU_GET_FAILED, Disk=DISK1, Board=BOARD1"});
  // The switch is not sandbox mode, and CPU_GET_FAILED does not count as a failed item.
  EXPECT_FALSE(is_sandbox_mode(p));
  EXPECT_FALSE(get_hardware_collection_status(p).cpu.failed);
}

TEST(WindowsService, UserSidItemIsHashedNormallyButMeansSandbox) {
  SubstitutePlatform p = windows();
  RecordingSink log;
  // A user SID for the CPU is hashed like any value, joined with disk and board by "_", without a
  // warning, yet sandbox mode reports true.
  p.output("whoami /user", "ann S-1-5-21\n");
  p.output(kDiskCim, "DISK1\n");
  p.output(kBoardCim, "BOARD1\n");
  EXPECT_EQ(get_rigmark(p, log), sha256_hex("USERSID_ann S-1-5-21_DISK1_BOARD1"));
  EXPECT_TRUE(log.warnings.empty());
  EXPECT_TRUE(is_sandbox_mode(p));
}

// ---------------------------------------------------------------- macOS

const std::string kIoreg = "ioreg -a -c IOPlatformExpertDevice";

// Wraps a body in the XML declaration, document type and plist element that ioreg -a prints around
// its output.
std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
         body + "\n</plist>\n";
}

// Supplies the version, model and volume UUID that the markers and the disk collector use; ioreg
// is left unregistered so each test sets it.
SubstitutePlatform darwin() {
  SubstitutePlatform p;
  p.os = "Darwin";
  p.output("sw_vers -productVersion", " 14.2.1\n");
  p.output("sysctl hw.model", "hw.model: MacBookPro18,3\n");
  p.output("diskutil info /", "   Volume Name: Macintosh HD\n   Volume UUID:   1F2E-33\n");
  return p;
}

TEST(DarwinCollectors, TopLevelSerialIsBothCpuAndBoard) {
  SubstitutePlatform p = darwin();
  // Values of other types under other keys are parsed and ignored; the one serial serves both CPU
  // and board.
  p.output(kIoreg, plist("<dict><key>IOPlatformSerialNumber</key><string>C02XYZ</string>"
                         "<key>n</key><integer>7</integer><key>d</key><data>AAEC</data>"
                         "<key>t</key><date>2020-01-01T00:00:00Z</date><key>a</key><array><true/></array></dict>"));
  EXPECT_EQ(get_cpu_serial_darwin(p), "C02XYZ");
  EXPECT_EQ(get_motherboard_serial_darwin(p), "C02XYZ");
  // The disk id is the Volume UUID from diskutil info, without its label and spaces.
  EXPECT_EQ(get_disk_id_darwin(p), "1F2E-33");
  // Every command these collectors run gets kUnixCommandTimeout.
  for (const auto& t : p.timeouts) EXPECT_EQ(t, kUnixCommandTimeout);
}

TEST(DarwinCollectors, MissingSerialLogsTheEmptyMessages) {
  SubstitutePlatform p = darwin();
  RecordingSink log;
  // Without the serial the CPU marker carries the stripped product version and the board marker
  // the model after "hw.model: ".
  p.output(kIoreg, plist("<dict><key>IOPlatformUUID</key><string>U</string></dict>"));
  EXPECT_EQ(get_cpu_serial_darwin(p, log), "MAC_14.2.1_FAIL");
  EXPECT_EQ(get_motherboard_serial_darwin(p, log), "MAC_BOARD_MacBookPro18,3_FAIL");
  EXPECT_EQ(log.debug, (Lines{"macOS CPU serial from plist is empty", "macOS motherboard serial from plist is empty"}));
}

TEST(DarwinCollectors, ParseFailuresAreNotCommandFailures) {
  SubstitutePlatform p = darwin();
  RecordingSink log;
  // Each document gives one parse-failure line and the version marker, not a command failure: an
  // array without the serial, a serial of the wrong type, truncated XML, a binary plist header
  // followed by bytes that do not parse, NUL bytes and empty output.
  for (const std::string& doc :
       {plist("<array><dict><key>IOPlatformName</key><string>S</string></dict></array>"),
        plist("<dict><key>IOPlatformSerialNumber</key><integer>5</integer></dict>"), std::string("<plist><dict><key>"),
        std::string("bplist00\xff\xff\xff", 11), std::string("\0garbage\0", 9), std::string()}) {
    log.debug.clear();
    p.output(kIoreg, doc);
    EXPECT_EQ(get_cpu_serial_darwin(p, log), "MAC_14.2.1_FAIL");
    ASSERT_EQ(log.debug.size(), 1u);
    EXPECT_EQ(log.debug[0].rfind("Failed to parse ioreg output: ", 0), 0u) << log.debug[0];
  }
  log.debug.clear();
  // A non-zero ioreg exit is a command failure instead, logged with the command spelled out.
  p.output(kIoreg, "", 1);
  EXPECT_EQ(get_motherboard_serial_darwin(p, log), "MAC_BOARD_MacBookPro18,3_FAIL");
  EXPECT_EQ(log.debug, Lines{"Failed to get macOS motherboard serial: Command '['ioreg', '-a', '-c', "
                             "'IOPlatformExpertDevice']' returned non-zero exit status 1."});
}

// Wraps inner in levels copies of open and close; ("<a>", "</a>", 2, "x") gives "<a><a>x</a></a>".
std::string nested(const std::string& open, const std::string& close, int levels, const std::string& inner) {
  std::string doc;
  for (int i = 0; i < levels; ++i) doc += open;
  doc += inner;
  for (int i = 0; i < levels; ++i) doc += close;
  return doc;
}

// ioreg prints the registry from its Root entry (with -r, an array of
// entries); the serial number is in the first dictionary that has it, in
// document order.
TEST(DarwinCollectors, SerialIsFoundAnywhereInTheRegistryTree) {
  const std::string serial = "<key>IOPlatformSerialNumber</key><string>";
  const std::string children = "<key>IORegistryEntryChildren</key>";
  // A Root entry whose children array holds the rest of the tree.
  const std::string root = "<dict><key>IORegistryEntryName</key><string>Root</string>" + children;
  struct Case {
    std::string body;
    std::string cpu;
    std::string debug_prefix;  // of the one debug line, "" for none
  };
  const std::string parse_failure = "Failed to parse ioreg output: ";
  // Found in a child, a grandchild or a later array element; a dictionary's own serial beats one
  // in a nested dictionary written before it; 100 levels of arrays still parse, while 20000 exceed
  // the 512-level limit; an empty serial logs as empty and data instead of a string is a parse
  // failure.
  const std::vector<Case> cases = {
      {root + "<array><dict>" + serial + "CHILD</string></dict></array></dict>", "CHILD", ""},
      {root + "<array><dict>" + children + "<array><dict>" + serial + "GRANDCHILD</string></dict></array></dict>" +
           "</array></dict>",
       "GRANDCHILD", ""},
      {"<array><dict><key>IOObjectClass</key><string>X</string></dict><dict>" + serial + "R</string></dict></array>",
       "R", ""},
      // Depth first: a deep candidate before a shallow one wins.
      {"<dict><key>a</key><array><dict><key>b</key><dict>" + serial + "FIRST</string></dict></dict></array>" +
           "<key>c</key><dict>" + serial + "LATER</string></dict></dict>",
       "FIRST", ""},
      {"<dict><key>c</key><dict>" + serial + "CHILD</string></dict>" + serial + "TOP</string></dict>", "TOP", ""},
      {nested("<array>", "</array>", 100, "<dict>" + serial + "DEEP</string></dict>"), "DEEP", ""},
      {root + "<array><dict><key>IOPlatformUUID</key><string>U</string></dict></array></dict>", "MAC_14.2.1_FAIL",
       "macOS CPU serial from plist is empty"},
      {"<array><dict><key>IOPlatformUUID</key><string>U</string></dict><array/></array>", "MAC_14.2.1_FAIL",
       parse_failure + "top level is not a dictionary"},
      {root + "<array><dict>" + serial + "</string></dict></array></dict>", "MAC_14.2.1_FAIL",
       "macOS CPU serial from plist is empty"},
      {root + "<array><dict><key>IOPlatformSerialNumber</key><data>AAEC</data></dict></array></dict>",
       "MAC_14.2.1_FAIL", parse_failure + "IOPlatformSerialNumber is not a string"},
      {nested("<array>", "</array>", 20000, ""), "MAC_14.2.1_FAIL",
       parse_failure + "property list nested deeper than 512 levels"},
      {nested("<dict><key>k</key>", "</dict>", 20000, "<string/>"), "MAC_14.2.1_FAIL",
       parse_failure + "property list nested deeper than 512 levels"},
  };
  for (const Case& c : cases) {
    SubstitutePlatform p = darwin();
    RecordingSink log;
    p.output(kIoreg, plist(c.body));
    EXPECT_EQ(get_cpu_serial_darwin(p, log), c.cpu) << c.body.substr(0, 200);
    if (c.debug_prefix.empty()) {
      EXPECT_TRUE(log.debug.empty()) << c.body.substr(0, 200);
    } else {
      ASSERT_EQ(log.debug.size(), 1u) << c.body.substr(0, 200);
      // rfind from position 0 checks that the line starts with the prefix; the rest of the
      // parser's text is not fixed.
      EXPECT_EQ(log.debug[0].rfind(c.debug_prefix, 0), 0u) << log.debug[0];
    }
  }
}

TEST(DarwinCollectors, VersionAndModelEdgeCases) {
  SubstitutePlatform p = darwin();
  RecordingSink log;
  // An empty version leaves an empty field in the marker without a log line, and a failing sw_vers
  // gives UNKNOWN and is logged; each call first logs the missing ioreg.
  p.output("sw_vers -productVersion", "\n");
  EXPECT_EQ(get_cpu_serial_darwin(p, log), "MAC__FAIL");
  p.fail("sw_vers -productVersion", FailureKind::other, "x");
  EXPECT_EQ(get_cpu_serial_darwin(p, log), "MAC_UNKNOWN_FAIL");
  // Empty sysctl output is logged as an empty model; output without the "hw.model:" label is used
  // as it stands, stripped.
  p.output("sysctl hw.model", "");
  EXPECT_EQ(get_motherboard_serial_darwin(p, log), "MAC_BOARD_UNKNOWN_FAIL");
  p.output("sysctl hw.model", "Macmini9,1\n");
  EXPECT_EQ(get_motherboard_serial_darwin(p, log), "MAC_BOARD_Macmini9,1_FAIL");
  p.fail("sysctl hw.model", FailureKind::timeout, "slow");
  EXPECT_EQ(get_motherboard_serial_darwin(p, log), "MAC_BOARD_UNKNOWN_FAIL");
  EXPECT_EQ(log.debug,
            (Lines{"Failed to get macOS CPU serial: [Errno 2] No such file or directory: 'ioreg'",
                   "Failed to get macOS CPU serial: [Errno 2] No such file or directory: 'ioreg'",
                   "Failed to get macOS system version: x",
                   "Failed to get macOS motherboard serial: [Errno 2] No such file or directory: 'ioreg'",
                   "macOS system model is empty",
                   "Failed to get macOS motherboard serial: [Errno 2] No such file or directory: 'ioreg'",
                   "Failed to get macOS motherboard serial: [Errno 2] No such file or directory: 'ioreg'",
                   "Failed to get macOS system model: slow"}));
}

TEST(DarwinCollectors, DiskListIsCutToOneHundredCharacters) {
  SubstitutePlatform p = darwin();
  RecordingSink log;
  // An empty Volume UUID is a failed match, so the diskutil list output goes into the marker.
  p.output("diskutil info /", "Volume UUID: \n");
  std::string list = "/dev/disk0 (internal):\n";
  while (list.size() < 150) list += "   #: TYPE NAME — é\n";
  p.output("diskutil list", list);
  const std::string marker = get_disk_id_darwin(p, log);
  EXPECT_EQ(marker.substr(0, 9), "MAC_DISK_");
  EXPECT_EQ(marker.substr(marker.size() - 5), "_FAIL");
  // The list part sits between the 9-byte "MAC_DISK_" prefix and the 5-byte "_FAIL" suffix.
  const std::string cut = marker.substr(9, marker.size() - 14);
  EXPECT_EQ(list.compare(0, cut.size(), cut), 0);
  std::size_t code_points = 0;
  // Counts bytes that are not UTF-8 continuation bytes, so the cut is measured in code points: 100
  // of them, more than 100 bytes here.
  for (unsigned char c : cut) code_points += (c & 0xC0) != 0x80;
  EXPECT_EQ(code_points, 100u);
  p.output("diskutil list", "short\n");
  // A shorter list is kept whole, newline included.
  EXPECT_EQ(get_disk_id_darwin(p, log), "MAC_DISK_short\n_FAIL");
  // With diskutil list missing and diskutil info failing, both are logged and the marker is
  // UNKNOWN.
  p.commands.erase("diskutil list");
  p.fail("diskutil info /", FailureKind::other, "e");
  EXPECT_EQ(get_disk_id_darwin(p, log), "MAC_DISK_UNKNOWN_FAIL");
  EXPECT_EQ(log.debug, (Lines{"macOS boot disk UUID regex match failed", "macOS boot disk UUID regex match failed",
                              "Failed to get macOS boot disk UUID: e",
                              "Failed to get macOS disk list: [Errno 2] No such file or directory: 'diskutil'"}));
}

// -------------------------------------------------------------- Service

TEST(Service, UnsupportedSystemNamesTheSystem) {
  // An unsupported name, empty included, is put in front of each marker, warned about once per
  // item, and no command runs.
  for (const std::string os : {"Plan9", ""}) {
    SubstitutePlatform p;
    p.os = os;
    RecordingSink log;
    const HardwareInfo info = get_hardware_info(p, log);
    EXPECT_EQ(info.cpu_serial, os + "_UNKNOWN_FAIL");
    EXPECT_EQ(info.disk_id, os + "_DISK_UNKNOWN_FAIL");
    EXPECT_EQ(info.motherboard_serial, os + "_BOARD_UNKNOWN_FAIL");
    EXPECT_EQ(log.warnings, Lines(3, "Unsupported operating system: " + os));
    // These markers are still hashed, joined with "_", into the fingerprint.
    EXPECT_EQ(get_rigmark(p), sha256_hex(info.cpu_serial + "_" + info.disk_id + "_" + info.motherboard_serial));
    // It also counts as sandbox mode with every item failed and unknown, and its sandbox
    // fingerprint hashes UNKNOWN_box.
    EXPECT_TRUE(is_sandbox_mode(p));
    const CollectionStatus s = get_hardware_collection_status(p);
    EXPECT_TRUE(s.cpu.failed && s.cpu.unknown && s.disk.unknown && s.motherboard.unknown);
    EXPECT_EQ(get_sandbox_fallback_fingerprint(p), sha256_hex("UNKNOWN_box"));
    EXPECT_TRUE(p.ran.empty());
  }
}

TEST(Service, LinuxMarkersAreHashedLikeRealValues) {
  SubstitutePlatform p;
  RecordingSink log;
  // Only the model line exists, so the CPU item is a LINUX_M_FAIL marker; it is hashed without a
  // warning and is not sandbox mode.
  p.files["/proc/cpuinfo"] = std::string("model name\t: M\n");
  p.output("findmnt -n -o UUID /", "R00T\n");
  p.files["/sys/class/dmi/id/board_name"] = std::string("B\n");
  EXPECT_EQ(get_rigmark(p, log), sha256_hex("LINUX_M_FAIL_R00T_LINUX_BOARD_B_FAIL"));
  EXPECT_TRUE(log.warnings.empty());
  EXPECT_FALSE(is_sandbox_mode(p));
  // Without cpuinfo the CPU item becomes LINUX_UNKNOWN_FAIL, and sandbox mode turns on.
  p.files.erase("/proc/cpuinfo");
  EXPECT_TRUE(is_sandbox_mode(p));
}

TEST(Service, CheckHardwareChange) {
  SubstitutePlatform p;
  // An empty stored fingerprint counts as changed without collecting anything.
  EXPECT_TRUE(check_hardware_change("", p));
  EXPECT_TRUE(p.ran.empty());
  const std::string current = get_rigmark(p);
  EXPECT_FALSE(check_hardware_change(current, p));
  // The comparison is exact: changing the case of the hex digits or adding a space counts as a
  // change.
  std::string upper = current;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(check_hardware_change(upper, p));
  EXPECT_TRUE(check_hardware_change(current + " ", p));
}

TEST(Service, ItemStatus) {
  struct Row {
    std::string value;
    bool failed, unknown;
  };
  // In these rows a _FAIL ending marks a failed item and UNKNOWN_FAIL an unknown one;
  // CPU_GET_FAILED and the USERSID prefix count as neither.
  for (const Row& r : {Row{"REG_X", false, false}, Row{"LINUX_UNKNOWN_FAIL", true, true},
                       Row{"LINUX_BOARD_B_FAIL", true, false}, Row{"CPU_GET_FAILED", false, false},
                       Row{"USERSID_x", false, false}}) {
    const ItemStatus s = item_status(r.value);
    EXPECT_EQ(s.value, r.value);
    EXPECT_EQ(s.failed, r.failed) << r.value;
    EXPECT_EQ(s.unknown, r.unknown) << r.value;
  }
}

// One collection answers what the separate calls answer, running each
// command once and logging each line once.
TEST(Service, OneCollectionAgreesWithTheSeparateCalls) {
  // Four platforms: the sandbox-fallback switch, the user-SID case, a Linux marker and an
  // unsupported system.
  SubstitutePlatform total_failure = windows();
  total_failure.output(kDiskCim, "DISK1\n");
  SubstitutePlatform user_sid = windows();
  user_sid.output("whoami /user", "ann S-1-5-21\n");
  SubstitutePlatform linux_markers;
  linux_markers.files["/proc/cpuinfo"] = std::string("model name\t: M\n");
  SubstitutePlatform unsupported;
  unsupported.os = "Plan9";
  for (SubstitutePlatform* p : {&total_failure, &user_sid, &linux_markers, &unsupported}) {
    SCOPED_TRACE(p->os);
    RecordingSink once;
    const Collection collection = collect(*p, once);
    // The commands of the single collection are kept so the separate get_rigmark must run the same
    // ones in the same order.
    const Lines ran_once = p->ran;
    p->ran.clear();
    RecordingSink separately;
    EXPECT_EQ(fingerprint_of(collection), get_rigmark(*p, separately));
    EXPECT_EQ(p->ran, ran_once);
    EXPECT_EQ(once.debug, separately.debug);
    EXPECT_EQ(once.warnings, separately.warnings);
    EXPECT_EQ(sandbox_mode_of(collection.hardware()), is_sandbox_mode(*p));
    const CollectionStatus status = get_hardware_collection_status(*p);
    for (const auto& [got, want] : {std::pair(collection.items.cpu, status.cpu),
                                    std::pair(collection.items.disk, status.disk),
                                    std::pair(collection.items.motherboard, status.motherboard)}) {
      EXPECT_EQ(got.value, want.value);
      EXPECT_EQ(got.failed, want.failed);
      EXPECT_EQ(got.unknown, want.unknown);
    }
    // A collection carries a fallback fingerprint exactly when its hardware alone yields none.
    EXPECT_EQ(fingerprint_of(collection.hardware()).has_value(), !collection.fallback_fingerprint.has_value());
    // A collection has not changed since its own fingerprint, while an empty stored value counts
    // as changed.
    EXPECT_FALSE(changed_since(fingerprint_of(collection), collection));
    EXPECT_TRUE(changed_since("", collection));
  }
}

TEST(Service, ChangedItemsNameEachItemThatDiffers) {
  const HardwareInfo before{"CPU1", "DISK1", "BOARD1"};
  struct Row {
    HardwareInfo now;
    std::vector<std::string_view> changed;
  };
  // Each item is compared exactly, in cpu, disk, motherboard order; a case change or a trailing
  // space counts as a change.
  for (const Row& r : {Row{before, {}}, Row{{"CPU1", "DISK2", "BOARD1"}, {"disk"}},
                       Row{{"CPU2", "DISK1", "BOARD2"}, {"cpu", "motherboard"}},
                       Row{{"cpu1", "DISK1 ", "BOARD1"}, {"cpu", "disk"}},
                       Row{{"X", "Y", "Z"}, {"cpu", "disk", "motherboard"}}}) {
    EXPECT_EQ(changed_items(before, r.now), r.changed) << r.now.cpu_serial << "/" << r.now.disk_id;
  }
}

TEST(SandboxFallback, Linux) {
  SubstitutePlatform p;
  // The machine id is stripped and used three times; an empty one leaves three empty fields, and
  // an unreadable or missing file gives LINUX_FALLBACK_box.
  p.files["/etc/machine-id"] = std::string(" abc\n");
  EXPECT_EQ(get_sandbox_fallback_fingerprint(p), sha256_hex("LINUX_abc_abc_abc"));
  p.files["/etc/machine-id"] = std::string("\n");
  EXPECT_EQ(get_sandbox_fallback_fingerprint(p), sha256_hex("LINUX___"));
  p.files["/etc/machine-id"] = Failure(FailureKind::other, "denied");
  EXPECT_EQ(get_sandbox_fallback_fingerprint(p), sha256_hex("LINUX_FALLBACK_box"));
  p.files.clear();
  EXPECT_EQ(get_sandbox_fallback_fingerprint(p), sha256_hex("LINUX_FALLBACK_box"));
}

TEST(SandboxFallback, DarwinReadsThePlatformUuid) {
  SubstitutePlatform p;
  p.os = "Darwin";
  RecordingSink log;
  // The UUID is taken from its quoted value across a line break even though ioreg exits non-zero;
  // the call gets 5 seconds.
  p.output("ioreg -rd1 -c IOPlatformExpertDevice", "+-o J314sAP\n    {\n      \"IOPlatformUUID\" =\n \"AB-12\"\n", 1);
  EXPECT_EQ(get_sandbox_fallback_fingerprint(p, log), sha256_hex("MAC_AB-12_AB-12_AB-12"));
  EXPECT_EQ(p.timeouts.back(), 5.0);
  // An empty UUID and a time-out both give MAC_FALLBACK_box, and nothing is logged at any point.
  p.output("ioreg -rd1 -c IOPlatformExpertDevice", "\"IOPlatformUUID\" = \"\"\n");
  EXPECT_EQ(get_sandbox_fallback_fingerprint(p, log), sha256_hex("MAC_FALLBACK_box"));
  p.fail("ioreg -rd1 -c IOPlatformExpertDevice", FailureKind::timeout, "t");
  EXPECT_EQ(get_sandbox_fallback_fingerprint(p, log), sha256_hex("MAC_FALLBACK_box"));
  EXPECT_TRUE(log.debug.empty() && log.warnings.empty());
}

}  // namespace
}  // namespace zel::rigmark
