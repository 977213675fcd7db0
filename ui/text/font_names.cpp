/*
 * Supplies the names and files from which faces are searched, and builds fonts from family names.
 * Two global lists are created empty at start-up; the fallback list fills on first request, and
 * the folder list is rewritten by each listing of system files. Lists are changed through a few
 * helpers that destroy the strings by hand. Setting names on a font replaces its list as a whole
 * and then empties its atlas, because glyphs drawn from the old families no longer apply.
 */
#include "ui/text/font_names.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "app/modules/builtin_asset_table.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "serialization/shader/shader.h"
#include "ui/text/font_asset.h"
#include "ui/text/freetype_types.h"

namespace {

using NameList = DynamicArray<CoreString>;

NameList* gSystemFontFolders = nullptr;
NameList* gFallbackFontNames = nullptr;

// Families of Debian's font packages, the sample font's first, then wide-coverage families.
constexpr const char* kFallbackFamilies[kFallbackFontNameCount] = {
    "DejaVu Sans",       "Liberation Sans",     "Noto Sans",         "FreeSans",         "Noto Sans CJK SC",
    "Droid Sans Fallback", "WenQuanYi Zen Hei", "Noto Sans Arabic", "Noto Sans Hebrew", "Symbola"};
constexpr const char* kFontFileExtensions[4] = {"ttf", "otf", "ttc", "pfb"};
// What the folder list names: fontconfig's configured font folders stand behind one entry.
constexpr const char* kFontconfigFolders = "fontconfig";

NameList* NewNameList() {
  void* memory = AllocateAligned(sizeof(NameList), kMemoryTagFont, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* list = new (memory) NameList();
  list->tag = kMemoryTagFont;
  return list;
}

// Runs the string destructors and keeps the array's storage for refilling. Callers that give up
// the list must free the storage afterwards.
void ClearNames(NameList& list) {
  for (CoreString& name : list) name.~CoreString();
  list.size = 0;
}

// Takes the pointer by reference and nulls it, so a repeated call does nothing and
// CreateFontNameLists can make the list again.
void DeleteNameList(NameList*& list) {
  if (list == nullptr) return;
  ClearNames(*list);
  list->FreeStorage();
  list->~NameList();
  FreeTagged(list, kMemoryTagFont);
  list = nullptr;
}

// False means that either the string or the array could not get memory; the list then has no new
// entry.
bool PushName(NameList& list, const char* text) {
  CoreString name;
  if (!name.Assign(text)) return false;
  return list.PushBack(name) != nullptr;
}

// Order counts: the same families in another order are a different list, because the names are
// compared position by position.
bool SameNames(const NameList& a, const NameList& b) {
  if (a.size != b.size) return false;
  for (size_t i = 0; i < a.size; ++i) {
    if (a[i].Size() != b[i].Size() || std::memcmp(a[i].CStr(), b[i].CStr(), a[i].Size()) != 0) return false;
  }
  return true;
}

bool PathLess(const CoreString& a, const CoreString& b) { return std::strcmp(a.CStr(), b.CStr()) < 0; }

}  // namespace

void CreateFontNameLists() {
  if (gSystemFontFolders == nullptr) gSystemFontFolders = NewNameList();
  if (gFallbackFontNames == nullptr) gFallbackFontNames = NewNameList();
}

void DestroyFontNameLists() {
  DeleteNameList(gSystemFontFolders);
  DeleteNameList(gFallbackFontNames);
}

const DynamicArray<CoreString>* GetFallbackFontNames() {
  if (gFallbackFontNames == nullptr) return nullptr;
  if (gFallbackFontNames->size == 0) {
    for (const char* family : kFallbackFamilies) {
      if (!PushName(*gFallbackFontNames, family)) {
        ENGINE_REPORT(kReportMemoryError, "Could not store the fallback font names");
        // A partly filled list would pass the size test above as complete. Emptied, it is filled
        // afresh on the next call.
        ClearNames(*gFallbackFontNames);
        break;
      }
    }
  }
  return gFallbackFontNames;
}

bool HasFontFileExtension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  // A dot before the last slash belongs to a folder: in /fonts.d/readme the dot comes first, so
  // the path has no extension.
  if (dot == nullptr || (slash != nullptr && dot < slash)) return false;
  char lower[4] = {};
  size_t length = 0;
  for (const char* c = dot + 1; *c != '\0'; ++c) {
    // Three letters fit beside the terminator, and a longer extension cannot match the table. TTF
    // becomes ttf, while woff2 is turned away at its fourth letter.
    if (length == sizeof lower - 1) return false;
    lower[length++] = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
  }
  for (const char* extension : kFontFileExtensions) {
    if (std::strcmp(lower, extension) == 0) return true;
  }
  return false;
}

