// What scripts and tools can look at of a GI system: its input images, its realtime lightmap
// outputs and one colour per point of its point list, by query kind. The kinds and the point record
// the manager's queries (GiEngineManager::GetQueryImageDimensions and the rest) answer with.
#pragma once

#include <cstdint>

// 0 answers as the first realtime output.
constexpr int32_t kGiQueryDefault = 0;
constexpr int32_t kGiQueryAlbedo = 1;
constexpr int32_t kGiQueryEmission = 2;
constexpr int32_t kGiQueryOutput0 = 3;
constexpr int32_t kGiQueryOutput1 = 4;
constexpr int32_t kGiQueryPoints = 7;

// The alpha of a point's colour: the points are opaque.
constexpr float kGiPointColourAlpha = 1.0f;

// One point of a system's point list: its colour as the runtime lit it, its position and normal.
struct GiQueryPointRecord {
  float colour[4];
  float position[3];
  float normal[3];
};

// The width and height of the one-colour-per-point image of n points: w = max(1, trunc(sqrt(n))),
// h = n / w + 1.
void GiPointImageSize(int32_t points, int32_t* width, int32_t* height);
