#include "tools/content/sample_gi_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/probes/gi_probe_directions.h"
#include "gi/integration/data/gi_data_file_constants.h"
#include "gi/integration/data/gi_data_file_writer.h"
#include "gi/integration/data/gi_transfer_blob_writer.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_scene_description.h"
#include "gi/integration/store/gi_data_store.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/streams/gi_memory_stream.h"
#include "gi/runtime/streams/rtex_texture.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/probes/probe_cell_builder.h"
#include "render/lighting/probes/probe_set_data.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_meshes.h"
#include "tools/content/stored_record.h"

Hash128 SampleGiKey(uint8_t first) {
  Hash128 key;
  for (int i = 0; i < 16; ++i) key.bytes[i] = static_cast<uint8_t>(first + i);
  return key;
}

namespace {

// The probes' positions and cells: the same grid for the stored probe set and its probe data.
bool BuildSampleGiProbeGrid(ProbeSetRecord& record) {
  const Float3 origin{kSampleProbeBoxMin[0], kSampleProbeBoxMin[1], kSampleProbeBoxMin[2]};
  const Float3 spacing{kSampleProbeBoxSize[0], kSampleProbeBoxSize[1], kSampleProbeBoxSize[2]};
  return BuildProbeGrid(record, origin, spacing, 2, 2, 2);
}

}  // namespace

StoredObjectData StoreSampleGiProbes(int64_t localId, bool* ok) {
  ProbeSetData probes(kMemoryTagDefault, 0);
  probes.SetName("GI Probes");
  *ok = BuildSampleGiProbeGrid(probes.GetRecord());
  SphericalHarmonicsL2 black[kSampleGiProbeCount];
  for (SphericalHarmonicsL2& sh : black) sh.Clear();
  *ok = *ok && probes.SetCoefficients(black, kSampleGiProbeCount);
  const ProbeRange range{GiHashOfKey(SampleGiKey(kSampleGiProbeDataKeyByte)), 0, kSampleGiProbeCount};
  *ok = *ok && probes.GetRecord().ranges.PushBack(range) != nullptr;
  *ok = *ok && probes.RebuildRangeLookup();
  probes.CheckCells();
  return content_tools::Store(probes, "ProbeSetData", kClassIdProbeSetData, localId, false);
}

StoredObjectData StoreSampleGiHolder(int64_t localId, int64_t cubeARenderer, int64_t cubeBRenderer,
                                     int64_t probeSetId, int64_t terrainComponent) {
  LightingDataHolder holder(kMemoryTagDefault, 0);
  holder.ResetToDefaults();
  holder.SetName("GI Lighting Data");
  if (probeSetId != 0) holder.SetProbeDataId(static_cast<GlobalObjectId>(probeSetId));
  LightingDataSettings& settings = holder.GetSettings();
  settings.flagB = 1;  // realtime GI
  LightingDataTable& table = holder.GetGiSceneData();
  const Hash128 dataKey = SampleGiKey(kSampleGiDataKeyByte);
  const Hash128 runtimeKey = SampleGiKey(kSampleGiRuntimeKeyByte);
  const Hash128 atlasKey = SampleGiKey(kSampleGiAtlasKeyByte);
  const struct {
    int64_t renderer;
    const float* scaleOffset;
  } renderers[3] = {{cubeARenderer, kSampleGiCubeAScaleOffset},
                    {cubeBRenderer, kSampleGiCubeBScaleOffset},
                    {terrainComponent, kSampleGiTerrainScaleOffset}};
  int32_t entries = 0;
  for (const auto& r : renderers) {
    if (r.renderer == 0) continue;
    ++entries;
    LightingEntry entry{};
    entry.objectId = static_cast<int32_t>(r.renderer);
    for (int i = 0; i < 4; ++i) entry.scaleOffset[i] = r.scaleOffset[i];
    entry.systemIndex = 0;
    entry.hash = dataKey;
    table.entries.PushBack(entry);
  }
  LightingSystem system{};
  system.firstEntry = 0;
  system.entryCount = entries;
  system.blockIndex = 0;
  system.hash = runtimeKey;
  system.secondaryHash = dataKey;
  table.systems.PushBack(system);
  LightingBlock block{};
  block.carried[0] = kSampleGiAtlasEdge;
  std::memcpy(&block.carried[1], atlasKey.bytes, 16);
  block.systemIndex = 0;
  table.blocks.PushBack(block);
  table.hashes.PushBack(SampleGiKey(kSampleGiProbeDataKeyByte));
  return content_tools::StoreWithLocalReferences(holder, "LightingDataHolder", kClassIdLightingDataHolder, localId);
}

