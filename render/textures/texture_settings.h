// TextureSettings: the sampling settings every texture embeds (filter, anisotropy, mip bias, wrap)
// and the rule that turns them into the device's sampling call, with the engine-wide effective
// anisotropy range that rule clamps to.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"

constexpr int32_t kFilterPoint = 0;
constexpr int32_t kFilterBilinear = 1;
constexpr int32_t kFilterTrilinear = 2;
constexpr int32_t kWrapRepeat = 0;
constexpr int32_t kWrapClamp = 1;

struct TextureSettings {
  int32_t filterMode;
  int32_t anisoLevel;
  float mipBias;
  int32_t wrapMode;

  static const char* const kTransferTypeName;

  void Reset();
  // Sends the settings of one device texture to the calling thread's device (the main device when
  // the thread has none). npot: the device size is not a power of two in both directions.
  void Apply(TextureId texture, int32_t dimension, bool hasMipMap, int32_t colorSpace, int32_t shadowSamplingMode,
             bool npot) const;
  // Point filtering for half-float and float formats the device cannot filter.
  void AdjustFilterForFormat(int32_t textureFormat);
  void AdjustFilterForRenderTargetFormat(int32_t renderTargetFormat);

  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(filterMode, "filterMode");
    archive.Transfer(anisoLevel, "anisoLevel");
    archive.Transfer(mipBias, "mipBias");
    archive.Transfer(wrapMode, "wrapMode");
  }
};
static_assert(sizeof(TextureSettings) == 16, "TextureSettings is four 4-byte words");

// The range TextureSettings::Apply clamps anisotropy levels into. A minimum below 1 or a maximum
// above 16 is reported; the values are kept either way.
void SetAnisotropyRange(int32_t minimum, int32_t maximum);
// Entry point for callers outside the engine: nothing in game calls it.
void GetAnisotropyRange(int32_t* minimum, int32_t* maximum);
