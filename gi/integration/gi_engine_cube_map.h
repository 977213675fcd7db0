// A cube map as the engine gives it to the runtime: a table-3 object over the cube map's sample
// data whose update runs the cube sampling pass into the six faces of an engine cube texture. Each
// item of the sample data reads the realtime lightmap of the system of its key; the samples that
// the runtime's shapes make transparent see through to the lit points of that system.
#pragma once

#include <cstdint>

#include "gi/data/gi_cube_map_request.h"
#include "gi/runtime/objects/gi_cube_map_pass.h"
#include "gi/runtime/objects/gi_objects.h"
#include "objects/core/object_ids.h"

class GiEngineCubeMap final : public GiRuntimeTable3Object {
 public:
  GiEngineCubeMap() = default;
  ~GiEngineCubeMap() override;
  GiEngineCubeMap(const GiEngineCubeMap&) = delete;
  GiEngineCubeMap& operator=(const GiEngineCubeMap&) = delete;

  // Lays the pass over the cube data object (its sample data checked when it loaded): each item
  // whose key is systemKey reads the lightmap (the others read nothing), the faces are six blocks of
  // faceSize^2 texels of the output format, and every update runs the pass. False (nothing kept)
  // when the per-item arrays cannot be had.
  bool Bind(const GiScObject* cubeData, const GiHashKey& systemKey, const CubeInputTexture& lightmap,
            void* const (&faces)[6], uint32_t outputFormat);
  uint32_t FaceSize() const;
  int32_t SampleCount() const;

  GiCubeMapPass pass;
  // The engine's cube texture whose pixels the faces are.
  GlobalObjectId texture = 0;

 private:
  void FreeArrays();
  CubeInputTexture lightmap_{};
  const CubeInputTexture** textures_ = nullptr;
  const GiIwPointState** pointStates_ = nullptr;
  int32_t* neededTexels_ = nullptr;
};

// A GiEngineCubeMap in a block of the runtime's allocator; null when refused.
GiEngineCubeMap* NewGiEngineCubeMap();
