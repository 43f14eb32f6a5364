// The real program in a headless sway session, started as the tests that drive it start it: a
// home of its own (its store) owned by the session's user, the test's own connection to the
// session's Xwayland (which lets the session's user in, and that user lets the test in), and the
// program's main window found in sway's tree once its list is drawn.
//
//   SwaySession sway;
//   SwayProgram program(sway, BRELVANE_BINARY);
//   std::optional<TSwayView> main = program.Start();   // nothing: it did not show in time
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "support/swaysession.h"

namespace morvik::testing {

class SwayProgram {
 public:
  // Throws std::runtime_error when the test cannot reach the session's Xwayland or cannot make
  // the program's home.
  SwayProgram(SwaySession& sway, std::string binary);
  ~SwayProgram();
  SwayProgram(const SwayProgram&) = delete;
  SwayProgram& operator=(const SwayProgram&) = delete;

  Display* XDisplay() const { return dpy_; }  // the test's connection to Xwayland
  const std::string& Home() const { return home_; }
  // What the program sees besides the session's environment: its home, its configuration
  // folders in it, and a sway desktop.
  std::map<std::string, std::string> Environment() const;

  // Starts the program and waits for its main window, mapped with its list drawn; that window,
  // or nothing when it does not show in time. Pid() is the program's from then on.
  std::optional<TSwayView> Start();
  pid_t Pid() const { return pid_; }

 private:
  SwaySession& sway_;
  std::string binary_;
  Display* dpy_ = nullptr;
  std::string home_;
  pid_t pid_ = -1;
};

// A test of the program in a headless sway session of its own, made before each test and ended
// after it.
class SwayProgramTest : public ::testing::Test {
 protected:
  explicit SwayProgramTest(std::string binary) : binary_(std::move(binary)) {}
  void SetUp() override {
    sway_ = std::make_unique<SwaySession>();
    program_ = std::make_unique<SwayProgram>(*sway_, binary_);
    dpy_ = program_->XDisplay();
  }
  void TearDown() override {
    program_.reset();
    sway_.reset();
  }
  // Starts the program; main_ is its main window, shown with its list drawn.
  void Start() {
    const std::optional<TSwayView> main = program_->Start();
    ASSERT_TRUE(main) << "the main window did not show with its list drawn";
    main_ = *main;
  }

  std::string binary_;
  std::unique_ptr<SwaySession> sway_;
  std::unique_ptr<SwayProgram> program_;
  Display* dpy_ = nullptr;  // the test's connection to the session's Xwayland
  TSwayView main_;
};

}  // namespace morvik::testing
