// Mesh compression. Every channel is read as floats whatever its stored format, so nothing a mesh
// holds is dropped; decompression builds the new vertices, indices and weights aside and swaps them
// in only when all of them could be had.
#include "render/geometry/meshes/compression/mesh_compression.h"

#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "render/geometry/meshes/mesh/mesh.h"

const char* const CompressedMesh::kTransferTypeName = "CompressedMesh";

namespace {

// A vector of 0 bits holds no data that bounds its count.
constexpr uint64_t kMaxZeroBitItems = 1u << 24;
// Skin weights are stored as whole units of 1/31, and the packed units of a vertex together with
// its implied fourth weight add up to 31. PackSkin and UnpackSkin both find the end of a vertex by
// that sum, so they must share this constant.
constexpr uint32_t kWeightUnits = 31;

// The product is taken in 64 bits because a 32-bit count times 32 bits overflows 32. The total is
// rounded up to whole bytes: 10 items of 5 bits are 50 bits and need 7 bytes. Widths above 32 are
// refused, since the unpackers clamp to 32.
bool HoldsItsBits(uint32_t itemCount, uint8_t bitSize, uint64_t dataSize) {
  if (bitSize > 32) return false;
  if (bitSize == 0) return itemCount <= kMaxZeroBitItems;
  return (static_cast<uint64_t>(itemCount) * bitSize + 7) / 8 <= dataSize;
}
bool HoldsItsBits(const PackedIntVector& v) { return HoldsItsBits(v.itemCount, v.bitSize, v.data.size); }
bool HoldsItsBits(const PackedFloatVector& v) { return HoldsItsBits(v.itemCount, v.bitSize, v.data.size); }

// Sets the size directly after reserving, so the caller has to fill the elements before reading
// them. A count of 0 succeeds and leaves the array empty.
template <class T>
bool Reserve(TemporaryArray<T>& temporary, uint64_t count) {
  if (count == 0) return true;
  if (!temporary.array.ReserveElements(count)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %llu values of a compressed mesh",
                  static_cast<unsigned long long>(count));
    return false;
  }
  temporary.array.size = count;
  return true;
}

// Writes a variable number of entries per vertex: up to three weight units, and a bone for each
// plus one for an implied fourth weight. Weights 0.5, 0.5, 0, 0 scale to 15.5 each, are cut to 15
// and 15, and the missing unit goes to the second, giving 15 and 16. Four weights of 0.25 store 7,
// 7, 7 and four bones; the fourth weight is read back as 10/31.
bool PackSkin(CompressedMesh& compressed, const DynamicArray<BoneWeights4>& weights) {
  TemporaryArray<uint32_t> units, bones;
  // These are the most entries any vertex can produce: three units and four bones.
  if (!Reserve(units, 3 * weights.size) || !Reserve(bones, 4 * weights.size)) return false;
  size_t unitCount = 0;
  size_t boneCount = 0;
  for (const BoneWeights4& vertex : weights) {
    uint32_t last = 0;
    // Finds the highest slot with a nonzero weight. Slots are not reordered, so a zero weight
    // below it still takes a unit of 0 to keep the later slots in place.
    for (uint32_t j = 1; j < 4; ++j) last = vertex.weights[j] != 0.0f ? j : last;
    uint32_t sum = 0;
    // Slot 0 is written for every vertex, even one whose weights are all 0; that vertex ends up
    // with its first bone at full weight through the correction below. Slots after the sum reaches
    // 31 are dropped, because the reader stops there too.
    for (uint32_t k = 0; k < 3 && k <= last && sum < kWeightUnits; ++k) {
      const float scaled = kWeightUnits * vertex.weights[k];
      // Negative and NaN weights become 0 and large ones 31 before the cast, as converting an
      // out-of-range float to an integer is undefined. The fraction is cut off, so the sum tends
      // to fall short and is made up after the loop.
      uint32_t unit = scaled > 0.0f ? (scaled < 31.0f ? static_cast<uint32_t>(scaled) : kWeightUnits) : 0;
      // Caps the unit at what is left of 31, so the subtractions from kWeightUnits cannot wrap.
      unit = unit > kWeightUnits - sum ? kWeightUnits - sum : unit;
      units.array[unitCount++] = unit;
      bones.array[boneCount++] = static_cast<uint32_t>(vertex.boneIndices[k]);
      sum += unit;
    }
    if (last == 3 && sum < kWeightUnits) {
      bones.array[boneCount++] = static_cast<uint32_t>(vertex.boneIndices[3]);  // its weight is what is left
    } else if (sum < kWeightUnits) {
      // The last stored unit takes the shortfall from truncation. Without this the vertex would
      // not reach 31 and the reader would take the next vertex's units as its own.
      units.array[unitCount - 1] += kWeightUnits - sum;
    }
  }
  // Both lists are packed with the counts actually written, which are usually below the reserved
  // sizes.
  return compressed.packedWeights.PackU32(units.array.data, static_cast<uint32_t>(unitCount)) &&
         compressed.packedBoneIndices.PackU32(bones.array.data, static_cast<uint32_t>(boneCount));
}

