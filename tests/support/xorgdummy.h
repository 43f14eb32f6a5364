// Xorg with its dummy video driver, for the tests that need several monitors: its RandR monitors
// follow `xrandr --setmonitor` and `--delmonitor`, which Xvfb accepts and ignores (it keeps its one
// "screen" monitor). The server needs no video card, no console and no input device of the
// machine; the configuration written here turns input hot-plugging off, so the machine's own
// keyboard and mouse stay out of the test's display.
//
//   std::vector<std::string> argv = XorgDummyCommand(dir, fd);  // start it, as Xvfb is started
//   ... once it accepts clients, on its display:
//   for (const auto& c : XorgDummyLayout(1920, 1080)) Run(c);  // one monitor, as Xvfb has
#pragma once

#include <string>
#include <vector>

namespace morvik::testing {

// Writes the server's configuration into `dir` (an existing private directory, which also gets
// its log) and returns the command line that starts it; it writes its display number to
// `displayfd` once it accepts clients.
std::vector<std::string> XorgDummyCommand(const std::string& dir, int displayfd);

// The xrandr commands that make a started server one primary monitor named "screen" of
// `width` x `height` pixels at 0,0, as Xvfb's: the driver's own output is turned off, so every
// monitor the display has from then on is one that xrandr set.
std::vector<std::vector<std::string>> XorgDummyLayout(int width, int height);

// The xrandr geometry of a monitor, "W/mmWxH/mmH+X+Y" (millimetres at 96 dots per inch).
std::string MonitorGeometry(int x, int y, int width, int height);

}  // namespace morvik::testing
