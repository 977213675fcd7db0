// The runtime shuts down, and the script domain is loaded again, after the background worker has run
// attached to the runtime: the worker is ended first, so neither the runtime's cleanup nor the
// domain's unload waits for it. Each test in a process of its own (the runtime starts once).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "foundation/threads/background_operation_queue.h"
#include "objects/core/object_system_lifecycle.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

class AttachmentProbe final : public BackgroundOperation {
 public:
  void Execute() override { attached.store(IsCurrentThreadAttachedToScriptRuntime() ? 1 : 0); }
  std::atomic<int> attached{-1};
};

// Runs one probe on the worker (starting it when needed) and answers whether the worker ran it
// attached to the runtime; -1 when the probe did not complete within a generous limit.
int RunProbeOnWorker(BackgroundOperationQueue& queue) {
  AttachmentProbe* probe = new AttachmentProbe;
  queue.Enqueue(probe);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (probe->GetStatus() != kBackgroundStatusCompleted && std::chrono::steady_clock::now() < limit) {
    queue.Update(0, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int attached = probe->GetStatus() == kBackgroundStatusCompleted ? probe->attached.load() : -1;
  probe->Release();
  return attached;
}

// Runs the step; a step that never returns ends the program with a message after a generous wait
// rather than hanging the run.
template <class Step>
void RunWithWatchdog(const char* what, Step step) {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (!finished.wait_for(hold, std::chrono::seconds(180), [&] { return done; })) {
      std::fprintf(stderr, "%s did not return within 180 s\n", what);
      std::_Exit(1);
    }
  });
  step();
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
}

TEST(ScriptRuntimeWorkerShutdown, TheRuntimeStopsWithTheBackgroundWorkerStarted) {
  ASSERT_TRUE(StartTestRuntime());
  BackgroundOperationQueue* queue = GetBackgroundOperationQueue();
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(RunProbeOnWorker(*queue), 1) << "the worker ran attached to the runtime";
  ASSERT_TRUE(queue->IsRunning()) << "the worker waits for more work";

  RunWithWatchdog("the runtime's shutdown", [] { ShutdownScriptRuntime(); });
  EXPECT_FALSE(IsScriptRuntimeStarted());
  EXPECT_FALSE(queue->IsRunning()) << "the worker ended with the runtime";
  UnloadScriptRuntime();
  DestroyBackgroundOperationQueue();
}

// The worker that waits for work attached to the script domain keeps that domain from unloading; the
// reload ends it, and the next background work runs on a new worker attached to the new domain.
TEST(ScriptRuntimeWorkerShutdown, TheScriptDomainLoadsAgainWithTheBackgroundWorkerStarted) {
  ASSERT_TRUE(StartTestRuntime());
  DefineScriptManagerClass();
  DefineScriptAssetClasses();
  DefineScriptComponentClass();
  ASSERT_TRUE(StartObjectSystem());
  EngineAssemblyFolder folder;
  ASSERT_TRUE(folder.Open("worker_reload_test"));
  BackgroundOperationQueue* queue = GetBackgroundOperationQueue();
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(RunProbeOnWorker(*queue), 1);
  ASSERT_TRUE(queue->IsRunning());

  int32_t result = -1;
  RunWithWatchdog("the script domain's reload", [&] { result = folder.manager->LoadAssemblies(); });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(queue->IsRunning()) << "the reload ended the worker";
  EXPECT_NE(FindManagedClass(kEngineAssemblyName, kEngineNamespaces[0], kEngineObjectClassName), nullptr)
      << "the engine's classes are there again";
  EXPECT_EQ(RunProbeOnWorker(*queue), 1) << "a new worker runs attached to the new domain";
  // A second reload with the new worker waiting, as an editor reloads again and again.
  RunWithWatchdog("the second reload", [&] { result = folder.manager->LoadAssemblies(); });
  EXPECT_EQ(result, 0);

  folder.Close();
  StopObjectSystem();
  RunWithWatchdog("the runtime's shutdown", [] { StopTestRuntime(); });
  DestroyBackgroundOperationQueue();
}

}  // namespace