// Walks the weight units: each vertex takes units until they reach 31, the fourth slot the rest.
void UnpackSkin(const DynamicArray<uint32_t>& units, const DynamicArray<uint32_t>& bones, BoneWeights4* out,
                uint32_t vertexCount) {
  size_t u = 0;
  size_t b = 0;
  // Bones that run out read as 0, so a short bone list cannot lead past its end.
  auto nextBone = [&]() { return b < bones.size ? static_cast<int32_t>(bones[b++]) : 0; };
  for (uint32_t v = 0; v < vertexCount; ++v) {
    BoneWeights4& vertex = out[v];
    // Slots that the loop does not reach must hold weight 0 and bone 0. When the units run out,
    // the vertices after that point keep this empty state.
    vertex = BoneWeights4{};
    uint32_t sum = 0;
    uint32_t k = 0;
    // Mirrors the loop in PackSkin: a vertex ends at 31 units or after three slots. Units 15 and
    // 16 fill two slots and leave the next unit to the next vertex.
    for (; k < 3 && sum < kWeightUnits && u < units.size; ++k) {
      const uint32_t unit = units[u++];
      vertex.weights[k] = static_cast<float>(unit) / static_cast<float>(kWeightUnits);
      vertex.boneIndices[k] = nextBone();
      sum += unit;
    }
    // Three units short of 31 mean that a fourth bone follows. The test also keeps the subtraction
    // from wrapping if the stored units add up to more than 31.
    if (k == 3 && sum < kWeightUnits) {
      vertex.weights[3] = static_cast<float>(kWeightUnits - sum) / static_cast<float>(kWeightUnits);
      vertex.boneIndices[3] = nextBone();
    }
  }
}

// Copies count floats to one vertex of an interleaved stream; stride is the distance in bytes
// between vertices.
void WriteVector(uint8_t* base, uint32_t stride, uint32_t vertex, const float* values, uint32_t count) {
  std::memcpy(base + static_cast<size_t>(stride) * vertex, values, 4ull * count);
}

// z from x and y of a unit vector; (x, y, 0) normalised when x and y are already too long.
void RestoreUnitZ(float& x, float& y, float& z, bool positive) {
  // For x = 0.6 and y = 0 the rest is 0.64, so z is 0.8, or -0.8 when positive is false.
  const float rest = 1.0f - x * x - y * y;
  if (rest >= 0.0f) {
    z = std::sqrt(rest);
  } else {
    // Quantising can push x and y outside the unit circle: 0.8 and 0.7 leave a rest of -0.13,
    // whose root would be NaN. On this branch the length is above 1, so the divisions cannot be by
    // zero.
    const float length = std::sqrt(x * x + y * y);
    x /= length;
    y /= length;
    z = 0.0f;
  }
  if (!positive) z = -z;
}

}  // namespace