bool SampleGiCubeACovers(int32_t inputEdge, int32_t x, int32_t y) {
  // The texel's square in cube A's unit chart square (its half of the atlas).
  const float edge = static_cast<float>(inputEdge);
  const float u0 = static_cast<float>(x) / edge, u1 = static_cast<float>(x + 1) / edge;
  const float v0 = (static_cast<float>(y) / edge - kSampleGiCubeAScaleOffset[3]) / kSampleGiCubeAScaleOffset[1];
  const float v1 = (static_cast<float>(y + 1) / edge - kSampleGiCubeAScaleOffset[3]) / kSampleGiCubeAScaleOffset[1];
  for (uint32_t face = 0; face < 6; ++face) {
    float low[2], high[2];
    SampleGiChartCorner(face, 0.0f, 0.0f, low);
    SampleGiChartCorner(face, 1.0f, 1.0f, high);
    if (u0 >= low[0] && u1 <= high[0] && v0 >= low[1] && v1 <= high[1]) return true;
  }
  return false;
}

namespace {

// One output from one input: every texel of the emission image that cube A's charts cover, each of
// weight 1, at its position in output texels (the gather shifts it to the input image's).
GiFileBytes MakeGatherFile(const GiHashKey& dataKey) {
  const int32_t inputEdge = kSampleGiAtlasEdge >> kGiInputShift;
  GiGatherTableDescription gather;
  gather.inputKeys = {7};
  for (int32_t y = 0; y < inputEdge; ++y) {
    for (int32_t x = 0; x < inputEdge; ++x) {
      if (SampleGiCubeACovers(inputEdge, x, y)) {
        gather.samples.push_back(
            {static_cast<uint16_t>(x << kGiInputShift), static_cast<uint16_t>(y << kGiInputShift), 1});
      }
    }
  }
  gather.references = {{{static_cast<uint16_t>(gather.samples.size()), 0}}};
  GiWrittenObject<GiGatherObject, 2> written;
  WriteGatherHeader(&written.object, dataKey, false);
  written.Attach(0, WriteGatherTable(gather, false), kGiDataKindGatherTable);
  written.Attach(1, WriteKeyTables({{1, 1, 1, 1}, 0}, false), kGiDataKindKeyTables);
  return GiGatherObjectFileBytes(written.object);
}

// The precomputed image: black texels. The memory stream grows through the runtime's allocator,
// which the tool installs for the write when none is.
GiFileBytes PrecomputedImageFile() {
  DefaultGiAllocator allocator;
  const bool ownAllocator = GiGetAllocator() == nullptr;
  if (ownAllocator) GiSetAllocator(&allocator);
  GiFileBytes bytes;
  {
    RtexTexture texture;
    texture.width = kSampleGiAtlasEdge;
    texture.height = kSampleGiAtlasEdge;
    std::vector<uint32_t> texels(static_cast<size_t>(kSampleGiAtlasEdge) * kSampleGiAtlasEdge, 0);
    texture.texels = texels.data();
    GiMemoryStream stream;
    if (WriteRtexForm(texture, stream)) bytes.assign(stream.Data(), stream.Data() + stream.Size());
    texture.texels = nullptr;
  }
  if (ownAllocator) GiSetAllocator(nullptr);
  return bytes;
}

// The transfer: the texels of cube B's face turned towards cube A, with a border of one texel so
// that every fetch of the face lands in them, each take kSampleGiFacingScale / 4096 x
// (kSampleGiFacingWeight^2 / 225) of the gathered emission (the pair output's one element). The word
// output is the solve's other source; nothing reads it. Both sources name what the engine posts:
// the system's gather outputs, under the system's key, with the patterned QXIW object's one output
// each (the table's value is that count less one).
GiFileBytes TransferFile(const GiHashKey& runtimeKey) {
  constexpr uint32_t kGatherOutputs = 1;
  GiTransferDescription transfer;
  transfer.width = static_cast<uint16_t>(kSampleGiAtlasEdge);
  transfer.height = static_cast<uint16_t>(kSampleGiAtlasEdge);
  transfer.sourceKeys = {runtimeKey, runtimeKey};
  transfer.sourceValues = {kGatherOutputs - 1, kGatherOutputs - 1};
  transfer.inputs = {{1, 0, kSampleGiFacingScale}};
  float low[2], high[2];
  SampleGiChartCorner(kSampleGiFacingFace, 0.0f, 0.0f, low);
  SampleGiChartCorner(kSampleGiFacingFace, 1.0f, 1.0f, high);
  const float edge = static_cast<float>(kSampleGiAtlasEdge);
  const auto texel = [&](float chart, int axis) {
    const float atlas = chart * kSampleGiCubeBScaleOffset[axis] + kSampleGiCubeBScaleOffset[2 + axis];
    return static_cast<int32_t>(std::floor(atlas * edge));
  };
  for (int32_t y = texel(low[1], 1) - 1; y <= texel(high[1], 1) + 1; ++y) {
    for (int32_t x = texel(low[0], 0) - 1; x <= texel(high[0], 0) + 1; ++x) {
      transfer.texels.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y), {kSampleGiFacingWeight}});
    }
  }
  const std::vector<uint8_t> blob = WriteCompactTransferBlob(transfer);
  return blob.empty() ? GiFileBytes{} : GiBlobFileBytes(blob.data(), static_cast<int32_t>(blob.size()));
}

