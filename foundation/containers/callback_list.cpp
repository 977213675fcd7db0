/*
 * Keeps the used entries packed below count, so adding writes at entries[count], removing closes
 * the gap, and a walk up to count meets no hole. The flag stored beside each function decides
 * which signature it is cast back to when called.
 */
#include "foundation/containers/callback_list.h"

#include "foundation/reporting/report.h"

bool CallbackList::Add(CallbackFunction plainFunction, CallbackFunction dataFunction, void* userData) {
  if (plainFunction == nullptr && dataFunction == nullptr) {
    ENGINE_REPORT(kReportDataError, "CallbackList: an entry needs a function");
    return false;
  }
  if (count >= kMaxEntries) {
    ENGINE_REPORT(kReportDataError, "CallbackList: the list is full (%u entries); the callback is not added",
                  kMaxEntries);
    return false;
  }
  CallbackEntry& entry = entries[count];
  if (plainFunction != nullptr) {
    entry = {plainFunction, userData, 0};
  } else {
    entry = {dataFunction, userData, 1};
  }
  ++count;
  return true;
}

int32_t CallbackList::InvokeAll() { return InvokeAllWith<int32_t>(); }

void CallbackList::Remove(CallbackFunction function) {
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].function != function) continue;
    for (uint32_t j = i + 1; j < count; ++j) entries[j - 1] = entries[j];
    --count;
    // Clears the slot left over at the end, which still holds a copy of the last entry.
    entries[count] = {};
    return;
  }
}
