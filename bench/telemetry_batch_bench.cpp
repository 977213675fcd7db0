// 100,000 events submitted through an upload channel into stored batches of 100, against writing the
// same lines with plain write calls into one file per 100 in a folder of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/files/file_system.h"
#include "network/telemetry/upload_channel.h"

namespace {

constexpr int kEvents = 100000;
constexpr int kPerBatch = 100;

// Makes the folder on the first call and returns the same path afterwards, so both benchmarks and
// the cleanup in main share it. mkdtemp replaces the X characters in place, which is why the
// pattern is a writable array and not a literal pointer.
const std::string& Root() {
  static const std::string root = [] {
    char pattern[] = "/tmp/telemetry_bench_XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return root;
}

std::string EventText(int i) { return "{\"event\":\"frame\",\"n\":" + std::to_string(i) + ",\"ms\":16.6}"; }

void BM_ChannelBatches(benchmark::State& state) {
  std::vector<std::string> texts;
  // The texts are built before the timed loop in both benchmarks, so formatting the numbers is not
  // measured.
  for (int i = 0; i < kEvents; ++i) texts.push_back(EventText(i));
  for (auto _ : state) {
    UploadChannel channel;
    channel.SetKind(1);
    channel.SetRootFolder(CoreString((Root() + "/channel").c_str()));
    if (!channel.Open(CoreString("bench"), kChannelResetFolder)) state.SkipWithError("open failed");
    channel.StartQueue(CoreString("{\"run\":1}"), kPerBatch, 3600);
    for (const std::string& text : texts) {
      UploadEvent* event = UploadEvent::Create(text.data(), text.size(), 0);
      channel.SubmitEvent(event);
      // The loop drops its own reference right after submitting, so it must not touch the event
      // from here on.
      event->Release();
    }
    // Waits for the worker before the queue is stopped, so the work it still has pending is
    // counted in this iteration's time.
    channel.GetWorker().WaitIdle();
    channel.StopQueue();
    channel.Close();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_PlainWrites(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < kEvents; ++i) texts.push_back(EventText(i));
  for (auto _ : state) {
    const std::string folder = Root() + "/plain";
    // Clearing the last iteration's files is part of the measured time, and each iteration starts
    // from an empty folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Makes 1000 batches; batch 3 writes events 300 to 399. kEvents has to be a multiple of
    // kPerBatch, or the remainder would not be written.
    for (int batch = 0; batch < kEvents / kPerBatch; ++batch) {
      const std::string path = folder + "/" + std::to_string(batch);
      mkdir(path.c_str(), 0777);
      const int file = open((path + "/events").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      for (int i = batch * kPerBatch; i < (batch + 1) * kPerBatch; ++i) {
        const std::string line = texts[static_cast<size_t>(i)] + "\n";
        if (write(file, line.data(), line.size()) < 0) state.SkipWithError("write failed");
      }
      close(file);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

BENCHMARK(BM_ChannelBatches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  CreateFileSystem();
  // The names must match the registered benchmarks, as they select which two results form the
  // ratio.
  const int result = RunWithRatios(argc, argv, {{"BM_ChannelBatches", "BM_PlainWrites"}});
  std::filesystem::remove_all(Root());
  return result;
}
