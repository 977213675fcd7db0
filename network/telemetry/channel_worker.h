// ChannelWorker: an upload channel's private job worker. One thread runs the channel's jobs one
// after another, in the order they were scheduled.
#pragma once

#include <cstdint>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/threads/mutex.h"

class ChannelWorker {
 public:
  ChannelWorker() = default;
  virtual ~ChannelWorker() { Stop(); }
  ChannelWorker(const ChannelWorker&) = delete;
  ChannelWorker& operator=(const ChannelWorker&) = delete;

  // Starts the worker thread; false (reported) when it cannot be made.
  virtual bool Start();
  // Runs what is scheduled to its end, then ends the thread.
  virtual void Stop();
  // Runs function(data) on the worker after every job scheduled before it; false when not started.
  virtual bool Schedule(JobFunction function, void* data);
  // Waits until every job scheduled so far has run.
  void WaitIdle();
  bool IsStarted() const { return started_ != 0; }

 private:
  uint8_t started_ = 0;
  JobScheduler* scheduler_ = nullptr;
  Mutex lock_;
  JobHandle last_;
};
