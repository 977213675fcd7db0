#include "graphics/device/threaded/finished_frame_statistics.h"

void FinishedFrameStatistics::Store(uint64_t frame, const FrameStatistics& figures) {
  if (frame == 0) return;
  MutexLock lock(lock_);
  Entry& entry = entries_[next_];
  entry.frame = frame;
  entry.figures = figures;
  next_ = (next_ + 1) % kKeptFrames;
}

bool FinishedFrameStatistics::Find(uint64_t frame, FrameStatistics& out) const {
  if (frame == 0) return false;
  MutexLock lock(lock_);
  // The newest entry of that frame wins: a frame counted twice (a recording thread that named it
  // again) gives its last figures.
  for (int32_t i = 1; i <= kKeptFrames; ++i) {
    const Entry& entry = entries_[(next_ - i + kKeptFrames) % kKeptFrames];
    if (entry.frame == frame) {
      out = entry.figures;
      return true;
    }
  }
  return false;
}
