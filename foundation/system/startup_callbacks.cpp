#include "foundation/system/startup_callbacks.h"

#include <cstring>

#include "foundation/reporting/report.h"

bool StartupCallbackTable::Register(int32_t order, StartupCallback init, StartupCallback exit, void* argument) {
  if (count_ >= kMaxEntries) {
    ENGINE_ERROR("The start-up callback table is full (%u entries)", kMaxEntries);
    return false;
  }
  entries_[count_++] = {order, argument, init, exit, false};
  return true;
}

void StartupCallbackTable::RunInitCallbacks() {
  // Insertion sort: the table is small and mostly in order already; equal orders keep their places.
  for (uint32_t i = 1; i < count_; ++i) {
    StartupCallbackEntry entry = entries_[i];
    uint32_t j = i;
    for (; j > 0 && entries_[j - 1].order > entry.order; --j) entries_[j] = entries_[j - 1];
    entries_[j] = entry;
  }
  for (uint32_t i = 0; i < count_; ++i) {  // count_ is re-read: an init may register more
    StartupCallbackEntry& entry = entries_[i];
    if (entry.init == nullptr || entry.done) continue;
    entry.done = true;  // before the call, so an init that re-enters the run is not run twice
    entry.init(entry.argument);
  }
}

void StartupCallbackTable::RunShutdownCallbacks() {
  for (uint32_t i = count_; i-- > 0;) {
    if (entries_[i].exit != nullptr) entries_[i].exit(entries_[i].argument);
  }
}

StartupCallbackTable& GetStartupCallbackTable() {
  static constinit StartupCallbackTable table;
  return table;
}

void RunRegisteredInitCallbacks() { GetStartupCallbackTable().RunInitCallbacks(); }
void RunRegisteredShutdownCallbacks() { GetStartupCallbackTable().RunShutdownCallbacks(); }

void ZeroTwoWords(void* record) { std::memset(record, 0, 2 * sizeof(uint32_t)); }
