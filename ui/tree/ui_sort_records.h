// The sort records of a root's batch build: one record per drawable submesh of its render items,
// the depth assignment that keeps records that overlap on screen in hierarchy order while records
// that could share a draw call get the same depth, and the sort by depth, material and texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/small_value_types.h"
#include "ui/tree/ui_render_data.h"

struct UiSortRecord {
  int32_t material;
  TextureId texture;
  TextureId secondaryTexture;
  Float4 textureParams;
  MeshSharedData* meshData;  // one counted reference while the record is kept
  SubMeshRecord subMesh;
  int32_t index;  // position among the kept records, set when they are sorted
  Matrix44 matrix;
  Float4 rectMin;
  Float4 rectMax;
  MinMaxBox rootBounds;
  FloatColor color;
  float alpha;
  FloatRect clipRect;
  uint8_t alphaTexture;
  uint8_t clipEnabled;
  uint8_t isPlaceholder;
  uint8_t isFlat;
  uint8_t cull;
  uint8_t drawable;
};

struct UiSortKey {
  int32_t index;
  int32_t depth;
  int32_t material;
  TextureId texture;  // compared unsigned

  // By depth, material, texture (unsigned), then index: keys are unique by index, so the order is
  // total and any sort gives the same result.
  static bool Less(const UiSortKey& a, const UiSortKey& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.material != b.material) return a.material < b.material;
    const uint32_t ta = static_cast<uint32_t>(a.texture);
    const uint32_t tb = static_cast<uint32_t>(b.texture);
    if (ta != tb) return ta < tb;
    return a.index < b.index;
  }
};

// Whether a material id names a loaded object. Null (the default) looks it up in the object table.
using UiMaterialLoadedQuery = bool (*)(int32_t materialId);
void SetUiMaterialLoadedQuery(UiMaterialLoadedQuery query);

// The last material looked up by one record-building job: items of a range mostly share materials,
// and the object table takes its lock for every look-up.
struct UiMaterialLookupCache {
  int32_t materialId = 0;
  bool loaded = false;
  bool valid = false;
};

// Fills record from submesh j of item and decides whether it is drawn. A drawable record keeps the
// mesh-data reference the caller gave it; one that is not releases it at once.
void BuildSortRecord(int32_t j, const UiRenderItem& item, UiSortRecord& record, bool screenSpace,
                     UiMaterialLookupCache* cache = nullptr);

// Gives each of count records a key with its position as index and its depth (keys[i] is record
// i's). False (reported) when the depth grid cannot be had: keys are then in record order with
// ascending depths.
bool AssignDepths(const UiSortRecord* records, size_t count, UiSortKey* keys, int32_t cellSize);
// Keys by AssignDepths, sorted, and records[key.index] copied into sorted in key order, each with
// its position in records as its index. False (reported) when the keys cannot be had: sorted then
// holds the records in their own order.
bool SortUiRecords(const UiSortRecord* records, size_t count, UiSortRecord* sorted, int32_t cellSize);

// Each of the four components within this of the other's.
constexpr float kUiClipRectEpsilon = 1e-4f;
bool RectsNearlyEqual(const FloatRect& a, const FloatRect& b);