// The system's point data: one element (the pair output's one element, cube A's gathered emission)
// whose four points lie on cube A's face turned towards cube B, with that face's normal, so that the
// runtime's lights fall on the element and the light its albedo sends back joins its emission. The
// blob holds one group of one quartet; its other slots are patterned as the point operations allow.
GiFileBytes PointDataFile(const GiHashKey& runtimeKey) {
  constexpr double kDegrees = 3.14159265358979323846 / 180.0;
  const float c = static_cast<float>(std::cos(kSampleCubeATurn * kDegrees));
  const float sn = static_cast<float>(std::sin(kSampleCubeATurn * kDegrees));
  constexpr float kHalf = 0.5f, kQuarter = 0.25f;
  // Local (x, y, z) turned about y: (c x + s z, y, -s x + c z), then placed at cube A.
  const auto world = [&](float x, float y, float z) {
    return std::array<float, 3>{kSampleCubeAX + c * x + sn * z, y, -sn * x + c * z};
  };
  const std::array<float, 3> points[4] = {world(kHalf, -kQuarter, -kQuarter), world(kHalf, kQuarter, -kQuarter),
                                          world(kHalf, -kQuarter, kQuarter), world(kHalf, kQuarter, kQuarter)};
  const float normal[3] = {c, 0.0f, -sn};
  float low[3], high[3];
  for (int k = 0; k < 3; ++k) {
    low[k] = std::min({points[0][k], points[1][k], points[2][k], points[3][k]});
    high[k] = std::max({points[0][k], points[1][k], points[2][k], points[3][k]});
  }
  // Header words, then the bounds (32 bytes), the bit words, the quartet index {0, 1}, the group
  // table (one group of one quartet) and the packed points.
  constexpr uint32_t kBounds = 80, kBits = kBounds + 32, kIndex = kBits + 16, kGroups = kIndex + 8;
  constexpr uint32_t kPacked = (kGroups + 17 + 15) / 16 * 16;
  std::vector<uint8_t> blob(kPacked + 16, 0);
  const auto word = [&](uint32_t at, uint32_t value) { std::memcpy(&blob[at], &value, 4); };
  const auto real = [&](uint32_t at, float value) { std::memcpy(&blob[at], &value, 4); };
  word(32, kGiTagQxiw);
  word(36, 4);
  word(40, 1);
  word(48, kPacked);
  word(52, kBounds);
  word(60, kBits);
  word(64, kIndex);
  word(68, kGroups);
  for (int k = 0; k < 3; ++k) {
    real(kBounds + 4 * k, low[k]);
    real(kBounds + 16 + 4 * k, high[k]);
  }
  word(kIndex, 0);
  word(kIndex + 4, 1);
  word(kGroups + 8, 1);
  word(kGroups + 12, 0);
  blob[kGroups + 16] = 1;
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) {
      const float span = high[k] - low[k];
      const float t = span > 0.0f ? (points[i][k] - low[k]) / span : 0.0f;
      blob[kPacked + 4 * i + k] = static_cast<uint8_t>(std::lround(std::clamp(t, 0.0f, 1.0f) * 255.0f));
    }
    // The quartet's shared row: normal x, y and z as bytes (n = b x 2 / 255 - 1), then the extra byte.
    blob[kPacked + 4 * i + 3] =
        i < 3 ? static_cast<uint8_t>(std::lround((std::clamp(normal[i], -1.0f, 1.0f) + 1.0f) * 127.5f)) : 0;
  }
  GiWrittenObject<GiIwObject, 4> written;
  WriteIwHeader(&written.object, runtimeKey, false);
  written.Attach(0, GiBlob(blob), kGiDataKindIw);
  written.Attach(1, WriteIwLayout({1, 1, 1, 1}, false), kGiDataKindIwLayout);
  written.Attach(2, WriteCountedBlob(kGiDataKindPointVectors, 1, false), kGiDataKindPointVectors);
  written.Attach(3, WriteCountedBlob(kGiDataKindPointList, 1, false), kGiDataKindPointList);
  return GiIwObjectFileBytes(written.object);
}

