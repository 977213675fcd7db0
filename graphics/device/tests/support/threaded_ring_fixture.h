// A recording device that writes into a growable ring, and the replay of that ring onto a recording
// test device on the test's own thread.
#pragma once

#include "foundation/threads/threaded_ring_buffer.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"

struct RingFixture {
  ThreadedRingBuffer ring{ThreadedRingBuffer::kGrowable, 0};
  ThreadedRenderDevice device{&ring};
  RecordingRenderDevice backend;
  RenderWorker worker;

  explicit RingFixture(bool passThrough = false) { backend.passThrough = passThrough; }
  void Replay() {
    device.WriteQuit();
    ThreadedRingBuffer view;
    view.AttachExternalBuffer(ring.GetBuffer(), ring.GetDataSize());
    worker.ReplayUntilQuit(view, &backend, true);
  }
};
