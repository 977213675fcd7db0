// What the program blobs of the engine's shaders share, whatever the device: the vertex channels
// they read, where those land in the channel table, and the parameter records of a matrix and a
// vector.
#pragma once

#include <cstdint>
#include <vector>

#include "render/pipeline/shaders/gpu_program_blob.h"
#include "tools/content/sample_impostor_program.h"

namespace content_tools {

constexpr uint32_t kPositionChannel = 0;
constexpr uint32_t kNormalChannel = 1;
constexpr uint32_t kColorChannel = 2;
constexpr uint32_t kFirstUVChannel = 3;
constexpr uint32_t kTangentChannel = 7;
constexpr uint32_t kChannelTableFirst = 12;
constexpr uint32_t kTextureDimension2D = 2;
constexpr uint32_t kTextureDimensionCube = 4;

// The built-in parameter names the device fills per draw: model-view-projection, world and
// model-view.
constexpr const char* kModelViewProjection = "_ProgramGlobals";
constexpr const char* kWorld = "_ProgramPerCamera";
constexpr const char* kModelView = "_ProgramPerDraw";

// Words w1..w6 of a parameter record: type, columns (matrices) or rows, columns (vectors), the
// matrix flag, the array size and the byte offset in the buffer.
inline GpuProgramBlobParameter MatrixParameter(const char* name, uint32_t offset) {
  return {name, {0, 4, 0, 1, 0, offset}};
}
inline GpuProgramBlobParameter VectorParameter(const char* name, uint32_t offset) {
  return {name, {0, 1, 4, 0, 0, offset}};
}
inline GpuProgramBlobParameter FloatParameter(const char* name, uint32_t offset) {
  return {name, {0, 1, 1, 0, 0, offset}};
}

// The buffer of the sample lit program's light vectors: the main light's position and colour, then
// the seven harmonics vectors Ar Ag Ab Br Bg Bb C, vector k at k times step (bytes, or registers).
inline GpuProgramBlobBuffer SampleLitLightValues(const char* name, uint32_t size, uint32_t step) {
  const char* const names[] = {"_MainLightPosition", "_MainLightColor", "_HarmonicAr", "_HarmonicAg", "_HarmonicAb",
                               "_HarmonicBr",        "_HarmonicBg",     "_HarmonicBb", "_HarmonicC"};
  GpuProgramBlobBuffer buffer{name, size, {}};
  for (uint32_t k = 0; k < 9; ++k) buffer.parameters.push_back(VectorParameter(names[k], step * k));
  return buffer;
}

// The deferred paths' light values: the light's colour, direction (it shines in), position and kind,
// then the screen-to-world and light matrices, at the offsets of both devices' layouts.
inline GpuProgramBlobBuffer DeferredLightValues() {
  return {"DeferredLightValues",
          192,
          {VectorParameter("_DeferredLightColor", 0), VectorParameter("_DeferredLightDir", 16),
           VectorParameter("_DeferredLightPos", 32), FloatParameter("_DeferredLightKind", 48),
           MatrixParameter("_DeferredScreenToWorld", 64), MatrixParameter("_LightMatrix", 128)}};
}

// The sample impostor program's vectors: the camera's flat right axis, the camera (its angle in
// w), the view count and the turn steps, the card size, then the view array; vector k at k times
// step (bytes, or registers).
inline GpuProgramBlobBuffer SampleImpostorValues(const char* name, uint32_t step) {
  const char* const names[] = {"_ImpostorRight", "_ImpostorCamera", "_ImpostorViewCount", "_ImpostorSize"};
  GpuProgramBlobBuffer buffer{name, step * (4 + kSampleImpostorMaxViews), {}};
  for (uint32_t k = 0; k < 4; ++k) buffer.parameters.push_back(VectorParameter(names[k], step * k));
  GpuProgramBlobParameter views = VectorParameter("_ImpostorViews", step * 4);
  views.words[4] = kSampleImpostorMaxViews;
  buffer.parameters.push_back(views);
  return buffer;
}

// The channels' pairs of a blob: each channel to its place in the table.
inline void AddChannelPairs(GpuProgramBlobContents& contents, const std::vector<uint32_t>& channels) {
  for (uint32_t channel : channels) contents.channelPairs.push_back({channel, kChannelTableFirst + channel});
}

}  // namespace content_tools
