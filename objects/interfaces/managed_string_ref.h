// A managed string argument as the runtime hands it to native code: one word holding the string,
// whose 32-bit length in UTF-16 code units and then the code units follow the object header. Short
// plain-ASCII strings are read in place; anything else is converted by the installed runtime.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/text/core_string.h"
#include "foundation/text/wide_buffer.h"
#include "objects/interfaces/script_runtime_interface.h"

// The runtime's 64-bit object layout: a two-pointer header, the length, then the characters. The
// runtime bridge checks these against the running runtime when it starts.
constexpr size_t kManagedStringLengthOffset = 16;
constexpr size_t kManagedStringCharsOffset = 20;
// Strings up to this many units are narrowed in place when they are plain ASCII.
constexpr int32_t kManagedStringFastPathUnits = 256;

// The UTF-8 form of a managed string (empty for null): in place for short plain-ASCII strings,
// otherwise through the runtime's conversion.
CoreString ManagedStringToUtf8(ManagedObject* string);

// The managed side of WideBuffer over this layout and the installed runtime: characters are read in
// place, new strings are made from their UTF-8 form. SetScriptRuntimeInterface installs it.
WideBufferManagedStrings& GetManagedStringsForWideBuffers();

struct ManagedStringRef {
  ManagedObject* string;

  void Set(ManagedObject* value) { string = value; }
  bool IsNull() const { return string == nullptr; }
  // The string must not be null.
  int32_t GetLength() const {
    int32_t length;
    std::memcpy(&length, reinterpret_cast<const char*>(string) + kManagedStringLengthOffset, sizeof length);
    return length;
  }
  const char16_t* GetChars() const {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(string) + kManagedStringCharsOffset);
  }
  const char16_t* GetUnits() const { return GetChars(); }
  // The UTF-8 form cut at the first zero byte.
  CoreString ToStdStringValue() const;
  CoreString& ToStdString(CoreString& out) const;
};

// True when no unit is above 127.
inline bool IsAsciiUtf16(const char16_t* units, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (units[i] > 0x7F) return false;
  }
  return true;
}

// Copies count code units as bytes while each is below 0x80. False at the first unit of 0x80 or more
// (the bytes before it stay written); true when all were copied (count 0 included).
inline bool NarrowAsciiUtf16(char* destination, const char16_t* source, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (source[i] >= 0x80) return false;
    destination[i] = static_cast<char>(source[i]);
  }
  return true;
}
