// The boards whose boots between them take every path of the image entry
// that the tests of the module files reason about: each board file of
// sim/boards/, and the default board changed where a path needs it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/setup_variables.h"
#include "sim/board.h"

namespace module {

struct BootPath {
  std::string Name;
  sim::Board Board;
};

inline std::vector<BootPath> BoardFiles() {
  std::vector<std::filesystem::path> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(ZORVIK_BOARDS_DIR)) {
    if (Entry.path().extension() == ".json") Files.push_back(Entry.path());
  }
  std::sort(Files.begin(), Files.end());
  std::vector<BootPath> Boards;
  for (const auto& File : Files) {
    BootPath Path{File.filename().string(), {}};
    std::string Error;
    if (!sim::LoadBoardFile(File.string(), &Path.Board, &Error)) {
      ADD_FAILURE() << File << ": " << Error;
      continue;
    }
    Boards.push_back(std::move(Path));
  }
  return Boards;
}

inline std::vector<BootPath> EntryPaths() {
  std::vector<BootPath> Paths = BoardFiles();

  // The switchable-graphics state differs from the one "ZorvikConfig"
  // recorded: the entry rewrites the variable and asks for a power cycle.
  sim::Board Changed = sim::DefaultBoard();
  sim::BoardVariable* Config = sim::FindVariable(Changed, kZorvikConfigName);
  if (Config == nullptr) {
    ADD_FAILURE() << "the default board has no ZorvikConfig";
    return Paths;
  }
  Config->Data[kZorvikConfigSwitchableState] ^= 1;
  Paths.push_back({"topology changed", Changed});
  sim::Board Shutdown = Changed;
  Shutdown.PowerCyclePresent = false;
  Paths.push_back({"topology changed without the power-cycle service", Shutdown});

  // SMM was locked before the driver loaded: the boot script table is closed
  // and saved at once.
  sim::Board Locked = sim::DefaultBoard();
  Locked.DxeSmmReadyToLock = sim::Board::ReadyToLock::AtStart;
  Paths.push_back({"SMM locked before the driver loads", Locked});
  return Paths;
}

}  // namespace module
