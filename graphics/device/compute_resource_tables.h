// The device's records of compute work. What a compute kernel binds for its next dispatch, handed to the device in one record: textures
// read (bind point low 16 bits the texture register, high 16 bits the sampler register or 0xFFFF),
// fixed samplers (state << 16 | register), read buffers and outputs (bind point bit 31 set: a
// texture is bound) with their index-and-offset pairs. The arrays are the caller's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Each table of a kernel holds at most this many entries.
constexpr int32_t kComputeResourceTableSize = 16;
constexpr uint32_t kComputeOutputTextureBit = 0x80000000u;

// A fixed sampler's state code: bit 0 filters linearly (else nearest), bit 1 repeats (else clamps).
constexpr uint32_t kComputeSamplerLinear = 0x1;
constexpr uint32_t kComputeSamplerRepeat = 0x2;

struct ComputeResourceTables {
  int32_t textureCount = 0;
  const int32_t* textureIds = nullptr;
  const int32_t* textureDimensions = nullptr;
  const int32_t* textureBindPoints = nullptr;
  int32_t samplerCount = 0;
  const uint32_t* samplerWords = nullptr;
  int32_t bufferCount = 0;
  const uint32_t* bufferHandles = nullptr;
  const int32_t* bufferBindPoints = nullptr;
  const int32_t* bufferAux = nullptr;  // pairs: index, offset
  int32_t outputCount = 0;
  const uint32_t* outputBufferHandles = nullptr;
  const int32_t* outputTextureIds = nullptr;
  const int32_t* outputTextureDimensions = nullptr;
  const uint32_t* outputBindPoints = nullptr;
  const int32_t* outputAux = nullptr;  // pairs: index, offset
};

// A value the device sets directly on a kernel's program: six words the device defines, the first
// the value's property name id (-1: none).
struct ComputeUniformEntry {
  int32_t words[6] = {-1, 0, 0, 0, 0, 0};
};

// A self-contained copy of the tables (the threaded device records it whole).
struct ComputeResourceCopy {
  static constexpr int32_t kSize = kComputeResourceTableSize;
  int32_t textureCount = 0, samplerCount = 0, bufferCount = 0, outputCount = 0;
  int32_t textureIds[kSize] = {}, textureDimensions[kSize] = {}, textureBindPoints[kSize] = {};
  uint32_t samplerWords[kSize] = {};
  uint32_t bufferHandles[kSize] = {};
  int32_t bufferBindPoints[kSize] = {}, bufferAux[2 * kSize] = {};
  uint32_t outputBufferHandles[kSize] = {};
  int32_t outputTextureIds[kSize] = {}, outputTextureDimensions[kSize] = {};
  uint32_t outputBindPoints[kSize] = {};
  int32_t outputAux[2 * kSize] = {};

  void Assign(const ComputeResourceTables& from) {
    textureCount = Take(from.textureCount, {{textureIds, from.textureIds}, {textureDimensions, from.textureDimensions},
                                            {textureBindPoints, from.textureBindPoints}});
    samplerCount = Take(from.samplerCount, {{reinterpret_cast<int32_t*>(samplerWords),
                                             reinterpret_cast<const int32_t*>(from.samplerWords)}});
    bufferCount = Take(from.bufferCount, {{reinterpret_cast<int32_t*>(bufferHandles),
                                           reinterpret_cast<const int32_t*>(from.bufferHandles)},
                                          {bufferBindPoints, from.bufferBindPoints}});
    if (from.bufferAux != nullptr) std::memcpy(bufferAux, from.bufferAux, sizeof(int32_t) * 2 * bufferCount);
    outputCount = Take(from.outputCount, {{reinterpret_cast<int32_t*>(outputBufferHandles),
                                           reinterpret_cast<const int32_t*>(from.outputBufferHandles)},
                                          {outputTextureIds, from.outputTextureIds},
                                          {outputTextureDimensions, from.outputTextureDimensions},
                                          {reinterpret_cast<int32_t*>(outputBindPoints),
                                           reinterpret_cast<const int32_t*>(from.outputBindPoints)}});
    if (from.outputAux != nullptr) std::memcpy(outputAux, from.outputAux, sizeof(int32_t) * 2 * outputCount);
  }
  ComputeResourceTables View() const {
    return {textureCount,     textureIds,          textureDimensions,  textureBindPoints,       samplerCount,
            samplerWords,     bufferCount,         bufferHandles,      bufferBindPoints,        bufferAux,
            outputCount,      outputBufferHandles, outputTextureIds,   outputTextureDimensions, outputBindPoints,
            outputAux};
  }

 private:
  struct Column {
    int32_t* to;
    const int32_t* from;
  };
  static int32_t Take(int32_t count, std::initializer_list<Column> columns) {
    const int32_t n = std::clamp(count, 0, kSize);
    for (const Column& column : columns) {
      if (column.from != nullptr) std::memcpy(column.to, column.from, sizeof(int32_t) * static_cast<size_t>(n));
    }
    return n;
  }
};
