/*
 * Keeps one record per monitor, indexed by monitor number, and directs drawing to a monitor's
 * surface. Resize must run first, since Select refuses any index outside the table, and it also
 * refuses records that are not enabled. Present reports whether any record is enabled and leaves
 * the device untouched.
 */
#include "graphics/gl/gl_monitor_outputs.h"

#include "app/window/monitor_table.h"
#include "graphics/device/render_device.h"

bool MonitorOutputs::Resize() {
  const int32_t count = GetMonitorCount();
  // Rebuilding the table drops every earlier surface and enabled flag.
  records_.assign(count > 0 ? static_cast<size_t>(count) : 0, Record{0, 0, 0, nullptr, false});
  for (size_t i = 0; i < records_.size(); ++i) records_[i].display = static_cast<int32_t>(i);
  return !records_.empty();
}

bool MonitorOutputs::Enable(int32_t index) {
  const MonitorRecord* monitor = GetMonitorInfoByIndex(index);
  if (monitor == nullptr || !monitor->attached || monitor->primary) return false;
  // The window layer's answer for a secondary output: reported as unavailable.
  return ReportDisplayActivationUnsupported();
}

bool MonitorOutputs::Select(int32_t index, RenderDevice& device) {
  if (index < 0 || static_cast<size_t>(index) >= records_.size()) return false;
  const Record& record = records_[static_cast<size_t>(index)];
  if (!record.enabled) return false;
  // The device's current depth surface is kept; only the colour target changes.
  device.SetBackBufferSurfaces(record.surface, device.backBufferDepth);
  device.SetViewport({0, 0, record.width, record.height});
  return true;
}

bool MonitorOutputs::Present(RenderDevice&) {
  bool any = false;
  for (const Record& record : records_) any = any || record.enabled;
  return any;
}
