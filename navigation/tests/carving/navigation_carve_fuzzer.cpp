// Arbitrary bytes as a baked tile under two obstacles, carved as a tile's carving job carves it: the
// first 16 bytes place and size a box and a cylinder over the tile (as bounded values, the way
// obstacles hand them over) and give the margins and the weld base, the rest is the tile blob. A blob
// written must parse and be accepted by a mesh wherever the baked tile was. Nothing may crash, leak
// or read outside the blob.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "navigation/carving/carve_tile.h"
#include "navigation/carving/carving_constants.h"
#include "navigation/carving/tile_blob_view.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/tests/carving/carving_test_support.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

constexpr size_t kShapeBytes = 16;

float Unit(uint8_t byte) { return static_cast<float>(byte) / 255.0f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CountingNavigationHooks hooks;
  if (size < kShapeBytes || size > (1u << 20)) return 0;
  NavigationTileBlob baked(size - kShapeBytes);
  if (size > kShapeBytes) std::memcpy(baked.data(), data + kShapeBytes, size - kShapeBytes);
  TileBlobView view;
  if (!ParseTileBlob(baked.data(), static_cast<size_t>(baked.size()), &view)) return 0;
  const NavigationTileHeader& header = *view.header;
  auto place = [&](uint8_t u, int axis) {
    return header.BoundsMin[axis] + (header.BoundsMax[axis] - header.BoundsMin[axis]) * (Unit(u) * 1.4f - 0.2f);
  };
  const uint8_t* s = data;
  const float r = Unit(s[6]) * 6.2831853f;
  std::vector<CarvingShape> shapes = {
      TestBoxShape({place(s[0], 0), place(s[1], 1), place(s[2], 2)}, {Unit(s[3]) * 4, Unit(s[4]) * 2, Unit(s[5]) * 4},
                   {std::cos(r), 0, std::sin(r)}, {0, 1, 0}, {-std::sin(r), 0, std::cos(r)}),
      TestCylinderShape({place(s[7], 0), place(s[8], 1), place(s[9], 2)}, Unit(s[10]) * 3, Unit(s[11]) * 3)};
  std::sort(shapes.begin(), shapes.end(), &CompareCarvingShapes);
  const float weldBase = (0.001f + Unit(s[12]) * 0.05f) / kCarvingWeldFactor;
  uint8_t* blob = nullptr;
  int32_t blobSize = 0;
  const TileCarveStatus status = CarveTile(&blob, &blobSize, baked.data(), baked.size(), static_cast<int32_t>(shapes.size()),
                                           shapes.data(), Unit(s[13]), Unit(s[14]), weldBase);
  if (status != kTileCarved && blob != nullptr) std::abort();
  if (blob != nullptr) {
    TileBlobView written;
    if (!ParseTileBlob(blob, static_cast<size_t>(blobSize), &written)) std::abort();
    NavigationMesh* mesh = NavigationMesh::Create();
    if (mesh != nullptr && mesh->Init(NavigationTestMeshSettings(8.0f)) == kNavigationSuccess) {
      // The carved tile must go wherever the baked one went (a hostile header may place the baked
      // tile where no mesh takes it).
      NavigationPolygonRef ref = 0;
      if (NavigationSucceeded(mesh->AddTile(baked.data(), baked.size(), 0, 0, &ref))) {
        mesh->RemoveTile(ref, nullptr, nullptr);
        if (NavigationFailed(mesh->AddTile(blob, blobSize, 0, 0, &ref)))
          std::abort();
        mesh->RemoveTile(ref, nullptr, nullptr);
      }
    }
    NavigationMesh::Delete(mesh);
    NavigationFree(blob);
  }
  return 0;
}
