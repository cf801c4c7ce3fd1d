// "--name value" options of the host tools, each one required exactly once.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace tools {

using Options = std::map<std::string, std::string>;

// The value of every name in Names, or nothing after printing what is wrong.
inline std::optional<Options> ParseOptions(const char* Tool, int argc, char** argv,
                                           std::initializer_list<const char*> Names) {
  Options Found;
  for (int i = 1; i < argc; i += 2) {
    const std::string Name = argv[i];
    bool Known = false;
    for (const char* Expected : Names) Known |= Name == std::string("--") + Expected;
    if (!Known || i + 1 >= argc || !Found.emplace(Name.substr(2), argv[i + 1]).second) {
      std::fprintf(stderr, "%s: unexpected, repeated or valueless option %s\n", Tool, Name.c_str());
      return std::nullopt;
    }
  }
  for (const char* Expected : Names) {
    if (Found.count(Expected) == 0) {
      std::fprintf(stderr, "%s: option --%s is required\n", Tool, Expected);
      return std::nullopt;
    }
  }
  return Found;
}

}  // namespace tools
