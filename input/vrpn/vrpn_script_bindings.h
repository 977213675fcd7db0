// What the tracking-device rows read and write: a device's value by name while the registry and
// the message service exist, the caller's default otherwise.
#pragma once

#include "input/vrpn/vrpn_device_registry.h"

// The generated registration of the tracking-device rows, run by the module's binding callback.
void RegisterTrackingDeviceBindings();

// The registry and the network message service both exist.
bool TrackingDevicesAvailable();
// The registry's record of the name, or null (also while the facility is unavailable).
VrpnDeviceRecord* FindTrackingDevice(const char* name);

template <class T>
T ReadTrackingDevice(const char* name, T VrpnDeviceRecord::*field, T fallback) {
  const VrpnDeviceRecord* record = FindTrackingDevice(name);
  return record != nullptr ? record->*field : fallback;
}

// Only a device fed by scripts takes a value: the others are read from their remotes.
template <class T>
void FeedTrackingDevice(const char* name, T VrpnDeviceRecord::*field, const T& value) {
  VrpnDeviceRecord* record = FindTrackingDevice(name);
  if (record != nullptr && record->kind == kVrpnOtherKind) record->*field = value;
}
