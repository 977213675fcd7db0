// Block meshes of a detail store: every instance of every kind of one shape in a block, counted,
// then placed in one pass into plain arrays (seeded per cell, so the result depends on the cover
// alone), sized and tinted by the gradient noise, and written into the mesh once. Built without
// floating-point contraction so that placement is the same on every machine.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "terrain/detail/terrain_detail_block_geometry.h"
#include "terrain/detail/terrain_detail_store.h"
#include "foundation/math/gradient_noise.h"

namespace {

constexpr size_t kDetailIndexStackBytes = 1996;

float DitherTerm(int32_t column, int32_t row) {
  // The mask repeats the pattern every eight cells. Column 9, row 2 reads entry 1 x 8 + 2 = 10,
  // which holds (56 + 0.5) / 64, about 0.883.
  return kDetailDitherTable[(column & 7) * 8 + (row & 7)];
}

bool KindTakesPart(const TerrainDetailStore& store, uint8_t kind, int32_t shape) {
  // Cover data may name a kind that has no entry or no mesh yet; both bounds are tested before the
  // arrays are read. The test for positions also guarantees a vertex count above zero, by which
  // CountBlockGeometry divides. Counting and filling share this test so that they select the same
  // layers.
  return kind < store.kinds.size && kind < store.kindMeshes.size && store.kinds[kind].shape == shape &&
         store.kindMeshes[kind].positions.size != 0;
}

uint8_t ColourByte(float low, float high, float nf) {
  float value = low * (kDetailUnit - nf) + high * nf;
  // A stored colour that is not a number gives 0, as fewer than nothing does.
  if (!(value >= 0.0f)) value = 0.0f;
  // A blend factor outside 0 to 1 can carry the mix beyond either colour, and a byte conversion
  // would then wrap. Within range, low 0.2, high 0.8 and nf 0.25 give 0.35, then 89.25 + 0.5,
  // truncated to 89.
  if (value > kDetailUnit) value = kDetailUnitClamp;
  return static_cast<uint8_t>(static_cast<int32_t>(value * kDetailColourScale + kDetailHalf));
}

// Whether every index of a kind mesh addresses one of its own vertices.
bool IndicesStayInside(const uint16_t* indices, uint32_t count, uint32_t vertexCount) {
  for (uint32_t i = 0; i < count; ++i) {
    if (indices[i] >= vertexCount) return false;
  }
  return true;
}

}  // namespace

int64_t DetailCellInstanceCount(float ditherThreshold, uint32_t cover, float density) {
  // The threshold shifts the rounding from cell to cell, so fractional densities thin out evenly.
  // Cover 3 at density 0.4 wants 1.2 instances: the lowest threshold (term about -0.49) gives 0.71
  // and so none, the highest (about 0.49) gives 1.69 and so one.
  const double term = (static_cast<double>(ditherThreshold) - static_cast<double>(kDetailHalf)) *
                      static_cast<double>(kDetailDitherAmplitude);
  const double wanted = std::trunc(term + static_cast<double>(cover) * static_cast<double>(density));
  // Not a number, nothing, or fewer than nothing: no instance. Far too many: as many as a mesh can
  // hold at all.
  if (!(wanted > 0.0)) return 0;
  // Limited before the conversion, since casting a double that is too large for the integer type
  // is undefined. Infinity ends here as well.
  return wanted >= static_cast<double>(kDetailMeshVertexLimit) ? static_cast<int64_t>(kDetailMeshVertexLimit)
                                                               : static_cast<int64_t>(wanted);
}