// Cube B's cube map: kSampleGiCubeFaceSize texels a face in cube B's own frame (faces +x, -x, +y,
// -y, +z, -z). Every texel of the face turned towards cube A (its -x face, the GI charts' face 1)
// sees the point of that face it points at: its sample lies there (in a box around the face, in
// world space, where the runtime's shapes find it), reads the system's lightmap at the chart texel
// of the same place on the face, and sees through (where a shape makes it transparent) to the
// system's one point element, on cube A's face turned towards cube B. The other faces see nothing
// the GI lights. One item (the system), one level-2 and one level-3 entry. The file holds the cube
// data object as two bare blobs: its cluster payload and its sample data.
GiFileBytes CubeMapFile(const GiHashKey& runtimeKey) {
  constexpr uint32_t o = kSampleGiCubeFaceSize;
  constexpr uint32_t kSamples = o * o;
  constexpr uint32_t kCubeFace = 1;  // -x
  constexpr double kDegrees = 3.14159265358979323846 / 180.0;
  const float c = static_cast<float>(std::cos(kSampleCubeBTurn * kDegrees));
  const float sn = static_cast<float>(std::sin(kSampleCubeBTurn * kDegrees));
  const auto world = [&](float x, float y, float z) {
    return std::array<float, 3>{kSampleCubeBX + c * x + sn * z, y, -sn * x + c * z};
  };
  // A texel's place on the face: the cube map's -x face has +z to the right and -y downwards.
  const auto onFace = [&](uint32_t u, uint32_t r) {
    const float s = (static_cast<float>(u) + 0.5f) / float(o), t = (static_cast<float>(r) + 0.5f) / float(o);
    return world(-0.5f, 0.5f - t, s - 0.5f);
  };
  float low[3], high[3];
  for (int k = 0; k < 3; ++k) low[k] = 1e30f, high[k] = -1e30f;
  for (float y : {-0.5f, 0.5f}) {
    for (float z : {-0.5f, 0.5f}) {
      const std::array<float, 3> corner = world(-0.5f, y, z);
      for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], corner[k]), high[k] = std::max(high[k], corner[k]);
    }
  }
  // The box is grown a little along the face's normal so that no axis of it is empty.
  for (int k = 0; k < 3; ++k) low[k] -= 0.01f, high[k] += 0.01f;
  constexpr uint32_t kRecords = 80, kKeys = kRecords + 16 * kSamples, kItemRecords = kKeys + 16;
  constexpr uint32_t kLevel2 = kItemRecords + 32, kLevel3 = kLevel2 + 32, kTables = kLevel3 + 32;
  constexpr uint32_t kTable4 = kTables + 4 * (2 + 2 + 2);
  std::vector<uint8_t> blob(kTable4 + 4 * kSamples, 0);
  const auto word = [&](uint32_t at, uint32_t value) { std::memcpy(&blob[at], &value, 4); };
  const auto real = [&](uint32_t at, float value) { std::memcpy(&blob[at], &value, 4); };
  const auto half = [&](uint32_t at, uint32_t value) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(&blob[at], &v, 2);
  };
  word(32, kGiTagQxsi);
  word(40, o);
  word(44, 1);
  word(48, kSamples);
  word(52, 0);
  word(56, 1);
  word(60, 1);
  word(64, 2);
  word(68, 2);
  word(72, 2);
  const float normal[3] = {-c, 0.0f, sn};
  float chartLow[2], chartHigh[2];
  SampleGiChartCorner(kSampleGiFacingFace, 0.0f, 0.0f, chartLow);
  SampleGiChartCorner(kSampleGiFacingFace, 1.0f, 1.0f, chartHigh);
  for (uint32_t r = 0; r < o; ++r) {
    for (uint32_t u = 0; u < o; ++u) {
      const uint32_t s = r * o + u, at = kRecords + 16 * s;
      const std::array<float, 3> p = onFace(u, r);
      for (int k = 0; k < 3; ++k) {
        blob[at + k] = static_cast<uint8_t>(std::lround(std::clamp((p[k] - low[k]) / (high[k] - low[k]), 0.0f, 1.0f) * 255.0f));
        blob[at + 4 + k] = static_cast<uint8_t>(std::lround((std::clamp(normal[k], -1.0f, 1.0f) + 1.0f) * 127.5f));
      }
      // The lightmap texel at the same place on the face's chart, read at its centre.
      const float chart[2] = {chartLow[0] + (chartHigh[0] - chartLow[0]) * (float(u) + 0.5f) / float(o),
                              chartLow[1] + (chartHigh[1] - chartLow[1]) * (float(r) + 0.5f) / float(o)};
      uint32_t texel[2];
      for (int axis = 0; axis < 2; ++axis) {
        const float atlas = chart[axis] * kSampleGiCubeBScaleOffset[axis] + kSampleGiCubeBScaleOffset[2 + axis];
        texel[axis] = static_cast<uint32_t>(std::clamp(std::floor(atlas * float(kSampleGiAtlasEdge)), 0.0f,
                                                       float(kSampleGiAtlasEdge - 1)));
        half(at + 8 + 2 * uint32_t(axis), (2 * texel[axis] + 1) * 65536u / (2u * uint32_t(kSampleGiAtlasEdge)));
      }
      half(at + 12, u);
      half(at + 14, kCubeFace * o + r);
      word(kTable4 + 4 * s, 0);
    }
  }
  std::memcpy(&blob[kKeys], runtimeKey.bytes, 16);
  for (int k = 0; k < 3; ++k) {
    real(kLevel3 + 4 * uint32_t(k), low[k]);
    real(kLevel3 + 16 + 4 * uint32_t(k), high[k]);
  }
  const uint32_t tables[6] = {0, 1, 0, 1, 0, kSamples};
  for (uint32_t i = 0; i < 6; ++i) word(kTables + 4 * i, tables[i]);
  // The cube data object: its cluster payload first, which holds no cluster (the cube map takes its
  // light from the sampled lightmap alone: tag, version, no cluster, no input key), then the samples.
  std::vector<uint8_t> payload(32, 0);
  const uint32_t payloadWords[4] = {kGiTagQxsc, kGiDataVersionSc, 0, 0};
  std::memcpy(payload.data(), payloadWords, sizeof payloadWords);
  GiFileBytes bytes = GiBlobFileBytes(payload.data(), static_cast<int32_t>(payload.size()));
  const GiFileBytes samples = GiBlobFileBytes(blob.data(), static_cast<int32_t>(blob.size()));
  bytes.insert(bytes.end(), samples.begin(), samples.end());
  return bytes;
}

