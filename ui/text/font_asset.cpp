/*
 * Builds, activates and tears down a font asset together with the data block it owns. Construction
 * allocates the block, and CompleteSetup later hands over to Activate, which brings glyphs, index,
 * faces and atlas into step. The block is null when its allocation failed, so the asset's methods
 * test it first. It points back to its asset to reach the atlas texture and the line spacing.
 */
#include "ui/text/font_asset.h"

#include <algorithm>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture.h"
#include "ui/text/face_cache.h"
#include "ui/text/font_class.h"
#include "ui/text/font_names.h"

TypeInfo FontAsset::typeInfo;

// The records keep the sizes of their stored layouts' in-memory forms.
static_assert(sizeof(GlyphRecord) == 60);
static_assert(sizeof(KerningPair) == 8);

namespace {

// Runs destructors where they are not trivial, then frees the storage only if the array owns it.
// Either way the array is left empty.
template <class T>
void FreeArray(DynamicArray<T>& array) {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (T& element : array) element.~T();
  }
  array.size = 0;
  if (array.OwnsBuffer()) array.FreeStorage();
  array.data = nullptr;
  array.capacity = 0;
}

}  // namespace

FontData::FontData(MemoryTag ownerTag, FontAsset* ownerAsset) : owner(ownerAsset) {
  kerningPairs.tag = kMemoryTagFont;
  glyphs.tag = ownerTag;
  glyphIndex.tag = kMemoryTagFont;
  fontFileBytes.tag = ownerTag;
  fontNames.tag = kMemoryTagFont;
  fallbackFonts.tag = kMemoryTagFont;
  placedRects.tag = kMemoryTagFont;
  cornerCandidates.tag = kMemoryTagFont;
  cornerCandidates.PushBack(AtlasCorner{0, 0});
  faceCache = NewTagged<FaceCache>(kMemoryTagFont);
  if (faceCache == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not allocate a font's face cache");
}

FontData::~FontData() {
  // The faces read the file's bytes: they go first.
  DeleteTagged(faceCache, kMemoryTagFont);
  faceCache = nullptr;
  FreeArray(cornerCandidates);
  FreeArray(placedRects);
  FreeArray(fallbackFonts);
  FreeArray(fontNames);
  FreeArray(fontFileBytes);
  FreeArray(glyphIndex);
  FreeArray(glyphs);
  FreeArray(kerningPairs);
}

// Only these three settings go back; glyphs, names, file bytes and atlas state stay.
void FontData::ResetSettings() {
  advanceScale = 1;
  firstCharacter = 0;
  characterMapping = 0;
}

// A negative pixelScale holds minus the grid's column count. With 16 columns and an atlas 256 wide
// it becomes 16 / 256 = 0.0625, so a cell's quad is 16 x -16, and an advance or line spacing of 1
// becomes 16. Without a texture the scale is 1 and advances stay as they are.
void FontData::ConvertLegacyGrid() {
  float width = 0;
  const GlobalObjectId textureId = owner != nullptr ? owner->GetAtlasTexture() : 0;
  if (auto* atlas = dynamic_cast<Texture*>(ResolveObjectReference(&textureId))) {
    width = static_cast<float>(atlas->GetDataWidth());
  }
  pixelScale = width > 0 ? -pixelScale / width : 1.0f;
  for (GlyphRecord& glyph : glyphs) {
    glyph.vertexRect = {0, 0, 1.0f / pixelScale, -1.0f / pixelScale};
    glyph.advance /= pixelScale;
  }
  if (owner != nullptr) owner->lineSpacing /= pixelScale;
}

void FontData::Activate(int32_t mode) {
  // Conversion leaves pixelScale positive, so a second activation does not convert again. It comes
  // before the index, which holds glyph records of its own.
  if (pixelScale < 0) ConvertLegacyGrid();
  RebuildGlyphIndex();
  if (characterMapping == kCharacterMappingDynamic) {
    if (fontNames.size == 0) {
      ENGINE_REPORT(kReportError, "The dynamic font %s names no font family; \"%s\" is searched",
                    owner != nullptr ? owner->GetName() : "", kDefaultFontFamily);
      CoreString name;
      name.Assign(kDefaultFontFamily);
      fontNames.PushBack(name);
    }
    LoadMemoryFaces();
    ResetAtlas();
    // For a dynamic font, mode 0 notifies here and refreshes below, mode 1 only notifies and mode
    // 2 only refreshes.
    if (mode == 0 || (mode & 1) != 0) NotifyAtlasRebuilt();
  }
  if ((mode & 1) == 0) RefreshAllTextMeshes();
}

FontAsset::FontAsset(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {
  void* memory = AllocateAligned(sizeof(FontData), memoryTag, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate a font's data");
    return;
  }
  fontData = new (memory) FontData(memoryTag, this);
}

FontAsset::~FontAsset() {
  if (fontData != nullptr) {
    // The block was made by placement new, so its destructor is called by hand before the memory
    // is freed.
    fontData->~FontData();
    FreeTagged(fontData, GetMemoryLabelOf(this));
    fontData = nullptr;
  }
}

Object* FontAsset::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(FontAsset), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) FontAsset(memoryTag, creationMode) : nullptr;
}

void FontAsset::CompleteSetup(int32_t mode) {
  AssetObject::CompleteSetup(mode);
  if (fontData != nullptr) fontData->Activate(mode);
}

void FontAsset::ResetToDefaults() {
  AssetObject::ResetToDefaults();
  if (fontData != nullptr) fontData->ResetSettings();
  lineSpacing = kFontDefaultScale;
}

GlobalObjectId FontAsset::GetAtlasTexture() const {
  // A reference that resolves to something other than a texture counts as unset, and the material
  // is tried.
  if (dynamic_cast<Texture*>(ResolveObjectReference(&texture)) != nullptr) return texture;
  if (auto* drawnWith = dynamic_cast<Material*>(ResolveObjectReference(&material))) {
    const Texture* main = drawnWith->GetTexture(ShaderPropertyName::IdFromString(kFontMainTextureProperty));
    return main != nullptr ? main->GetObjectId() : 0;
  }
  return 0;
}

FontAsset* AsFontAsset(Object* object) {
  return object != nullptr && IsA(object, &FontAsset::typeInfo) ? static_cast<FontAsset*>(object) : nullptr;
}

void RegisterFontClass() {
  // A repeated call ends here, so the class is not registered twice.
  if (FindTypeById(kClassIdFontAsset) != nullptr) return;
  TypeRegistration registration =
      MakeTypeRegistration<FontAsset>(kClassIdFontAsset, "FontAsset", &AssetObject::typeInfo, &FontAsset::typeInfo);
  registration.info.createFunction = &FontAsset::Create;
  registration.initializeClass = &InitFontClass;
  registration.cleanupClass = &ShutdownFontClass;
  RegisterType(registration);
}