void TerrainDetailStore::CountBlockGeometry(const DetailBlock& block, int32_t shape, float density,
                                            uint32_t& vertexCount, uint32_t& indexCount) const {
  vertexCount = indexCount = 0;
  const int32_t r = cellsPerBlockSide;
  const size_t layerBytes = static_cast<size_t>(r) * static_cast<size_t>(r);
  for (size_t p = 0; p < block.kindIndices.bytes.size; ++p) {
    const uint8_t kind = block.kindIndices.bytes[p];
    if (!KindTakesPart(*this, kind, shape)) continue;
    // Layers lie one after another, so once one does not fit, no later one can. With 8 x 8 cells
    // and 150 bytes of cover, layers 0 and 1 are read and layer 2, which ends at byte 192, stops
    // the loop.
    if ((p + 1) * layerBytes > block.cover.bytes.size) break;
    const DetailKindMesh& mesh = kindMeshes[kind];
    const uint64_t kv = mesh.positions.size, ki = mesh.indices.size;
    const uint8_t* layer = block.cover.bytes.data + p * layerBytes;
    int64_t total = 0;
    for (int32_t j = 0; j < r; ++j) {
      for (int32_t k = 0; k < r; ++k) {
        const uint8_t b = layer[j * r + k];
        // Column first, then row, exactly as FillBlockMesh asks: with the arguments exchanged in
        // one place the reserved size would no longer match the instances placed.
        if (b != 0) total += DetailCellInstanceCount(DitherTerm(k, j), b, density);
      }
    }
    // Whole instances that still fit beside the earlier layers: with 60000 vertices taken and 8
    // per instance, 625 remain. Earlier layers are served first, and vertexCount cannot pass the
    // limit, so the subtraction does not wrap.
    const uint64_t limit = (kDetailMeshVertexLimit - vertexCount) / kv;
    uint64_t used = static_cast<uint64_t>(total);
    if (used > limit) {
      ENGINE_WARNING("A detail layer of kind %u needs %lld instances of %llu vertices; only %llu fit in one mesh",
                     static_cast<unsigned>(kind), static_cast<long long>(total), static_cast<unsigned long long>(kv),
                     static_cast<unsigned long long>(limit));
      used = limit;
    }
    vertexCount += static_cast<uint32_t>(used * kv);
    // Indices are bounded by the vertices they address only per kind mesh: kept in 32 bits.
    indexCount += static_cast<uint32_t>(std::min<uint64_t>(used * ki, UINT32_MAX - indexCount));
  }
}

Mesh* TerrainDetailStore::BuildBlockMesh(int32_t bx, int32_t by, float sx, float sy, float sz, int32_t shape,
                                         float density) {
  if (bx < 0 || by < 0 || bx >= blocksPerSide || by >= blocksPerSide) return nullptr;
  // Blocks are stored row by row: with four blocks per side, block (1, 2) is entry 9.
  const size_t index = static_cast<size_t>(bx) + static_cast<size_t>(by) * static_cast<size_t>(blocksPerSide);
  if (index >= blocks.size) return nullptr;
  uint32_t vertexCount = 0, indexCount = 0;
  CountBlockGeometry(blocks[index], shape, density, vertexCount, indexCount);
  // A block without anything to draw gets no mesh object, so null is an ordinary result here and
  // not only a sign of failure.
  if (vertexCount == 0 || indexCount == 0) return nullptr;
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kDetailObjectTag, kCreateRegisterLocked));
  if (mesh == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a detail block mesh");
    return nullptr;
  }
  mesh->ResetToDefaults();
  mesh->CompleteSetup(kDetailCreatedMode);
  mesh->SetPerObjectBits(kPerObjectBitsEngineOwned);
  FillBlockMesh(*mesh, bx, by, sx, sy, sz, shape, density, vertexCount, indexCount);
  return mesh;
}

