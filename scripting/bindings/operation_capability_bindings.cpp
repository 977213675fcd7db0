// The hand bodies of the operation-handle and machine-information rows.
#include <cstdint>

#include "foundation/reporting/report.h"
#include "foundation/threads/background_operation_queue.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting_bindings.gen.h"

namespace {

// The kind of device the machine is, as scripts ask for it; -1 until it is first asked.
int32_t gMachineDeviceKind = -1;
// A desktop machine, the only kind this build runs on.
constexpr int32_t kDesktopDeviceKind = 2;

}  // namespace

void Body_BackgroundOperation_SetPriority(BackgroundOperation& native, int32_t priority) {
  if (priority < 0) {
    ENGINE_ERROR("An operation's priority cannot be negative (%d); 0 is used", priority);
    priority = 0;
  }
  native.SetPriority(priority);
}

int32_t Body_MachineInfo_GetDeviceKind() {
  if (gMachineDeviceKind == -1) gMachineDeviceKind = kDesktopDeviceKind;
  return gMachineDeviceKind;
}

int32_t Body_GraphicsCapabilities_GetRendererKind() {
  const RenderDevice* device = GetCurrentRenderDevice();
  return device != nullptr ? device->GetRendererKind() : 0;
}
