// The stored form of Sprite: after the asset part, the rectangle, offset, border, pixel scale,
// pivot, extrusion, the outline flag (aligned to 4), then the render data: the two texture
// references, the mesh's positions (UVs are derived, not stored) and indices (aligned to 4), the
// packed texture area, its offset, the settings and the UV transform. The named reader also takes
// the older vertex records that carried their UVs.
#include "render/geometry/meshes/transfers/mesh_element_transfers.h"
#include "render/textures/sprites/sprite.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

const char* const SpriteDrawData::kTransferTypeName = "SpriteRenderData";

namespace {

const char* const kSpriteVertexTypeName = "SpriteVertex";

struct SpriteVertexFields {
  static const char* TypeName() { return kSpriteVertexTypeName; }
  static constexpr uint32_t kStoredSize = 12;
  static constexpr int16_t kVersion = 2;
  template <class Archive>
  static void Transfer(SpriteVertex& vertex, Archive& archive) {
    TransferFloatWords(&vertex.x, 3, "pos", kTypeNameFloat3, archive);
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      if (archive.IsStoredVersion(1)) {
        Float2 uv{vertex.u, vertex.v};
        TransferValueField(uv, "uv", archive);
        vertex.u = uv.x;
        vertex.v = uv.y;
      }
    }
  }
};
using SpriteVertexElement = FieldsElement<SpriteVertex, SpriteVertexFields>;

}  // namespace

template <class Archive>
void SpriteDrawData::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  archive.TransferReference(texture, "texture", 0, "Ref<Texture2D>");
  archive.TransferReference(alphaTexture, "alphaTexture", 0, "Ref<Texture2D>");
  if constexpr (IsReadingArchiveKind(kKind)) {
    if (!UnshareMeshData()) return;
  } else if (GetMeshData() == nullptr) {
    return;
  }
  TransferArrayField<SpriteVertex, SpriteVertexElement>(mesh->vertices, "vertices", archive);
  TransferArrayField(mesh->indices, "indices", archive);
  archive.Align();
  if constexpr (IsReadingArchiveKind(kKind)) {
    // Stored indices get the checks script geometry gets: a damaged mesh is dropped, never drawn.
    if (!CheckSpriteTriangles(static_cast<int64_t>(mesh->vertices.size), mesh->indices.data,
                              static_cast<int64_t>(mesh->indices.size), 0)) {
      mesh->vertices.Clear();
      mesh->indices.Clear();
    }
  }
  FloatRect area{textureRect[0], textureRect[1], textureRect[2], textureRect[3]};
  TransferValueField(area, "textureRect", archive);
  Float2 areaOffset{textureRectOffset[0], textureRectOffset[1]};
  TransferValueField(areaOffset, "textureRectOffset", archive);
  archive.Transfer(settingsRaw, "settingsRaw");
  TransferFloatWords(uvTransform, 4, "uvTransform", kTypeNameFloat4, archive);
  if constexpr (IsReadingArchiveKind(kKind)) {
    textureRect[0] = area.x;
    textureRect[1] = area.y;
    textureRect[2] = area.width;
    textureRect[3] = area.height;
    textureRectOffset[0] = areaOffset.x;
    textureRectOffset[1] = areaOffset.y;
    uvDirty = true;  // the UVs follow from the texture's device size
  }
}

template <class Archive>
void Sprite::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  AssetObject::Transfer(archive);
  FloatRect rect{rect_[0], rect_[1], rect_[2], rect_[3]};
  TransferValueField(rect, "rect", archive);
  Float2 offset{offset_[0], offset_[1]};
  TransferValueField(offset, "offset", archive);
  TransferFloatWords(border_, 4, "border", kTypeNameFloat4, archive);
  archive.Transfer(pixelScale_, "pixelScale");
  Float2 pivot{pivot_[0], pivot_[1]};
  TransferValueField(pivot, "pivot", archive);
  archive.Transfer(extrude_, "extrude");
  archive.Transfer(meshFromOutline_, "isPolygon", kFieldBool);
  archive.Align();
  archive.Transfer(renderData_, "renderData");
  archive.Align();
  if constexpr (IsReadingArchiveKind(kKind)) {
    rect_[0] = rect.x;
    rect_[1] = rect.y;
    rect_[2] = rect.width;
    rect_[3] = rect.height;
    offset_[0] = offset.x;
    offset_[1] = offset.y;
    pivot_[0] = pivot.x;
    pivot_[1] = pivot.y;
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Sprite)
ENGINE_INSTANTIATE_TRANSFERS(Sprite);
ENGINE_INSTANTIATE_TRANSFERS(SpriteDrawData);
