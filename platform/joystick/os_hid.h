// HID controllers as raw reports over Linux hidraw nodes: non-blocking open and read, the report
// descriptor, the product name and the bus and ids. Paths are opened through a device source, which
// tests replace to hand the layer descriptor bytes and a socket that carries the reports, so the
// layer runs where /dev/hidraw and /dev/uhid are missing. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/joystick/os_joystick.h"

constexpr size_t kOsHidMaxDescriptorSize = 4096;
constexpr size_t kOsHidNameLength = 256;

enum class OsHidOpenResult : int32_t {
  kOk = 0,
  kAccessDenied,  // the node exists but may not be read (the system holds it, or no rule grants it)
  kNotFound,
  kNotHid,        // the node does not answer the HID queries
  kFailed         // another failure; the error number says which
};

// What a read gave.
enum class OsHidReadResult : int32_t { kReport = 0, kNothingNew, kUnplugged, kFailed };

struct OsHidDeviceInfo {
  uint32_t bus = 0;
  int32_t vendor = 0, product = 0;
};

struct OsHidDevice;

// Opens the node through the current device source; null with *result (and *error, an errno value,
// for kFailed) when it cannot.
OsHidDevice* OpenOsHidDevice(const char* path, OsHidOpenResult* result, int* error);
void CloseOsHidDevice(OsHidDevice* device);
const char* GetOsHidPath(const OsHidDevice* device);
const char* GetOsHidName(const OsHidDevice* device);
OsHidDeviceInfo GetOsHidInfo(const OsHidDevice* device);
const uint8_t* GetOsHidDescriptor(const OsHidDevice* device, size_t* size);
// One report into buffer without waiting; *bytes receives its length (reports longer than size are
// cut to size); *error the errno value of a failure.
OsHidReadResult ReadOsHidReport(OsHidDevice* device, uint8_t* buffer, size_t size, size_t* bytes, int* error);

// A device over an open descriptor that delivers one report per read (a hidraw node, or a
// SOCK_SEQPACKET socket in tests), with the descriptor bytes, name and ids given. The device owns fd.
OsHidDevice* CreateOsHidDevice(const char* path, int fd, const uint8_t* descriptor, size_t descriptorSize,
                               const char* name, const OsHidDeviceInfo& info);

// The device source: how paths are opened. The default opens hidraw nodes; null restores it.
using OsHidDeviceSource = OsHidDevice* (*)(const char* path, OsHidOpenResult* result, int* error, void* context);
void SetOsHidDeviceSource(OsHidDeviceSource source, void* context);

// The hidraw nodes present now (/dev/hidraw*), sorted; at most capacity.
int32_t ListOsHidDevices(char (*paths)[kOsDevicePathLength], int32_t capacity);
// Whether a path names a hidraw node (the controllers' kind of node).
bool IsOsHidDevicePath(const char* path);
// The evdev nodes of the HID device behind a hidraw node (its udev siblings in the input
// subsystem), sorted; at most capacity.
int32_t ListOsHidInputNodes(const char* hidPath, char (*paths)[kOsDevicePathLength], int32_t capacity);
