/*
 * Keeps the keys already reported in one sorted array, held by a record created on first use, and
 * forwards a message to ReportMessage only when a binary search finds no equal key. File and line
 * are not part of the key, so the same text from two places counts as one message.
 */
#include "foundation/reporting/report_once.h"

#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/lazy_record_holder.h"
#include "foundation/text/core_string.h"

namespace {

struct ReportedKey {
  int32_t contextObjectId;
  int32_t flags;
  CoreString text;
};

// The keys in ascending (id, flags, text) order, the ids and flags compared as signed numbers.
struct ReportedMessageSet {
  DynamicArray<ReportedKey> keys;

  ReportedMessageSet() { keys.tag = kMemoryTagReportedMessages; }
  ~ReportedMessageSet() { Clear(); keys.FreeStorage(); }
  void Clear() {
    for (ReportedKey& key : keys) key.text.~CoreString();
    keys.Clear();
  }
};

constinit LazyRecordHolder<ReportedMessageSet> gReportedMessages{nullptr, kMemoryTagReportedMessages, 16, 0};

int CompareKey(const ReportedKey& key, int32_t id, int32_t flags, const char* text) {
  if (key.contextObjectId != id) return key.contextObjectId < id ? -1 : 1;
  if (key.flags != flags) return key.flags < flags ? -1 : 1;
  return std::strcmp(key.text.CStr(), text);
}

}  // namespace

void ReportMessageOnce(const char* message, ReportFlags flags, int32_t contextObjectId, const char* file,
                       int32_t line) {
  if (message == nullptr) message = "";
  ReportedMessageSet* set = gReportedMessages.Create();
  if (set != nullptr) {
    int32_t signedFlags = static_cast<int32_t>(flags);
    size_t low = 0, high = set->keys.size;
    // Finds the first key not below the wanted one, which is also where to insert it. With ids 3,
    // 5 and 9 stored and 7 wanted, low and high go from 0,3 to 2,3 to 2,2, so the new key lands
    // between 5 and 9.
    while (low < high) {
      size_t middle = (low + high) / 2;
      if (CompareKey(set->keys[middle], contextObjectId, signedFlags, message) < 0) low = middle + 1;
      else high = middle;
    }
    if (low < set->keys.size && CompareKey(set->keys[low], contextObjectId, signedFlags, message) == 0) return;
    // A key that cannot be stored still reports: the message is reported again next time.
    set->keys.Insert(low, ReportedKey{contextObjectId, signedFlags, CoreString(message)});
  }
  ReportMessage(message, 0, file, line, flags, contextObjectId, 0, 0);
}

void ClearReportedMessageSet() {
  // Reads the instance directly, so that clearing never creates a set.
  if (gReportedMessages.instance != nullptr) gReportedMessages.instance->Clear();
}

void DestroyReportedMessageSet() { gReportedMessages.Destroy(); }
