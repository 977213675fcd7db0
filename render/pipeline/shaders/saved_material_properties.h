// SavedMaterialProperties: the values a user or a file gave to a material's properties, kept apart
// from the sheet its current shader declares. Three maps keyed by property id (ordered by id, each id
// once): textures with their scale and offset, floats, and vectors (colours as the user sees them,
// gamma space; the sheet holds them converted). A material builds its sheet from the shader's
// defaults, adds the declared names it lacks here, then writes these values over the sheet.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "objects/core/object_ids.h"
#include "graphics/device/programs/shader_value_sheet.h"

struct SavedTextureValue {
  float scaleX, scaleY, offsetX, offsetY;
  GlobalObjectId texture;  // 0: none

  // Default scale, zero offset, no texture.
  static SavedTextureValue Construct() { return {kTextureDefaultScale, kTextureDefaultScale, 0.0f, 0.0f, 0}; }
  bool operator==(const SavedTextureValue&) const = default;
};

// The texture of an id: the live object, else loaded from its file; null for 0 or no texture.
const Texture* ResolveSavedTexture(GlobalObjectId id);
// The derived scale-and-offset vector of a texture property (index in the sheet), or default scale
// and zero offset when it has none.
ShaderVector TextureScaleOffsetAt(const ShaderValueSheet& sheet, int32_t textureIndex);

struct SavedMaterialProperties {
  std::map<int32_t, SavedTextureValue> textures;
  std::map<int32_t, float> floats;
  std::map<int32_t, ShaderVector> vectors;

  // Writes the saved values of the names the sheet declares; names it lacks are not added.
  void ApplyToSheet(ShaderValueSheet& sheet) const;
  // Saves the sheet's values of every property not saved yet (derived vectors never); true when
  // anything was added.
  bool AddMissingFromSheet(const ShaderValueSheet& sheet);
  // Copies in every entry of other whose id this record lacks.
  void MergeMissing(const SavedMaterialProperties& other);
  void Clear();

  // All entries of one map, sorted by the text of their names (unsigned bytes): the written order.
  std::vector<std::pair<int32_t, SavedTextureValue>> SortTexturesByName() const;
  std::vector<std::pair<int32_t, float>> SortFloatsByName() const;
  std::vector<std::pair<int32_t, ShaderVector>> SortVectorsByName() const;
};