// DecompressMesh sizes its buffers from the vertex count n and relies on these checks for the
// other vectors to match it. Normals, tangents and colours are either absent or complete.
bool CompressedMesh::IsValid() const {
  const uint32_t floats = packedVertices.itemCount;
  if (floats % 3 != 0) return false;
  const uint64_t n = floats / 3;
  if (n > kMaxMeshVertexCount) return false;
  if (packedNormals.itemCount != 0 && (packedNormals.itemCount != 2 * n || packedNormalSigns.itemCount != n)) {
    return false;
  }
  // A tangent has two sign bits, for z and for w, where a normal has one for z.
  if (packedTangents.itemCount != 0 && (packedTangents.itemCount != 2 * n || packedTangentSigns.itemCount != 2 * n)) {
    return false;
  }
  if (packedColors.itemCount != 0 && packedColors.itemCount != 4 * n) return false;
  // These are upper limits because the counts vary: four texture-coordinate sets of up to four
  // floats give 16n, and a vertex stores at most three weight units and four bones.
  if (packedUV.itemCount > 16 * n || packedWeights.itemCount > 3 * n || packedBoneIndices.itemCount > 4 * n) {
    return false;
  }
  return HoldsItsBits(packedVertices) && HoldsItsBits(packedUV) && HoldsItsBits(packedNormals) &&
         HoldsItsBits(packedTangents) && HoldsItsBits(packedWeights) && HoldsItsBits(packedNormalSigns) &&
         HoldsItsBits(packedTangentSigns) && HoldsItsBits(packedColors) && HoldsItsBits(packedBoneIndices) &&
         HoldsItsBits(packedTriangles);
}

MeshCompressionBits GetMeshCompressionBits(uint32_t level) {
  static constexpr MeshCompressionBits kLevels[4] = {
      {32, 32, 32, 32},  // not compressed; never asked for by the writer
      {20, 10, 16, 8},
      {16, 8, 12, 6},
      {10, 6, 8, 5},
  };
  // The clamp comes before the indexing, so every level lands inside the table. Level 2, for
  // example, gives 16 bits to positions, 8 to normals, 12 to texture coordinates and 6 to colours.
  return kLevels[level > 3 ? 3 : level];
}

