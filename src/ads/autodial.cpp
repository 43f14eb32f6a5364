#include "ads/autodial.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/core/strings.h"
#include "platform/registry/registry.h"

namespace morvik {

namespace {

// Absolute paths ("\" first): one registry object moves between the two keys.
const char kInternetSettings[] =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char kKeptKey[] = "\\Software\\Velmarin Software\\Morvik\\Autodial";
const char kAutodial[] = "EnableAutodial";

static_assert(static_cast<int>(TAutodialType::String) == rdString &&
              static_cast<int>(TAutodialType::ExpandString) == rdExpandString &&
              static_cast<int>(TAutodialType::DWord) == rdInteger &&
              static_cast<int>(TAutodialType::Binary) == rdBinary &&
              static_cast<int>(TAutodialType::Other) == rdUnknown);

std::atomic<uint64_t> gNextSerial{1};

std::string BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

// The start time of a running process (clock ticks since boot, /proc/<pid>/stat field 22);
// nothing when there is no such process or it has ended and waits to be reaped.
std::optional<uint64_t> StartTicks(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const size_t paren = line.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(paren + 1));
  std::string state;
  fields >> state;  // field 3
  if (state == "Z" || state == "X") return std::nullopt;
  std::string skip;
  for (int field = 4; field < 22; ++field) fields >> skip;
  uint64_t ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  return ticks;
}

bool IsKeptValue(std::string_view name) {
  return SameText(name, kAutodial);
}

// The value as a 32-bit little-endian number, by its type: a DWORD, or binary data of up to 4
// bytes (missing bytes read as 0; more raises, as the registry class does for a 4-byte
// buffer). The registry object's open key holds it.
int32_t ReadValue(TRegistry& reg, const TRegDataInfo& info) {
  if (info.RegData == rdInteger) return reg.ReadInteger(kAutodial);
  if (info.DataSize > 4) throw ERegistryException("Invalid data type for 'EnableAutodial'");
  uint8_t bytes[4] = {0, 0, 0, 0};
  reg.ReadBinaryData(kAutodial, bytes, 4);
  return static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                              (static_cast<uint32_t>(bytes[3]) << 24));
}

void WriteValue(TRegistry& reg, TRegDataType type, int32_t value) {
  if (type == rdInteger) {
    reg.WriteInteger(kAutodial, value);
    return;
  }
  const auto v = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  reg.WriteBinaryData(kAutodial, bytes, 4);
}

bool KeptValueExists() {
  TRegistry reg(KEY_READ);
  return reg.OpenKey(kKeptKey, false) && reg.ValueExists(kAutodial);
}

// Opens the program's key and writes the holder's own value: the store's write transaction
// begins with that write (invariant 1), so everything read from here to the commit is what the
// commit builds on.
void Lock(TRegistry& reg, const std::string& holder) {
  if (!reg.OpenKey(kKeptKey, true)) {
    throw ERegistryException("Failed to create key " + std::string(kKeptKey + 1) + ": " +
                             RegErrorText(reg.LastError()));
  }
  reg.WriteString(holder, "");
}

// Under the lock, the program's key open: removes `holder` and the holders of processes no
// longer running; when no live holder is left, writes the kept value back in its type and
// removes it (invariant 2).
void Leave(TRegistry& reg, const std::string& holder) {
  reg.DeleteValue(holder);
  TStringList names;
  reg.GetValueNames(names);
  for (int i = 0; i < names.Count(); ++i) {
    const std::string name = names.Strings(i);
    if (IsKeptValue(name)) continue;
    if (AutodialHolderAlive(name)) return;  // the last live holder puts it back
    reg.DeleteValue(name);
  }
  TRegDataInfo info;
  if (!reg.GetDataInfo(kAutodial, info)) return;
  std::optional<int32_t> kept;
  if (info.RegData == rdInteger || info.RegData == rdBinary) kept = ReadValue(reg, info);
  reg.DeleteValue(kAutodial);  // a kept value of another type came from elsewhere: dropped
  if (!kept || !reg.OpenKey(kInternetSettings, false)) return;  // the key went: nowhere to put it
  WriteValue(reg, info.RegData, *kept);
}

}  // namespace

