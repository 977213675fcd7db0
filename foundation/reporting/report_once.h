// Reports a message only the first time a (context object, flags, text) key is seen, for warnings
// that would otherwise repeat every frame, until the set of seen keys is cleared.
#pragma once

#include <cstdint>

#include "foundation/reporting/report.h"

constexpr MemoryTag kMemoryTagReportedMessages = 70;

// Not locked: callers keep to one thread at a time (the main thread).
void ReportMessageOnce(const char* message, ReportFlags flags, int32_t contextObjectId, const char* file = "",
                       int32_t line = 0);
// Forgets every key, so each message may be reported once again.
void ClearReportedMessageSet();
// Frees the set at shutdown; the next ReportMessageOnce makes a new one.
// tests replace the set of messages reported once here; game keeps it until the process ends.
void DestroyReportedMessageSet();
