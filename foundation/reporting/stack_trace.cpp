#include "foundation/reporting/stack_trace.h"

#include <mutex>

#include "platform/os/os_stack_trace.h"

namespace {
constexpr int kMaxSkippedFrames = 64;
// Room for the frames of the capture itself, the skipped frames and the frames kept.
constexpr int kCaptureFrames = 8;
constexpr int kFrameSlots = kCaptureFrames + kMaxSkippedFrames + kMaxStackTraceFrames;

// A constant-initialised lock: reports may capture before main and after the engine's teardown.
std::mutex gStackTraceLock;
// A capture raised while this thread captures (a report from an allocation of the text) gives an
// empty trace instead of waiting for the lock forever.
thread_local bool tCapturing = false;
// Serialised by the lock; kept off the stack of the (possibly deep) reporting thread.
void* gFrames[kFrameSlots];
}  // namespace

__attribute__((noinline)) void CaptureNativeStackTrace(CoreString& out, int framesToSkip) {
  if (framesToSkip < 0) framesToSkip = 0;
  if (framesToSkip > kMaxSkippedFrames) framesToSkip = kMaxSkippedFrames;
  out.Assign("", 0);
  if (tCapturing) return;
  std::lock_guard<std::mutex> hold(gStackTraceLock);
  tCapturing = true;
  // The trace starts at the return into the caller: its frame is the first line.
  int count = OsCaptureReturnAddresses(gFrames, kCaptureFrames + framesToSkip + kMaxStackTraceFrames,
                                       __builtin_return_address(0));
  if (count > framesToSkip + kMaxStackTraceFrames) count = framesToSkip + kMaxStackTraceFrames;
  char line[1024];
  for (int i = framesToSkip; i < count; ++i) {
    size_t length = OsDescribeReturnAddress(gFrames[i], line, sizeof line - 1);
    line[length++] = '\n';
    out.Append(line, length);
  }
  tCapturing = false;
}
