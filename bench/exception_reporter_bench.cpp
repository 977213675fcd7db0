// The exception reporter's repeat path: one exception with a 4 KiB stack trace logged again and
// again (two hashes and one table look-up under the reporter's lock), against the two 128-bit
// hashes of the key alone.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "foundation/hashes/spooky_hash.h"
#include "foundation/text/core_string.h"
#include "network/telemetry/exception_reporter.h"

namespace {

const std::string& Message() {
  static const std::string message = "NullReferenceException: Object reference not set to an instance of an object";
  return message;
}

const std::string& Stack() {
  static const std::string stack = [] {
    std::string text;
    for (int i = 0; text.size() < 4096; ++i) text += "  at Game.Level.Update (frame " + std::to_string(i) + ")\n";
    text.resize(4096);
    return text;
  }();
  return stack;
}

void BM_ReporterRepeat(benchmark::State& state) {
  // No web-request module: the first report goes nowhere, every later call is a repeat.
  ExceptionReporter reporter("http://127.0.0.1:9", "bench");
  reporter.Unsubscribe();
  const CoreString message(Message().c_str()), stack(Stack().c_str());
  reporter.OnLogMessage(&message, &stack, kExceptionSeverity);
  for (auto _ : state) {
    reporter.OnLogMessage(&message, &stack, kExceptionSeverity);
    // Below the repeat limit, so the reporter stays on for the whole run.
    if (reporter.seen.begin()->second.count > kMaximumExceptionRepeats - 10) reporter.seen.begin()->second.count = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TwoHashes(benchmark::State& state) {
  const std::string& message = Message();
  const std::string& stack = Stack();
  for (auto _ : state) {
    uint64_t a = 0, b = 0, c = 0, d = 0;
    SpookyHash128(message.data(), message.size(), &a, &b);
    SpookyHash128(stack.data(), stack.size(), &c, &d);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReporterRepeat);
BENCHMARK(BM_TwoHashes);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv, {{"BM_ReporterRepeat", "BM_TwoHashes"}});
}
