// The cube-map gathers: six square faces (each followed by its reduced levels) computed from the
// current input lighting with a transfer blob whose texelY holds face and row together
// (face = texelY >> log2(faceSize), row = the low bits) and texelX the column. Every texel is the
// weighted sum of its block's gathered inputs. The generic kernels encode through PackTexelValue;
// the per-format kernels encode inline and take four texels and four inputs at a time, summing in
// the same order, so their values before encoding are the generic ones bit for bit.
#pragma once
#include <cstdint>

// What the caller fills. Each face holds level 0 (faceSize^2 texels, row by row) and then, when
// levels are built, every smaller level down to 1 x 1.
struct CubeGatherJob {
  const void* system = nullptr;                      // the caller reads the transfer blob through it
  const uint8_t* const* sources = nullptr;           // input buffers, one per source
  const uint8_t* const* alternativeSources = nullptr;
  int32_t format = 0;                                // GiTexelFormat of the faces
  int32_t rgbaOrder = 1;
  float scale = 1.0f;                                // times red, green and blue of every texel
  void* faces[6] = {};
  uint8_t buildLevels = 0;
};

// The gathered inputs' fourth lane; the input scale's 16 bits times the weight bytes' full scale to
// a fraction; each texel's share of its 2 x 2 reduction.
constexpr float kGiCubeGatherC1 = 1.0f;
constexpr float kGiCubeGatherC2 = 1.0f / (4096.0f * 255.0f);
constexpr float kGiCubeGatherC4 = 0.25f;

// scratch: the level accumulators (6 x (faceSize / 2)^2 vectors of four floats, only when levels
// are built and faceSize > 1), then one vector per input of the largest block. sourceList: one
// input buffer per source, null for an absent one. texelsDone is set to the number of texels
// computed. Return true.
bool GatherCubeFaces(const uint8_t* transferData, const CubeGatherJob& job, float* scratch,
                     const uint8_t* const* sourceList, int32_t* texelsDone);
bool GatherCubeFacesB(const uint8_t* transferData, const CubeGatherJob& job, float* scratch,
                      const uint8_t* const* sourceList, int32_t* texelsDone);

// The per-format kernels by the job's format (0, 2, 4, 5, 6): their result. Any other format: false
// at once, nothing written, texelsDone untouched.
bool GatherCubeFacesByFormat(const uint8_t* transferData, const CubeGatherJob& job, float* scratch,
                             const uint8_t* const* sourceList, int32_t* texelsDone);
bool GatherCubeFacesByFormatB(const uint8_t* transferData, const CubeGatherJob& job, float* scratch,
                              const uint8_t* const* sourceList, int32_t* texelsDone);

// Checks a cube transfer blob against its sources, as ValidateTransferData does for planar ones:
// the face size a power of two up to 32768, weight bytes unpacked (weightShift 0), every array
// inside the blob, every column below the face size and every face below 6, element indices below
// their source's count. False with one severity-16 report at the first fault.
// Entry point of the cube transfer data check: game's cube objects carry an empty cluster payload and no
// cube transfer, and game runs no cube-map system solve, so no part of game calls it.
bool ValidateCubeTransferData(const uint8_t* blob, uint64_t bytes, const uint8_t* const* sources,
                              const uint64_t* sourceBytes, int32_t sourceCount);

// Bytes of scratch a gather over this blob needs, with or without levels.
uint64_t CubeGatherScratchBytes(const uint8_t* transferData, bool buildLevels);