// Each channel goes through a tightly packed float copy before it is quantised. Channels the mesh
// lacks leave their vectors untouched, which is why the compressed form has to start out empty.
bool CompressMesh(CompressedMesh& compressed, const Mesh& mesh, const MeshCompressionBits& bits) {
  const MeshSharedData* data = mesh.GetSharedData();
  // A mesh without shared data counts as success and leaves the compressed form as it was.
  if (data == nullptr) return true;
  const VertexData& vertexData = data->vertexData;
  const uint32_t n = vertexData.vertexCount;
  TemporaryArray<float> values;
  if (vertexData.HasChannel(kChannelPosition) && n != 0) {
    if (!Reserve(values, 3ull * n)) return false;
    mesh.GetChannelAsFloats(kChannelPosition, values.array.data, 3);
    if (!compressed.packedVertices.Pack(values.array.data, 3, 12, n, bits.vertexBits, false)) return false;
  }
  if (!compressed.packedTriangles.PackU16(data->GetIndices(), data->GetIndexCount())) return false;

  uint64_t uvFloats = 0;
  compressed.uvInfo = 0;
  for (uint32_t set = 0; set < 4; ++set) {
    if (!vertexData.HasChannel(kChannelTexCoord0 + set)) continue;
    const uint32_t dimension = vertexData.channels[kChannelTexCoord0 + set].dimension;
    // A two-component set 0 gives 1 | 4 = 5 and a three-component set 1 gives 6 in the next
    // nibble, so uvInfo is 0x65. The 4 tells a stored one-component set, whose dimension bits are
    // 0, from an absent one.
    compressed.uvInfo |= ((dimension - 1) | 4u) << (4 * set);
    uvFloats += static_cast<uint64_t>(dimension) * n;
  }
  if (uvFloats != 0) {
    TemporaryArray<float> uv;
    if (!Reserve(uv, uvFloats)) return false;
    uint64_t offset = 0;
    // The sets are laid end to end, each complete for all vertices, in ascending order.
    // DecompressMesh finds the start of a set by adding up the sizes of those before it, so the
    // order must stay the same on both sides.
    for (uint32_t set = 0; set < 4; ++set) {
      if (!vertexData.HasChannel(kChannelTexCoord0 + set)) continue;
      const uint32_t dimension = vertexData.channels[kChannelTexCoord0 + set].dimension;
      mesh.GetChannelAsFloats(kChannelTexCoord0 + set, uv.array.data + offset, dimension);
      offset += static_cast<uint64_t>(dimension) * n;
    }
    // All sets are packed as one chunk and share one minimum and range. The bit count grows with
    // that range, so texture coordinates that tile widely keep about the same absolute step.
    if (!compressed.packedUV.Pack(uv.array.data, static_cast<uint32_t>(uvFloats), 0, 1, bits.uvBits, true)) {
      return false;
    }
  }

  // Normals and tangents: x and y packed, the signs of the rest as bits.
  const struct {
    uint32_t channel;
    uint32_t dimension;
    PackedFloatVector& packed;
    PackedIntVector& signs;
  } kUnitVectors[2] = {{kChannelNormal, 3, compressed.packedNormals, compressed.packedNormalSigns},
                       {kChannelTangent, 4, compressed.packedTangents, compressed.packedTangentSigns}};
  for (const auto& unit : kUnitVectors) {
    if (!vertexData.HasChannel(unit.channel) || n == 0) continue;
    TemporaryArray<float> full, xy;
    TemporaryArray<uint32_t> signs;
    // One sign (z) for a normal and two (z, then w) for a tangent.
    const uint32_t signsPerVertex = unit.dimension - 2;
    // Sized for the tangent, the larger case. A normal fills less, so the packing calls below pass
    // explicit counts instead of the array sizes.
    if (!Reserve(full, 4ull * n) || !Reserve(xy, 2ull * n) || !Reserve(signs, 2ull * n)) return false;
    mesh.GetChannelAsFloats(unit.channel, full.array.data, unit.dimension);
    for (uint32_t v = 0; v < n; ++v) {
      const float* value = full.array.data + static_cast<size_t>(v) * unit.dimension;
      xy.array[2 * v] = value[0];
      xy.array[2 * v + 1] = value[1];
      // The size of z is rebuilt from x and y, but w keeps nothing but its sign and comes back as
      // 1 or -1. A value of exactly 0 is stored as not positive.
      for (uint32_t s = 0; s < signsPerVertex; ++s) signs.array[signsPerVertex * v + s] = value[2 + s] > 0.0f ? 1 : 0;
    }
    if (!unit.packed.Pack(xy.array.data, 2, 8, n, bits.normalBits, false) ||
        !unit.signs.PackU32(signs.array.data, signsPerVertex * n)) {
      return false;
    }
  }

  if (vertexData.HasChannel(kChannelColor) && n != 0) {
    TemporaryArray<FloatColor> colors;
    if (!Reserve(colors, n)) return false;
    mesh.GetColorsAsFloat4(colors.array.data);
    // The colours are read as four floats every 16 bytes, and all four components share one
    // minimum and range.
    if (!compressed.packedColors.Pack(&colors.array.data[0].r, 4, 16, n, bits.colorBits, false)) return false;
  }
  // Weights are packed when there is exactly one entry per vertex; otherwise the skin is left out
  // without failing the call.
  if (data->boneWeights.size == n && n != 0 && !PackSkin(compressed, data->boneWeights)) return false;
  return true;
}

