// The content cache's start-up scan of a store of 5,000 entries of three files each (the entry's info
// file and two data files): the time from opening the store to IsReady, beside `du -sb` of the same
// folder, taken in turn in the same iterations. The main thread keeps running frames while the scan
// thread works (the frames it ran are counted), since start-up never waits for the scan.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/content/streamed_archive_load.h"
#include "bench/bench_support.h"
#include "files/cache/content_cache_files.h"
#include "files/cache/content_store.h"
#include "foundation/files/file_system.h"

namespace {

constexpr int kEntries = 5000;

struct Fixture {
  std::string root;
  std::string store;
  Fixture() {
    char pattern[] = "/tmp/content_cache_bench_XXXXXX";
    root = mkdtemp(pattern);
    store = root + "/store";
    const std::string data(512, 'd');
    char name[64];
    for (int i = 0; i < kEntries; ++i) {
      std::snprintf(name, sizeof name, "/%040x", i);
      const std::string entry = store + name;
      std::filesystem::create_directories(entry);
      std::ofstream(entry + "/archive") << data;
      std::ofstream(entry + "/extra") << data;
      WriteEntryInfo(CoreString(entry.c_str()), {CoreString("archive"), CoreString("extra")}, GetContentCacheTime());
    }
  }
  ~Fixture() { std::filesystem::remove_all(root); }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_StoreScanUntilReady(benchmark::State& state) {
  Fixture& f = TheFixture();
  PairedTimes times;
  double frames = 0;
  for (auto _ : state) {
    ContentStore store;
    times.engine += TimeNanoseconds([&] {
      store.Open(CoreString(f.root.c_str()), CoreString("store"), true);
      // The frame loop goes on while the scan runs (its frames mostly wait for their time).
      while (!store.IsScanDone()) {
        PruneFinishedStreamedArchiveLoads();
        frames += 1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    if (store.ListEntries().size() != kEntries) state.SkipWithError("the scan missed entries");
    const std::string command = "du -sb " + f.store + " > /dev/null";
    times.peer += TimeNanoseconds([&] {
      if (std::system(command.c_str()) != 0) state.SkipWithError("du failed");
    });
  }
  times.Report(state, "du", static_cast<double>(kEntries));
  state.counters["frames_during_scan"] = frames / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StoreScanUntilReady)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  CreateFileSystem();
  CreateStreamedArchiveLoadList();
  TheFixture();
  const int result = RunWithRatios(argc, argv);
  DestroyStreamedArchiveLoadList();
  DestroyFileSystem();
  return result;
}
