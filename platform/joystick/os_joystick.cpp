/*
 * Reads joysticks through libevdev, gives their buttons and axes small fixed numbers, and reports
 * device nodes that come and go through udev. An open joystick can be used in two ways that drain
 * the same queue: ReadOsJoystickEvents returns the events, while SyncOsJoystick discards them and
 * leaves the current values for GetOsJoystickValue. Events taken by one are not seen by the other.
 * The device monitor is separate global state and has to be open before ReadOsDeviceChange gives
 * anything.
 */
#include "platform/joystick/os_joystick.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Owns both the descriptor and the libevdev object that reads from it. path is kept as given to
// the open call, cut to the array, and serves callers as the device's identity.
struct OsJoystick {
  int fd = -1;
  libevdev* device = nullptr;
  char name[128] = {};
  char path[kOsDevicePathLength] = {};
  bool gamepad = false;
};

namespace {

// Joystick buttons first (trigger, thumb, ... base, dead), then the gamepad block.
constexpr uint32_t kJoystickButtonFirst = BTN_JOYSTICK;  // 0x120, 16 codes
constexpr uint32_t kGamepadButtonFirst = BTN_GAMEPAD;    // 0x130, 15 codes

// Between calls these two are either both set or both null; a failed open goes back to null.
udev* gUdev = nullptr;
udev_monitor* gMonitor = nullptr;

bool HasJoystickButtons(libevdev* device) {
  // The two button blocks adjoin, 0x120 to 0x12f and 0x130 to 0x13e, so one loop covers both.
  for (uint32_t code = kJoystickButtonFirst; code < kGamepadButtonFirst + 15; ++code) {
    if (libevdev_has_event_code(device, EV_KEY, code)) return true;
  }
  return false;
}

}  // namespace

// Codes outside the three blocks give -1, which the reader drops. For example 0x133 gives 3, 0x123
// also gives 3, and BTN_DPAD_DOWN, one after BTN_DPAD_UP, gives 17.
int32_t JoystickButtonForCode(uint32_t code) {
  // A gamepad's south, east, north, west buttons, shoulders, triggers, select, start, mode and
  // the stick clicks take 0-14; the joystick block's 16 buttons share 0-15 on stick devices, whose
  // buttons never overlap a gamepad's in practice; the rest of 16-19 are the dpad buttons.
  if (code >= kGamepadButtonFirst && code < kGamepadButtonFirst + 15) return static_cast<int32_t>(code - kGamepadButtonFirst);
  if (code >= kJoystickButtonFirst && code < kJoystickButtonFirst + 16) return static_cast<int32_t>(code - kJoystickButtonFirst);
  if (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) return 16 + static_cast<int32_t>(code - BTN_DPAD_UP);
  return -1;
}

// Closes the gaps between the kernel's axis codes so that the numbers run from 0 to 25: ABS_HAT0Y,
// one after ABS_HAT0X, becomes 12. Codes in the gaps give -1.
int32_t JoystickAxisForCode(uint32_t code) {
  // The sticks, triggers, throttles, wheels and hats, then the few other axes joysticks use.
  if (code <= ABS_BRAKE) return static_cast<int32_t>(code);                           // 0-10
  if (code >= ABS_HAT0X && code <= ABS_HAT3Y) return 11 + static_cast<int32_t>(code - ABS_HAT0X);  // 11-18
  if (code >= ABS_PRESSURE && code <= ABS_TOOL_WIDTH) return 19 + static_cast<int32_t>(code - ABS_PRESSURE);  // 19-23
  if (code == ABS_VOLUME) return 24;
  if (code == ABS_MISC) return 25;
  return -1;
}

// Maps the device's range to -1..1: with 0 to 200, 150 is 0.75 of the way and gives 0.5. Values
// outside the range are held at the ends, and an empty range gives 0.
float NormalizeJoystickAxis(int32_t value, int32_t minimum, int32_t maximum) {
  if (maximum <= minimum) return 0.0f;
  // The subtractions are done in double because the width of a full 32-bit range does not fit an
  // int32_t.
  const double unit = (static_cast<double>(value) - minimum) / (static_cast<double>(maximum) - minimum);
  return static_cast<float>(std::clamp(unit * 2.0 - 1.0, -1.0, 1.0));
}

