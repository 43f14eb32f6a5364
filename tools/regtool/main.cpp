// brelvane-reg: looks at and edits the registry stores from the command line.
//
//   brelvane-reg export [--utf16] [HKCU|HKLM] [KEY]   .reg text of the key tree on stdout
//                                                  (REGEDIT4 UTF-8, or version 5 UTF-16LE)
//   brelvane-reg import FILE                       applies a .reg file ("-": stdin)
//   brelvane-reg set [HKCU|HKLM] KEY NAME TYPE DATA   TYPE: sz, expand_sz, dword, binary
//   brelvane-reg delete [HKCU|HKLM] KEY [NAME]     deletes a value, or the key tree
//
// The root defaults to HKCU; "@" names the default value. Exit status 0 on
// success, 1 on failure, 2 on a usage error.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/regfile.h"
#include "platform/registry/registry.h"

using namespace morvik;

namespace {

int Usage() {
  std::fputs(
      "usage: brelvane-reg export [--utf16] [HKCU|HKLM] [KEY]\n"
      "       brelvane-reg import FILE\n"
      "       brelvane-reg set [HKCU|HKLM] KEY NAME sz|expand_sz|dword|binary DATA\n"
      "       brelvane-reg delete [HKCU|HKLM] KEY [NAME]\n",
      stderr);
  return 2;
}

// Says what failed and, when the store itself is the cause, why.
int Fail(const std::string& what, LONG rc, HKEY root) {
  std::string reason;
  if (RegCheckStore(root, &reason) == ERROR_SUCCESS) reason.clear();
  std::fprintf(stderr, "brelvane-reg: %s: %s%s%s\n", what.c_str(), RegErrorText(rc).c_str(),
               reason.empty() ? "" : ": ", reason.c_str());
  return 1;
}

// Takes the optional root from the front of args.
HKEY TakeRoot(std::vector<std::string>& args) {
  HKEY root = HKEY_CURRENT_USER;
  if (!args.empty() && ParseRootName(args.front(), root)) args.erase(args.begin());
  return root;
}

std::string ValueName(const std::string& arg) {
  return arg == "@" ? "" : arg;
}

int Export(std::vector<std::string> args) {
  RegFileFormat format = RegFileFormat::kRegedit4;
  if (!args.empty() && args.front() == "--utf16") {
    format = RegFileFormat::kVersion5Utf16;
    args.erase(args.begin());
  }
  const HKEY root = TakeRoot(args);
  if (args.size() > 1) return Usage();
  const std::string key = args.empty() ? "" : args.front();
  std::string text;
  if (LONG rc = ExportRegFile(root, key, text, format); rc != ERROR_SUCCESS) {
    return Fail("cannot export " + std::string(RootName(root)) + "\\" + key, rc, root);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Import(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::string text;
  if (args[0] == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "brelvane-reg: cannot read %s\n", args[0].c_str());
      return 1;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string error;
  if (!ImportRegFile(text, error)) {
    std::fprintf(stderr, "brelvane-reg: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  return 0;
}

bool ParseData(const std::string& type, const std::string& text, DWORD& regType,
               std::vector<BYTE>& data) {
  if (type == "sz" || type == "expand_sz") {
    regType = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
    data.assign(text.begin(), text.end());
    data.push_back(0);
    return true;
  }
  if (type == "dword") {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xFFFFFFFFull) return false;
    regType = REG_DWORD;
    data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
            static_cast<BYTE>(v >> 24)};
    return true;
  }
  if (type == "binary") {  // hex digits, optionally separated by commas or blanks
    regType = REG_BINARY;
    data.clear();
    std::string digits;
    for (char c : text) {
      if (c == ',' || c == ' ') continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      digits += c;
    }
    if (digits.size() % 2 != 0) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
      data.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
  }
  return false;
}

int Set(std::vector<std::string> args) {
  const HKEY root = TakeRoot(args);
  if (args.size() != 4) return Usage();
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  if (!ParseData(args[2], args[3], type, data)) return Usage();
  RegBatch batch;  // the key is kept only with its value
  HKEY key = nullptr;
  if (LONG rc = RegCreateKeyEx(root, args[0], KEY_ALL_ACCESS, key); rc != ERROR_SUCCESS) {
    return Fail("cannot create " + args[0], rc, root);
  }
  LONG rc =
      RegSetValueEx(key, ValueName(args[1]), type, data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return Fail("cannot set " + args[1], rc, root);
  if (rc = batch.Commit(); rc != ERROR_SUCCESS) return Fail("cannot save " + args[1], rc, root);
  return 0;
}

int Delete(std::vector<std::string> args) {
  const HKEY root = TakeRoot(args);
  if (args.empty() || args.size() > 2) return Usage();
  if (args.size() == 1) {
    if (args[0].find_first_not_of('\\') == std::string::npos) {
      std::fputs("brelvane-reg: a root key cannot be deleted\n", stderr);
      return 1;
    }
    if (LONG rc = RegDeleteTree(root, args[0]); rc != ERROR_SUCCESS) {
      return Fail("cannot delete " + args[0], rc, root);
    }
    return 0;
  }
  HKEY key = nullptr;
  if (LONG rc = RegOpenKeyEx(root, args[0], KEY_ALL_ACCESS, key); rc != ERROR_SUCCESS) {
    return Fail("cannot open " + args[0], rc, root);
  }
  const LONG rc = RegDeleteValue(key, ValueName(args[1]));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? 0 : Fail("cannot delete " + args[1], rc, root);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "export") return Export(args);
  if (command == "import") return Import(args);
  if (command == "set") return Set(args);
  if (command == "delete") return Delete(args);
  return Usage();
}
