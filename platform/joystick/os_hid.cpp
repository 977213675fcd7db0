/*
 * Wraps a HID device as a file descriptor with copies of its report descriptor, name and ids, and
 * reads its reports one at a time. OpenOsHidDevice hands each path to the current source; the
 * default one queries a hidraw node and builds the object through CreateOsHidDevice, which another
 * source can use as well. Replacing the source affects later opens only. The listing functions do
 * not go through the source: they look at /dev and udev directly.
 */
#include "platform/joystick/os_hid.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Only the first descriptorSize bytes of descriptor count. Both texts are cut to their arrays and
// always terminated. An fd of -1 makes reads answer kUnplugged.
struct OsHidDevice {
  int fd = -1;
  char path[kOsDevicePathLength] = {};
  char name[kOsHidNameLength] = {};
  OsHidDeviceInfo info;
  uint8_t descriptor[kOsHidMaxDescriptorSize] = {};
  size_t descriptorSize = 0;
};

namespace {

OsHidDevice* OpenHidrawNode(const char* path, OsHidOpenResult* result, int* error, void*) {
  // O_NONBLOCK is what lets ReadOsHidReport answer kNothingNew instead of waiting for a report.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    *result = errno == EACCES || errno == EPERM ? OsHidOpenResult::kAccessDenied
              : errno == ENOENT || errno == ENODEV || errno == ENXIO ? OsHidOpenResult::kNotFound
                                                                     : OsHidOpenResult::kFailed;
    return nullptr;
  }
  int size = 0;
  hidraw_report_descriptor descriptor{};
  hidraw_devinfo raw{};
  // The size is checked before it is used as the length of the descriptor request below.
  if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE ||
      ioctl(fd, HIDIOCGRAWINFO, &raw) < 0) {
    *error = errno;
    // errno is saved before this call, since close may change it.
    close(fd);
    *result = OsHidOpenResult::kNotHid;
    return nullptr;
  }
  // The kernel reads this field to know how many descriptor bytes to copy, so it has to be set
  // before HIDIOCGRDESC.
  descriptor.size = static_cast<uint32_t>(size);
  if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
    *error = errno;
    close(fd);
    *result = OsHidOpenResult::kNotHid;
    return nullptr;
  }
  char name[kOsHidNameLength] = {};
  // The request is one byte shorter than the zeroed buffer, so a terminator always remains. A
  // device without a readable name still opens, with an empty one.
  if (ioctl(fd, HIDIOCGRAWNAME(sizeof(name) - 1), name) < 0) name[0] = '\0';
  OsHidDeviceInfo info;
  info.bus = raw.bustype;
  info.vendor = raw.vendor;
  info.product = raw.product;
  // fd belongs to CreateOsHidDevice from here on, even when it fails, so the failure branch below
  // must not close it again.
  OsHidDevice* device = CreateOsHidDevice(path, fd, descriptor.value, descriptor.size, name, info);
  if (device == nullptr) {
    *error = ENOMEM;
    *result = OsHidOpenResult::kFailed;
    return nullptr;
  }
  *result = OsHidOpenResult::kOk;
  return device;
}

// Never null, so OpenOsHidDevice can call it unchecked; SetOsHidDeviceSource puts the default back
// when given null.
OsHidDeviceSource gSource = &OpenHidrawNode;
void* gSourceContext = nullptr;

}  // namespace

OsHidDevice* CreateOsHidDevice(const char* path, int fd, const uint8_t* descriptor, size_t descriptorSize,
                               const char* name, const OsHidDeviceInfo& info) {
  auto* device = new (std::nothrow) OsHidDevice;
  if (device == nullptr) {
    // Ownership of fd passed with the call, so it is closed here when there is no object to hold
    // it.
    if (fd >= 0) close(fd);
    return nullptr;
  }
  device->fd = fd;
  std::snprintf(device->path, sizeof(device->path), "%s", path != nullptr ? path : "");
  std::snprintf(device->name, sizeof(device->name), "%s", name != nullptr ? name : "");
  device->info = info;
  // A longer descriptor is cut to the array: 5000 bytes given leave 4096 stored.
  device->descriptorSize = std::min(descriptorSize, kOsHidMaxDescriptorSize);
  if (descriptor != nullptr) std::memcpy(device->descriptor, descriptor, device->descriptorSize);
  return device;
}

OsHidDevice* OpenOsHidDevice(const char* path, OsHidOpenResult* result, int* error) {
  OsHidOpenResult ignoredResult;
  int ignoredError = 0;
  // Local variables take the place of null outputs, so a source can write both without testing
  // them.
  if (result == nullptr) result = &ignoredResult;
  if (error == nullptr) error = &ignoredError;
  *error = 0;
  // A null path is answered here and never reaches the source.
  if (path == nullptr) {
    *result = OsHidOpenResult::kNotFound;
    return nullptr;
  }
  return gSource(path, result, error, gSourceContext);
}

void CloseOsHidDevice(OsHidDevice* device) {
  if (device == nullptr) return;
  // A device created without a descriptor has -1 here and nothing to close.
  if (device->fd >= 0) close(device->fd);
  delete device;
}

