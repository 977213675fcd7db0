/*
 * Keeps headset descriptors by value in one growable array and finds them by a linear,
 * case-insensitive name search. Registration is a chain of gates: terminated texts, then plain
 * library names, then the project's name list, then room in the array; the stored list changes
 * only after the last gate is passed. Lookups hand out pointers into the array, so a later
 * registration can invalidate them.
 */
#include "input/vr/vr_descriptor_registry.h"

#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "objects/manifest/content_manifest.h"

namespace {

// The array is built on the first call, so code that registers during static initialisation in
// another source file still finds it ready.
DynamicArray<VrDeviceDescriptor>& Registry() {
  static DynamicArray<VrDeviceDescriptor> registry{nullptr, kMemoryTagVrDevice, 0, 0};
  return registry;
}

void Refuse(const char* message) {
  ReportMessage(message, 0, __FILE__, __LINE__, kReportError | kReportNoStackTrace, 0, 0, 0);
}

// The search stops at the field's capacity, so a text without a terminator is detected without
// reading beyond it.
bool Terminated(const char (&text)[kVrNameCapacity]) { return std::memchr(text, 0, kVrNameCapacity) != nullptr; }

// A library is found by its plain name in the plug-in folder; a name with a folder would let content
// choose native code from anywhere.
bool PlainLibraryName(const char* name) { return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr; }

// The result is signed so that -1 can mean not found; index 0 is a valid hit.
ptrdiff_t IndexOf(const char* name) {
  DynamicArray<VrDeviceDescriptor>& registry = Registry();
  for (size_t i = 0; i < registry.size; ++i) {
    if (SameVrDeviceName(registry.data[i].name, name)) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

// The index must be below the size, or the byte count wraps around. The ranges overlap, hence
// memmove; removing index 1 of 4 moves 2 records down and keeps their order.
void RemoveAt(size_t index) {
  DynamicArray<VrDeviceDescriptor>& registry = Registry();
  std::memmove(static_cast<void*>(registry.data + index), static_cast<const void*>(registry.data + index + 1),
               (registry.size - index - 1) * sizeof(VrDeviceDescriptor));
  --registry.size;
}

}  // namespace

bool SameVrDeviceName(const char* a, const char* b) { return CompareStringsIgnoreCase(a, b) == 0; }

bool IsVrDeviceEnabledInProject(const char* name) {
  ContentManifest* manifest = GetContentManifest();
  if (manifest == nullptr) return false;
  DynamicArray<CoreString>& names = manifest->NamedEntries();
  for (size_t i = 0; i < names.size; ++i) {
    if (SameVrDeviceName(names.data[i].CStr(), name)) return true;
  }
  return false;
}

bool RegisterVrDescriptor(const VrDeviceDescriptor& descriptor) {
  // This test comes first because the folder check and the name comparisons read up to the
  // terminator.
  if (!Terminated(descriptor.name) || !Terminated(descriptor.familyName) || !Terminated(descriptor.runtimeLibrary) ||
      !Terminated(descriptor.pluginLibrary)) {
    Refuse("A VR device descriptor was refused: one of its names has no terminator.");
    return false;
  }
  if (!PlainLibraryName(descriptor.runtimeLibrary) || !PlainLibraryName(descriptor.pluginLibrary)) {
    Refuse("A VR device descriptor was refused: its library names must be plain file names without a folder.");
    return false;
  }
  // An unlisted name is an ordinary outcome, so it returns false without a report.
  if (!IsVrDeviceEnabledInProject(descriptor.name)) return false;
  // The caller's record may be a stored one, which growth or the removal below moves.
  const VrDeviceDescriptor copy = descriptor;
  DynamicArray<VrDeviceDescriptor>& registry = Registry();
  const ptrdiff_t existing = IndexOf(copy.name);
  // A replacement needs no extra slot. With 4 records in a capacity of 4, a new name needs 5 and
  // reserves 6; from an empty list half as much again is still 0, so the needed 1 is used.
  const size_t needed = registry.size + (existing < 0 ? 1 : 0);
  if (registry.Capacity() < needed) {
    const size_t grown = registry.Capacity() + registry.Capacity() / 2;
    if (!registry.ReserveElements(grown > needed ? grown : needed)) {
      Refuse("A VR device descriptor was refused: no memory for the device list.");
      return false;
    }
  }
  // The old record goes only once room is certain, so a failed reservation leaves it in place. The
  // replacement moves to the end of the order.
  if (existing >= 0) RemoveAt(static_cast<size_t>(existing));
  registry.data[registry.size++] = copy;
  return true;
}

const VrDeviceDescriptor* FindVrDescriptor(const char* name) {
  const ptrdiff_t index = IndexOf(name);
  return index < 0 ? nullptr : Registry().data + index;
}

size_t GetVrDescriptorCount() { return Registry().size; }

const VrDeviceDescriptor* GetVrDescriptor(size_t index) {
  return index < Registry().size ? Registry().data + index : nullptr;
}

// Tests replace the registry's contents here; `game` keeps them for the whole run.
void ResetVrDescriptorRegistryForTests() {
  Registry().FreeStorage();
  Registry().size = 0;
  Registry().capacity = 0;
}
