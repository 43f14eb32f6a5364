// The desktop's own proxy settings, as libproxy reads them (the environment's
// http_proxy, GNOME's GSettings, KDE's kioslaverc, PAC/WPAD where a plugin for
// it is installed): proxy discovery's last source (see proxysearch.h).
//
// libproxy never enters the program's process. The helper program
// brelvane-desktop-proxy loads it (dlopen, so that a system without libproxy
// only loses this source) and prints its answers for one URL; the program
// runs the helper once, on the first start, on a thread of its own
// (TDesktopProxyThread), and waits for it a bounded time:
//
//   brelvane-desktop-proxy http://www.velmarin.example/adlistfr.txt
//   http://127.0.0.1:3128/            <- one answer a line, libproxy's order
//
// Why a process of its own: libproxy 0.4's GNOME module starts a helper of its
// own (pxgsettings) through /bin/sh and spins until that helper has reported
// the settings once; a helper that dies first (no GSettings schemas, say)
// leaves it spinning forever (seen with DESKTOP_SESSION=gnome and
// XDG_DATA_DIRS=/nonexistent, or PX_GSETTINGS=/bin/false). Killing a process ends that; a thread
// cannot be. It also keeps GLib, GIO and dconf, which that module brings, out of the program, and
// start-up maps nothing of it.
//
// libproxy 0.4 takes a session for GNOME's (and reads GNOME's GSettings) only
// when DESKTOP_SESSION is "gnome", "gnome-wayland" or "mate", or
// GNOME_DESKTOP_SESSION_ID is set; GNOME on Xorg says "gnome-xorg", Ubuntu's
// GNOME "ubuntu". The helper also takes for GNOME's a session whose
// XDG_CURRENT_DESKTOP holds GNOME, MATE, Pantheon or Cinnamon, as libproxy 0.5
// does, and tells libproxy 0.4 so (DESKTOP_SESSION=gnome, in its own process).
//
//   auto answers = AskDesktopProxy(DesktopProxyHelperPath(), url, kDesktopProxyTimeoutMs);
//   if (answers) proxy = PickDesktopProxy(*answers);   // "host:port" or nothing
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik {

// The helper's file name, and where the program looks for it: beside its own
// executable (the build tree), then in ../libexec/brelvane/ from there (an
// installed copy: bin/brelvane, libexec/brelvane/brelvane-desktop-proxy).
inline constexpr std::string_view kDesktopProxyHelper = "brelvane-desktop-proxy";

// The longest wait for the helper; past it the helper and whatever it started
// are killed and the source yields nothing. libproxy answers in a few
// milliseconds; its GNOME module starts pxgsettings, which takes from about a
// hundred milliseconds to several hundred on a loaded machine.
inline constexpr int kDesktopProxyTimeoutMs = 5000;

// The libproxy the helper loads: the ABI of libproxy 0.4 (Debian's libproxy1v5).
inline constexpr const char* kLibproxySoname = "libproxy.so.1";

// The helper's exit codes other than 0 (answers printed).
inline constexpr int kDesktopProxyUsage = 2;       // not exactly one URL
inline constexpr int kDesktopProxyNoLibproxy = 3;  // libproxy missing or not usable
inline constexpr int kDesktopProxyNoAnswer = 4;    // libproxy gave no list

// libproxy's answers for one URL, one a line as the helper printed them, or nothing when it
// could not be asked (no helper, a failure, the time-out, an abort).
using TDesktopProxyAnswers = std::optional<std::vector<std::string>>;

// The proxy text of libproxy's answers, taken in order:
//   - "direct://" ends the walk with nothing;
//   - "http://[user[:password]@]host[:port][/...]": "host:port", the port 80
//     when none is given; the credentials are dropped (the program stores no
//     password). An empty host, or a port that is not 1 to 65535 in decimal,
//     makes the answer unusable and the walk goes on;
//   - anything else (socks://, pac+http://, wpad:// libproxy could not expand)
//     is passed over.
//   {"http://127.0.0.1:3128/"}                   -> "127.0.0.1:3128"
//   {"socks://s:1080", "http://h:8080"}           -> "h:8080"
//   {"direct://"}, {}, {"direct://", "http://h"}  -> nothing
std::optional<std::string> PickDesktopProxy(const std::vector<std::string>& answers);

// Where the helper is for the running program (see kDesktopProxyHelper); empty
// when it is in neither place.
std::string DesktopProxyHelperPath();

// Ends a running AskDesktopProxy from another thread: the ask kills the helper's process group,
// reaps the helper and gives nothing. Abort is quick and safe from any thread (a flag and a
// wake-up of the ask's wait); an ask started after it gives nothing at once.
//
//   TDesktopProxyAbort stop;                                  // shared with the asking thread
//   asking thread: AskDesktopProxy(path, url, timeoutMs, &stop);
//   shutdown: stop.Abort();                                   // that ask returns now
class TDesktopProxyAbort {
 public:
  TDesktopProxyAbort();
  ~TDesktopProxyAbort();
  TDesktopProxyAbort(const TDesktopProxyAbort&) = delete;
  TDesktopProxyAbort& operator=(const TDesktopProxyAbort&) = delete;

  void Abort();
  bool Aborted() const { return aborted_.load(std::memory_order_acquire); }
  // Readable once Abort has run; -1 when it could not be made (the ask then looks at the flag
  // at least once a second).
  int WakeFd() const { return wake_; }

 private:
  std::atomic<bool> aborted_{false};
  int wake_ = -1;  // an eventfd, written by Abort
};

// Runs helperPath with url as its only argument, in a process group of its own,
// with its environment (libproxy reads http_proxy and the desktop's variables)
// and only three descriptors: stdin on /dev/null, stdout a pipe to us, stderr on
// /dev/null; every other descriptor of the program stays out of it. Waits at
// most timeoutMs for it to end. Its answers, one a line, when it exited with 0;
// nothing when the path is empty, it could not start, exited otherwise, was
// killed, printed more than 64 KiB, ran out of time or was aborted (then its
// process group is killed and reaped). Blocks the calling thread: the program
// calls it on a thread of its own.
TDesktopProxyAnswers AskDesktopProxy(const std::string& helperPath, const std::string& url,
                                     int timeoutMs, TDesktopProxyAbort* abort = nullptr);

}  // namespace morvik
