#include "tools/content/sample_gi_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/integration/data/gi_data_file_constants.h"
#include "gi/integration/data/gi_data_file_writer.h"
#include "gi/integration/data/gi_transfer_blob_writer.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/store/gi_data_store.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/streams/gi_memory_stream.h"
#include "gi/runtime/streams/rtex_texture.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_meshes.h"
#include "tools/content/stored_record.h"

Hash128 SampleGiKey(uint8_t first) {
  Hash128 key;
  for (int i = 0; i < 16; ++i) key.bytes[i] = static_cast<uint8_t>(first + i);
  return key;
}

StoredObjectData StoreSampleGiHolder(int64_t localId, int64_t cubeARenderer, int64_t cubeBRenderer) {
  LightingDataHolder holder(kMemoryTagDefault, 0);
  holder.ResetToDefaults();
  holder.SetName("GI Lighting Data");
  LightingDataSettings& settings = holder.GetSettings();
  settings.flagB = 1;  // realtime GI
  LightingDataTable& table = holder.GetGiSceneData();
  const Hash128 dataKey = SampleGiKey(kSampleGiDataKeyByte);
  const Hash128 runtimeKey = SampleGiKey(kSampleGiRuntimeKeyByte);
  const Hash128 atlasKey = SampleGiKey(kSampleGiAtlasKeyByte);
  const struct {
    int64_t renderer;
    const float* scaleOffset;
  } renderers[2] = {{cubeARenderer, kSampleGiCubeAScaleOffset}, {cubeBRenderer, kSampleGiCubeBScaleOffset}};
  for (const auto& r : renderers) {
    LightingEntry entry{};
    entry.objectId = static_cast<int32_t>(r.renderer);
    for (int i = 0; i < 4; ++i) entry.scaleOffset[i] = r.scaleOffset[i];
    entry.systemIndex = 0;
    entry.hash = dataKey;
    table.entries.PushBack(entry);
  }
  LightingSystem system{};
  system.firstEntry = 0;
  system.entryCount = 2;
  system.blockIndex = 0;
  system.hash = runtimeKey;
  system.secondaryHash = dataKey;
  table.systems.PushBack(system);
  LightingBlock block{};
  block.carried[0] = kSampleGiAtlasEdge;
  std::memcpy(&block.carried[1], atlasKey.bytes, 16);
  block.systemIndex = 0;
  table.blocks.PushBack(block);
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
GiFileBytes GatherFile(const GiHashKey& dataKey) {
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

}  // namespace

bool WriteSampleGiDataFolder(const CoreString& folder) {
  const GiHashKey dataKey = SampleGiKey(kSampleGiDataKeyByte);
  const GiHashKey runtimeKey = SampleGiKey(kSampleGiRuntimeKeyByte);
  const float table[4] = {1, 1, 1, 1};
  const struct {
    const char* extension;
    bool suffixed;
    GiFileBytes bytes;
  } files[] = {
      {kGiExtensionA, true, GiPatternedIwObjectFileBytes(runtimeKey)},
      {kGiExtensionB, false, TransferFile(runtimeKey)},
      {kGiExtensionC, false, GatherFile(dataKey)},
      {kGiExtensionD, true,
       GiPatternedSgObjectFileBytes(runtimeKey, static_cast<uint32_t>(kSampleGiAtlasEdge),
                                    static_cast<uint32_t>(kSampleGiAtlasEdge))},
      {kGiExtensionE, false, PrecomputedImageFile()},
      {kGiExtensionF, false, GiFloatTableFileBytes(2, 2, table)},
  };
  const GiDataFileWriter writer(folder);
  for (const auto& file : files) {
    const CoreString extension = GiDataFileExtension(file.extension, file.suffixed, -1);
    if (file.bytes.empty() || !writer.Write(dataKey, extension.CStr(), file.bytes)) {
      std::fprintf(stderr, "make_scene: could not write %s\n", writer.PathOf(dataKey, extension.CStr()).CStr());
      return false;
    }
  }
  return true;
}
