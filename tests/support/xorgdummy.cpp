#include "support/xorgdummy.h"

#include <fstream>
#include <stdexcept>

namespace morvik::testing {

namespace {

// No input device is added from the machine (AutoAddDevices), none of those configured is used;
// the server still has its virtual core pointer and keyboard, and XTest's. The frame buffer may
// grow to 4096 x 4096 (VideoRam in KiB, four bytes a pixel), which the driver takes at start.
constexpr const char* kConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 4096
  EndSubSection
EndSection
)";

int Millimetres(int pixels) {
  return pixels * 254 / 960;
}

}  // namespace

std::vector<std::string> XorgDummyCommand(const std::string& dir, int displayfd) {
  const std::string config = dir + "/xorg.conf";
  std::ofstream out(config);
  out << kConfig;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + config);
  return {"Xorg", "-displayfd", std::to_string(displayfd), "-config",
          config, "-logfile",   dir + "/Xorg.log",         "-nolisten",
          "tcp",  "-noreset"};
}

std::vector<std::vector<std::string>> XorgDummyLayout(int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return {{"xrandr", "--output", "DUMMY0", "--off", "--fb", size},
          {"xrandr", "--setmonitor", "*screen", MonitorGeometry(0, 0, width, height), "none"}};
}

std::string MonitorGeometry(int x, int y, int width, int height) {
  return std::to_string(width) + "/" + std::to_string(Millimetres(width)) + "x" +
         std::to_string(height) + "/" + std::to_string(Millimetres(height)) + "+" +
         std::to_string(x) + "+" + std::to_string(y);
}

}  // namespace morvik::testing
