// Where the program finds its helper executables (the download helper, the desktop's proxy
// helper) and its loadable modules (the compositor backends): beside the running program (a build
// tree), then in libexec/brelvane relative to its folder (an installed tree, whatever prefix it was
// installed to), then in the configured libexec folder.
//
//   std::string why;
//   const std::string path = FindHelperProgram("brelvane-fetch", &why);
//   if (path.empty()) Log(why);   // names every place looked at
#pragma once

#include <string>
#include <string_view>

namespace morvik {

// The path of the first executable regular file named `name` in those places; empty when
// there is none, with *why (when given) saying where it looked.
std::string FindHelperProgram(std::string_view name, std::string* why = nullptr);

// The same places for a shared library the program loads (dlopen): the first readable regular
// file named `name`.
std::string FindHelperLibrary(std::string_view name, std::string* why = nullptr);

// True for a regular file this process may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace morvik
