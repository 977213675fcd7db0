// A runtime scheduler for the command tests: it records the lights it is given (and can be told to
// store them as the runtime does), answers instance
// queries with a block holding the asked key (or as the runtime does), and can be told to queue without a worker so that a
// test decides when the ring is drained.
#pragma once

#include <cstring>
#include <vector>

#include "gi/integration/gi_commands.h"
#include "gi/runtime/memory/gi_memory.h"

class CommandTestScheduler : public GiRuntimeScheduler {
 public:
  CommandTestScheduler() : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0) {}
  ~CommandTestScheduler() override {
    StopWorker();
    if (storeLights) ShutdownTables();
  }

  bool QueuesCommands() override { return forceQueue || GiRuntimeScheduler::QueuesCommands(); }
  void AddOrUpdateLight(const GiLightUpdateBlock& block) override {
    GiLightUpdateBlock copy = block;
    copy.light = nullptr;  // the description lives only during the call
    lights.push_back(copy);
    descriptions.push_back(*block.light);
    if (storeLights) GiRuntimeScheduler::AddOrUpdateLight(block);
  }
  void QueryInstance(const GiInstanceQueryBlock& block) override {
    if (runtimeQuery) {
      GiRuntimeScheduler::QueryInstance(block);
      return;
    }
    void* answer = GiAllocate(sizeof block.key, 16, __FILE__, __LINE__, "CommandTestScheduler");
    if (answer != nullptr) std::memcpy(answer, block.key.bytes, sizeof block.key);
    *block.result = answer;
  }

  // Returns once everything posted before has run: drained here without a worker thread.
  void Synchronize() {
    if (!WorkerStarted()) {
      DrainTasks();
      return;
    }
    GiWakeEvent fence;
    fence.Create();
    FenceTask task(&fence);
    if (PostOrRun(task)) fence.Wait(kGiWaitForever);
    fence.Destroy();
  }

  bool forceQueue = false;
  // Lights also go into the runtime's light tables.
  bool storeLights = false;
  // Instance queries are answered as the runtime answers them.
  bool runtimeQuery = false;
  std::vector<GiLightUpdateBlock> lights;
  std::vector<GiLightDescription> descriptions;
};

// A system and a probe set that the tables point at; the test owns them.
class CommandTestSystem : public GiSystem {
 public:
  void Release() override {}
};
class CommandTestProbeSet : public GiVolume {
 public:
  void Release() override {}
};
