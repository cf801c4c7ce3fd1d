// The whole boot of each board file (entry, later events, SMM lock,
// ready-to-boot, signalled twice as for two boot options) run once for every
// fallible platform call in it
// (tests/robustness/fallible_calls.h): once with that call failing, once
// with that call and every fallible call after it failing. After every run
// the simulator's end-of-boot checks must hold (platform memory written only
// in the driver's fields, nothing leaked that is not meant to stay, every
// variable write one the driver may make, "ConOut" deleted only by a
// switchable-graphics change, no event, SMM notification, reserved memory
// or PCD entry into its memory left by an unloaded image), and the second
// ready-to-boot signal must find the handler's work done, even where the
// handler's close of its event was refused; a crash
// ends the program, a wait on hardware that never answers passes the clock
// limit, a wait for a key that never comes ends the boot held. A boot cut
// short by a power cycle or shutdown is followed by the next boot under the
// same faults, which must not be cut short again: that would repeat at
// every boot.
#include <gmock/gmock.h>

#include <cctype>
#include <iostream>
#include <map>
#include <regex>

#include "sim/whole_boot.h"
#include "tests/module/boot_paths.h"
#include "tests/robustness/fallible_calls.h"

namespace module {
void PrintTo(const BootPath& Path, std::ostream* Out) { *Out << Path.Name; }
}  // namespace module

namespace {

using robustness::FailureOf;

// The plans ask only about fallible calls; the rest, such as the millions of
// PM timer reads of a wait on a timer that does not count, pass them by.
bool IsFallible(const std::string& Name) { return FailureOf(Name).has_value(); }

// Simulated time far beyond any boot of the driver (a few milliseconds).
constexpr uint64_t kClockLimitPs = 10'000'000'000'000ull;

// The boot manager tries a second boot option after the first returned.
constexpr unsigned kReadyToBootSignals = 2;

// A repeated ready-to-boot signal may reach the handler only when its close
// was refused, and then the handler only closes again.
bool RepeatedReadyToBootIsEmpty(const std::vector<std::string>& Entries) {
  for (const std::string& Entry : Entries) {
    if (Entry != "Platform.SignalReadyToBoot" && Entry.rfind("BS.CloseEvent(", 0) != 0) return false;
  }
  return true;
}

struct FaultPoint {
  std::string Name;
  unsigned Nth;      // calls of Name up to and including this one
  unsigned Ordinal;  // fallible calls of the boot before this one
};

enum class Extent { kThisCall, kThisCallAndAllAfter };

const char* ExtentName(Extent E) { return E == Extent::kThisCall ? "failing" : "failing from"; }

// What a debug line says when the call it reports on succeeded. A line
// written after the failed call and before the next call of the same name
// reports on that call, and must not say it succeeded.
struct SuccessClaim {
  const char* Call;  // a pattern of the fault injection name
  const char* Pattern;
};
const SuccessClaim kSuccessClaims[] = {
    {"^BS\\.InstallConfigurationTable$", "tsc: frequency table installed"},
    {"^BS\\.CreateEventEx$", "ready-to-boot handler registered"},
    {"^BS\\.(CreateEvent|RegisterProtocolNotify)$",
     "lock notification registered 1|waiting for the panel|deferred to the platform configuration"},
    {"^BS\\.AllocatePages$", "table created|table grown|control block created|EDID block 0 read into page"},
    {"^RT\\.GetVariable$", "\" read: "},
    {"^RT\\.SetVariable$", "changed .*: recorded in \"ZorvikConfig\"|\" deleted$|path (appended to|written as)"},
    {"^PcdTokenNumberProtocol\\.Set(8|32)$", "tokens 57, 58, 56, 55 set to 0$|token 61 set to 1$"},
    {"^PanelPlatformProtocol\\.SetSwitchState$", "switch 1 o(n|ff), switch 2 o(n|ff)$"},
    {"^SmmCommunication\\.Communicate$", "lockbox: .*: keeper EFI_SUCCESS$"},
    {"^LockBoxKeeper\\.Save$", "lockbox: save of .*: keeper EFI_SUCCESS$"},
    {"^LockBoxKeeper\\.Update$", "lockbox: update of .*: keeper EFI_SUCCESS$"},
    {"^LockBoxKeeper\\.Restore$", "lockbox: restore of .*: keeper EFI_SUCCESS$"},
    {"^LockBoxKeeper\\.SetAttributes$", "lockbox: set attributes of .*: keeper EFI_SUCCESS$"},
    {"^PciIo\\(.*\\)\\.Pci\\.Write$", "I/O decoding turned off"},
};

// The lines between the first failed call and the next call of its name.
struct ReportWindow {
  std::string Call;
  std::optional<size_t> From;  // none while the call was not made
  std::optional<size_t> To;