// The texts, like the descriptor bytes below, live inside the device, so the pointers end with
// CloseOsHidDevice. A null device gives an empty text.
const char* GetOsHidPath(const OsHidDevice* device) { return device != nullptr ? device->path : ""; }
const char* GetOsHidName(const OsHidDevice* device) { return device != nullptr ? device->name : ""; }
OsHidDeviceInfo GetOsHidInfo(const OsHidDevice* device) { return device != nullptr ? device->info : OsHidDeviceInfo{}; }

const uint8_t* GetOsHidDescriptor(const OsHidDevice* device, size_t* size) {
  *size = device != nullptr ? device->descriptorSize : 0;
  return device != nullptr ? device->descriptor : nullptr;
}

OsHidReadResult ReadOsHidReport(OsHidDevice* device, uint8_t* buffer, size_t size, size_t* bytes, int* error) {
  *bytes = 0;
  *error = 0;
  // Both outputs are already zero at this point, so an early return leaves no old length or error
  // behind.
  if (device == nullptr || device->fd < 0) return OsHidReadResult::kUnplugged;
  // Only an interrupted read goes round again; every other outcome returns.
  for (;;) {
    const ssize_t got = read(device->fd, buffer, size);
    if (got > 0) {
      *bytes = static_cast<size_t>(got);
      return OsHidReadResult::kReport;
    }
    // A socket whose other end closed reads 0: the device went away.
    if (got == 0) return OsHidReadResult::kUnplugged;
    if (errno == EINTR) continue;
    // The normal answer between reports on a non-blocking descriptor, so it is not passed on as an
    // error.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return OsHidReadResult::kNothingNew;
    *error = errno;
    // These three errors mean the device is gone. The errno value is still handed out with
    // kUnplugged, unlike the read of 0 above, which leaves it 0.
    return errno == ENODEV || errno == EIO || errno == ENXIO ? OsHidReadResult::kUnplugged : OsHidReadResult::kFailed;
  }
}

// Tests replace the device source here; `game` opens hidraw nodes.
void SetOsHidDeviceSource(OsHidDeviceSource source, void* context) {
  gSource = source != nullptr ? source : &OpenHidrawNode;
  // The context belongs to the replaced source, so restoring the default drops it too.
  gSourceContext = source != nullptr ? context : nullptr;
}

int32_t ListOsHidDevices(char (*paths)[kOsDevicePathLength], int32_t capacity) {
  return ListOsDeviceNodes("/dev", "hidraw", paths, capacity);
}

// Compares the 11 characters of the prefix and does not touch the node, so the path of a removed
// device still passes.
bool IsOsHidDevicePath(const char* path) { return path != nullptr && std::strncmp(path, "/dev/hidraw", 11) == 0; }

// Goes from the node's device number to its udev device, up to the HID parent, then down to the
// input nodes below that parent. Any step that fails leaves the list empty and gives 0.
int32_t ListOsHidInputNodes(const char* hidPath, char (*paths)[kOsDevicePathLength], int32_t capacity) {
  struct stat status {};
  if (hidPath == nullptr || stat(hidPath, &status) != 0 || !S_ISCHR(status.st_mode)) return 0;
  udev* context = udev_new();
  if (context == nullptr) return 0;
  std::vector<std::string> names;
  // st_rdev is the number of the device the node stands for; st_dev would name the file system
  // holding the node.
  udev_device* node = udev_device_new_from_devnum(context, 'c', status.st_rdev);
  // The HID device is the hidraw node's parent; its input devices are the parent's descendants.
  udev_device* hid = node != nullptr ? udev_device_get_parent_with_subsystem_devtype(node, "hid", nullptr) : nullptr;
  // The parent and this path are borrowed from node, so node is released only after the loop and
  // the parent is never released by itself.
  const char* hidSysPath = hid != nullptr ? udev_device_get_syspath(hid) : nullptr;
  if (hidSysPath != nullptr) {
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (enumerate != nullptr && udev_enumerate_add_match_subsystem(enumerate, "input") >= 0 &&
        udev_enumerate_scan_devices(enumerate) >= 0) {
      const size_t prefix = std::strlen(hidSysPath);
      for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate); entry != nullptr;
           entry = udev_list_entry_get_next(entry)) {
        const char* sysPath = udev_list_entry_get_name(entry);
        // The slash test keeps out a neighbour whose name merely starts the same: a prefix ending
        // in dev1 must not match dev12/input.
        if (sysPath == nullptr || std::strncmp(sysPath, hidSysPath, prefix) != 0 || sysPath[prefix] != '/') continue;
        udev_device* input = udev_device_new_from_syspath(context, sysPath);
        const char* devNode = input != nullptr ? udev_device_get_devnode(input) : nullptr;
        // Input devices without a node, and other kinds such as mouse nodes, are passed over. The
        // path is copied because it goes away with input.
        if (devNode != nullptr && std::strncmp(devNode, "/dev/input/event", 16) == 0) names.emplace_back(devNode);
        if (input != nullptr) udev_device_unref(input);
      }
    }
    if (enumerate != nullptr) udev_enumerate_unref(enumerate);
  }
  if (node != nullptr) udev_device_unref(node);
  udev_unref(context);
  return CopySortedOsDevicePaths(names, paths, capacity);
}
