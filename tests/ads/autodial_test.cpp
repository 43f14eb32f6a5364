// The user's "EnableAutodial" switched off for downloads and put back after them, the value
// found kept in the real store meanwhile: downloads that overlap (two instances of the program,
// or two downloads of one), holders whose process died, and what the next start puts back.
#include "ads/autodial.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "support/regvalue.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

constexpr char kInternetSettings[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kKeptKey[] = "Software\\Velmarin Software\\Morvik\\Autodial";
constexpr char kAutodial[] = "EnableAutodial";

using test::TRegValue;
using TValue = TRegValue;

const TValue kDwordOne{REG_DWORD, {1, 0, 0, 0}};
const TValue kDwordZero{REG_DWORD, {0, 0, 0, 0}};

void Put(const char* key, const std::string& name, const TValue& value) {
  ASSERT_TRUE(test::PutRegValue(key, name, value));
}

std::optional<TValue> Autodial() {
  return test::GetRegValue(kInternetSettings, kAutodial);
}
std::optional<TValue> Kept() {
  return test::GetRegValue(kKeptKey, kAutodial);
}

// The names in the program's key other than the kept value: the holders.
std::vector<std::string> Holders() {
  std::vector<std::string> names;
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kKeptKey, KEY_READ, k) != ERROR_SUCCESS) return names;
  std::string name;
  for (DWORD i = 0; RegEnumValue(k, i, name) == ERROR_SUCCESS; ++i)
    if (name != kAutodial) names.push_back(name);
  RegCloseKey(k);
  return names;
}