std::optional<std::string> AutodialHolderName(pid_t pid, uint64_t serial) {
  const std::optional<uint64_t> start = StartTicks(pid);
  if (!start) return std::nullopt;
  return BootId() + " " + std::to_string(pid) + " " + std::to_string(*start) + " " +
         std::to_string(serial);
}

bool AutodialHolderAlive(std::string_view name) {
  std::istringstream fields{std::string(name)};
  std::string boot;
  long long pid = 0;
  uint64_t start = 0;
  uint64_t serial = 0;
  std::string rest;
  if (!(fields >> boot >> pid >> start >> serial) || (fields >> rest) || pid <= 0 ||
      pid > INT32_MAX) {
    return false;
  }
  const std::optional<uint64_t> running = StartTicks(static_cast<pid_t>(pid));
  return running && *running == start && boot == BootId();
}

TAutodialSwitch::TAutodialSwitch()
    : holder_(AutodialHolderName(::getpid(), gNextSerial.fetch_add(1)).value_or("")) {}

TAutodialFound TAutodialSwitch::SwitchOff() {
  TAutodialFound found;
  TRegistry reg;
  // A first look without the lock: most systems have no such value (invariant 4).
  if (!reg.OpenKey(kInternetSettings, false) || !reg.ValueExists(kAutodial)) return found;
  TRegDataInfo info;
  reg.GetDataInfo(kAutodial, info);
  found.exists = true;
  found.type = static_cast<TAutodialType>(info.RegData);
  if (info.RegData != rdInteger && info.RegData != rdBinary) return found;
  if (ReadValue(reg, info) == 0 && !KeptValueExists()) return found;
  if (holder_.empty()) throw ERegistryException("This process cannot be named in the store");

  Lock(reg, holder_);
  // Read again under the lock: another instance may have switched it off meanwhile.
  bool holding = false;
  if (reg.OpenKey(kInternetSettings, false) && reg.GetDataInfo(kAutodial, info) &&
      (info.RegData == rdInteger || info.RegData == rdBinary)) {
    found.type = static_cast<TAutodialType>(info.RegData);
    const int32_t value = ReadValue(reg, info);
    if (value != 0) {
      WriteValue(reg, info.RegData, 0);
      reg.OpenKey(kKeptKey, false);
      WriteValue(reg, info.RegData, value);
      found.replaced = value;
      holding = true;
    } else {
      reg.OpenKey(kKeptKey, false);
      holding = reg.ValueExists(kAutodial);  // held off by another download: joined
    }
  }
  if (!holding) {
    reg.OpenKey(kKeptKey, false);
    reg.DeleteValue(holder_);
  }
  reg.Commit();
  holding_ = holding;
  return found;
}

void TAutodialSwitch::PutBack() {
  if (!holding_) return;
  holding_ = false;  // whatever happens now: a failure leaves it to the next start
  TRegistry reg;
  Lock(reg, holder_);
  Leave(reg, holder_);
  reg.Commit();
}

void RecoverAutodial() {
  {
    TRegistry look(KEY_READ);
    if (!look.OpenKey(kKeptKey, false)) return;
    TStringList names;
    look.GetValueNames(names);
    if (names.Count() == 0) return;
  }
  // A holder of its own for the length of one transaction: written, then removed with the dead.
  const std::optional<std::string> self = AutodialHolderName(::getpid(), gNextSerial.fetch_add(1));
  if (!self) throw ERegistryException("This process cannot be named in the store");
  TRegistry reg;
  Lock(reg, *self);
  Leave(reg, *self);
  reg.Commit();
}

}  // namespace morvik
