// FinishedFrameStatistics: the back-end's figures of the last few frames whose counting the replay
// has finished, each under the frame number the recording thread gave it. The recording thread reads
// a finished frame's figures without waiting for the replay, so recording the next frame goes on
// while the worker still replays the last one. Written by the replay, read by the recording thread,
// both under the lock.
#pragma once

#include <cstdint>

#include "foundation/threads/mutex.h"
#include "graphics/device/frame_statistics.h"

class FinishedFrameStatistics {
 public:
  // Frames kept: the recording thread runs at most a frame or two ahead of the replay.
  static constexpr int32_t kKeptFrames = 4;

  FinishedFrameStatistics() = default;
  FinishedFrameStatistics(const FinishedFrameStatistics&) = delete;
  FinishedFrameStatistics& operator=(const FinishedFrameStatistics&) = delete;

  // Keeps the figures as those of the frame (not 0), in place of the oldest kept frame.
  void Store(uint64_t frame, const FrameStatistics& figures);
  // The frame's figures into out's counters; false when the replay has not finished the frame yet,
  // or when it finished it so long ago that its figures gave way to newer frames'.
  bool Find(uint64_t frame, FrameStatistics& out) const;

 private:
  struct Entry {
    uint64_t frame = 0;
    FrameStatistics figures;
  };
  mutable Mutex lock_;
  Entry entries_[kKeptFrames];
  int32_t next_ = 0;
};