// The probe data: one group of the probes, one sample each, reading the pair output's one element
// (under the system's key; the table's value is its count less one) from cube A's direction.
GiFileBytes ProbeDataFile(const GiHashKey& systemKey) {
  ProbeSetData probes(kMemoryTagDefault, 0);  // frees the grid's arrays
  const ProbeSetRecord& grid = probes.GetRecord();
  if (!BuildSampleGiProbeGrid(probes.GetRecord()) || grid.positions.size != size_t{kSampleGiProbeCount}) return {};
  GiProbeGroupSamples samples;
  samples.weights = {kSampleGiProbeWeight};
  samples.texelIndices = {0};
  samples.sampleCounts = {1};
  samples.changeWeights = {1};
  for (int32_t p = 0; p < kSampleGiProbeCount; ++p) {
    const Float3& at = grid.positions[size_t(p)];
    samples.visibility.push_back(kSampleGiProbeVisibility);
    samples.directions.push_back(GiNearestProbeDirection(kSampleCubeAX - at.x, -at.y, -at.z));
    samples.outputIndices.push_back(static_cast<uint32_t>(p));
  }
  GiShBlobDescription description;
  description.elements = {{static_cast<uint16_t>(kSampleGiProbeCount), 1, 1, 0, false, &samples}};
  description.keys = {systemKey};
  description.values = {0};
  GiWrittenObject<GiShObject, 5> written;
  const uint32_t words[8] = {0, 9, 0, 0, 0, 0, 0, 0};
  const uint16_t halves[4] = {0, 0, 0, 0};
  const float vectors[4][4] = {};
  WriteShHeader(&written.object, SampleGiKey(kSampleGiProbeRuntimeKeyByte), words, halves, vectors, false);
  written.Attach(1, WriteShBlob(kGiDataKindShSecond, description, false), kGiDataKindShSecond);
  return GiShObjectFileBytes(written.object);
}

