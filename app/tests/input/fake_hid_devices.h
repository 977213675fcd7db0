// Controllers for tests: the HID layer's device source answers chosen paths with a descriptor, a
// name and a socket pair whose other end the test writes reports into (one report a packet);
// unplugging closes that end, so the next read finds the device gone. Paths are looked up without
// regard to ASCII case, as a device namespace that ignores case would.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/joystick/os_hid.h"

class FakeHidDevices {
 public:
  FakeHidDevices() { SetOsHidDeviceSource(&Open, this); }
  ~FakeHidDevices() {
    SetOsHidDeviceSource(nullptr, nullptr);
    for (auto& [path, device] : devices_) CloseWriter(device);
  }
  FakeHidDevices(const FakeHidDevices&) = delete;
  FakeHidDevices& operator=(const FakeHidDevices&) = delete;

  void Add(const std::string& path, const std::vector<uint8_t>& descriptor, const std::string& name) {
    devices_[path] = {descriptor, name, -1};
  }
  // A node that exists but may not be read.
  void Deny(const std::string& path) { denied_.push_back(path); }
  bool Send(const std::string& path, const std::vector<uint8_t>& report) {
    auto found = devices_.find(path);
    if (found == devices_.end() || found->second.writer < 0) return false;
    return write(found->second.writer, report.data(), report.size()) == static_cast<ssize_t>(report.size());
  }
  void Unplug(const std::string& path) {
    auto found = devices_.find(path);
    if (found != devices_.end()) CloseWriter(found->second);
  }
  int32_t Opens() const { return opens_; }

 private:
  struct Device {
    std::vector<uint8_t> descriptor;
    std::string name;
    int writer;
  };
  std::map<std::string, Device>::iterator Find(const std::string& path) {
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
      if (it->first.size() != path.size()) continue;
      bool same = true;
      for (size_t i = 0; i < path.size() && same; ++i) same = std::tolower(it->first[i]) == std::tolower(path[i]);
      if (same) return it;
    }
    return devices_.end();
  }
  static void CloseWriter(Device& device) {
    if (device.writer >= 0) close(device.writer);
    device.writer = -1;
  }
  static OsHidDevice* Open(const char* path, OsHidOpenResult* result, int* error, void* context) {
    auto* self = static_cast<FakeHidDevices*>(context);
    for (const std::string& denied : self->denied_) {
      if (denied == path) {
        *result = OsHidOpenResult::kAccessDenied;
        return nullptr;
      }
    }
    auto found = self->Find(path);
    if (found == self->devices_.end()) {
      *result = OsHidOpenResult::kNotFound;
      return nullptr;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
      *error = errno;
      *result = OsHidOpenResult::kFailed;
      return nullptr;
    }
    CloseWriter(found->second);
    found->second.writer = pair[1];
    ++self->opens_;
    *result = OsHidOpenResult::kOk;
    return CreateOsHidDevice(path, pair[0], found->second.descriptor.data(), found->second.descriptor.size(),
                             found->second.name.c_str(), OsHidDeviceInfo{});
  }

  std::map<std::string, Device> devices_;
  std::vector<std::string> denied_;
  int32_t opens_ = 0;
};
