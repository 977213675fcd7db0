#include "terrain/detail/terrain_detail_store.h"

#include "objects/core/object_table.h"

DetailByteArray::DetailByteArray(const DetailByteArray& other) : DetailByteArray() { *this = other; }

DetailByteArray& DetailByteArray::operator=(const DetailByteArray& other) {
  if (this == &other) return *this;
  bytes.size = 0;
  if (ResizeArrayElements(bytes, other.bytes.size, bytes.tag) && other.bytes.size != 0) {
    std::memcpy(bytes.data, other.bytes.data, other.bytes.size);
  } else if (other.bytes.size != 0) {
    ENGINE_ERROR("No memory to copy %zu detail bytes; the copy stays empty", other.bytes.size);
    bytes.size = 0;
  }
  return *this;
}

template <class Archive>
void DetailKind::Transfer(Archive& archive) {
  archive.TransferReference(sourceObject, "sourceObject", 0, kTypeNameObjectReference);
  archive.TransferReference(sourceTexture, "sourceTexture", 0, kTerrainTextureReferenceType);
  archive.Transfer(widthLow, "widthLow");
  archive.Transfer(widthHigh, "widthHigh");
  archive.Transfer(heightLow, "heightLow");
  archive.Transfer(heightHigh, "heightHigh");
  archive.Transfer(noiseScale, "noiseScale");
  archive.Transfer(spareFactor, "spareFactor");
  TransferValueField(noiseColourHigh, "noiseColourHigh", archive);
  TransferValueField(noiseColourLow, "noiseColourLow", archive);
  archive.Transfer(spareValue, "spareValue");
  archive.Transfer(shape, "shape");
  archive.Transfer(fromObject, "fromObject");
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Kinds stored before the flag existed drew from their object whenever they had one.
    if (archive.IsStoredVersionAtMost(1)) fromObject = ResolveObjectReference(&sourceObject) != nullptr ? 1 : 0;
  }
}

ENGINE_INSTANTIATE_TRANSFERS(DetailKind);

TerrainDetailStore::TerrainDetailStore(TerrainAsset* ownerAsset, TreeDatabase* trees)
    : owner(ownerAsset), treeData(trees) {
  blocks.tag = kinds.tag = storedPoints.tag = atlasSources.tag = 62;
}

TerrainDetailStore::~TerrainDetailStore() {
  DestroyArrayElements(atlasSources);
  DestroyArrayElements(storedPoints);
  DestroyArrayElements(kinds);
  DestroyArrayElements(blocks);
}
