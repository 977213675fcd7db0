#include "foundation/reporting/stack_trace.h"

#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <mutex>

#include "platform/debug/os_call_stack.h"
#include "platform/debug/os_symbols.h"

namespace {
constexpr int kMaxSkippedFrames = 64;
// Room for the frames of the capture itself, the skipped frames and the frames kept.
constexpr int kCaptureFrames = 1;
constexpr int kFrameSlots = kCaptureFrames + kMaxSkippedFrames + kMaxStackTraceFrames;

// A constant-initialised lock: reports may capture before main and after the engine's teardown.
std::mutex gStackTraceLock;
// A capture raised while this thread captures (a report from an allocation of the text) gives an
// empty trace instead of waiting for the lock forever.
thread_local bool tCapturing = false;
// Serialised by the lock; kept off the stack of the (possibly deep) reporting thread.
uintptr_t gFrames[kFrameSlots];
OsSymbolInfo gSymbol;

// One line: function+offset (module) [address], and the source line where debug information has it.
size_t DescribeFrame(uintptr_t address, bool isReturnAddress, char* line, size_t capacity) {
  int written;
  if (!OsDescribeCodeAddress(address, isReturnAddress, gSymbol)) {
    written = std::snprintf(line, capacity, "0x%" PRIxPTR, address);
  } else {
    const char* slash = std::strrchr(gSymbol.modulePath, '/');
    const char* module = slash != nullptr ? slash + 1 : gSymbol.modulePath;
    if (gSymbol.completeName[0] != '\0') {
      written = std::snprintf(line, capacity, "%s+0x%" PRIx64 " (%s) [0x%" PRIxPTR "]", gSymbol.completeName,
                              gSymbol.symbolOffset, module, address);
    } else {
      written = std::snprintf(line, capacity, "%s+0x%" PRIx64 " [0x%" PRIxPTR "]", module,
                              static_cast<uint64_t>(address - gSymbol.moduleBase), address);
    }
    if (written >= 0 && static_cast<size_t>(written) < capacity && gSymbol.sourceFile[0] != '\0') {
      int more = std::snprintf(line + written, capacity - static_cast<size_t>(written), " at %s:%" PRIu32,
                               gSymbol.sourceFile, gSymbol.line);
      if (more > 0) written += more;
    }
  }
  if (written < 0) return 0;
  return static_cast<size_t>(written) < capacity ? static_cast<size_t>(written) : capacity - 1;
}
}  // namespace

__attribute__((noinline)) void CaptureNativeStackTrace(CoreString& out, int framesToSkip) {
  if (framesToSkip < 0) framesToSkip = 0;
  if (framesToSkip > kMaxSkippedFrames) framesToSkip = kMaxSkippedFrames;
  out.Assign("", 0);
  if (tCapturing) return;
  std::lock_guard<std::mutex> hold(gStackTraceLock);
  tCapturing = true;
  // The first address lies in this function: the trace starts with the caller's frame.
  int count = OsCaptureCallStack(gFrames, kCaptureFrames + framesToSkip + kMaxStackTraceFrames);
  framesToSkip += kCaptureFrames;
  if (count < framesToSkip) count = framesToSkip;
  if (count > framesToSkip + kMaxStackTraceFrames) count = framesToSkip + kMaxStackTraceFrames;
  char line[1024];
  for (int i = framesToSkip; i < count; ++i) {
    size_t length = DescribeFrame(gFrames[i], true, line, sizeof line - 1);
    line[length++] = '\n';
    out.Append(line, length);
  }
  tCapturing = false;
}