bool DecompressMesh(const CompressedMesh& compressed, Mesh& mesh) {
  if (!compressed.IsValid()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, mesh.GetObjectId(),
                    "Mesh %s: its compressed data is inconsistent and was not restored", mesh.GetName());
    return false;
  }
  // Comes before the reference to the shared data is taken and written through below.
  if (!mesh.UnshareData()) return false;
  const uint32_t n = compressed.packedVertices.itemCount / 3;

  uint32_t mask = 0;
  VertexChannelFormat formats[kVertexChannelCount];
  std::memcpy(formats, kDefaultChannelFormats, sizeof(formats));
  if (n != 0) mask |= 1u << kChannelPosition;
  if (compressed.packedNormals.itemCount != 0) mask |= 1u << kChannelNormal;
  if (compressed.uvInfo != 0) {
    for (uint32_t set = 0; set < 4; ++set) {
      // Undoes the packing in CompressMesh: 0x65 gives set 0 the nibble 5, two components, and set
      // 1 the nibble 6, three components.
      const uint32_t nibble = (compressed.uvInfo >> (4 * set)) & 0xF;
      if ((nibble & 4) == 0) continue;
      mask |= 1u << (kChannelTexCoord0 + set);
      formats[kChannelTexCoord0 + set] = {kVertexFormatFloat32, static_cast<uint8_t>((nibble & 3) + 1)};
    }
  } else if (compressed.packedUV.itemCount != 0) {
    // With no uvInfo word the float count decides: 4n floats mean that a second set follows the
    // first, and both keep their default formats.
    mask |= 1u << kChannelTexCoord0;
    if (compressed.packedUV.itemCount == 4ull * n) mask |= 1u << kChannelTexCoord1;
  }
  if (compressed.packedTangents.itemCount != 0) mask |= 1u << kChannelTangent;
  const PackedFloatVector& packedColors = compressed.packedColors;
  // Colours that stay within 0 to 1 fit into bytes. Anything outside needs floats, since bytes
  // would clamp it.
  const bool floatColors = packedColors.start < 0.0f || packedColors.start + packedColors.range > 1.0f;
  if (packedColors.itemCount != 0) {
    mask |= 1u << kChannelColor;
    formats[kChannelColor] = {floatColors ? kVertexFormatFloat32 : kVertexFormatUNorm8, 4};
  }

  // Everything new is built aside first.
  const bool skinned = compressed.packedWeights.itemCount != 0;
  // A skinned mesh takes the default split of channels into streams, while any other keeps the
  // layout it already has.
  uint32_t streams[kVertexStreamCount];
  if (skinned) {
    std::memcpy(streams, kDefaultStreamChannelMasks, sizeof(streams));
  } else {
    mesh.GetStreamLayout(streams);
  }
  VertexData fresh;
  if (!fresh.ChangeLayout(n, mask, 0, streams, formats)) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, mesh.GetObjectId(),
                    "Mesh %s: no room for %u decompressed vertices", mesh.GetName(), n);
    return false;
  }
  MeshSharedData& data = *mesh.sharedData;
  DynamicArray<uint8_t, 16> indices;
  indices.tag = data.indexData.tag;
  const uint32_t indexCount = compressed.packedTriangles.itemCount;
  TemporaryArray<float> scratch;
  TemporaryArray<uint32_t> signs, units, bones;
  DynamicArray<BoneWeights4> weights;
  weights.tag = data.boneWeights.tag;
  // All remaining room is reserved in one chain, so a failure anywhere leads to the single cleanup
  // below while the mesh still holds its old data.
  const bool reserved =
      (indexCount == 0 || indices.ReserveElements(2ull * indexCount)) && Reserve(scratch, 4ull * n) &&
      Reserve(signs, 2ull * n) && Reserve(units, compressed.packedWeights.itemCount) &&
      Reserve(bones, compressed.packedBoneIndices.itemCount) && (!skinned || weights.ReserveElements(n));
  if (!reserved) {
    indices.FreeStorage();
    weights.FreeStorage();
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, mesh.GetObjectId(),
                    "Mesh %s: no room to decompress it", mesh.GetName());
    return false;
  }
  // The index array counts bytes, two per index, so three indices give a size of 6.
  indices.size = 2ull * indexCount;
  compressed.packedTriangles.UnpackU16(reinterpret_cast<uint16_t*>(indices.data), indexCount);

  if (n != 0) {
    compressed.packedVertices.Unpack(reinterpret_cast<float*>(fresh.GetChannelData(kChannelPosition)), 3,
                                     fresh.GetChannelStride(kChannelPosition), 0, static_cast<int32_t>(n));
    // Index of the first float of the current set within packedUV. With 100 vertices and a
    // two-component set 0, set 1 starts at float 200.
    uint32_t item = 0;
    for (uint32_t set = 0; set < 4; ++set) {
      const uint32_t channel = kChannelTexCoord0 + set;
      if (!fresh.HasChannel(channel)) continue;
      const uint32_t dimension = fresh.channels[channel].dimension;
      compressed.packedUV.Unpack(reinterpret_cast<float*>(fresh.GetChannelData(channel)), dimension,
                                 fresh.GetChannelStride(channel), item, static_cast<int32_t>(n));
      item += n * dimension;
    }
    // One scratch buffer of 4n floats serves normals, tangents and colours in turn, so each block
    // must finish with it before the next one unpacks.
    float* values = scratch.array.data;
    if (fresh.HasChannel(kChannelNormal)) {
      compressed.packedNormals.Unpack(values, 2, 8, 0, static_cast<int32_t>(n));
      compressed.packedNormalSigns.UnpackU32(signs.array.data, n);
      for (uint32_t v = 0; v < n; ++v) {
        float normal[3] = {values[2 * v], values[2 * v + 1], 0.0f};
        RestoreUnitZ(normal[0], normal[1], normal[2], signs.array[v] != 0);
        WriteVector(fresh.GetChannelData(kChannelNormal), fresh.GetChannelStride(kChannelNormal), v, normal, 3);
      }
    }
    if (fresh.HasChannel(kChannelTangent)) {
      compressed.packedTangents.Unpack(values, 2, 8, 0, static_cast<int32_t>(n));
      compressed.packedTangentSigns.UnpackU32(signs.array.data, 2 * n);
      for (uint32_t v = 0; v < n; ++v) {
        // Sign bits come in pairs per vertex: the even one belongs to z, the odd one to w.
        float tangent[4] = {values[2 * v], values[2 * v + 1], 0.0f, signs.array[2 * v + 1] != 0 ? 1.0f : -1.0f};
        RestoreUnitZ(tangent[0], tangent[1], tangent[2], signs.array[2 * v] != 0);
        WriteVector(fresh.GetChannelData(kChannelTangent), fresh.GetChannelStride(kChannelTangent), v, tangent, 4);
      }
    }
    if (fresh.HasChannel(kChannelColor)) {
      uint8_t* target = fresh.GetChannelData(kChannelColor);
      const uint32_t stride = fresh.GetChannelStride(kChannelColor);
      packedColors.Unpack(values, 4, 16, 0, static_cast<int32_t>(n));
      for (uint32_t v = 0; v < n; ++v) {
        if (floatColors) {
          WriteVector(target, stride, v, values + 4ull * v, 4);
          continue;
        }
        for (uint32_t c = 0; c < 4; ++c) {
          float value = values[4 * v + c];
          // Quantised values may land slightly outside 0 to 1, and NaN becomes 0, so the cast to a
          // byte stays in range. The added half rounds to nearest: 0.5 gives 128.
          value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
          target[static_cast<size_t>(stride) * v + c] = static_cast<uint8_t>(value * 255.0f + 0.5f);
        }
      }
    }
  }
  // The unit and bone lists are expanded in full first, because where a vertex starts in them
  // depends on all the vertices before it.
  if (skinned) {
    compressed.packedWeights.UnpackU32(units.array.data, compressed.packedWeights.itemCount);
    compressed.packedBoneIndices.UnpackU32(bones.array.data, compressed.packedBoneIndices.itemCount);
    weights.size = n;
    UnpackSkin(units.array, bones.array, weights.data, n);
  }

  // Nothing after this point can make the call fail. The old index and weight storage is released
  // before the new arrays replace it, and the locals are not freed here as they are on the failure
  // path.
  data.vertexData.Swap(fresh);
  data.indexData.FreeStorage();
  data.indexData = indices;
  data.boneWeights.FreeStorage();
  data.boneWeights = weights;
  // The new colours were written in r, g, b, a order, so a flag left from the old data would
  // describe them wrongly. It has to be cleared before SyncColorByteOrder runs, which is called
  // for byte colours and not for float ones.
  mesh.meshFlags &= ~kMeshFlagColorsInDeviceOrder;
  mesh.InvalidateSkinData();
  if (!floatColors && packedColors.itemCount != 0) mesh.SyncColorByteOrder(true);
  mesh.SetDirty(kAllVertexChannels, true);
  return true;
}
