/*
 * Keeps float, vector and texture values in maps keyed by property id and exchanges them with a
 * value sheet. ApplyToSheet writes saved values into properties the sheet already has, while
 * AddMissingFromSheet takes over those not saved yet. Textures are held as object ids and resolved
 * when applied. The sorted lists order the same values by property text instead of id.
 */
#include "render/pipeline/shaders/saved_material_properties.h"

#include <algorithm>

#include "objects/core/object_table.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/texture.h"

// An object not registered yet is loaded from its file. The cast yields null both for a failed
// lookup and for an object that is not a texture.
const Texture* ResolveSavedTexture(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = FindRegisteredObjectById(id);
  if (object == nullptr) object = LoadObjectFromFile(id);
  return dynamic_cast<const Texture*>(object);
}

// The derived index counts from the start of the vector category: with vectors starting at 5, an
// index of 2 reads element 7. A negative index means no such vector, which gives the default scale
// and zero offset.
ShaderVector TextureScaleOffsetAt(const ShaderValueSheet& sheet, int32_t textureIndex) {
  const auto* value = reinterpret_cast<const ShaderTextureValue*>(sheet.ValueAt(textureIndex));
  if (value->derived[0] < 0) return {kTextureDefaultScale, kTextureDefaultScale, 0.0f, 0.0f};
  return sheet.GetVectorAt(sheet.CategoryBegin(kSheetVector) + value->derived[0]);
}

void SavedMaterialProperties::ApplyToSheet(ShaderValueSheet& sheet) const {
  for (const auto& [name, value] : floats) {
    if (sheet.Find(kSheetFloat, name) >= 0) sheet.SetFloat(name, value);
  }
  for (const auto& [name, value] : vectors) {
    if (sheet.Find(kSheetVector, name) >= 0) sheet.SetVector(name, value);
  }
  for (const auto& [name, value] : textures) {
    if (sheet.Find(kSheetTexture, name) < 0) continue;
    const Texture* texture = ResolveSavedTexture(value.texture);
    SheetTextureSource source;
    if (texture != nullptr) source = DescribeTextureForSheet(*texture);
    // An unresolved texture passes a null source, but its saved scale and offset are still
    // written.
    sheet.SetTextureWithScaleOffset(name, texture != nullptr ? &source : nullptr, value.scaleX, value.scaleY,
                                    value.offsetX, value.offsetY);
  }
}

bool SavedMaterialProperties::AddMissingFromSheet(const ShaderValueSheet& sheet) {
  bool added = false;
  for (int32_t i = sheet.CategoryBegin(kSheetFloat); i < sheet.CategoryEnd(kSheetFloat); ++i) {
    // An insert that finds the name present changes nothing and reports false, so added tells
    // whether the maps grew.
    added |= floats.try_emplace(sheet.names[i], sheet.GetFloatAt(i)).second;
  }
  for (int32_t i = sheet.CategoryBegin(kSheetVector); i < sheet.CategoryEnd(kSheetVector); ++i) {
    if ((sheet.entries[i] & kSheetEntryDerived) != 0) continue;
    added |= vectors.try_emplace(sheet.names[i], sheet.GetVectorAt(i)).second;
  }
  for (int32_t i = sheet.CategoryBegin(kSheetTexture); i < sheet.CategoryEnd(kSheetTexture); ++i) {
    if (textures.count(sheet.names[i]) != 0) continue;
    const ShaderVector scaleOffset = TextureScaleOffsetAt(sheet, i);
    // The object id is saved as 0, which ResolveSavedTexture turns into null; only scale and
    // offset come from the sheet.
    textures.emplace(sheet.names[i], SavedTextureValue{scaleOffset.x, scaleOffset.y, scaleOffset.z, scaleOffset.w, 0});
    added = true;
  }
  return added;
}

// Map inserts keep existing keys: a float saved here as 0.5 stays 0.5 when other holds 0.8.
void SavedMaterialProperties::MergeMissing(const SavedMaterialProperties& other) {
  textures.insert(other.textures.begin(), other.textures.end());
  floats.insert(other.floats.begin(), other.floats.end());
  vectors.insert(other.vectors.begin(), other.vectors.end());
}

void SavedMaterialProperties::Clear() {
  textures.clear();
  floats.clear();
  vectors.clear();
}

namespace {
// Copies the pairs out because map keys are const and cannot be reordered. The stable sort leaves
// names that compare equal in id order.
template <typename Value>
std::vector<std::pair<int32_t, Value>> SortedByName(const std::map<int32_t, Value>& map) {
  std::vector<std::pair<int32_t, Value>> sorted(map.begin(), map.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return ShaderPropertyName::LessByText(a.first, b.first); });
  return sorted;
}
}  // namespace

std::vector<std::pair<int32_t, SavedTextureValue>> SavedMaterialProperties::SortTexturesByName() const {
  return SortedByName(textures);
}
std::vector<std::pair<int32_t, float>> SavedMaterialProperties::SortFloatsByName() const { return SortedByName(floats); }
std::vector<std::pair<int32_t, ShaderVector>> SavedMaterialProperties::SortVectorsByName() const {
  return SortedByName(vectors);
}
