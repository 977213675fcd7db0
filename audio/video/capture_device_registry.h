// The small pieces around the capture-device lists that scripts see: the list element (a managed
// name and a front-facing flag), name look-ups in such lists, and the registry of extra capture
// devices that bring a texture class of their own. Nothing in the engine adds registry entries; a
// capture source with its own texture class would. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"

struct ManagedObject;
class CaptureTexture;

// The managed layout of a device-list element: a string reference, then a 32-bit flag.
struct CaptureDeviceEntry {
  ManagedObject* name;  // a managed string
  int32_t frontFacing;  // 0 or 1

  // The entry's name equals the text exactly (same length, same bytes).
  static bool NameEquals(const CaptureDeviceEntry& entry, const CoreString& text);
};

// The first entry in [first, last) whose name equals the text, else last.
const CaptureDeviceEntry* FindCaptureDeviceEntry(const CaptureDeviceEntry* first, const CaptureDeviceEntry* last,
                                                 const CoreString& text);

using CaptureTextureFactory = CaptureTexture* (*)();

class CaptureDeviceRegistry {
 public:
  // Adds a device of that name whose textures the factory makes; false (reported) without a factory.
  static bool Add(const CoreString& name, bool frontFacing, CaptureTextureFactory factory);
  // Forgets every entry.
  static void Clear();
  static bool Contains(const CoreString& name);
  // The texture the factory of the first entry of that name makes; null when there is none.
  static CaptureTexture* CreateTexture(const CoreString& name);
  // Appends, in order, every entry whose name is not in the list yet (a new managed string of its
  // name and its flag); returns the number of registry entries.
  static int32_t AppendEntries(std::vector<CaptureDeviceEntry>& list);
};
