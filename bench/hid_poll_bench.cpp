// Polling HID controllers: 8 devices, each with a batch of reports waiting (as a controller sending
// 1,000 reports a second leaves between frames), read and applied by HidDevice::Poll, against a
// plain loop that reads the same reports from the same kind of descriptor and copies them with
// memcpy. Time per report (goal: within 3x of the plain loop); "mallocs_per_report" counts the C
// library's malloc calls and "engine_allocations_per_report" the engine allocator's during the
// polls (goal 0).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/input/hid_device.h"
#include "app/tests/input/fake_hid_devices.h"
#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"

namespace {

std::atomic<bool> gCountMallocs{false};
std::atomic<size_t> gMallocs{0};

}  // namespace

extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  if (gCountMallocs.load(std::memory_order_relaxed)) gMallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

namespace {

constexpr int kDevices = 8;
// About one frame's worth of reports at 1,000 a second, and well inside a socket's queue.
constexpr int kReportsPerDevice = 16;

// A game pad: 12 buttons, X, Y, Z, Rz of 16 bits, a hat: 11-byte reports.
const std::vector<uint8_t> kPad = {
    0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x0C, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
    0x95, 0x0C, 0x81, 0x02, 0x75, 0x04, 0x95, 0x01, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x32,
    0x09, 0x35, 0x16, 0x00, 0x80, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x04, 0x81, 0x02, 0x09, 0x39, 0x15, 0x00,
    0x25, 0x07, 0x75, 0x08, 0x95, 0x01, 0x81, 0x42, 0xC0};
constexpr size_t kReportSize = 11;

std::vector<uint8_t> Report(int device, int n) {
  std::vector<uint8_t> report(kReportSize);
  for (size_t i = 0; i < kReportSize; ++i) report[i] = static_cast<uint8_t>(device * 31 + n * 7 + static_cast<int>(i) * 13);
  return report;
}

void BM_PollControllers(benchmark::State& state) {
  FakeHidDevices fakes;
  std::vector<std::unique_ptr<HidDevice>> devices;
  for (int d = 0; d < kDevices; ++d) {
    const std::string path = "/bench/pad" + std::to_string(d);
    fakes.Add(path, kPad, "Pad");
    devices.push_back(std::make_unique<HidDevice>(d));
    if (!devices.back()->Open(path.c_str(), 0)) {
      state.SkipWithError("a controller did not open");
      return;
    }
  }
  // The plain loop reads the same reports from its own socket pairs.
  std::array<std::array<int, 2>, kDevices> plain{};
  for (auto& pair : plain) {
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, pair.data()) != 0) {
      state.SkipWithError("no socket pair");
      return;
    }
  }
  std::vector<std::vector<uint8_t>> reports;
  for (int d = 0; d < kDevices; ++d) {
    for (int n = 0; n < kReportsPerDevice; ++n) reports.push_back(Report(d, n));
  }
  uint8_t copies[kDevices][kReportSize] = {};
  uint8_t scratch[64];
  PairedTimes times;
  size_t mallocs = 0, engineAllocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int d = 0; d < kDevices; ++d) {
      const std::string path = "/bench/pad" + std::to_string(d);
      for (int n = 0; n < kReportsPerDevice; ++n) {
        const std::vector<uint8_t>& report = reports[static_cast<size_t>(d * kReportsPerDevice + n)];
        fakes.Send(path, report);
        if (write(plain[static_cast<size_t>(d)][1], report.data(), report.size()) < 0) state.SkipWithError("write");
      }
    }
    for (auto& device : devices) device->GetState()->buttonEvents.clear();
    state.ResumeTiming();
    const size_t engineBefore = GetEngineAllocationCount();
    gMallocs.store(0);
    gCountMallocs.store(true);
    times.engine += TimeNanoseconds([&] {
      for (auto& device : devices) benchmark::DoNotOptimize(device->Poll());
    });
    gCountMallocs.store(false);
    mallocs += gMallocs.load();
    engineAllocations += GetEngineAllocationCount() - engineBefore;
    times.peer += TimeNanoseconds([&] {
      for (int d = 0; d < kDevices; ++d) {
        for (;;) {
          const ssize_t got = read(plain[static_cast<size_t>(d)][0], scratch, sizeof scratch);
          if (got <= 0) break;
          std::memcpy(copies[d], scratch, kReportSize);
        }
      }
      benchmark::DoNotOptimize(copies);
    });
  }
  for (auto& pair : plain) {
    close(pair[0]);
    close(pair[1]);
  }
  devices.clear();
  const double perIteration = kDevices * kReportsPerDevice;
  times.Report(state, "plain", perIteration);
  const double count = perIteration * static_cast<double>(state.iterations());
  state.counters["mallocs_per_report"] = static_cast<double>(mallocs) / count;
  state.counters["engine_allocations_per_report"] = static_cast<double>(engineAllocations) / count;
}

BENCHMARK(BM_PollControllers);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