bool KeptKeyExists() {
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kKeptKey, KEY_READ, k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Another process that runs until End (as another instance of the program would): it only
// waits for its pipe to close, touching nothing of ours.
class TOtherProcess {
 public:
  TOtherProcess() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      char c;
      while (::read(fds[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    release_ = fds[1];
  }
  ~TOtherProcess() { End(); }
  pid_t Pid() const { return pid_; }
  // Lets it end; `reap`: waits for it (else it stays a zombie until the destructor).
  void End(bool reap = true) {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (reap && pid_ > 0) {
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // Waits until it has ended, without reaping it.
  void WaitEnded() const {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(AutodialHolders, ALiveProcessIsToldFromADeadOne) {
  const std::optional<std::string> self = AutodialHolderName(::getpid(), 7);
  ASSERT_TRUE(self);
  EXPECT_TRUE(AutodialHolderAlive(*self));

  TOtherProcess other;
  const std::optional<std::string> name = AutodialHolderName(other.Pid(), 1);
  ASSERT_TRUE(name);
  EXPECT_TRUE(AutodialHolderAlive(*name));
  // The same pid with another start time: a process that took a dead one's pid.
  std::string boot, pid, start, serial;
  std::istringstream(*name) >> boot >> pid >> start >> serial;
  EXPECT_FALSE(
      AutodialHolderAlive(boot + " " + pid + " " + std::to_string(std::stoull(start) + 1) + " 1"));
  EXPECT_FALSE(AutodialHolderAlive("another-boot " + pid + " " + start + " 1"));
  other.End(false);
  other.WaitEnded();
  EXPECT_FALSE(AutodialHolderAlive(*name)) << "a zombie has ended";
  other.End(true);
  EXPECT_FALSE(AutodialHolderAlive(*name)) << "reaped";
  EXPECT_FALSE(AutodialHolderName(std::stoi(pid), 1)) << "no such process";

  for (const char* malformed : {"", "x", "boot 12", "boot 0 1 1", "boot -5 1 1", "boot 1 2 3 4",
                                "boot abc 1 1", "boot 99999999999 1 1"}) {
    EXPECT_FALSE(AutodialHolderAlive(malformed)) << malformed;
  }
}

class AutodialTest : public ::testing::Test {
 protected:
  test::TempXdg xdg;
};

// DWORD or binary, the value found is kept in its type while the download runs, 0 is written
// in the same type, and both go as the download ends.
TEST_F(AutodialTest, SwitchedOffKeptAndPutBackInItsType) {
  struct Row {
    const char* name;
    TValue found;
    TValue off;   // what the system's value reads during the download
    TValue back;  // and after it (kept the same meanwhile)
    int32_t replaced;
  } rows[] = {
      {"DWORD 1", kDwordOne, kDwordZero, kDwordOne, 1},
      {"DWORD -2",
       {REG_DWORD, {0xfe, 0xff, 0xff, 0xff}},
       kDwordZero,
       {REG_DWORD, {0xfe, 0xff, 0xff, 0xff}},
       -2},
      {"binary",
       {REG_BINARY, {1, 0, 0, 0}},
       {REG_BINARY, {0, 0, 0, 0}},
       {REG_BINARY, {1, 0, 0, 0}},
       1},
      {"binary shorter than 4 bytes",
       {REG_BINARY, {2}},
       {REG_BINARY, {0, 0, 0, 0}},
       {REG_BINARY, {2, 0, 0, 0}},
       2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Put(kInternetSettings, kAutodial, r.found);
    TAutodialSwitch download;
    const TAutodialFound found = download.SwitchOff();
    EXPECT_TRUE(found.exists);
    EXPECT_EQ(found.replaced, r.replaced);
    EXPECT_EQ(Autodial(), r.off);
    EXPECT_EQ(Kept(), r.back);
    ASSERT_EQ(Holders().size(), 1u);
    EXPECT_TRUE(AutodialHolderAlive(Holders()[0]));
    download.PutBack();
    EXPECT_EQ(Autodial(), r.back);
    EXPECT_EQ(Kept(), std::nullopt);
    EXPECT_TRUE(Holders().empty());
  }
}

// Nothing to switch off: nothing is written, not even the program's key.
TEST_F(AutodialTest, NothingToSwitchOffWritesNothing) {
  struct Row {
    const char* name;
    std::optional<TValue> found;
    TAutodialType type;
  } rows[] = {
      {"missing", std::nullopt, TAutodialType::Other},
      {"DWORD 0", kDwordZero, TAutodialType::DWord},
      {"a string", TValue{REG_SZ, {'1', 0}}, TAutodialType::String},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.found) Put(kInternetSettings, kAutodial, *r.found);
    TAutodialSwitch download;
    const TAutodialFound found = download.SwitchOff();
    EXPECT_EQ(found.exists, r.found.has_value());
    EXPECT_EQ(found.type, r.type);
    EXPECT_EQ(found.replaced, 0);
    download.PutBack();
    EXPECT_EQ(Autodial(), r.found);
    EXPECT_FALSE(KeptKeyExists());
    RecoverAutodial();
    EXPECT_FALSE(KeptKeyExists());
  }
}

// Two downloads at once (two instances of the program, or a download starting in one while the
// last one of another is still ending): the second finds the 0 the first wrote and joins it; the
// value is put back only when the last of them ends, whichever that is.
TEST_F(AutodialTest, OverlappingDownloadsPutTheValueBackWhenTheLastEnds) {
  for (const bool firstEndsFirst : {true, false}) {
    SCOPED_TRACE(firstEndsFirst ? "the first ends first" : "the second ends first");
    Put(kInternetSettings, kAutodial, kDwordOne);
    TAutodialSwitch first, second;
    EXPECT_EQ(first.SwitchOff().replaced, 1);
    EXPECT_EQ(second.SwitchOff().replaced, 0) << "the 0 found is not the user's value";
    EXPECT_EQ(Holders().size(), 2u);
    EXPECT_EQ(Kept(), kDwordOne);
    (firstEndsFirst ? first : second).PutBack();
    EXPECT_EQ(Autodial(), kDwordZero) << "put back while another download runs";
    RecoverAutodial();  // a third start meanwhile: both holders live
    EXPECT_EQ(Autodial(), kDwordZero) << "a start took a running download's hold for a crash";
    (firstEndsFirst ? second : first).PutBack();
    EXPECT_EQ(Autodial(), kDwordOne);
    EXPECT_EQ(Kept(), std::nullopt);
    EXPECT_TRUE(Holders().empty());
  }
}

// What a process killed during its download left: kept while it runs, put back by the next
// start once it has ended (holders of dead processes are dropped, the value written back).
TEST_F(AutodialTest, TheNextStartPutsBackWhatADeadProcessLeft) {
  for (const TValue& user : {kDwordOne, TValue{REG_BINARY, {3, 0, 0, 0}}}) {
    SCOPED_TRACE(user.type);
    TOtherProcess killed;
    const std::optional<std::string> holder = AutodialHolderName(killed.Pid(), 1);
    ASSERT_TRUE(holder);
    Put(kKeptKey, kAutodial, user);
    Put(kKeptKey, *holder, TValue{REG_SZ, {0}});
    Put(kKeptKey, "another-boot 1 1 1", TValue{REG_SZ, {0}});  // left before a reboot
    Put(kInternetSettings, kAutodial, TValue{user.type, {0, 0, 0, 0}});

    RecoverAutodial();
    EXPECT_EQ(Autodial(), (TValue{user.type, {0, 0, 0, 0}})) << "its process still runs";
    EXPECT_EQ(Kept(), user);

    killed.End();
    RecoverAutodial();
    EXPECT_EQ(Autodial(), user);
    EXPECT_EQ(Kept(), std::nullopt);
    EXPECT_TRUE(Holders().empty());
  }
}

// A download of this run after such a crash: it finds the 0 the dead one left and the value
// kept, joins, and puts the user's value back as it ends.
TEST_F(AutodialTest, ADownloadAfterACrashPutsBackWhatTheDeadOneKept) {
  Put(kKeptKey, kAutodial, kDwordOne);
  Put(kKeptKey, "another-boot 1 1 1", TValue{REG_SZ, {0}});
  Put(kInternetSettings, kAutodial, kDwordZero);
  TAutodialSwitch download;
  EXPECT_EQ(download.SwitchOff().replaced, 0);
  EXPECT_EQ(Autodial(), kDwordZero);
  download.PutBack();
  EXPECT_EQ(Autodial(), kDwordOne);
  EXPECT_EQ(Kept(), std::nullopt);
  EXPECT_TRUE(Holders().empty());
}

}  // namespace
}  // namespace morvik