// One probe key per probe of the set.
GiFileBytes ProbeKeysFile() {
  GiHashKey keys[kSampleGiProbeCount];
  for (int32_t p = 0; p < kSampleGiProbeCount; ++p) keys[p] = SampleGiKey(static_cast<uint8_t>(0x10 * p));
  return GiKeyListFileBytes(keys, kSampleGiProbeCount);
}

}  // namespace

bool WriteSampleGiDataFolder(const CoreString& folder) {
  const GiHashKey dataKey = SampleGiKey(kSampleGiDataKeyByte);
  const GiHashKey runtimeKey = SampleGiKey(kSampleGiRuntimeKeyByte);
  const GiHashKey probeKey = SampleGiKey(kSampleGiProbeDataKeyByte);
  const float table[4] = {1, 1, 1, 1};
  // The system's files under its data key, then the probe set's under its own.
  const struct {
    const GiHashKey* key;
    const char* extension;
    bool suffixed;
    GiFileBytes bytes;
  } files[] = {
      {&dataKey, kGiExtensionA, true, PointDataFile(runtimeKey)},
      {&dataKey, kGiExtensionB, false, TransferFile(runtimeKey)},
      {&dataKey, kGiExtensionC, false, MakeGatherFile(dataKey)},
      {&dataKey, kGiExtensionD, true,
       GiPatternedSgObjectFileBytes(runtimeKey, static_cast<uint32_t>(kSampleGiAtlasEdge),
                                    static_cast<uint32_t>(kSampleGiAtlasEdge))},
      {&dataKey, kGiExtensionE, false, PrecomputedImageFile()},
      {&dataKey, kGiExtensionF, false, GiFloatTableFileBytes(2, 2, table)},
      {&dataKey, kGiExtensionI, false, CubeMapFile(runtimeKey)},
      {&probeKey, kGiExtensionG, true, ProbeDataFile(runtimeKey)},
      {&probeKey, kGiExtensionH, false, ProbeKeysFile()},
  };
  const GiDataFileWriter writer(folder);
  for (const auto& file : files) {
    const CoreString extension = GiDataFileExtension(file.extension, file.suffixed, -1);
    if (file.bytes.empty() || !writer.Write(*file.key, extension.CStr(), file.bytes)) {
      std::fprintf(stderr, "make_scene: could not write %s\n", writer.PathOf(*file.key, extension.CStr()).CStr());
      return false;
    }
  }
  return true;
}
