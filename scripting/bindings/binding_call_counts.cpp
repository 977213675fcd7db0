/*
 * Keeps a process-wide list of counter tables under one lock and answers look-ups by scanning it.
 * Counters are read in place, so a result reflects calls made since registration.
 */
#include "scripting/bindings/binding_call_counts.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct CountedTable {
  const char* const* names;
  std::atomic<uint32_t>* counts;
};

std::mutex gCountedTablesLock;
std::vector<CountedTable>& CountedTables() {
  static std::vector<CountedTable> tables;
  return tables;
}

}  // namespace

void RegisterBindingCallCounts(const char* const* names, std::atomic<uint32_t>* counts) {
  std::lock_guard<std::mutex> hold(gCountedTablesLock);
  for (const CountedTable& table : CountedTables()) {
    // Tables are told apart by the address of their name list, not by its contents.
    if (table.names == names) return;
  }
  CountedTables().push_back({names, counts});
}

int32_t GetBindingCallCount(const char* managedName) {
  if (managedName == nullptr) return -1;
  std::lock_guard<std::mutex> hold(gCountedTablesLock);
  if (CountedTables().empty()) return kBindingCallsNotCounted;
  for (const CountedTable& table : CountedTables()) {
    for (size_t i = 0; table.names[i] != nullptr; ++i) {
      if (std::strcmp(table.names[i], managedName) == 0) {
        // Relaxed order is enough, since the number guards no other memory.
        return static_cast<int32_t>(table.counts[i].load(std::memory_order_relaxed));
      }
    }
  }
  return -1;
}
