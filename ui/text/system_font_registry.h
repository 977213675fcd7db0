// Every (family, style) of the system's scalable font faces, mapped to the file and face index that
// provide it. Built on first need by opening every face of every system font file.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "ui/text/font_key.h"

struct SystemFontLocation {
  CoreString path;
  int32_t faceIndex = 0;
};

class SystemFontRegistry {
 public:
  // Adds the key; a key already held by another face is taken over only by a face whose style name
  // is the standard name of the key's style.
  void Offer(const SystemFontLocation& location, const FontKey& key, const char* styleName);
  // Every face of the file that FreeType reads as scalable.
  void RegisterFontFileFaces(const char* path);
  const SystemFontLocation* Find(const FontKey& key);
  // The display names (family with its style suffix) in key order.
  void ListNames(DynamicArray<CoreString>& out);

 private:
  FontKeyMap<SystemFontLocation> entries_;
};

// Regular, Bold, Italic, Bold Italic for styles 0 to 3; false for any other style.
bool IsStandardStyleName(const char* styleName, int32_t style);
// family, "family Bold", "family Italic", "family Bold Italic"; other styles give the family.
CoreString AppendStyleSuffix(const CoreString& family, int32_t style);

// The process's registry, built on first use from the system font list; null when it could not be
// allocated.
SystemFontRegistry* GetSystemFontRegistry();
void DestroySystemFontRegistry();
// The entry of the key, or an empty path and face index 0.
SystemFontLocation LookupSystemFont(const FontKey& key);
void ListSystemFontNames(DynamicArray<CoreString>& out);
