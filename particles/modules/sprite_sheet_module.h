// The sprite sheet module (slot 8): animates particles through the tiles of a frame atlas of tilesX
// columns by tilesY rows. Per particle it gives one float, the sheet position, a fraction of the
// whole sheet that the renderer turns into a tile; the start and progress curves, the number of
// passes per lifetime and, in single-row mode, a fixed or random row decide it. The renderer also
// reads the flip chances and the texture-channel mask.
#pragma once

#include <cstdint>

#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/values/range_curve.h"

class ParticleBuffer;

constexpr int32_t kSheetWhole = 0;
constexpr int32_t kSheetSingleRow = 1;

class SpriteSheetModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  SpriteSheetModule();

  RangeCurve frameCurve;       // progress over the normalised age
  RangeCurve firstFrameCurve;  // offset at birth
  int32_t tilesX = 1;
  int32_t tilesY = 1;
  int32_t sheetMode = kSheetWhole;
  int32_t fixedRow = 0;
  float cycles = 1.0f;  // passes per lifetime, a whole number
  bool randomRow = true;
  uint32_t uvChannelMask = 0xFFFFFFFFu;  // the renderer takes the low four bits
  float flipUChance = 0.0f;
  float flipVChance = 0.0f;

  void ResetDefaults();
  // Tiles and cycles at least 1 (cycles whole), the row and mode in range, the curve scalars in
  // [0, kMaxFrameFraction], the flip chances in [0, 1].
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // One sheet position per particle into out, four at a time up to the count rounded up to four.
  void ComputeSheetPositions(const ParticleBuffer& buffer, float* out) const;
};
