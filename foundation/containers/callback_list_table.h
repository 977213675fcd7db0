// The engine's event lists: one process-wide table of 51 CallbackLists that the engine phases fire
// at fixed points (start-up steps, device changes, scene events, reports, quitting). The table is
// constant-initialised, so it is ready before any static constructor runs and static initialisers
// may subscribe. What each list means, and the operations on the lists, are the object model's
// (objects/engine_event_lists.h); this folder knows only the lists that its own modules fire.
#pragma once

#include <cstdint>

#include "foundation/containers/callback_list.h"

struct CallbackListTable {
  static constexpr uint32_t kListCount = 51;

  CallbackList lists[kListCount];

  // Clears every entry and count. The process's table needs no call: it starts empty before main.
  void Construct();
};

// Lists fired from this folder.
constexpr uint32_t kCallbackListBackgroundWorkerWake = 4;  // each wake-up of the background worker
constexpr uint32_t kCallbackListReport = 46;               // every report (the report listeners)

// The process's table; never null.
CallbackListTable& GetCallbackListTable();
// List kCallbackListReport: the report module keeps its listeners here.
CallbackList& GetReportCallbackList();
// List kCallbackListBackgroundWorkerWake.
CallbackList& GetBackgroundWorkerWakeCallbackList();
