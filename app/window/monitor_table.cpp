/*
 * Joins the adapter and monitor lists by device name into one static table, then reorders it so
 * that the primary monitor is index 0 and the others follow from left to right. The size, position
 * and activation calls look records up by that index and treat an index outside the table as
 * absent. Activation and moving reach windows and the render device through the services in
 * gServices, so these must be installed before a display can be activated. A rebuild clears the
 * earlier activations along with the records.
 */
#include "app/window/monitor_table.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"

namespace {

struct MonitorTable {
  MonitorRecord records[kMaximumMonitorCount];
  int32_t count;
  int32_t primaryIndex;
  int32_t activatedCount;
  bool fullScreenMarking;  // stands for the shell's taskbar object: made on the first activation
};

MonitorTable gTable = {};
DisplayActivationServices gServices = {};

// Orders by left edge, then by top edge for monitors stacked in one column.
bool PositionBefore(const MonitorRecord& a, const MonitorRecord& b) {
  return a.left != b.left ? a.left < b.left : a.top < b.top;
}

// The sort is stable, so records at the same position keep the order in which the adapters were
// listed.
void SortRecords(MonitorRecord* begin, MonitorRecord* end) { std::stable_sort(begin, end, PositionBefore); }

}  // namespace

void SetDisplayActivationServices(const DisplayActivationServices& services) { gServices = services; }

void BuildMonitorTable(const OsDisplayAdapter* adapters, int32_t adapterCount, const OsMonitor* monitors,
                       int32_t monitorCount) {
  // The old primary index survives the reset as a fallback for a desktop where no record lies at
  // 0,0.
  const int32_t previousPrimary = gTable.primaryIndex;
  gTable = {};
  gTable.primaryIndex = previousPrimary;
  for (int32_t i = 0; i < adapterCount && gTable.count < kMaximumMonitorCount; ++i) {
    // A skipped adapter uses up no slot, so table indices can differ from positions in the adapter
    // list.
    if (!adapters[i].attachedToDesktop || !adapters[i].hasSettings) continue;
    MonitorRecord& record = gTable.records[gTable.count];
    // These values are provisional; the sorting below moves records, and they are numbered again
    // afterwards.
    record.adapterIndex = record.displayIndex = gTable.count;
    record.primary = gTable.count == 0 ? 1 : 0;
    std::strncpy(record.deviceName, adapters[i].name, kMonitorDeviceNameLength - 1);
    // strncpy writes no terminator when the name fills the space it is given, so the last byte is
    // set here.
    record.deviceName[kMonitorDeviceNameLength - 1] = '\0';
    ++gTable.count;
  }
  for (int32_t m = 0; m < monitorCount; ++m) {
    for (int32_t r = 0; r < gTable.count; ++r) {
      MonitorRecord& record = gTable.records[r];
      // The device name is the only link between the two lists. An adapter without a matching
      // monitor keeps a zero size and stays unattached.
      if (std::strncmp(record.deviceName, monitors[m].name, kMonitorDeviceNameLength) != 0) continue;
      record.window = 0;
      record.attached = 1;
      record.width = record.currentWidth = monitors[m].right - monitors[m].left;
      record.height = record.currentHeight = monitors[m].bottom - monitors[m].top;
      record.left = record.windowLeft = monitors[m].left;
      record.top = record.windowTop = monitors[m].top;
      break;
    }
  }
  MonitorRecord* records = gTable.records;
  SortRecords(records, records + gTable.count);
  for (int32_t r = 0; r < gTable.count; ++r) {
    // The primary monitor is recognised by having its top left corner at the origin of the virtual
    // screen.
    if (records[r].left == 0 && records[r].top == 0) {
      gTable.primaryIndex = r;
      break;
    }
  }
  // A primary index left over from an earlier table may lie past this one.
  if (gTable.primaryIndex >= gTable.count) gTable.primaryIndex = 0;
  // Monitors with left edges -1920, 0 and 1920 sort in that order with the primary at index 1. The
  // swap gives 0, -1920, 1920, and sorting from index 1 on puts the rest back in order without
  // moving the primary.
  if (gTable.primaryIndex != 0 && gTable.count > 1) {
    std::swap(records[0], records[gTable.primaryIndex]);
    SortRecords(records + 1, records + gTable.count);
  }
  // Both indices now equal the position in the table, which is the number handed to
  // activateDisplayOutput later.
  for (int32_t r = 0; r < gTable.count; ++r) {
    records[r].adapterIndex = records[r].displayIndex = r;
    records[r].primary = 0;
  }
  gTable.primaryIndex = 0;
  // With no monitors this only touches the fixed array: count stays 0, so lookups still answer
  // null.
  records[0].attached = 1;
  records[0].active = 1;
  records[0].primary = 1;
}

bool InitializeMonitorTable() {
  OsDisplayAdapter adapters[kMaximumMonitorCount];
  OsMonitor monitors[kMaximumMonitorCount];
  const int32_t count = QueryOsMonitors(adapters, monitors, kMaximumMonitorCount);
  BuildMonitorTable(adapters, count, monitors, count);
  return true;
}

