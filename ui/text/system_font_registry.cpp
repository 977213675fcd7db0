/*
 * Indexes the installed scalable fonts by family and style. The first call that needs the registry
 * builds it: each system font file is opened face by face, and each usable face is offered under
 * its family and style bits. When several faces claim one key, Offer decides which stays. Lookups
 * and name lists then read the finished map until DestroySystemFontRegistry clears it, after which
 * the next use builds it anew.
 */
#include "ui/text/system_font_registry.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "ui/text/font_class.h"
#include "ui/text/font_names.h"

namespace {

SystemFontRegistry* gRegistry = nullptr;
// Kept apart from the pointer so that a failed allocation is remembered and not tried again on
// each lookup.
bool gRegistryBuilt = false;

// The index is the style: bit 0 is bold, bit 1 is italic, so 3 is both.
constexpr const char* kStandardStyleNames[4] = {"Regular", "Bold", "Italic", "Bold Italic"};
constexpr const char* kStyleSuffixes[4] = {"", " Bold", " Italic", " Bold Italic"};

struct FaceNames {
  CoreString family;
  CoreString style;
  long styleFlags = 0;
  long faceFlags = 0;
  long faceCount = 0;
};

// Opens face index of path for its names; false when it cannot be opened or names no family (the
// face count is filled whenever it opened).
bool ReadFaceNames(const char* path, long index, FaceNames& names) {
  FT_Library library = GetFontLibrary();
  FT_Face face = nullptr;
  if (library == nullptr || FT_New_Face(library, path, index, &face) != 0) return false;
  // Taken even from a face without a family name, because the caller needs the count to reach the
  // later faces.
  names.faceCount = face->num_faces;
  const bool named = face->family_name != nullptr;
  if (named) {
    names.family.Assign(face->family_name);
    names.style.Assign(face->style_name != nullptr ? face->style_name : "");
    names.styleFlags = face->style_flags;
    names.faceFlags = face->face_flags;
  }
  // The face owns its name strings, so they must be read before this call.
  FT_Done_Face(face);
  return named;
}

}  // namespace

bool IsStandardStyleName(const char* styleName, int32_t style) {
  if (style < 0 || style > 3 || styleName == nullptr) return false;
  // An exact, case-sensitive match: names such as Light or Oblique are not standard.
  return std::strcmp(styleName, kStandardStyleNames[style]) == 0;
}

CoreString AppendStyleSuffix(const CoreString& family, int32_t style) {
  CoreString name(family);
  if (style >= 1 && style <= 3) name.Append(kStyleSuffixes[style]);
  return name;
}

void SystemFontRegistry::Offer(const SystemFontLocation& location, const FontKey& key, const char* styleName) {
  SystemFontLocation* held = entries_.Find(key);
  if (held == nullptr) {
    SystemFontLocation* slot = entries_.Slot(key);
    if (slot != nullptr) *slot = location;
    return;
  }
  if (held->faceIndex == location.faceIndex && std::strcmp(held->path.CStr(), location.path.CStr()) == 0) return;
  // A Light face without style flags lands on style 0 and may come first; a later Regular replaces
  // it, while a Light coming after Regular changes nothing. Between two standard faces the later
  // one wins.
  if (IsStandardStyleName(styleName, key.style)) *held = location;
}

void SystemFontRegistry::RegisterFontFileFaces(const char* path) {
  // The real count is known only once a face has been opened, so the loop starts with one. A
  // collection of 4 raises it to 4 at index 0; a file that does not open ends after the first try.
  long count = 1;
  for (long index = 0; index < count; ++index) {
    FaceNames names;
    const bool read = ReadFaceNames(path, index, names);
    if (names.faceCount > 0 || read) count = names.faceCount;
    // Bitmap-only faces are left out, but the loop goes on to the file's other faces.
    if (!read || (names.faceFlags & FT_FACE_FLAG_SCALABLE) == 0) continue;
    int32_t style = 0;
    if ((names.styleFlags & FT_STYLE_FLAG_BOLD) != 0) style |= 1;
    if ((names.styleFlags & FT_STYLE_FLAG_ITALIC) != 0) style |= 2;
    SystemFontLocation location;
    location.path.Assign(path);
    location.faceIndex = static_cast<int32_t>(index);
    Offer(location, FontKey{names.family, style}, names.style.CStr());
  }
}

const SystemFontLocation* SystemFontRegistry::Find(const FontKey& key) { return entries_.Find(key); }

void SystemFontRegistry::ListNames(DynamicArray<CoreString>& out) {
  for (auto& entry : entries_) {
    if (out.PushBack(AppendStyleSuffix(entry.key.family, entry.key.style)) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not list the system font names");
      // The names added so far stay in out.
      return;
    }
  }
}

SystemFontRegistry* GetSystemFontRegistry() {
  if (gRegistryBuilt) return gRegistry;
  gRegistryBuilt = true;
  void* memory = AllocateAligned(sizeof(SystemFontRegistry), kMemoryTagFont, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate the system font registry");
    return nullptr;
  }
  gRegistry = new (memory) SystemFontRegistry();
  DynamicArray<CoreString> files;
  files.tag = kMemoryTagFont;
  GetSystemFontFolder(files);
  for (const CoreString& file : files) gRegistry->RegisterFontFileFaces(file.CStr());
  // The strings are destroyed by hand before the array's storage is given back.
  for (CoreString& file : files) file.~CoreString();
  files.FreeStorage();
  return gRegistry;
}

void DestroySystemFontRegistry() {
  if (gRegistry != nullptr) {
    // Built in place, so it is destroyed and freed in two steps, with the tag it was allocated
    // under.
    gRegistry->~SystemFontRegistry();
    FreeTagged(gRegistry, kMemoryTagFont);
    gRegistry = nullptr;
  }
  gRegistryBuilt = false;
}

// Returns a copy, so the result stays valid after the registry is destroyed.
SystemFontLocation LookupSystemFont(const FontKey& key) {
  SystemFontRegistry* registry = GetSystemFontRegistry();
  const SystemFontLocation* found = registry != nullptr ? registry->Find(key) : nullptr;
  return found != nullptr ? *found : SystemFontLocation{};
}

void ListSystemFontNames(DynamicArray<CoreString>& out) {
  if (SystemFontRegistry* registry = GetSystemFontRegistry()) registry->ListNames(out);
}
