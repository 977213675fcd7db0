// A managed string argument as the runtime hands it to native code: one word holding the string,
// whose 32-bit length in UTF-16 code units and then the code units follow the object header.
#pragma once

#include <cstdint>
#include <cstring>

#include "objects/interfaces/script_runtime_interface.h"

// The runtime's 64-bit object layout: a two-pointer header, the length, then the characters.
constexpr size_t kManagedStringLengthOffset = 16;
constexpr size_t kManagedStringCharsOffset = 20;

struct ManagedStringRef {
  ManagedObject* string;

  bool IsNull() const { return string == nullptr; }
  int32_t GetLength() const {
    int32_t length;
    std::memcpy(&length, reinterpret_cast<const char*>(string) + kManagedStringLengthOffset, sizeof length);
    return length;
  }
  const char16_t* GetChars() const {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(string) + kManagedStringCharsOffset);
  }
};

// Copies count code units as bytes while each is below 0x80. False at the first unit of 0x80 or more
// (the bytes before it stay written); true when all were copied (count 0 included).
inline bool NarrowAsciiUtf16(char* destination, const char16_t* source, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (source[i] >= 0x80) return false;
    destination[i] = static_cast<char>(source[i]);
  }
  return true;
}
