#include "foundation/containers/callback_list_table.h"

namespace {

// constinit: no dynamic initialiser may run after a static constructor has subscribed and wipe it.
constinit CallbackListTable gCallbackListTable;

}  // namespace

void CallbackListTable::Construct() {
  for (CallbackList& list : lists) list = CallbackList{};
}

CallbackListTable& GetCallbackListTable() { return gCallbackListTable; }

CallbackList& GetReportCallbackList() { return gCallbackListTable.lists[kCallbackListReport]; }

CallbackList& GetBackgroundWorkerWakeCallbackList() {
  return gCallbackListTable.lists[kCallbackListBackgroundWorkerWake];
}
