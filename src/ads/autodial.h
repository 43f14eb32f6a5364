// The user's automatic dial-up, "EnableAutodial" of the current user's
// Software\Microsoft\Windows\CurrentVersion\Internet Settings: switched off (0) by each ad
// download and put back after it. The value found is kept in the store until it is put back, so
// that a program killed or crashed during a download leaves it to the next start (RecoverAutodial)
// instead of leaving the user's setting off for good.
//
//   TAutodialSwitch autodial;                 // one per download
//   TAutodialFound found = autodial.SwitchOff();
//   ... the download ...
//   autodial.PutBack();                      // the last download to end puts the value back
//
//   RecoverAutodial();                        // at start: what a dead process left is put back
//
// WHERE THE VALUE FOUND IS KEPT: HKEY_CURRENT_USER\Software\Velmarin Software\Morvik\Autodial
//
// | value                         | type                   | holds                             |
// |-------------------------------|------------------------|-----------------------------------|
// | "EnableAutodial"              | REG_DWORD or           | the user's value as the download  |
// |                               | REG_BINARY (4 bytes)   | that switched it off found it, in |
// |                               |                        | the type it had                   |
// | "<boot id> <pid> <start> <n>" | REG_SZ, empty          | a holder: one download under way  |
// |                               |                        | that counts on the value staying  |
// |                               |                        | 0 (the process by boot, pid and   |
// |                               |                        | start time, so that a dead one is |
// |                               |                        | told from a live one that reuses  |
// |                               |                        | its pid; n numbers its downloads) |
//
// Example, a download of process 4711 under way, the user's value a DWORD 1:
//   Autodial: "EnableAutodial" = dword:1, "6f0c…e2 4711 183342 1" = ""
//   Internet Settings: "EnableAutodial" = dword:0
//
// Why there: the current user's store is the one that holds the system's value, so keeping the
// value found and writing 0 are one transaction: the store never holds the 0 without the value
// to put back. The key is the program's own (its company and product), outside its version
// (another version's start puts back what this one left) and outside the forms' keys (no
// settings component saves, restores or deletes it). The system's own value keeps its name,
// type and format: REG_DWORD, or REG_BINARY of 4 bytes.
//
// INVARIANTS
// 1. Every change is one write transaction of the store, begun by a write (the holder's own
//    value) before anything is read, so that another instance's change comes wholly before or
//    wholly after it: two instances never both take the 0 one of them wrote for the value found.
// 2. A kept value exists from the SwitchOff that wrote 0 until the last holder has ended: the
//    last live holder's PutBack (or, after the holders died, RecoverAutodial) writes it back and
//    removes it.
// 3. A download that finds 0 while a value is kept joins the holders, so that the value is not
//    put back while it runs.
// 4. The common case reads only: with no "EnableAutodial" (or 0, nothing kept) nothing is
//    written, so a store that cannot be written costs nothing there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvik {

// The registry type a download found for "EnableAutodial", as the registry class classifies it
// (the numbers are those of TRegDataType).
enum class TAutodialType : uint8_t {
  Other = 0,
  String = 1,
  ExpandString = 2,
  DWord = 3,
  Binary = 4
};

// What SwitchOff found.
struct TAutodialFound {
  bool exists = false;                        // the value is there at all
  TAutodialType type = TAutodialType::Other;  // its type (Other when it is missing)
  int32_t replaced = 0;                       // the non-zero value replaced by 0; 0: none
};

class TAutodialSwitch {
 public:
  // A holder name of this process, numbered apart from every other download of it.
  TAutodialSwitch();
  TAutodialSwitch(const TAutodialSwitch&) = delete;
  TAutodialSwitch& operator=(const TAutodialSwitch&) = delete;

  // Reads "EnableAutodial"; when it is a DWORD or up to 4 bytes of binary data (missing bytes
  // read as 0) that is not 0, keeps it and writes 0 in the same type, in one transaction, and
  // lists this download as a holder. A 0 while another download holds it off: this one is
  // listed too (invariant 3). Other types change nothing: the caller warns. Raises the
  // registry's errors (binary data over 4 bytes, a store that refuses the writes); then
  // nothing is changed and nothing is held.
  TAutodialFound SwitchOff();

  // Ends this download's hold: when no other live holder is left, the kept value is written
  // back in its type and removed. Nothing when SwitchOff held nothing. Raises the registry's
  // errors; the value then stays kept, and the next start puts it back.
  void PutBack();

 private:
  std::string holder_;
  bool holding_ = false;
};

// Puts back a value that processes no longer running left kept (killed or crashed during a
// download), removing their holders; leaves it while a live one holds it. Reads only when
// nothing is kept. Raises the registry's errors.
void RecoverAutodial();

// The holder name of a download of process pid (serial: its number in that process); nothing
// when pid is no running process.
std::optional<std::string> AutodialHolderName(pid_t pid, uint64_t serial);
// Whether the process a holder name names is still running: the same boot, pid and start time,
// and not ended (a zombie has ended). A name of another form names no process.
bool AutodialHolderAlive(std::string_view name);

}  // namespace morvik
