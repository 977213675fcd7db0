// GiSystemData: what the engine holds of one GI system. Six data parts read from the system's files
// (each owned, null when absent), its optional cube map and five buffers built from them the first time they are asked
// for: the albedo and emission images the engine renders for the system, the gather state and the
// two gather outputs that become the system's inputs. Every block comes from GiAllocate.
#pragma once

#include <cstdint>

#include "gi/data/gather/gather_input_state.h"
#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gi_data_objects.h"

class RtexTexture;
struct GiFloatTable;

struct GiSystemData {
  GiIwObject* iwObject = nullptr;
  void* blob = nullptr;
  int32_t blobByteSize = 0;
  GiSgObject* sgObject = nullptr;
  GiGatherObject* gatherObject = nullptr;
  RtexTexture* rtexImage = nullptr;
  GiFloatTable* floatTable = nullptr;
  // The system's cube map, when its folder holds one: its cube data object (the cluster payload and
  // the checked sample data), keyed by the system's data key.
  GiScObject* cubeMap = nullptr;
  // RGBA8, input width x height texels.
  uint8_t* albedoImage = nullptr;
  uint8_t* emissionImage = nullptr;
  GiGatherInputState* gatherState = nullptr;
  GiIwOutputRecord* wordOutput = nullptr;
  GiIwOutputRecord* pairOutput = nullptr;

  // The scene geometry's size at level 1; false without one.
  bool GetInputSize(int32_t* width, int32_t* height) const;
  // Builds the five buffers anew (the old ones freed first). A size query that refuses its object
  // allocates nothing for that buffer, and a block whose set-up fails is freed; true only when all
  // five exist.
  bool BuildRuntimeBuffers();
  // The buffer, built on first use; null when the build failed.
  uint8_t* GetAlbedoImage();
  uint8_t* GetEmissionImage();
  GiGatherInputState* GetGatherState();
  GiIwOutputRecord* GetWordOutput();
  GiIwOutputRecord* GetPairOutput();
  void ReleaseRuntimeBuffers();
  // Frees every part and buffer; every field is null afterwards.
  void Release();
};

// A cube data object of the key holding the cluster payload in slot 0 (kind 10) and the sample data
// in slot 1 (kind 11), which it then owns; null when it cannot be allocated (both stay the caller's).
GiScObject* NewGiCubeMapObject(const GiHashKey& key, void* payload, int32_t payloadBytes, void* sampleData,
                               int32_t sampleBytes);
// The QXSC payload's least size: its tag, version, cluster count and key count.
constexpr int32_t kGiCubePayloadLeastBytes = 16;
// Frees the object's filled slots and the object; null does nothing.
void FreeGiScObject(GiScObject* object);
