// Shared helpers for tests that boot the simulated notebook.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/notebook.h"

namespace test {

// The calls of the driver to firmware services and platform components, in
// order, without the hardware accesses.
inline const std::vector<std::string> kServiceCalls = {"BS.", "RT.", "EcAccessProtocol.", "PanelPlatformProtocol.",
                                                       "PowerCycleProtocol.", "PcdTokenNumberProtocol.", "PcdProtocol.",
                                                       "SmmCommunication.", "SmmBase2.", "Smst.",
                                                       "DevicePathFromText.", "ConOut.", "ConIn.", "PciIo(",
                                                       "LegacyBios."};

class NotebookTest : public ::testing::Test {
 protected:
  // Boots Board: loads the driver and checks the end-of-boot invariants.
  sim::BootOutcome Boot(const sim::Board& B) {
    Create(B);
    return notebook_->LoadDriver();
  }

  // Sets up the notebook without loading the driver, for a test that
  // injects faults or changes the platform first.
  sim::Notebook& Create(const sim::Board& B) {
    Finish();
    notebook_ = std::make_unique<sim::Notebook>(B);
    return *notebook_;
  }

  // Ends the current boot: platform memory written only in the driver's
  // fields, nothing leaked, no other violation.
  void Finish() {
    if (notebook_ == nullptr) return;
    notebook_->CheckEndOfBoot();
    EXPECT_THAT(notebook_->GetViolations().List(), ::testing::IsEmpty()) << "board " << notebook_->GetBoard().Name;
    notebook_.reset();
  }

  void TearDown() override { Finish(); }

  sim::Notebook& N() { return *notebook_; }
  std::vector<std::string> ServiceCalls() { return notebook_->GetTrace().Filter(kServiceCalls); }
  std::vector<std::string> Calls(const std::vector<std::string>& Prefixes) {
    return notebook_->GetTrace().Filter(Prefixes);
  }

  std::unique_ptr<sim::Notebook> notebook_;
};

inline void SetVariableByte(sim::Board& B, const std::u16string& Name, size_t Offset, uint8_t Value) {
  sim::BoardVariable* V = sim::FindVariable(B, Name);
  ASSERT_NE(V, nullptr);
  ASSERT_LT(Offset, V->Data.size());
  V->Data[Offset] = Value;
}

inline void ResizeVariable(sim::Board& B, const std::u16string& Name, size_t Size) {
  sim::BoardVariable* V = sim::FindVariable(B, Name);
  ASSERT_NE(V, nullptr);
  V->Data.resize(Size, 0);
}

inline void RemoveVariable(sim::Board& B, const std::u16string& Name) {
  for (auto It = B.Variables.begin(); It != B.Variables.end(); ++It) {
    if (It->Name == Name) {
      B.Variables.erase(It);
      return;
    }
  }
  FAIL() << "no such variable";
}

}  // namespace test
