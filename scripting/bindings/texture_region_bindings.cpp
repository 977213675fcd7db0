// Texture regions from scripts: a region is made only inside its texture and with a positive scale
// (the argument exception otherwise, before anything is made); its mesh goes out as new managed
// arrays, and a new mesh comes in only where the region's flags allow it.
#include "scripting/bindings/texture_region_bindings.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"

namespace {

// Passed to CompleteSetup, the last step on a new region before its script object is fetched.
constexpr int32_t kRegionActivationMode = 4;

// One loop serves positions and texture coordinates, so element i of either array belongs to
// vertex i of the mesh. A missing mesh counts as one without vertices, and the script then gets an
// empty array, not null.
ManagedObject* NewVector2Array(const SpriteMeshData* mesh, bool uvs) {
  const uintptr_t count = mesh != nullptr ? mesh->vertices.size : 0;
  ManagedObject* array = NewManagedArray(GetCommonManagedTypes().vector2Class, sizeof(Float2), count);
  if (array == nullptr || count == 0) return array;
  auto* out = reinterpret_cast<Float2*>(ManagedArrayElementAddress(array, 0, sizeof(Float2)));
  for (uintptr_t i = 0; i < count; ++i) {
    const SpriteVertex& vertex = mesh->vertices.data[i];
    out[i] = uvs ? Float2{vertex.u, vertex.v} : Float2{vertex.x, vertex.y};
  }
  return array;
}

}  // namespace

// The texture is read at once, so it must not be null. Both argument checks come first because
// after them there is an object that would need cleaning up on a refusal.
ManagedObject* Body_TextureRegion_Create(Texture2D* texture, const FloatRect& rect, const Float2& pivot,
                                         float pixelsPerUnit, uint32_t extrude, int32_t meshType, const Float4& border) {
  const float width = static_cast<float>(texture->GetDataWidth());
  const float height = static_cast<float>(texture->GetDataHeight());
  // The region may touch the far edges: in a texture 128 wide, x 64 with width 64 ends at 128 and
  // passes, while x 65 ends at 129 and is refused.
  if (rect.x + rect.width > width || rect.y + rect.height > height) {
    SetPendingBindingException(kBindingRaiseArgument,
                               "The rectangle (%g, %g, %g, %g) does not lie within the texture of %g x %g", rect.x,
                               rect.y, rect.width, rect.height, width, height);
    return nullptr;
  }
  // The comparison is negated so that NaN is refused too: NaN > 0 is false, but a test for <= 0
  // would let it through.
  if (!(pixelsPerUnit > 0.0f)) {
    SetPendingBindingException(kBindingRaiseArgument, "Pixels per unit must be above 0, not %g", pixelsPerUnit);
    return nullptr;
  }
  auto* region = static_cast<Sprite*>(
      CreateObjectOfType(&Sprite::typeInfo, 0, kMemoryTagConstructedObject, kCreateRegisterLocked));
  if (region == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "No texture region could be made");
    return nullptr;
  }
  // The defaults go in before Initialize; the other way round they could overwrite the values just
  // given.
  region->ResetToDefaults();
  const float rectValues[4] = {rect.x, rect.y, rect.width, rect.height};
  const float pivotValues[2] = {pivot.x, pivot.y};
  const float borderValues[4] = {border.x, border.y, border.z, border.w};
  // The texture is passed by its object id, not by pointer.
  region->Initialize(texture->GetObjectId(), rectValues, pivotValues, pixelsPerUnit, extrude, meshType, borderValues, 0,
                     false, nullptr);
  region->CompleteSetup(kRegionActivationMode);
  return GetOrCreateScriptObject(region);
}

ManagedObject* Body_TextureRegion_GetVertices(Sprite& native) {
  return NewVector2Array(native.GetRenderData().GetMeshData(), false);
}

ManagedObject* Body_TextureRegion_GetUvs(Sprite& native) {
  // The coordinates are copied from the vertices as stored, so they have to be brought up to date
  // before the mesh is read.
  native.UpdateUVs();
  return NewVector2Array(native.GetRenderData().GetMeshData(), true);
}

ManagedObject* Body_TextureRegion_GetTriangles(Sprite& native) {
  const SpriteMeshData* mesh = native.GetRenderData().GetMeshData();
  // A count above 0 also proves that the mesh exists, which the copy below relies on. The indices
  // are 16-bit, so 6 of them make 12 bytes.
  const uintptr_t count = mesh != nullptr ? mesh->indices.size : 0;
  ManagedObject* array = NewManagedArray(FindManagedClass(kCoreLibraryName, "System", "UInt16"), sizeof(uint16_t), count);
  if (array != nullptr && count != 0)
    std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(uint16_t)), mesh->indices.data, count * sizeof(uint16_t));
  return array;
}

bool Body_TextureRegion_OverrideGeometry(Sprite& native, ManagedObject* vertices, ManagedObject* indices) {
  // A refusal here is an error report and a false result, not a pending exception, so the script's
  // call returns normally.
  if ((native.GetRenderData().settingsRaw & kSpriteTightMeshBit) == 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, native.GetObjectId(),
                    "Texture region '%s' does not allow its mesh to be replaced",
                    native.GetName() != nullptr ? native.GetName() : "");
    return false;
  }
  const uintptr_t vertexCount = GetManagedArrayLength(vertices);
  const uintptr_t indexCount = GetManagedArrayLength(indices);
  // ReplaceGeometry takes 32-bit counts, so both lengths are bounded before the casts. Unlike the
  // flag's refusal, this one makes no report.
  if (vertexCount > INT32_MAX || indexCount > INT32_MAX) return false;
  const auto* points =
      vertexCount != 0 ? reinterpret_cast<const Float2*>(ManagedArrayElementAddress(vertices, 0, sizeof(Float2))) : nullptr;
  const auto* values =
      indexCount != 0 ? reinterpret_cast<const uint16_t*>(ManagedArrayElementAddress(indices, 0, sizeof(uint16_t))) : nullptr;
  return native.ReplaceGeometry(points, static_cast<int32_t>(vertexCount), values, static_cast<int32_t>(indexCount));
}
