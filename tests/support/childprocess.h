// The processes of the headless compositor sessions (KWinSession, SwaySession): each child in a
// process group of its own, so that ending it ends whatever it started; its output appended to a
// log that failure messages show; its environment built from nothing, so that nothing of the
// test's own desktop reaches the session.
//
//   pid_t pid = child::Spawn({"dbus-daemon", ...}, dir + "/dbus.log", [&] {
//     child::SetEnvironment(dir, {{"DISPLAY", x}}, {});
//   });
//   child::AwaitStart(pid, "dbus-daemon", dir + "/dbus.log", deadline, [&] { return ...; });
//   child::EndGroup(pid);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace morvik::testing {

using Clock = std::chrono::steady_clock;

// How long a wait sleeps between two checks of its condition.
inline constexpr int kSliceMs = 25;

// Whole milliseconds until `deadline`, 0 once it has passed.
int MsLeft(Clock::time_point deadline);
// Sleeps `ms` milliseconds.
void Pause(int ms);
// The whole file, "" when it cannot be read.
std::string ReadFile(const std::string& path);

// The folder the sessions make theirs in: $TMPDIR, or /tmp. Under scripts/desktops.sh it is the
// folder shared with the desktop root at the same path.
std::string TempDir();

namespace child {

// The root of another Debian release that scripts/desktops.sh runs this test program against
// (MORVIK_DESKTOP_ROOT), or "" when the compositors are the host's.
std::string DesktopRoot();

// argv as a session starts its compositor: inside the desktop root when there is one (through
// `scripts/desktops.sh enter`, TempDir() shared, run as the user `uid`), argv itself otherwise.
std::vector<std::string> CompositorCommand(const std::vector<std::string>& argv, uid_t uid);

// Forks and runs argv[0] (looked up in PATH) in a process group of its own, its output and
// errors appended to `log`, its input /dev/null; `prepare` runs in the child just before (to set
// the environment, drop privileges; it may _exit). Returns the pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log,
            const std::function<void()>& prepare);

// In a child: a new environment of PATH, LANG, HOME and XDG_RUNTIME_DIR both `dir` (the
// session's directory), and TMPDIR when the test has one (where KWin reads the scripts a
// program writes); then the values of `session` that are known already (the empty ones are
// left unset: a display the session has not reported yet); then `extra` as it is.
void SetEnvironment(const std::string& dir, const std::map<std::string, std::string>& session,
                    const std::map<std::string, std::string>& extra);

// Waits, re-checking in short slices, until `ready` holds for a child that is starting. Throws
// std::runtime_error naming `what`, with its log, when the child ends first (`pid` is -1 then)
// or the deadline passes.
void AwaitStart(pid_t& pid, const std::string& what, const std::string& log,
                Clock::time_point deadline, const std::function<bool()>& ready);

// A shell command that writes the values of `variables`, as the compositor hands them to the
// programs it starts, space-separated into `file` at once (written aside, then moved): the test
// reads the session's displays from it. It holds no single quote (it may stand in '...').
std::string ReportCommand(const std::vector<std::string>& variables, const std::string& file);

// Ends a process group started by Spawn: SIGTERM, up to two seconds to go, then SIGKILL; its
// leader reaped. Nothing for a pid <= 0.
void EndGroup(pid_t pid);

// The live processes (not this one) whose XDG_RUNTIME_DIR is `dir`.
std::vector<pid_t> ProcessesOf(const std::string& dir);

// Makes this process the reaper of its descendants' orphans (PR_SET_CHILD_SUBREAPER): what a
// session's children start and leave behind (the accessibility bus a GTK client has the session's
// bus start: at-spi-bus-launcher and a dbus-daemon of its own) comes to this process when its
// parent ends, and is reaped here, instead of staying a zombie under an init that does not reap.
void AdoptOrphans();

// Reaps the orphans adopted from the process groups `groups` (ended already), waiting up to two
// seconds for those still running to end.
void ReapOrphans(const std::vector<pid_t>& groups);

}  // namespace child
}  // namespace morvik::testing
