/*
 * Keeps a process-wide list of named capture devices, each with a factory for its textures, and
 * merges their names into the lists that scripts receive. Look-ups run from the front, so among
 * equal names the entry added first wins. Script lists hold managed strings, so comparing with
 * them goes through the script runtime, while registry names are compared directly.
 */
#include "audio/video/capture_device_registry.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/interfaces/script_runtime_interface.h"

namespace {

struct RegisteredDevice {
  CoreString name;
  bool frontFacing;
  CaptureTextureFactory factory;
};

// Built on first use and never deleted, so no static destructor can take the list away while
// something still reads it.
std::vector<RegisteredDevice>& Registered() {
  static auto* devices = new std::vector<RegisteredDevice>;
  return *devices;
}

}  // namespace

bool CaptureDeviceEntry::NameEquals(const CaptureDeviceEntry& entry, const CoreString& text) {
  if (entry.name == nullptr) return false;
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  // The runtime hands out a UTF-8 copy that has to go back through FreeRuntimeText, so the answer
  // is held in equal until that is done.
  char* name = runtime.CopyManagedStringToUtf8(entry.name);
  if (name == nullptr) return false;
  const size_t length = std::strlen(name);
  const bool equal = length == text.Size() && std::memcmp(name, text.CStr(), length) == 0;
  runtime.FreeRuntimeText(name);
  return equal;
}

const CaptureDeviceEntry* FindCaptureDeviceEntry(const CaptureDeviceEntry* first, const CaptureDeviceEntry* last,
                                                 const CoreString& text) {
  for (; first != last; ++first) {
    if (CaptureDeviceEntry::NameEquals(*first, text)) return first;
  }
  return last;
}

bool CaptureDeviceRegistry::Add(const CoreString& name, bool frontFacing, CaptureTextureFactory factory) {
  if (factory == nullptr) {
    ENGINE_ERROR("A capture device was registered without a texture factory: '%s'", name.CStr());
    return false;
  }
  Registered().push_back({name, frontFacing, factory});
  return true;
}

void CaptureDeviceRegistry::Clear() { Registered().clear(); }

bool CaptureDeviceRegistry::Contains(const CoreString& name) {
  for (const RegisteredDevice& device : Registered()) {
    if (device.name == name) return true;
  }
  return false;
}

CaptureTexture* CaptureDeviceRegistry::CreateTexture(const CoreString& name) {
  for (const RegisteredDevice& device : Registered()) {
    if (device.name == name) return device.factory();
  }
  return nullptr;
}

int32_t CaptureDeviceRegistry::AppendEntries(std::vector<CaptureDeviceEntry>& list) {
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  for (const RegisteredDevice& device : Registered()) {
    // Taken anew on each pass because push_back may move the array. Names appended earlier in this
    // loop are searched too, so a name registered twice is appended once.
    const CaptureDeviceEntry* end = list.data() + list.size();
    if (FindCaptureDeviceEntry(list.data(), end, device.name) != end) continue;
    list.push_back({runtime.NewManagedStringFromText(device.name.CStr()), device.frontFacing ? 1 : 0});
  }
  return static_cast<int32_t>(Registered().size());
}
