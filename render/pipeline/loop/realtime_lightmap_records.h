// The realtime-lightmap records of a view: per realtime-lightmap volume the three vectors, the
// world-to-volume matrix and the volume texture that a draw of an object inside it reads; copied
// from the scene's table into each view's render data. And the look-up of a renderer's record index,
// which only answers when the lighting data holds such volumes and the device can sample them.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/device_types.h"

class Renderable;

struct RealtimeLightmapRecord {
  Float4 parameters;   // x: on (1) or off (0)
  Float4 sizeInverse;
  Float4 minimum;
  Matrix44 worldToVolume;
  TextureId texture;
  int32_t textureDimension;
};

struct RealtimeLightmapRecords {
  RealtimeLightmapRecord* records;
  int32_t count;
  MemoryTag tag;

  // Empty, its storage to come under the tag.
  static void Construct(RealtimeLightmapRecords* records, MemoryTag tag);
  // A copy of other's records in records' own storage. False (reported; records left empty) when
  // the storage cannot be had.
  static bool CopyFrom(RealtimeLightmapRecords* records, const RealtimeLightmapRecords& other);
  void Destroy();
  // The record of index; null for an index outside the table.
  const RealtimeLightmapRecord* Find(int32_t index) const;
};

// The record a draw outside every volume reads: off, zero vectors, identity matrix, no texture.
const RealtimeLightmapRecord& GetDefaultRealtimeLightmapRecord();

// Renderer light-probe mode that asks for a realtime-lightmap volume.
constexpr uint32_t kLightProbeModeVolume = 2;

struct RealtimeLightmapLookup {
  bool enabled;
  // Enabled when the lighting data holds realtime-lightmap volumes and the device supports them
  // (volume textures, a filterable half or float format, shader level above 39).
  static void Begin(RealtimeLightmapLookup* lookup, int32_t volumeCount);
};

// The renderer's record index: -1 unless the lookup is enabled and the renderer's light-probe mode
// is the volume mode; then its entity's volume (renderer kinds below 9), else the volume of its
// override entity; -1 when there is none.
// Entry point for callers outside the engine: nothing in game calls it.
int32_t GetRealtimeLightmapIndex(const RealtimeLightmapLookup& lookup, const Renderable& renderer);