OsJoystick* OpenOsJoystick(const char* devicePath) {
  if (devicePath == nullptr) return nullptr;
  // Without O_NONBLOCK the event loops below would wait in libevdev_next_event instead of getting
  // the -EAGAIN that ends them.
  const int fd = open(devicePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  libevdev* device = nullptr;
  if (libevdev_new_from_fd(fd, &device) < 0) {
    close(fd);
    return nullptr;
  }
  // Needs absolute axes as well as a button from the joystick or gamepad block, so a device with
  // keys alone is turned away.
  if (!libevdev_has_event_type(device, EV_ABS) || !HasJoystickButtons(device)) {
    libevdev_free(device);
    close(fd);
    return nullptr;
  }
  OsJoystick* joystick = new OsJoystick;
  joystick->fd = fd;
  joystick->device = device;
  std::snprintf(joystick->name, sizeof(joystick->name), "%s", libevdev_get_name(device) ? libevdev_get_name(device) : "");
  std::snprintf(joystick->path, sizeof(joystick->path), "%s", devicePath);
  // BTN_GAMEPAD is the same code as BTN_SOUTH, so a device counts as a gamepad when it has the
  // south button.
  joystick->gamepad = libevdev_has_event_code(device, EV_KEY, BTN_GAMEPAD);
  return joystick;
}

void CloseOsJoystick(OsJoystick* joystick) {
  if (joystick == nullptr) return;
  libevdev_free(joystick->device);
  // libevdev_free does not close the descriptor, so it is closed separately, after the object that
  // uses it.
  close(joystick->fd);
  delete joystick;
}

const char* GetOsJoystickName(const OsJoystick* joystick) { return joystick != nullptr ? joystick->name : ""; }
const char* GetOsJoystickPath(const OsJoystick* joystick) { return joystick != nullptr ? joystick->path : ""; }
bool IsOsJoystickGamepad(const OsJoystick* joystick) { return joystick != nullptr && joystick->gamepad; }

// Returns how many events were written, or -1 for a null joystick or a device that is gone. Codes
// without a number take no room in the list.
int32_t ReadOsJoystickEvents(OsJoystick* joystick, OsJoystickEvent* events, int32_t capacity) {
  if (joystick == nullptr) return -1;
  int32_t count = 0;
  input_event event;
  int flags = LIBEVDEV_READ_FLAG_NORMAL;
  // A full list ends the loop before another event is taken.
  while (count < capacity) {
    const int result = libevdev_next_event(joystick->device, flags, &event);
    if (result == -EAGAIN) {
      // During a resync -EAGAIN only says that the differences are all delivered, so reading goes
      // on in normal mode. In normal mode it means that the queue is empty.
      if (flags == LIBEVDEV_READ_FLAG_SYNC) {
        flags = LIBEVDEV_READ_FLAG_NORMAL;
        continue;
      }
      break;
    }
    // The first such result carries the SYN_DROPPED marker, which neither type test below accepts.
    // The following calls then deliver, as ordinary key and axis events, what changed in the gap.
    if (result == LIBEVDEV_READ_STATUS_SYNC) flags = LIBEVDEV_READ_FLAG_SYNC;  // events were dropped: resync
    else if (result < 0) return result == -ENODEV ? -1 : count;
    if (event.type == EV_KEY) {
      const int32_t button = JoystickButtonForCode(event.code);
      // A value of 2 is autorepeat of a held button, not a new press, so it is left out.
      if (button >= 0 && event.value != 2) events[count++] = {OsJoystickEventKind::kButton, button, event.value != 0, 0.0f};
    } else if (event.type == EV_ABS) {
      const int32_t axis = JoystickAxisForCode(event.code);
      const input_absinfo* info = libevdev_get_abs_info(joystick->device, event.code);
      if (axis >= 0 && info != nullptr) {
        events[count++] = {OsJoystickEventKind::kAxis, axis, false,
                           NormalizeJoystickAxis(event.value, info->minimum, info->maximum)};
      }
    }
  }
  return count;
}

// On false the outputs are not written, so a caller's earlier values stay.
bool GetOsJoystickAxisRange(const OsJoystick* joystick, uint32_t code, int32_t* minimum, int32_t* maximum) {
  if (joystick == nullptr) return false;
  const input_absinfo* info = libevdev_get_abs_info(joystick->device, code);
  if (info == nullptr) return false;
  *minimum = info->minimum;
  *maximum = info->maximum;
  return true;
}

bool GetOsJoystickValue(const OsJoystick* joystick, uint32_t type, uint32_t code, int32_t* value) {
  // libevdev gives 0 for a code the device lacks, so the test is needed to tell a missing control
  // from one at rest.
  if (joystick == nullptr || !libevdev_has_event_code(joystick->device, type, code)) return false;
  *value = libevdev_get_event_value(joystick->device, type, code);
  return true;
}

// The events themselves can be thrown away because libevdev updates its stored values as it hands
// them out. False means a null joystick or a device that is gone; after any other error the answer
// is true and the stored values stay in use.
bool SyncOsJoystick(OsJoystick* joystick) {
  if (joystick == nullptr) return false;
  input_event event;
  int flags = LIBEVDEV_READ_FLAG_NORMAL;
  for (;;) {
    const int result = libevdev_next_event(joystick->device, flags, &event);
    if (result == -EAGAIN) {
      if (flags == LIBEVDEV_READ_FLAG_SYNC) {
        flags = LIBEVDEV_READ_FLAG_NORMAL;
        continue;
      }
      return true;
    }
    if (result == LIBEVDEV_READ_STATUS_SYNC) flags = LIBEVDEV_READ_FLAG_SYNC;
    else if (result < 0) return result != -ENODEV;
  }
}

int32_t ListOsDeviceNodes(const char* folder, const char* prefix, char (*paths)[kOsDevicePathLength], int32_t capacity) {
  DIR* directory = opendir(folder);
  // A missing folder counts as an empty one, so a system without input nodes gives 0.
  if (directory == nullptr) return 0;
  const size_t prefixLength = std::strlen(prefix);
  std::vector<std::string> names;
  while (dirent* entry = readdir(directory)) {
    if (std::strncmp(entry->d_name, prefix, prefixLength) == 0)
      names.push_back(std::string(folder) + "/" + entry->d_name);
  }
  closedir(directory);
  return CopySortedOsDevicePaths(names, paths, capacity);
}

int32_t CopySortedOsDevicePaths(std::vector<std::string>& names, char (*paths)[kOsDevicePathLength], int32_t capacity) {
  // The order is that of text, not of numbers: event10 comes before event2. Sorting precedes the
  // cut to capacity, so which paths are kept does not depend on the folder's order. The caller's
  // vector itself is reordered.
  std::sort(names.begin(), names.end());
  int32_t count = 0;
  for (const std::string& name : names) {
    if (count >= capacity) break;
    // A path longer than an entry is cut and still terminated.
    std::snprintf(paths[count++], kOsDevicePathLength, "%s", name.c_str());
  }
  return count;
}

int32_t ListOsInputDevices(char (*paths)[kOsDevicePathLength], int32_t capacity) {
  return ListOsDeviceNodes("/dev/input", "event", paths, capacity);
}

bool OpenOsDeviceMonitor() {
  if (gMonitor != nullptr) return true;
  gUdev = udev_new();
  if (gUdev == nullptr) return false;
  // The "udev" source sends events after the rules have been applied, so a new node already has
  // its permissions when it is reported; the raw kernel source would be earlier.
  gMonitor = udev_monitor_new_from_netlink(gUdev, "udev");
  // The two filters add up: a device of either subsystem passes. They are set before receiving
  // starts, so other devices do not enter the queue.
  if (gMonitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(gMonitor, "input", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(gMonitor, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(gMonitor) < 0) {
    // Works on a half-finished open too, since the close tests each pointer.
    CloseOsDeviceMonitor();
    return false;
  }
  return true;
}

void CloseOsDeviceMonitor() {
  if (gMonitor != nullptr) udev_monitor_unref(gMonitor);
  if (gUdev != nullptr) udev_unref(gUdev);
  // Cleared so that a later open starts afresh and ReadOsDeviceChange answers false meanwhile.
  gMonitor = nullptr;
  gUdev = nullptr;
}

// Gives one change per call, so callers repeat it until it returns false. Changes without a device
// node, and actions other than add and remove, are consumed on the way.
bool ReadOsDeviceChange(char* path, size_t size, bool* arrival) {
  if (gMonitor == nullptr) return false;
  // The monitor's socket is non-blocking: no device means nothing waits.
  while (udev_device* device = udev_monitor_receive_device(gMonitor)) {
    const char* node = udev_device_get_devnode(device);
    const char* action = udev_device_get_action(device);
    const bool added = action != nullptr && std::strcmp(action, "add") == 0;
    const bool removed = action != nullptr && std::strcmp(action, "remove") == 0;
    if (node != nullptr && (added || removed)) {
      // The text belongs to device, so it is copied out before the reference is dropped.
      std::snprintf(path, size, "%s", node);
      *arrival = added;
      udev_device_unref(device);
      return true;
    }
    udev_device_unref(device);
  }
  return false;
}