  // Called for every fallible call, Failed when it is made to fail.
  void See(const std::string& Name, bool Failed, size_t Lines) {
    if (!From && Failed) {
      Call = Name;
      From = Lines;
    } else if (From && !To && Name == Call) {
      To = Lines;
    }
  }
};

void PlanFaults(sim::Notebook& N, const FaultPoint& Point, Extent E, ReportWindow* Window) {
  sim::Faults& F = N.GetFaults();
  if (E == Extent::kThisCall) {
    F.FailByPlan(
        [&N, Point, Window, Calls = 0u](const std::string& Name) mutable -> std::optional<uint64_t> {
          const bool Fail = Name == Point.Name && ++Calls == Point.Nth;
          Window->See(Name, Fail, N.DebugLines().size());
          return Fail ? FailureOf(Name) : std::nullopt;
        },
        IsFallible);
    return;
  }
  F.FailByPlan(
      [&N, Window, Seen = 0u, From = Point.Ordinal](const std::string& Name) mutable -> std::optional<uint64_t> {
        const bool Fail = Seen++ >= From;
        Window->See(Name, Fail, N.DebugLines().size());
        return Fail ? FailureOf(Name) : std::nullopt;
      },
      IsFallible);
}

// The debug build's lines that claim the failed call succeeded; the release
// build writes none.
std::vector<std::string> SuccessClaimsOf(const std::vector<std::string>& Lines, const ReportWindow& Window) {
  std::vector<std::string> Claims;
  for (const SuccessClaim& Claim : kSuccessClaims) {
    if (!Window.From || !std::regex_search(Window.Call, std::regex(Claim.Call))) continue;
    const std::regex Pattern(Claim.Pattern);
    const size_t To = std::min(Window.To.value_or(Lines.size()), Lines.size());
    for (size_t i = *Window.From; i < To; ++i) {
      if (std::regex_search(Lines[i], Pattern)) Claims.push_back(Lines[i]);
    }
    break;
  }
  return Claims;
}

struct BootResult {
  bool CutShort = false;
  sim::Board Next;
  bool Failed = false;  // a call was failed
};

// One whole boot under the plan, its violations added to Problems with the
// run's name in front.
BootResult BootWith(const sim::Board& B, const FaultPoint& Point, Extent E, const std::string& Run,
                    std::vector<std::string>& Problems) {
  sim::Notebook N(B);
  N.GetMachine().SetClockLimit(kClockLimitPs);
  ReportWindow Window;
  PlanFaults(N, Point, E, &Window);
  const sim::WholeBoot Boot = sim::PlayWholeBoot(N, kReadyToBootSignals);
  N.CheckEndOfBoot();
  for (const std::string& V : N.GetViolations().List()) Problems.push_back(Run + ": " + V);
  for (const std::string& Line : SuccessClaimsOf(N.DebugLines(), Window)) {
    Problems.push_back(Run + ": a line reports success for the failed call " + Window.Call + ": " + Line);
  }
  if (!RepeatedReadyToBootIsEmpty(Boot.RepeatedReadyToBoot)) {
    Problems.push_back(Run + ": the second ready-to-boot signal ran the handler's work again");
  }
  return {!Boot.Outcome.EntryReturned, N.NextBoot(), N.GetFaults().Injections() != 0};
}

// The fallible calls of the board's whole boot, in their order.
std::vector<FaultPoint> FallibleCallsOf(const sim::Board& B, std::vector<std::string>& Problems) {
  std::vector<FaultPoint> Points;
  std::map<std::string, unsigned> Calls;
  sim::Notebook N(B);
  N.GetMachine().SetClockLimit(kClockLimitPs);
  N.GetFaults().FailByPlan(
      [&](const std::string& Name) -> std::optional<uint64_t> {
        Points.push_back({Name, ++Calls[Name], static_cast<unsigned>(Points.size())});
        return std::nullopt;
      },
      IsFallible);
  const sim::WholeBoot Boot = sim::PlayWholeBoot(N, kReadyToBootSignals);
  N.CheckEndOfBoot();
  for (const std::string& V : N.GetViolations().List()) Problems.push_back("without faults: " + V);
  if (!RepeatedReadyToBootIsEmpty(Boot.RepeatedReadyToBoot)) {
    Problems.push_back("without faults: the second ready-to-boot signal ran the handler's work again");
  }
  return Points;
}

class FaultSweep : public ::testing::TestWithParam<module::BootPath> {};

TEST_P(FaultSweep, EveryFallibleCallFailedAloneAndWithAllAfterItLeavesTheBootSound) {
  const sim::Board& B = GetParam().Board;
  std::vector<std::string> Problems;
  const std::vector<FaultPoint> Points = FallibleCallsOf(B, Problems);
  ASSERT_FALSE(Points.empty());

  unsigned Runs = 0;
  for (const FaultPoint& Point : Points) {
    for (const Extent E : {Extent::kThisCall, Extent::kThisCallAndAllAfter}) {
      const std::string Run = std::string(ExtentName(E)) + " " + Point.Name + " #" + std::to_string(Point.Nth);
      const BootResult First = BootWith(B, Point, E, Run, Problems);
      if (!First.Failed) Problems.push_back(Run + ": the call was never made");
      if (First.CutShort && BootWith(First.Next, Point, E, Run + ", next boot", Problems).CutShort) {
        Problems.push_back(Run + ": the next boot is cut short again, and so would every boot after it");
      }
      ++Runs;
    }
  }
  std::cout << "board " << B.Name << ": " << Points.size() << " fault points, " << Runs << " runs\n";
  RecordProperty("FaultPoints", static_cast<int>(Points.size()));
  EXPECT_THAT(Problems, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(BoardFiles, FaultSweep, ::testing::ValuesIn(module::BoardFiles()), [](const auto& Info) {
  std::string Name = Info.param.Name.substr(0, Info.param.Name.find('.'));
  for (char& C : Name) {
    if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
  }
  return Name;
});

}  // namespace
