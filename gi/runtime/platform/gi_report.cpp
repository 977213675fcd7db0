/*
 * Formats a report once and hands the text to the handlers registered for one severity. A severity
 * mask is turned into a table index, and that index picks both the severity's entry and its run of
 * slots in one flat handler array. Registering and removing handlers edit those runs, and
 * reporting walks them from the newest down. The context prefix is kept per thread, while the
 * handler table is shared by all threads.
 */
#include "gi/runtime/platform/gi_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct SeverityEntry {
  uint32_t bit;
  const char* name;
  int32_t enabled;
};

constexpr SeverityEntry kSeverities[kGiSeverityCount] = {
    {kGiSeverityDebug, "debug", 1},     {kGiSeverityInfo, "info", 1},   {kGiSeverityPerformance, "performance", 1},
    {kGiSeverityWarning, "warning", 1}, {kGiSeverityError, "error", 1}, {kGiSeverityFatal, "fatal", 1},
};

// Severity i owns slots i * 4 to i * 4 + 3, filled from the front without gaps; gNewest[i] is the
// last filled one, or -1 when the list is empty.
GiReportHandler gHandlers[kGiSeverityCount * kGiMaxReportHandlers] = {};
int8_t gNewest[kGiSeverityCount] = {-1, -1, -1, -1, -1, -1};
thread_local const char* tContext = nullptr;

// Removes the handler from one severity's list (the newest entry takes its place); true when found.
bool RemoveFromList(int index, GiReportHandler handler) {
  // Filling the hole keeps the run gapless but changes the order: removing A from A, B, C leaves
  // C, B, so B is then called first.
  GiReportHandler* list = &gHandlers[index * kGiMaxReportHandlers];
  for (int position = gNewest[index]; position >= 0; --position) {
    if (list[position] != handler) continue;
    list[position] = list[gNewest[index]];
    list[gNewest[index]] = nullptr;
    --gNewest[index];
    return true;
  }
  return false;
}

// The lowest set bit wins, because the table ascends: mask 24 (8 and 16) gives index 3, so such a
// report reaches the warning handlers alone.
int FindSeverity(uint32_t mask) {
  for (int i = 0; i < kGiSeverityCount; ++i) {
    if ((kSeverities[i].bit & mask) != 0) return i;
  }
  return -1;
}

}  // namespace

int GiSeverityIndex(uint32_t mask) {
  const int index = FindSeverity(mask);
  if (index >= 0) return index;
  // This nests only one level, since the warning severity is itself in the table.
  GiReport(kGiSeverityWarning, "GI report: severity mask 0x%X names no severity", mask);
  return 0;
}

bool GiIsSeverityEnabled(uint32_t mask) { return kSeverities[GiSeverityIndex(mask)].enabled != 0; }

bool GiReport(uint32_t severity, const char* pattern, ...) {
  const int index = GiSeverityIndex(severity);
  if (kSeverities[index].enabled == 0) return true;
  char text[kGiReportBufferSize];
  text[0] = '\0';
  size_t used = 0;
  if (tContext != nullptr) {
    const int written = std::snprintf(text, sizeof text, "%s: ", tContext);
    // snprintf returns the length it wanted, not what it wrote: a 9000-byte context gives 8191
    // here, which leaves the pattern room for its terminator alone.
    used = written < 0 ? 0 : (static_cast<size_t>(written) < sizeof text ? size_t(written) : sizeof text - 1);
    text[used] = '\0';
  }
  if (pattern != nullptr) {
    va_list arguments;
    va_start(arguments, pattern);
    if (std::vsnprintf(text + used, sizeof text - used, pattern, arguments) < 0) text[used] = '\0';
    va_end(arguments);
  }
  bool result = true;
  const GiReportHandler* list = &gHandlers[index * kGiMaxReportHandlers];
  for (int position = gNewest[index]; position >= 0; --position) {
    // Every handler is called, also after one has refused.
    result = list[position](severity, 0, text) && result;
  }
  return result;
}

// Only the pointer is kept, so the string must outlive the scope.
GiReportContext::GiReportContext(const char* context) : previous_(tContext) { tContext = context; }
GiReportContext::~GiReportContext() { tContext = previous_; }

bool GiRegisterReportHandler(GiReportHandler handler, uint32_t mask) {
  if (handler == nullptr) return false;
  bool result = true;
  for (int index = 0; index < kGiSeverityCount; ++index) {
    if ((kSeverities[index].bit & mask & 0xFF) == 0) continue;
    char name[64];
    std::snprintf(name, sizeof name, "%s", kSeverities[index].name);
    // Removing first frees a slot, so registering again succeeds even in a full list.
    if (RemoveFromList(index, handler)) {
      GiReport(kGiSeverityWarning, "GI report: handler %p was already registered for '%s'; it is now the newest",
               reinterpret_cast<void*>(handler), name);
    }
    if (gNewest[index] + 1 >= kGiMaxReportHandlers) {
      GiReport(kGiSeverityWarning, "GI report: no room for handler %p among the %d handlers of '%s'",
               reinterpret_cast<void*>(handler), kGiMaxReportHandlers, name);
      result = false;
      // The other severities are still tried, so a false result can leave the handler registered
      // for some of them.
      continue;
    }
    ++gNewest[index];
    gHandlers[index * kGiMaxReportHandlers + gNewest[index]] = handler;
  }
  return result;
}

bool GiUnregisterReportHandler(GiReportHandler handler, uint32_t mask) {
  bool found = false;
  for (int index = 0; index < kGiSeverityCount; ++index) {
    if ((kSeverities[index].bit & mask & 0xFF) != 0 && RemoveFromList(index, handler)) found = true;
  }
  return found;
}
