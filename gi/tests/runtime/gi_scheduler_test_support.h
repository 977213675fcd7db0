// Test doubles of the GI scheduler and manager: a scheduler that records the operations it is asked
// for (and can be told to queue without a worker, so the ring can be inspected), runtime objects
// that log their release, and a manager that uses that scheduler and those objects.
#pragma once

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "gi/runtime/manager/gi_manager.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

// Lets a test observe the GI runtime through one shared GiTestLog, whose strings keep call order
// across the doubles. TestManager puts a RecordingScheduler in its scheduler field and hands the
// same log to it and to each TestSystem it makes, so operations, removals and releases interleave
// in one list. The doubles hold the log by raw pointer, so it must outlive them; a null log turns
// logging off.
struct GiTestLog {
  std::vector<std::string> events;
};

class RecordingScheduler : public GiRuntimeScheduler {
 public:
  explicit RecordingScheduler(GiTestLog* testLog, GiStatistics* statistics = nullptr,
                              GiWorkerStartHook* hook = nullptr, uint64_t affinity = 0)
      : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, statistics, hook, nullptr, nullptr, affinity, 0), log(testLog) {}

  bool QueuesCommands() override { return forceQueue || GiRuntimeScheduler::QueuesCommands(); }
  // Like the other operation overrides here, this replaces the base version without calling it: a
  // test sees that the operation arrived and with what record, but the base's work is not done.
  void SetSystemParameters(GiSystemParametersRecord& record) override {
    lastParameters = record;
    Log("op2");
  }
  void RunUpdate() override { Log("op1"); }
  void BeforeUpdate() override { Log("op55"); }
  void ShutdownTables() override { Log("op50"); }
  void RemoveSystemRequest(GiKeyModeRecord& record) override {
    lastKeyMode = record;
    Log("op7");
  }
  void StoreProbeBlock(GiProbeBlockRecord& record) override {
    lastProbeBlock = record;
    Log("op11");
  }
  // Logs nothing; values 1, 2 and 3 leave counter at 6. offWorker stays 0 as long as each call ran
  // on the scheduler's worker thread.
  void ValueCommand19(GiValueRecord& record) override {
    counter += record.value;
    if (GiGetCurrentThread().id != workerThread.id) ++offWorker;
  }
  void SetVolumeTransform(GiTransformTaskRecord& record) override {
    // Keeps the address the operation was given, not the floats, so read through it only while
    // that storage lives.
    transformAddress = record.matrix;
    lastTransform = record;
    Log("op22");
  }
  void WordArrayCommand49(GiWordArray& words) override {
    // Copies the half-open range, replacing the previous call's words; an empty range leaves
    // lastWords empty.
    lastWords.assign(words.begin, words.end);
    Log("op49");
  }

  void Log(const char* event) {
    if (log != nullptr) log->events.push_back(event);
  }

  GiTestLog* log;
  bool forceQueue = false;
  // The last* fields hold the latest call only; count repeated calls through the log.
  GiSystemParametersRecord lastParameters;
  GiKeyModeRecord lastKeyMode;
  GiProbeBlockRecord lastProbeBlock;
  GiTransformTaskRecord lastTransform;
  const float* transformAddress = nullptr;
  std::vector<uint32_t> lastWords;
  uint64_t counter = 0;
  uint64_t offWorker = 0;
};

// Frees itself on release, logging it.
class TestSystem : public GiSystem {
 public:
  explicit TestSystem(GiTestLog* testLog) : log(testLog) {}
  void Release() override {
    // Logged before the delete, since log is a member of the object being destroyed.
    if (log != nullptr) log->events.push_back("release");
    delete this;
  }
  void PrepareFrame() override { ++prepared; }
  uint64_t FrameWork() override { return work; }
  GiTestLog* log;
  int prepared = 0;
  uint64_t work = 0;
};

class TestVolume : public GiVolume {
 public:
  void Release() override {
    // With ownsOutput at 0 neither array is freed, and both stay with whoever supplied them.
    if (floatOutput != nullptr && ownsOutput != 0) GiFreeCountedArray(floatOutput, __FILE__, __LINE__, "TestVolume");
    if (byteOutput != nullptr && ownsOutput != 0) GiFreeCountedArray(byteOutput, __FILE__, __LINE__, "TestVolume");
    delete this;
  }
};

class TestTable3Object : public GiTable3Object {
 public:
  void Release() override { delete this; }
};

// One cell: slot s holds s + 1 elements of value 10 s + k.
class TestGrid : public GiCellGrid {
 public:
  TestGrid() {
    for (int s = 0; s < kGiGridOutputSlots; ++s) {
      for (int k = 0; k < 9; ++k) cell[s][k] = static_cast<float>(10 * s + k);
    }
  }
  void Release() override { delete this; }
  bool Initialize(const void*, void*, int32_t size0, int32_t size1, uint8_t) override {
    sizes[0] = size0;
    sizes[1] = size1;
    return true;
  }
  const float* FirstCellElements(int slot) const override { return cell[slot]; }
  // Slot 2 reports 3 elements: 20, 21, 22. A row stores nine, so the count stays inside it for
  // slots up to 8.
  int32_t FirstCellElementCount(int slot) const override { return slot + 1; }
  float cell[kGiGridOutputSlots][9];
  int32_t sizes[2] = {};
};

// A manager over a RecordingScheduler, whose factories make the test objects.
class TestManager : public GiManager {
 public:
  explicit TestManager(GiTestLog* testLog, GiReportSink* sink = nullptr, GiManagerSettings creation = {})
      : GiManager(creation, sink), log(testLog) {
    void* block = GiAllocate(sizeof(RecordingScheduler), 16, __FILE__, __LINE__, "TestManager");
    // Built in place in a GiAllocate block, so plain delete must not be used on it. If the
    // allocation fails, scheduler keeps what the base constructor left there.
    if (block != nullptr) scheduler = new (block) RecordingScheduler(testLog, creation.statistics);
  }
  // The cast is unchecked: it holds only while scheduler is the object the constructor placed, or
  // null.
  RecordingScheduler* Recording() const { return static_cast<RecordingScheduler*>(scheduler); }
  // Plain new here and in the factories below matches the delete this in each Release.
  GiSystem* NewSystem() override { return new TestSystem(log); }
  GiVolume* NewVolume() override { return new TestVolume(); }
  GiTable3Object* NewTable3Object() override { return new TestTable3Object(); }
  GiCellGrid* NewGrid() override { return new TestGrid(); }
  GiSystem* RemoveSystem(const GiHashKey& key) override {
    // Logged before the base runs, so "remove" precedes a "release" it causes, and appears
    // whatever the base returns.
    if (log != nullptr) log->events.push_back("remove");
    return GiManager::RemoveSystem(key);
  }
  GiTestLog* log;
};

inline GiHashKey TestKey(uint64_t first, uint64_t second) {
  GiHashKey key;
  for (int i = 0; i < 8; ++i) {
    // Lowest byte first on any host: first = 0x0102 gives bytes[0] = 0x02 and bytes[1] = 0x01;
    // second fills bytes 8 to 15 the same way.
    key.bytes[i] = static_cast<uint8_t>(first >> (8 * i));
    key.bytes[8 + i] = static_cast<uint8_t>(second >> (8 * i));
  }
  return key;
}
