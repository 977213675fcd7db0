// A console reporter that also prints, after all runs, the throughput ratio of each benchmark to
// its peer running in the same program: ratio = bytes per second of the first / of the second.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of benchmark names (as printed, arguments included).
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end() && run.run_type == Run::RT_Iteration) {
        throughput_[run.benchmark_name()] = found->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [first, second] : pairs_) {
      auto a = throughput_.find(first);
      auto b = throughput_.find(second);
      if (a == throughput_.end() || b == throughput_.end() || b->second == 0) continue;
      std::printf("ratio %-40s / %-40s = %.3f  (%.2f GB/s vs %.2f GB/s)\n", first.c_str(), second.c_str(),
                  a->second / b->second, a->second / 1e9, b->second / 1e9);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> throughput_;
};

// Runs the benchmarks with the ratio reporter.
inline int RunWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