int32_t GetMonitorCount() { return gTable.count; }
int32_t GetPrimaryMonitorIndex() { return gTable.primaryIndex; }
int32_t GetActivatedDisplayCount() { return gTable.activatedCount; }

// The pointer leads into the table itself, so writes through it change the shared state, and after
// a rebuild it may describe another monitor.
MonitorRecord* GetMonitorInfoByIndex(int32_t index) {
  return index >= 0 && index < gTable.count ? &gTable.records[index] : nullptr;
}

bool IsDisplayActive(int32_t index) {
  // Display 0 counts as active even while the table is empty.
  if (index == 0) return true;
  const MonitorRecord* record = GetMonitorInfoByIndex(index);
  return record != nullptr && record->active != 0;
}

// An unknown index leaves both outputs as they were, so callers should set them beforehand.
void GetDisplaySystemSize(int32_t index, int32_t* width, int32_t* height) {
  if (const MonitorRecord* record = GetMonitorInfoByIndex(index)) {
    *width = record->width;
    *height = record->height;
  }
}

void GetDisplayRenderingSize(int32_t index, int32_t* width, int32_t* height) {
  if (const MonitorRecord* record = GetMonitorInfoByIndex(index)) {
    *width = record->currentWidth;
    *height = record->currentHeight;
  }
}

int32_t FindDisplayAtPoint(int32_t x, int32_t y, int32_t* localX, int32_t* localY) {
  if (gTable.count == 0) return 0;
  // Flips the axis: records count y downward from the top, the point counts it upward from the
  // bottom of display 0. With a base height of 1080, a display at windowTop 200 that is 600 high
  // covers y 280 up to but not including 880, so y 300 becomes local 20.
  const int32_t baseHeight = gTable.records[0].height;
  for (int32_t i = 0; i < gTable.count; ++i) {
    const MonitorRecord& record = gTable.records[i];
    if (!record.active) continue;
    const int32_t bottom = baseHeight - record.windowTop;
    const int32_t low = bottom - record.currentHeight;
    if (x >= record.windowLeft && x < record.windowLeft + record.currentWidth && y >= low && y < bottom) {
      *localX = x - record.windowLeft;
      *localY = y - low;
      return i;
    }
  }
  return 0;
}

// Nothing in the record changes until the display manager has entered multi-display mode. A true
// result means the request was carried through; whether the output opened is kept in the record's
// active field.
bool ActivateDisplay(int32_t index, int32_t width, int32_t height, int32_t refreshRate) {
  MonitorRecord* record = GetMonitorInfoByIndex(index);
  if (record == nullptr || !record->attached) return false;
  if (gServices.enterMultiDisplayMode == nullptr || !gServices.enterMultiDisplayMode()) return false;
  const MonitorRecord& first = gTable.records[0];
  const OsWindow mainWindow = gServices.getMainWindow != nullptr ? gServices.getMainWindow() : 0;
  if (index == 0) {
    record->window = mainWindow;
  } else {
    // The size is taken only when both values are positive, and is cut to the monitor: 2560 x 1440
    // asked of a 1920 x 1080 monitor gives 1920 x 1080.
    if (width > 0 && height > 0) {
      record->currentWidth = std::min(width, record->width);
      record->currentHeight = std::min(height, record->height);
    }
    record->refreshRate = refreshRate;
    const bool opened = gServices.activateDisplayOutput != nullptr && gServices.activateDisplayOutput(record->displayIndex);
    record->active = opened ? 1 : 0;
    ++gTable.activatedCount;
    if (gServices.moveWindow != nullptr && mainWindow != 0) {
      // Puts the main window at the corner of display 0; the zero size goes unused because resize
      // is false.
      gServices.moveWindow(mainWindow, first.left, first.top, 0, 0, false);
    }
  }
  if (!gTable.fullScreenMarking) {
    gTable.fullScreenMarking = true;
  } else if (gServices.markFullScreen != nullptr && record->window != 0) {
    gServices.markFullScreen(record->window);
  }
  return true;
}

void SetDisplayParameters(int32_t index, int32_t width, int32_t height, int32_t x, int32_t y) {
  MonitorRecord* record = GetMonitorInfoByIndex(index);
  if (record == nullptr) return;
  // Zero or a negative value keeps the current size; a larger one is cut to the monitor's full
  // size.
  const int32_t newWidth = width > 0 ? std::min(width, record->width) : record->currentWidth;
  const int32_t newHeight = height > 0 ? std::min(height, record->height) : record->currentHeight;
  // x and y are offsets from the monitor's own corner: 100 on a monitor at left 1920 gives 2020.
  const int32_t newLeft = record->left + x;
  const int32_t newTop = record->top + y;
  // The record is updated only after the move succeeded, so a refused move leaves the table
  // describing the old placement.
  if (gServices.moveWindow == nullptr || !gServices.moveWindow(record->window, newLeft, newTop, newWidth, newHeight, true)) {
    return;
  }
  record->currentWidth = newWidth;
  record->currentHeight = newHeight;
  record->windowLeft = newLeft;
  record->windowTop = newTop;
}

bool ReportDisplayActivationUnsupported() {
  ReportMessage("This renderer cannot show pictures on additional displays.", 0, __FILE__, __LINE__, kReportError,
                0, 0, 0);
  return false;
}
