// A threaded device whose worker replays onto a recording back-end, for tests that check what
// reaches the back-end. Start makes it the current device; Finish ends the stream, joins the
// worker and makes the given device current again.
#pragma once

#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"

struct ThreadedRecordingDevice {
  RecordingRenderDevice backend{8};
  RenderWorker worker;
  ThreadedRenderDevice* threaded = nullptr;

  ThreadedRecordingDevice() = default;
  ThreadedRecordingDevice(const ThreadedRecordingDevice&) = delete;
  ThreadedRecordingDevice& operator=(const ThreadedRecordingDevice&) = delete;
  ~ThreadedRecordingDevice() { Finish(nullptr); }

  bool Start() {
    if (!worker.Start([](void* data) -> RenderDevice* { return static_cast<RecordingRenderDevice*>(data); }, &backend,
                      false)) {
      return false;
    }
    threaded = new ThreadedRenderDevice(&worker);
    SetCurrentRenderDevice(threaded);
    return true;
  }
  // Everything recorded so far has been replayed.
  void Sync() { threaded->WaitForFence(threaded->InsertFence()); }
  void Finish(RenderDevice* current) {
    if (threaded == nullptr) return;
    threaded->WriteQuit();
    worker.Join();
    SetCurrentRenderDevice(current);
    delete threaded;
    threaded = nullptr;
  }
};
