#include "scripting/bindings/support/stack_trace_capture.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "app/diagnostics/call_stack_writer.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "scripting/classes/common_managed_types.h"

namespace {

// The stack-trace collectors live under this memory label for the whole program.
constexpr MemoryTag kMemoryTagStackTraceCollector = 58;

// A walker that turns frames into lines of the destination it is pointed at; the symbol set-up
// and module texts are dropped.
class StackTraceCollector final : public CallStackWriter {
 public:
  StackTraceCollector() : CallStackWriter(kCallStackAllOptions, nullptr) {}

  void Begin(CoreString* destination, int framesToSkip) {
    destination_ = destination;
    framesToSkip_ = framesToSkip;
  }
  void End() { destination_ = nullptr; }

 protected:
  void OnSymbolEngineReady(const char*, uint32_t, const char*) override {}
  void OnModuleLoaded(const char*, const char*, uint64_t, uint64_t, uint32_t, const char*, const char*,
                      uint64_t) override {}
  void OnSymbolError(const char*, int32_t, uint64_t) override {}
  void OnFrame(int kind, const StackFrameRecord& record) override;
  void WriteText(const char* text) override {
    if (destination_ != nullptr) destination_->Append(text);
  }

 private:
  CoreString* destination_ = nullptr;
  int framesToSkip_ = 0;
};

void StackTraceCollector::OnFrame(int kind, const StackFrameRecord& record) {
  if (framesToSkip_ > 0) {
    --framesToSkip_;
    return;
  }
  if (kind == kAfterLastFrame || record.address == 0) return;
  const char* path = record.loadedImageName[0] != '\0' ? record.loadedImageName : record.moduleName;
  char module[kStackFrameTextCapacity];
  std::strncpy(module, path, sizeof module - 1);
  module[sizeof module - 1] = '\0';
  for (char* c = module; *c != '\0'; ++c) {
    if (*c == '\\') *c = '/';
  }
  const char* slash = std::strrchr(module, '/');
  const char* moduleName = slash != nullptr ? slash + 1 : module;
  const char* function = record.completeName[0] != '\0' ? record.completeName : kStackCaptureUnknownFunction;
  const char* source = record.sourceFile[0] != '\0' ? record.sourceFile : kStackCaptureUnknownSource;
  char line[kCallStackTextCapacity];
  if (moduleName[0] != '\0') {
    FormatBoundedText(line, "0x%016" PRIx64 " %s [%s] line %" PRIu32 " in %s\n", record.address, function,
                      moduleName, record.lineNumber, source);
  } else {
    FormatBoundedText(line, "0x%016" PRIx64 " %s in %s\n", record.address, function, source);
  }
  WriteText(line);
}

Mutex& CaptureLock() {
  static Mutex lock;
  return lock;
}
// Two collectors for the whole program, made on the first capture.
StackTraceCollector* gCollectors[2] = {nullptr, nullptr};

CoreString& CaptureFrom(CoreString& destination, int framesToSkip) {
  Mutex& lock = CaptureLock();
  lock.Lock();
  destination.Assign("", 0);
  for (StackTraceCollector*& collector : gCollectors) {
    if (collector == nullptr) collector = NewTagged<StackTraceCollector>(kMemoryTagStackTraceCollector);
  }
  if (StackTraceCollector* collector = gCollectors[0]) {
    collector->Begin(&destination, framesToSkip < 0 ? 0 : framesToSkip);
    collector->Trace(nullptr, nullptr, kStackCaptureMaximumFrames);
    collector->End();
  }
  lock.Unlock();
  return destination;
}

// The report path's provider: the reporting thread's managed frames alone (a report of engine code
// outside any script carries none); the native stack is what the native mode gives.
void ProvideStackTrace(const CoreString&, CoreString& stackTrace, CoreString& logStackTrace, int32_t, CoreString&,
                       int32_t*, uint32_t, int32_t) {
  CaptureManagedStackTrace(stackTrace);
  logStackTrace = stackTrace;
}

}  // namespace

__attribute__((noinline)) CoreString& CaptureStackTrace(CoreString& destination, int framesToSkip) {
  return CaptureFrom(destination, framesToSkip);
}

void InstallStackTraceCapture() { SetReportStackTraceCallback(&ProvideStackTrace); }