void GetSystemFontFolder(DynamicArray<CoreString>& files) {
  ClearNames(files);
  if (gSystemFontFolders != nullptr) {
    ClearNames(*gSystemFontFolders);
    PushName(*gSystemFontFolders, kFontconfigFolders);
  }
  // fontconfig knows the system's nested font folders; a failure of it lists nothing.
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* set = nullptr;
  if (pattern != nullptr && objects != nullptr && FcPatternAddBool(pattern, FC_SCALABLE, FcTrue)) {
    set = FcFontList(nullptr, pattern, objects);
  }
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* file = nullptr;
      // The string belongs to the pattern, so it is copied into the list before the font set is
      // destroyed.
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
      const char* path = reinterpret_cast<const char*>(file);
      if (!HasFontFileExtension(path)) continue;
      if (!PushName(files, path)) {
        ENGINE_REPORT(kReportMemoryError, "Could not store the list of system font files");
        break;
      }
    }
    FcFontSetDestroy(set);
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  // Sorting makes the result independent of the order in which fontconfig lists its files.
  std::sort(files.begin(), files.end(), PathLess);
}

void FontData::SetFontNames(const DynamicArray<CoreString>& names) {
  if (characterMapping != kCharacterMappingDynamic) {
    ENGINE_REPORT(kReportError, "Font names can only be set on a dynamic font");
    return;
  }
  // Equal names return early, which spares the font an atlas reset and the rendering of its glyphs
  // again.
  if (SameNames(fontNames, names)) return;
  // The new list is built to the side, so running out of memory leaves the font with its old names
  // and atlas.
  NameList replaced;
  replaced.tag = kMemoryTagFont;
  if (!replaced.ReserveElements(names.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not store %zu font names", names.size);
    return;
  }
  for (const CoreString& name : names) {
    if (!PushName(replaced, name.CStr())) {
      ENGINE_REPORT(kReportMemoryError, "Could not store %zu font names", names.size);
      ClearNames(replaced);
      replaced.FreeStorage();
      return;
    }
  }
  ClearNames(fontNames);
  fontNames.FreeStorage();
  fontNames = replaced;
  ResetAtlas();
}

FontAsset* CreateFontFromSystemFontNames(const DynamicArray<CoreString>& names, int32_t size) {
  constexpr int32_t kSetupNewObject = 4;
  Object* fontObject = CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagScriptFont, kCreateRegisterLocked);
  Object* textureObject = CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagScriptFont, kCreateRegisterLocked);
  Object* materialObject = CreateObjectOfType(&Material::typeInfo, 0, kMemoryTagScriptFont, kCreateRegisterLocked);
  auto* font = static_cast<FontAsset*>(fontObject);
  auto* material = dynamic_cast<Material*>(materialObject);
  auto* texture = dynamic_cast<Texture2D*>(textureObject);
  // The three objects are made together or not at all: if one is missing, the others are destroyed
  // as well.
  if (font == nullptr || texture == nullptr || material == nullptr || font->fontData == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not make a font from system font names");
    DestroyObjectNow(fontObject);
    DestroyObjectNow(textureObject);
    DestroyObjectNow(materialObject);
    return nullptr;
  }
  for (Object* object : {fontObject, textureObject, materialObject}) {
    object->ResetToDefaults();
    object->CompleteSetup(kSetupNewObject);
    if (names.size > 0) object->SetName(names[0].CStr());
  }
  // These fields come before the atlas calls because ResetAtlas finds the texture through the
  // owner and sizes its tiles from fontSize.
  font->material = material->GetObjectId();
  font->texture = texture->GetObjectId();
  font->fontSize = std::min(size, kMaxFontSize);
  FontData& data = *font->fontData;
  // SetFontNames refuses a font that is not dynamic, so the mapping is set first. It also returns
  // early on unchanged names, so the explicit reset below prepares the atlas in that case too.
  data.characterMapping = kCharacterMappingDynamic;
  data.SetFontNames(names);
  data.LoadMemoryFaces();
  data.ResetAtlas();
  if (BuiltinAssetTable* table = GetBuiltinAssetTable()) {
    Object* shader = table->Find(&Shader::typeInfo, kBuiltinFontShaderName);
    if (shader != nullptr) material->SetShader(static_cast<Shader*>(shader));
  }
  material->SetTexture(ShaderPropertyName::IdFromString(kFontMainTextureProperty), texture);
  return font;
}

FontAsset* FindBuiltinFont() {
  // Loading the built-in font activates it, and its activation asks for the built-in font again.
  static bool finding = false;
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  // The inner request made during loading gets null here instead of recursing; the outer one still
  // returns the font.
  if (finding || table == nullptr || !table->ready) return nullptr;
  if (table->FindId(&FontAsset::typeInfo, kBuiltinFontName) == 0) return nullptr;
  finding = true;
  FontAsset* font = AsFontAsset(table->Find(&FontAsset::typeInfo, kBuiltinFontName));
  finding = false;
  return font;
}
