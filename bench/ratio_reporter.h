// A console reporter that keeps each benchmark's real time per iteration (the median when there
// are repetitions) and its byte throughput, so that a program prints after the run how its engine
// benchmarks compare with their peers in the same program: time ratio engine / peer (below 1 the
// engine is faster) and, where both report bytes, the throughput ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Both the full name (arguments included) and the function name find a run.
      for (const std::string& name : {run.benchmark_name(), run.run_name.function_name}) {
        Figures& figures = figures_[name];
        bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (!median && !(run.run_type == Run::RT_Iteration && !figures.fromMedian)) continue;
        figures.time = run.GetAdjustedRealTime();
        figures.fromMedian = figures.fromMedian || median;
        auto bytes = run.counters.find("bytes_per_second");
        if (bytes != run.counters.end()) figures.bytesPerSecond = bytes->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    std::printf("\nRatios (engine / peer):\n");
    for (const auto& [engine, peer] : pairs) {
      auto a = figures_.find(engine);
      auto b = figures_.find(peer);
      if (a == figures_.end() || b == figures_.end() || b->second.time <= 0.0) continue;
      std::printf("  %-40s / %-40s  time %.3f", engine.c_str(), peer.c_str(), a->second.time / b->second.time);
      if (a->second.bytesPerSecond > 0 && b->second.bytesPerSecond > 0) {
        std::printf("  throughput %.3f (%.2f GB/s vs %.2f GB/s)", a->second.bytesPerSecond / b->second.bytesPerSecond,
                    a->second.bytesPerSecond / 1e9, b->second.bytesPerSecond / 1e9);
      }
      std::printf("\n");
    }
  }

 private:
  struct Figures {
    double time = 0.0;
    double bytesPerSecond = 0.0;
    bool fromMedian = false;
  };
  std::map<std::string, Figures> figures_;
};

// Runs the benchmarks given on the command line with a RatioReporter and prints the ratios.
inline int RunWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
  benchmark::Shutdown();
  return 0;
}
