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

// A rectangle kept as four floats (x, y, width, height), stored as a rectangle record.
template <class Archive>
void TransferRectWords(float (&words)[4], const char* name, Archive& archive) {
  FloatRect rect{words[0], words[1], words[2], words[3]};
  TransferValueField(rect, name, archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    words[0] = rect.x;
    words[1] = rect.y;
    words[2] = rect.width;
    words[3] = rect.height;
  }
}

// A point kept as two floats, stored as a two-float record.
template <class Archive>
void TransferPointWords(float (&words)[2], const char* name, Archive& archive) {
  Float2 point{words[0], words[1]};
  TransferValueField(point, name, archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    words[0] = point.x;
    words[1] = point.y;
  }
}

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
  TransferRectWords(textureRect, "textureRect", archive);
  TransferPointWords(textureRectOffset, "textureRectOffset", archive);
  archive.Transfer(settingsRaw, "settingsRaw");
  TransferFloatWords(uvTransform, 4, "uvTransform", kTypeNameFloat4, archive);
  if constexpr (IsReadingArchiveKind(kKind)) uvDirty = true;  // the UVs follow from the texture's device size
}

template <class Archive>
void Sprite::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  TransferRectWords(rect_, "rect", archive);
  TransferPointWords(offset_, "offset", archive);
  TransferFloatWords(border_, 4, "border", kTypeNameFloat4, archive);
  archive.Transfer(pixelScale_, "pixelScale");
  TransferPointWords(pivot_, "pivot", archive);
  archive.Transfer(extrude_, "extrude");
  archive.Transfer(meshFromOutline_, "isPolygon", kFieldBool);
  archive.Align();
  archive.Transfer(renderData_, "renderData");
  archive.Align();
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Sprite)
ENGINE_INSTANTIATE_TRANSFERS(Sprite);
ENGINE_INSTANTIATE_TRANSFERS(SpriteDrawData);
