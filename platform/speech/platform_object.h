// The platform's component objects as the speech features see them: 128-bit interface ids,
// reference-counted objects that answer interface queries, inspectable objects, and the platform's
// string handles. The platform and our own objects that it calls back into share these shapes.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/speech/platform_results.h"

struct InterfaceId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
inline bool operator==(const InterfaceId& a, const InterfaceId& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool operator!=(const InterfaceId& a, const InterfaceId& b) { return !(a == b); }

class PlatformUnknown {
 public:
  // On success *out holds one counted reference; otherwise it is null and kPlatformNoInterface is
  // answered.
  virtual PlatformResult QueryInterface(const InterfaceId& id, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  // The new count; at 0 the object is gone.
  virtual uint32_t Release() = 0;

 protected:
  ~PlatformUnknown() = default;
};

// Trust levels of inspectable objects.
constexpr int32_t kPlatformBaseTrust = 0;

struct PlatformStringData;
// A platform string: null is the empty string.
using PlatformString = PlatformStringData*;
// The header a string reference lives in (the caller's storage).
struct PlatformStringHeader {
  void* words[3];
  uint32_t length;
  uint32_t flags;
};

class PlatformInspectable : public PlatformUnknown {
 public:
  // The ids in memory from the platform allocator (PlatformAllocate), which the caller frees.
  virtual PlatformResult GetIids(uint32_t* count, InterfaceId** ids) = 0;
  virtual PlatformResult GetRuntimeClassName(PlatformString* name) = 0;
  virtual PlatformResult GetTrustLevel(int32_t* level) = 0;

 protected:
  ~PlatformInspectable() = default;
};

// Interface ids are those of our platform layer, fixed for good.
constexpr InterfaceId kUnknownInterfaceId =
    {0x9EC00B7C, 0x4F89, 0x828D, {0x61, 0x41, 0x45, 0x3C, 0x7F, 0x7B, 0xB7, 0x61}};
constexpr InterfaceId kInspectableInterfaceId =
    {0x02640580, 0xBB93, 0x0A9E, {0x39, 0x3D, 0x0C, 0x6A, 0xF7, 0x96, 0xE9, 0x25}};
constexpr InterfaceId kAgileObjectInterfaceId =
    {0xFC861565, 0xCBD3, 0xAB34, {0x2A, 0xC8, 0x45, 0xBA, 0x32, 0x6D, 0x7D, 0x81}};

// The platform's task allocator, for lists handed to the platform (GetIids). Null when it has no room.
void* PlatformAllocate(size_t bytes);
void PlatformFree(void* block);
