// A console reporter that keeps each benchmark's real time per iteration (the median when there
// are repetitions), its byte throughput and its paired-time ratios (counters "x_<peer>"), so that a
// program prints after the run how its engine benchmarks compare with their peers in the same
// program, one line per ratio: "ratio <engine> <peer> <engine time / peer time>" (below 1 the engine
// is faster), and where both report bytes a line "throughput <engine> <peer> <engine rate / peer
// rate> (...)".
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Both the full name (arguments included) and the function name find a run.
      for (const std::string& name : {run.benchmark_name(), run.run_name.function_name}) {
        Figures& figures = figures_[name];
        if (!median && !(run.run_type == Run::RT_Iteration && !figures.fromMedian)) continue;
        figures.time = run.GetAdjustedRealTime();
        figures.fromMedian = figures.fromMedian || median;
        auto bytes = run.counters.find("bytes_per_second");
        if (bytes != run.counters.end()) figures.bytesPerSecond = bytes->second.value;
      }
      // Paired ratios under the benchmark's own name (without the aggregate's suffix).
      if (!median && run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.str();
      for (const auto& [counter, value] : run.counters) {
        if (counter.rfind("x_", 0) != 0) continue;
        Paired& paired = paired_[{name, counter.substr(2)}];
        if (!median && paired.fromMedian) continue;
        paired.value = value.value;
        paired.fromMedian = paired.fromMedian || median;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios(const RatioPairs& pairs) const {
    std::printf("\nRatios (engine / peer):\n");
    for (const auto& [engine, peer] : pairs) {
      auto a = figures_.find(engine);
      auto b = figures_.find(peer);
      if (a == figures_.end() || b == figures_.end() || b->second.time <= 0.0) continue;
      std::printf("ratio %s %s %.3f\n", engine.c_str(), peer.c_str(), a->second.time / b->second.time);
      // On a line of its own, so that every "ratio" line has the same four fields.
      if (a->second.bytesPerSecond > 0 && b->second.bytesPerSecond > 0) {
        std::printf("throughput %s %s %.3f (%.2f GB/s vs %.2f GB/s)\n", engine.c_str(), peer.c_str(),
                    a->second.bytesPerSecond / b->second.bytesPerSecond, a->second.bytesPerSecond / 1e9,
                    b->second.bytesPerSecond / 1e9);
      }
    }
    for (const auto& [key, paired] : paired_) {
      std::printf("ratio %s %s %.3f\n", key.first.c_str(), key.second.c_str(), paired.value);
    }
  }

 private:
  struct Figures {
    double time = 0.0;
    double bytesPerSecond = 0.0;
    bool fromMedian = false;
  };
  struct Paired {
    double value = 0.0;
    bool fromMedian = false;
  };
  std::map<std::string, Figures> figures_;
  std::map<std::pair<std::string, std::string>, Paired> paired_;
};
