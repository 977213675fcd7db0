/*
 * Looks up a device record by name, checking on each call that registry and message service are
 * present first.
 */
#include "input/vrpn/vrpn_script_bindings.h"

#include "objects/interfaces/module_interfaces.h"

bool TrackingDevicesAvailable() { return GetVrpnDeviceRegistry() != nullptr && GetMessageServiceInterface() != nullptr; }

VrpnDeviceRecord* FindTrackingDevice(const char* name) {
  if (!TrackingDevicesAvailable() || name == nullptr) return nullptr;
  return GetVrpnDeviceRegistry()->FindDevice(name);
}
