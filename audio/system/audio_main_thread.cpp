/*
 * Keeps the abort choice in an atomic because a failing check reads it off the main thread, and
 * reports before breaking or aborting so the operation's name comes out first.
 */
#include "audio/system/audio_main_thread.h"

#include <atomic>
#include <cstdlib>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "platform/debug/os_debugger.h"

namespace {
std::atomic<bool> gAborts{false};
}  // namespace

void SetAudioThreadViolationAborts(bool aborts) { gAborts.store(aborts); }

void AssertAudioMainThread(const char* operationName) {
  if (IsMainThread()) return;
  ENGINE_REPORT(kReportError, "%s may only be called from the main thread", operationName);
  OsBreakIntoDebugger();
  if (gAborts.load()) std::abort();
}