void TerrainDetailStore::FillBlockMesh(Mesh& mesh, int32_t bx, int32_t by, float sx, float, float sz, int32_t shape,
                                       float density, uint32_t reservedVertices, uint32_t reservedIndices) {
  const size_t blockIndex = static_cast<size_t>(bx) + static_cast<size_t>(by) * static_cast<size_t>(blocksPerSide);
  if (bx < 0 || by < 0 || blockIndex >= blocks.size) return;
  const DetailBlock& block = blocks[blockIndex];
  const bool billboard = shape == kDetailShapeBillboard;
  const size_t v = reservedVertices;
  StackOrHeapArray<Float3, kDetailStackBytes> positions(v);
  StackOrHeapArray<Float2, kDetailStackBytes> texcoords0(v);
  StackOrHeapArray<Float2, kDetailStackBytes> texcoords1(v);
  // Only billboards carry corner offsets; for the other shapes the array is empty and its null
  // test below is skipped.
  StackOrHeapArray<Float4, kDetailStackBytes> corners(billboard ? v : 0);
  StackOrHeapArray<Rgba8Color, kDetailStackBytes> colours(v);
  StackOrHeapArray<Float3, kDetailStackBytes> normals(v);
  StackOrHeapArray<uint16_t, kDetailIndexStackBytes> indices(reservedIndices);
  if (v != 0 && (positions.Get() == nullptr || texcoords0.Get() == nullptr || texcoords1.Get() == nullptr ||
                 (billboard && corners.Get() == nullptr) || colours.Get() == nullptr || normals.Get() == nullptr ||
                 (reservedIndices != 0 && indices.Get() == nullptr))) {
    ENGINE_REPORT(kReportMemoryError, "No memory to build a detail block mesh of %zu vertices", v);
    return;
  }
  const int32_t r = cellsPerBlockSide;
  const size_t layerBytes = static_cast<size_t>(r) * static_cast<size_t>(r);
  // Multiplied in 64 bits before the conversion. With 16 blocks of 8 cells a side has 128 cells,
  // and one cell spans 1/128 of the terrain.
  const float cellsPerSide = static_cast<float>(static_cast<int64_t>(blocksPerSide) * r);
  const float cell = kDetailUnit / cellsPerSide;
  const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  const bool swapColourBytes = capabilities != nullptr && capabilities->swapsColorBytes != 0;
  uint32_t vtx = 0, idx = 0;
  // A billboard's vertices all sit at its foot point: while every index stays inside its own
  // instance, the indices visit the same points in the same order as the vertices do, and one box
  // serves the mesh and its submesh.
  bool oneBox = billboard;
  float tallestHalfWidth = 0.0f, tallestHeight = 0.0f;
  for (size_t p = 0; p < block.kindIndices.bytes.size; ++p) {
    const uint8_t kindIndex = block.kindIndices.bytes[p];
    if (!KindTakesPart(*this, kindIndex, shape)) continue;
    if ((p + 1) * layerBytes > block.cover.bytes.size) break;
    const DetailKind& kind = kinds[kindIndex];
    const DetailKindMesh& kindMesh = kindMeshes[kindIndex];
    const uint32_t kv = static_cast<uint32_t>(kindMesh.positions.size);
    const uint32_t ki = static_cast<uint32_t>(kindMesh.indices.size);
    // Parts of a kind mesh that are shorter than its positions are read as far as they go.
    const bool complete = kindMesh.texcoords.size >= kv && kindMesh.colours.size >= kv;
    // Such a layer was still counted, so fewer vertices may be written than were reserved.
    if (!complete) continue;
    // A single kind without indices, or with one that points outside its own vertices, turns the
    // shortcut off for the whole mesh.
    if (oneBox) oneBox = ki != 0 && IndicesStayInside(kindMesh.indices.data, ki, kv);
    const uint8_t* layer = block.cover.bytes.data + p * layerBytes;
    for (int32_t j = 0; j < r; ++j) {
      for (int32_t k = 0; k < r; ++k) {
        const size_t l = p * layerBytes + static_cast<size_t>(j) * static_cast<size_t>(r) + static_cast<size_t>(k);
        const uint8_t b = layer[j * r + k];
        if (b == 0) continue;
        // Seeding each covered cell anew makes its placement independent of the cells before it.
        // With four blocks per side, block (1, 2) and l = 10 give (4 + 2) x 1013 + 10 = 6088. The
        // order of the draws below is part of the result: one more or one fewer moves everything
        // that follows in the cell.
        random.Seed((static_cast<uint32_t>(blocksPerSide) * static_cast<uint32_t>(bx) + static_cast<uint32_t>(by)) *
                        1013u +
                    static_cast<uint32_t>(l));
        // The cell's lower corner in terrain coordinates from 0 to 1: column 3 of block 2, with 16
        // blocks of 8 cells, starts at 3/128 + 2/16 = 0.1484375.
        const float cu = static_cast<float>(k) / cellsPerSide + static_cast<float>(bx) / static_cast<float>(blocksPerSide);
        const float cv = static_cast<float>(j) / cellsPerSide + static_cast<float>(by) / static_cast<float>(blocksPerSide);
        const int64_t n = DetailCellInstanceCount(DitherTerm(k, j), b, density);
        // The break below leaves only this cell. Later cells of the same kind stop at once as
        // well, because vtx and idx no longer move.
        for (int64_t instance = 0; instance < n; ++instance) {
          // The count reserved the space: never more than that is written.
          if (vtx + kv > reservedVertices || idx + ki > reservedIndices) break;
          // A float holds 23 bits exactly, so the fraction stays below 1. A draw of 4194304 gives
          // 0.5, the middle of the cell.
          const float u = static_cast<float>(random.Draw() & 0x7FFFFFu) * kDetailRandomScale * cell + cu;
          const float w = static_cast<float>(random.Draw() & 0x7FFFFFu) * kDetailRandomScale * cell + cv;
          // Used without a further scale, which is why the size parameter between sx and sz has no
          // name.
          const float h = owner != nullptr ? owner->GetInterpolatedHeight(u, w) : 0.0f;
          const Float3 position{sx * u, h, sz * w};
          // Sampled at the position on the whole terrain, not within the block, so size and tint
          // run on across block borders.
          const float q = GradientNoise2D(position.x * kind.noiseScale, position.z * kind.noiseScale);
          const float nf = (q + kDetailNoiseOffset) / kDetailNoiseDivisor;
          Rgba8Color tint{ColourByte(kind.noiseColourLow.r, kind.noiseColourHigh.r, nf),
                          ColourByte(kind.noiseColourLow.g, kind.noiseColourHigh.g, nf),
                          ColourByte(kind.noiseColourLow.b, kind.noiseColourHigh.b, nf),
                          ColourByte(kind.noiseColourLow.a, kind.noiseColourHigh.a, nf)};
          // Has to happen before ModulateColours, which multiplies channel by channel and knows
          // nothing of the device's byte order.
          if (swapColourBytes) std::swap(tint.r, tint.b);
          // All vertices of an instance share the second coordinate set: the place on the terrain
          // where it stands.
          for (uint32_t i = 0; i < kv; ++i) texcoords1.Get()[vtx + i] = Float2{u, w};
          std::memcpy(texcoords0.Get() + vtx, kindMesh.texcoords.data, kv * sizeof(Float2));
          ModulateColours(kindMesh.colours.data, colours.Get(), tint, vtx, kv);
          if (billboard) {
            // Half of the blended width: widths from 1 to 2 at nf 0.5 give 0.5 + 0.25 = 0.75, so
            // the quad is 1.5 wide.
            const float halfWidth = kind.widthLow * kDetailHalf + (kind.widthHigh - kind.widthLow) * kDetailHalf * nf;
            const float height = kind.heightLow + (kind.heightHigh - kind.heightLow) * nf;
            tallestHalfWidth = std::max(tallestHalfWidth, halfWidth);
            tallestHeight = std::max(tallestHeight, height);
            // Order is bottom left, top left, top right, bottom right. WriteCornerOffsets takes
            // entry i & 3, so a kind's quad must list its vertices in this order.
            const Float2 cornerTable[4] = {{-halfWidth, 0.0f}, {-halfWidth, height}, {halfWidth, height},
                                           {halfWidth, 0.0f}};
            for (uint32_t i = 0; i < kv; ++i) positions.Get()[vtx + i] = position;
            WriteCornerOffsets(cornerTable, corners.Get(), vtx, kv);
            const Float3 ground = owner != nullptr ? owner->GetInterpolatedNormal(u, w) : Float3{0.0f, 1.0f, 0.0f};
            for (uint32_t i = 0; i < kv; ++i) normals.Get()[vtx + i] = ground;
          } else {
            // A quaternion holds half the turn. A fraction of 0.25 is a quarter turn with a half
            // angle of about 0.785, which makes y and w both about 0.707. This third draw happens
            // for mesh shapes only.
            const float halfAngle =
                static_cast<float>(random.Draw() & 0x7FFFFFu) * kDetailRandomScale * kDetailTurnRange * kDetailHalf;
            const float sine = std::sin(halfAngle);
            const Quat rotation{sine * kDetailTiltWeight, sine, sine * kDetailTiltWeight, std::cos(halfAngle)};
            const float width = kind.widthLow * (kDetailUnit - nf) + kind.widthHigh * nf;
            const float height = kind.heightLow * (kDetailUnit - nf) + kind.heightHigh * nf;
            Matrix44 matrix;
            // The same width serves x and z, so the model keeps its proportions seen from above
            // while its height varies separately.
            matrix.SetTRS(position, rotation, Float3{width, height, width});
            TransformPointsAffine(matrix, kindMesh.positions.data, positions.Get(), vtx, kv);
            // A kind mesh with too few normals falls back to the ground's, so the copy below does
            // not read past its array.
            if (shape == kDetailShapeMeshGroundNormals || kindMesh.normals.size < kv) {
              const Float3 ground = owner != nullptr ? owner->GetInterpolatedNormal(u, w) : Float3{0.0f, 1.0f, 0.0f};
              for (uint32_t i = 0; i < kv; ++i) normals.Get()[vtx + i] = ground;
            } else {
              RotateVectorsByQuaternion(rotation, kindMesh.normals.data, normals.Get(), vtx, kv);
            }
          }
          for (uint32_t i = 0; i < ki; ++i) {
            // Shifts the kind's own index to this instance: index 3 becomes 11 when eight vertices
            // precede it. The vertex limit of 65000 keeps a valid index within 16 bits.
            indices.Get()[idx + i] = static_cast<uint16_t>(kindMesh.indices[i] + vtx);
          }
          vtx += kv;
          idx += ki;
        }
      }
    }
  }
  const uint32_t channels = billboard ? kDetailBillboardChannels : kDetailMeshChannels;
  mesh.Clear(true);
  // Sized by what was written, not by the reservation, so no unset vertices enter the mesh.
  if (!mesh.ResizeVertices(vtx, channels)) return;
  if (!mesh.SetVertices(positions.Get(), vtx)) oneBox = false;
  mesh.SetColors32(colours.Get(), vtx);
  mesh.SetNormals(normals.Get(), vtx);
  mesh.SetUV(0, &texcoords0.Get()->x, 2, vtx);
  mesh.SetUV(1, &texcoords1.Get()->x, 2, vtx);
  // The tangent channel carries the corner offsets, since the positions hold nothing but the foot
  // point.
  if (billboard) mesh.SetTangents(corners.Get(), vtx);
  // The bounds, the submesh's too, are set once below: not computed twice.
  if (!mesh.SetIndices(indices.Get(), idx, 0, kTopologyTriangles, kSetIndices16Bit | kSetIndicesKeepBounds)) {
    // The shortcut box would describe triangles the mesh did not accept, so the bounds are
    // recalculated instead.
    oneBox = false;
  }
  mesh.SetDirty(channels, true);
  // The box over all positions equals the submesh's box only with a single submesh, and blend
  // shapes could move vertices out of it.
  if (oneBox && vtx != 0 && idx != 0 && mesh.GetSubMeshCount() == 1 && mesh.blendShapes.vertices.size == 0) {
    const AABB box = Mesh::BoundsOfPoints(positions.Get(), vtx);
    mesh.localBounds = box;
    mesh.SetSubMeshBounds(0, box);
  } else {
    mesh.RecalculateBounds();
  }
  if (billboard) {
    // The quads open around their foot point in the shader: the bounds make room for them.
    AABB bounds = mesh.GetLocalBounds();
    // A quad may open in any horizontal direction, so x and z grow alike. With height 1.5 and half
    // width 0.75 they grow by 1.5, while centre and extent in y both gain 0.75: the bottom stays
    // where it was and the top rises by 1.5.
    const float grow = std::max(tallestHeight, tallestHalfWidth);
    bounds.center.x += kDetailTiltWeight;
    bounds.center.y += tallestHeight * kDetailHalf;
    bounds.center.z += kDetailTiltWeight;
    bounds.extent.x += grow;
    bounds.extent.y += tallestHeight * kDetailHalf;
    bounds.extent.z += grow;
    mesh.SetLocalBounds(bounds);
  }
}
