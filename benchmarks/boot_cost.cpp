// The cost of one whole boot of the default board in the simulator: the image
// entry and the ready-to-boot handler, with the simulator's services they
// call. Building the notebook is not counted, nor is the TSC calibration's
// wait for a millisecond of simulated PM timer, which would otherwise be
// nearly all of it (some 1850 timer reads spent only waiting).
//
//   boot_cost_benchmark [Google Benchmark flags]   wall time per boot
//   boot_cost_benchmark --callgrind                one boot with callgrind's
//                                                  instrumentation on, for
//                                                  instruction counts
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "sim/board.h"
#include "sim/notebook.h"

namespace {

void Boot(sim::Notebook& N) {
  const sim::BootOutcome Outcome = N.LoadDriver();
  if (Outcome.EntryReturned && !Outcome.EntryStatus.IsError()) N.SignalReadyToBoot();
}

// Empty when the boot went as on real firmware with the wait skipped.
std::string Fault(sim::Notebook& N) {
  N.CheckEndOfBoot();
  if (!N.GetViolations().Empty()) return "violation: " + N.GetViolations().List().front();
  if (N.GetMachine().PmTimerReads() != 2) {
    return "the calibration read the PM timer " + std::to_string(N.GetMachine().PmTimerReads()) + " times, not 2";
  }
  return {};
}

void DefaultBoardBoot(benchmark::State& State) {
  const sim::Board Board = sim::DefaultBoard();
  for (auto _ : State) {
    auto N = std::make_unique<sim::Notebook>(Board);
    N->SkipCalibrationWait();
    const auto Start = std::chrono::steady_clock::now();
    Boot(*N);
    const auto End = std::chrono::steady_clock::now();
    State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
    if (const std::string Why = Fault(*N); !Why.empty()) {
      State.SkipWithError(Why.c_str());
      break;
    }
  }
}
BENCHMARK(DefaultBoardBoot)->UseManualTime()->Unit(benchmark::kMicrosecond);

int CallgrindBoot() {
  sim::Notebook N(sim::DefaultBoard());
  N.SkipCalibrationWait();
  CALLGRIND_START_INSTRUMENTATION;
  Boot(N);
  CALLGRIND_STOP_INSTRUMENTATION;
  if (const std::string Why = Fault(N); !Why.empty()) {
    std::fprintf(stderr, "boot_cost_benchmark: %s\n", Why.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--callgrind") == 0) return CallgrindBoot();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
