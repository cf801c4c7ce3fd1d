// Writes the seed corpus of every fuzz target, made from the test boards:
//   zorvik-fuzz-seeds <directory>   ->  <directory>/<target>/seed-<n>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_target.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zorvik-fuzz-seeds <directory>\n");
    return 2;
  }
  for (const fuzz::FuzzTarget* Target :
       {&fuzz::kConOutTarget, &fuzz::kDevicePathTarget, &fuzz::kEdidDescriptorTarget, &fuzz::kEdidInstancesTarget,
        &fuzz::kSetupVariablesTarget, &fuzz::kVideoBiosTarget, &fuzz::kBootScriptTarget, &fuzz::kLockBoxKeeperTarget}) {
    const std::filesystem::path Directory = std::filesystem::path(argv[1]) / Target->Name;
    // Emptied first: the files are numbered from 0, so if a target once gave ten seeds and now
    // gives eight, seed-8 and seed-9 of the earlier run would stay in the corpus. Anything else
    // kept in the target's directory goes too.
    std::filesystem::remove_all(Directory);
    std::filesystem::create_directories(Directory);
    const std::vector<fuzz::Bytes> Seeds = Target->Seeds();
    for (size_t i = 0; i < Seeds.size(); ++i) {
      // Binary mode keeps a 0Ah byte of a seed from becoming two bytes on Windows.
      std::ofstream Out(Directory / ("seed-" + std::to_string(i)), std::ios::binary);
      Out.write(reinterpret_cast<const char*>(Seeds[i].data()), static_cast<std::streamsize>(Seeds[i].size()));
    }
  }
  return 0;
}
