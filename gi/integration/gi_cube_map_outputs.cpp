// The engine manager's cube maps: one per system whose data holds one, its faces in an engine cube
// texture that the worker writes and the main thread uploads after each step that wrote them.
#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "gi/data/cubemaps/cube_sample_data.h"
#include "gi/integration/gi_engine_cube_map.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

// The key's first four bytes, highest first, as a short name for the log: bytes 12 34 56 78 in
// hexadecimal print as 12345678.
unsigned ShortKey(const GiHashKey& key) {
  return unsigned(key.bytes[0]) << 24 | unsigned(key.bytes[1]) << 16 | unsigned(key.bytes[2]) << 8 |
         unsigned(key.bytes[3]);
}

}  // namespace

bool GiEngineManager::BindSystemCubeMap(const GiSystemData& entry, const GiHashKey& dataKey, void* texels,
                                        int32_t rowBytes) {
  // A system without a cube map is an ordinary case and answers false silently; the failures below
  // are reported.
  if (entry.cubeMap == nullptr) return false;
  // An earlier cube map under this data key goes first, together with its texture, so binding
  // again replaces it and the map keeps one per key.
  RemoveSystemCubeMap(dataKey);
  const auto* samples = static_cast<const uint8_t*>(entry.cubeMap->slots[1].blob);
  GiCubeSampleLayout layout;
  // The layout is computed last in this chain, so it is filled whenever the code below reads its
  // face size and sample count.
  if (runtime == nullptr || entry.sgObject == nullptr || texels == nullptr || rowBytes <= 0 ||
      hooks_.createCubeMapTexture == nullptr || hooks_.pinCubeMapFace == nullptr ||
      !GiLayCubeSampleData(samples, uint64_t(entry.cubeMap->slots[1].byteSize), &layout)) {
    ENGINE_REPORT(kReportError, "GI: the cube map of system %08x has no lightmap or no texture to light",
                  ShortKey(dataKey));
    return false;
  }
  const GlobalObjectId texture = hooks_.createCubeMapTexture(int32_t(layout.faceSize), kGiCubeMapTextureName);
  void* faces[6] = {};
  bool pinned = texture != 0;
  // Stops at the first face that cannot be pinned. A texture id of 0 skips the loop, and in both
  // cases no cube map is made.
  for (int32_t f = 0; f < 6 && pinned; ++f) {
    faces[f] = hooks_.pinCubeMapFace(texture, f);
    pinned = faces[f] != nullptr;
  }
  const CubeInputTexture lightmap{int32_t(entry.sgObject->width), int32_t(entry.sgObject->height), rowBytes, texels,
                                  uint32_t(kGiOutputTexelFormat), 0, 1.0f};
  GiEngineCubeMap* cubeMap = pinned ? NewGiEngineCubeMap() : nullptr;
  const bool bound = cubeMap != nullptr && cubeMap->Bind(entry.cubeMap, entry.sgObject->key, lightmap, faces,
                                                        kGiCubeMapOutputFormat);
  // Set before the runtime gets the cube map, since removal and upload both find the texture
  // through this field.
  if (bound) cubeMap->texture = texture;
  // The runtime is asked only after a successful bind. On any failure the cube map, if made, is
  // released here and the texture destroyed, so nothing of the attempt remains.
  if (!bound || !runtime->AddCubeMap(cubeMap)) {
    if (cubeMap != nullptr) cubeMap->Release();
    if (texture != 0 && hooks_.destroyCubeMapTexture != nullptr) hooks_.destroyCubeMapTexture(texture);
    ENGINE_REPORT(kReportError, "GI: the cube map of system %08x could not be made", ShortKey(dataKey));
    return false;
  }
  cubeMapMap[dataKey] = cubeMap;
  LogFormatted("GI: the cube map of system %08x samples its lightmap: %u samples on %u x %u faces\n",
               ShortKey(dataKey), layout.samples, layout.faceSize, layout.faceSize);
  return true;
}

void GiEngineManager::RemoveSystemCubeMap(const GiHashKey& dataKey) {
  auto found = cubeMapMap.find(dataKey);
  if (found == cubeMapMap.end()) return;
  // Key and texture are read out first: the erase ends the iterator, and the cube map may be gone
  // once the runtime has removed it. The runtime knows it by its own key, not by the data key used
  // in this map.
  const GiHashKey key = found->second->key;
  const GlobalObjectId texture = found->second->texture;
  cubeMapMap.erase(found);
  // The runtime releases the cube map once its worker let it go; its faces go after it.
  if (runtime != nullptr) runtime->RemoveCubeMap(key);
  if (texture != 0 && hooks_.destroyCubeMapTexture != nullptr) hooks_.destroyCubeMapTexture(texture);
}

void GiEngineManager::CollectCubeMapFaces() {
  for (auto& entry : cubeMapMap) {
    GiEngineCubeMap* cubeMap = entry.second;
    // Reads and clears the flag in one step, so a pass that finishes just afterwards sets it again
    // and is uploaded at the next call; a separate read and clear could lose it. Several passes
    // between two calls give one upload.
    if (cubeMap->pass.written.exchange(0, std::memory_order_acquire) == 0) continue;
    if (hooks_.applyTexture(cubeMap->texture)) ++cubeMapUploadCount;
  }
}

void GiEngineManager::LogCubeMapPasses() {
  if (runtime == nullptr) return;
  // Waits for the worker first, so that the pass count is not read while passes are still running.
  runtime->Synchronize();
  LogFormatted("GI: %d cube-map passes over %zu cube maps, their faces uploaded %u times\n", runtime->CubeMapPassCount(),
               cubeMapMap.size(), cubeMapUploadCount);
}
