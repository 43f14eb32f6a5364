// The program killed (SIGKILL) during a download, alone or while another instance downloads
// too: the user's "EnableAutodial", which the download switched off, is back once the next start
// (or the instance still running) is done with it. The program's own processes on a real X
// display with openbox, their store in a fresh directory, and a web server on loopback standing
// in for the proxy the first start finds, answering nothing at first.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "e2e/xprobe.h"
#include "platform/registry/registry.h"
#include "support/http/http_server.h"
#include "support/regvalue.h"
#include "support/temp_xdg.h"
#include "support/xsession.h"

namespace morvik {
namespace {

using std::chrono::seconds;
using test::THttpTestServer;
using test::TReply;
using testing::XSession;

constexpr char kInternetSettings[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kAutodial[] = "EnableAutodial";

using test::TRegValue;

class KilledDuringADownload : public ::testing::TestWithParam<DWORD> {
 protected:
  KilledDuringADownload() {
    TRegistry reg;
    EXPECT_TRUE(reg.OpenKey(kInternetSettings, true));
    // The web server is the proxy the first start finds (Internet Explorer's setting).
    reg.WriteString("ProxyServer", "127.0.0.1:" + std::to_string(server.Port()));
    const uint8_t one[4] = {1, 0, 0, 0};
    if (GetParam() == REG_DWORD) {
      reg.WriteInteger(kAutodial, 1);
    } else {
      reg.WriteBinaryData(kAutodial, one, 4);
    }
    reg.Commit();
    server.Serve("/adlistfr.txt", TReply::Hang());
  }

  TRegValue UsersValue() const { return {GetParam(), {1, 0, 0, 0}}; }
  TRegValue Off() const { return {GetParam(), {0, 0, 0, 0}}; }

  // "EnableAutodial" as another program reads it; nullopt when there is none.
  static std::optional<TRegValue> Autodial() {
    return test::GetRegValue(kInternetSettings, kAutodial);
  }

  // Starts an instance and waits until its download has gone out (with autodial switched off
  // before it): the server's request number `request`.
  pid_t StartDownloading(size_t request) {
    const pid_t pid = x.Spawn({MORVIK_BRELVANE});
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(server.WaitForRequest(request, seconds(20))) << "no download went out";
    return pid;
  }
  // Ends an instance as the end of a session does, and waits for it.
  static void Terminate(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(testing::WaitForExit(pid, 15000), 0);
  }

  test::TempXdg xdg;  // the program's registry store; started programs inherit it
  XSession x;
  THttpTestServer server;
};

// Killed while its download hangs, the program puts nothing back; the next start does.
TEST_P(KilledDuringADownload, TheNextStartPutsAutodialBack) {
  const pid_t killed = StartDownloading(1);
  EXPECT_EQ(Autodial(), Off()) << "the download runs with autodial off";
  x.Kill(killed);  // SIGKILL to its process group, then reaped
  ASSERT_EQ(Autodial(), Off());

  server.Serve("/adlistfr.txt", TReply::Http(200, "1|Une annonce|http://a.example/\r\n"));
  const pid_t next = StartDownloading(2);
  EXPECT_TRUE(x.WaitUntil([&] { return Autodial() == UsersValue(); }, 20000))
      << "not back after the next start: " << ::testing::PrintToString(Autodial());
  Terminate(next);
  EXPECT_EQ(Autodial(), UsersValue());
}

// Two instances download at once; the first is killed. The second start leaves the value off
// (the first one still downloads), and so does the first one's death (the second still
// downloads); the second one puts the user's value back as it ends.
TEST_P(KilledDuringADownload, AnotherInstancePutsAutodialBackAfterTheKilledOne) {
  const pid_t first = StartDownloading(1);
  const pid_t second = StartDownloading(2);
  EXPECT_EQ(Autodial(), Off()) << "put back while the first instance downloads";
  x.Kill(first);
  EXPECT_EQ(Autodial(), Off()) << "put back while the second instance downloads";
  Terminate(second);
  EXPECT_EQ(Autodial(), UsersValue());
}

std::string TypeName(const ::testing::TestParamInfo<DWORD>& param) {
  return param.param == REG_DWORD ? "Dword" : "Binary";
}

INSTANTIATE_TEST_SUITE_P(Autodial, KilledDuringADownload, ::testing::Values(REG_DWORD, REG_BINARY),
                         TypeName);

}  // namespace
}  // namespace morvik
