// The generated-material sample of the first-frame scene: a generator package of our package format
// (one graph, two outputs), a generated material of load behaviour 1 on the lit shader, and its two
// generated textures, the first keeping a stored RGBA32 image that the material shows as _MainTex.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

// The stored image: an 8 x 8 checker of these two colours in 2 x 2 squares (RGBA bytes).
constexpr uint8_t kSampleGeneratedLight[4] = {60, 210, 80, 255};
constexpr uint8_t kSampleGeneratedDark[4] = {30, 150, 50, 255};
constexpr int32_t kSampleGeneratedSize = 8;

struct SampleGeneratedIds {
  int64_t package, material, texture, secondTexture;
};

// withImage false: the textures keep no stored image, so the placeholder is shown.
void AddSampleGeneratedMaterial(ObjectFileWriter& writer, const SampleGeneratedIds& ids, int64_t shader,
                                bool withImage);
