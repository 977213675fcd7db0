// Arbitrary bytes read as a navigation mesh asset by every reader (the named one also under the swap
// flag), written and remapped again, then its tiles added to a mesh and its height meshes and
// terrains to a height registry that snaps 100 probes. Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "navigation/core/navigation_mesh.h"
#include "navigation/crowd/height_mesh_registry.h"
#include "navigation/navigation_mesh_asset.h"
#include "navigation/tests/core/navigation_test_tiles.h"
#include "navigation/tests/navigation_fuzz_support.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void UseAsset(NavigationMeshAsset& asset) {
  WriteAndRemapForFuzzing(asset);
  NavigationMesh* mesh = NavigationMesh::Create();
  if (mesh == nullptr) return;
  mesh->Init(NavigationTestMeshSettings(8.0f));
  for (NavigationTileData& tile : asset.tiles) {
    if (tile.data.size == 0 || tile.data.size > INT32_MAX) continue;
    NavigationPolygonRef ref = 0;
    mesh->AddTile(tile.data.data, static_cast<int32_t>(tile.data.size), 0, 1, &ref);
  }
  HeightMeshRegistry registry;
  registry.SetParameters(1.0f, 0.25f);
  if (registry.AddMeshData(1, &asset.heightMeshes, &asset.terrainReferences)) {
    for (int32_t i = 0; i < 100; ++i) {
      float p[3] = {static_cast<float>(i % 10) - 5.0f, static_cast<float>(i % 7), static_cast<float>(i / 10) - 5.0f};
      // Half the probes over the stored vertices, where the floors are.
      if (i % 2 == 1 && asset.heightMeshes.size != 0) {
        const NavigationHeightMesh& m = asset.heightMeshes.data[static_cast<size_t>(i) % asset.heightMeshes.size];
        if (m.vertices.size != 0) std::memcpy(p, &m.vertices.data[static_cast<size_t>(i) % m.vertices.size], sizeof p);
      }
      registry.SnapHeight(p);
    }
  }
  NavigationMesh::Delete(mesh);
}

void ReadNamedSwapped(NavigationMeshAsset& asset, const uint8_t* data, size_t size) {
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader
      .Setup(DescribedLayoutOnce<NavigationMeshAsset>(kNavigationMeshAssetTypeName).Root(), 0,
             static_cast<uint32_t>(size), kArchiveSwapBytes, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  ReadObjectNamed(asset, reader, kNavigationMeshAssetTypeName);
  reader.reader.Detach();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CountingNavigationHooks hooks;
  if (!StartQuietObjectSystemOnce() || size > (1u << 20)) return 0;
  ReadInEveryForm<NavigationMeshAsset>(data, size, kNavigationMeshAssetTypeName,
                                       [](NavigationMeshAsset& asset) { UseAsset(asset); });
  {
    NavigationMeshAsset asset(kMemoryTagDefault, 0);
    ReadNamedSwapped(asset, data, size);
    UseAsset(asset);
  }
  if (CountingNavigationHooks::LiveBlocks() != 0) std::abort();
  return 0;
}
