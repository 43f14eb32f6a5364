// A fresh pair of XDG configuration directories for one test: sets
// XDG_CONFIG_HOME (the user's store) and XDG_CONFIG_DIRS (the machine's) to
// new directories under a temporary tree, and on destruction restores the old
// values and removes the tree. Child processes started meanwhile inherit them.
//
//   TempXdg xdg;                     // in a test or a fixture
//   RunTheCodeUnderTest();           // its registry lands in xdg.ConfigHome()
//   EXPECT_TRUE(std::filesystem::exists(xdg.UserStore()));
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace morvik::test {

class TempXdg {
 public:
  TempXdg() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvik-xdg-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    std::filesystem::create_directory(ConfigHome());
    std::filesystem::create_directory(ConfigDirs());
    Save("XDG_CONFIG_HOME", savedHome_);
    Save("XDG_CONFIG_DIRS", savedDirs_);
    ::setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", ConfigDirs().c_str(), 1);
  }
  ~TempXdg() {
    Restore("XDG_CONFIG_HOME", savedHome_);
    Restore("XDG_CONFIG_DIRS", savedDirs_);
    std::error_code ec;
    // Tests may have made parts read-only; make them removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root_, ec);
  }
  TempXdg(const TempXdg&) = delete;
  TempXdg& operator=(const TempXdg&) = delete;

  const std::string& Root() const { return root_; }
  std::string ConfigHome() const { return root_ + "/config"; }  // XDG_CONFIG_HOME
  std::string ConfigDirs() const { return root_ + "/xdg"; }     // XDG_CONFIG_DIRS
  std::string UserStore() const { return ConfigHome() + "/brelvane/registry.db"; }
  std::string MachineStore() const { return ConfigDirs() + "/brelvane/registry.db"; }

 private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      ::setenv(name, slot->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::string root_;
  std::optional<std::string> savedHome_, savedDirs_;
};

}  // namespace morvik::test
