// The compact-weight output solve: every texel of a block is a weighted sum of the block's inputs,
// with 4-bit weights used squared. Blocks whose accumulated input change stays small are skipped.
// The transfer blob and the input buffers are read through fixed-width fields at their offsets; the
// kernel trusts them: ValidateTransferData checks a blob once when it is loaded.
#pragma once
#include <cstdint>

#include "gi/data/gi_texel_buffer.h"

// Fixed constants of the solve.
constexpr float kGiSolveResetValue = -1.0f;          // a computed block's change accumulator
constexpr float kGiSolveBiasFactor = 1.0e-3f;        // times skipBias, added to the ratio's denominator
constexpr float kGiSolveInputScaleFactor = 1.0f / 4096.0f;
constexpr float kGiSolveOverrideValue = 1.0f;        // the change lane of a source with an override
constexpr float kGiSolveChangeWeights[3] = {0.2126f, 0.7152f, 0.0722f};
constexpr float kGiSolveUnitWeight = 1.0f / 225.0f;  // row sums times this: the weights' full scale

// The input buffers are texel buffers (gi/data/gi_texel_buffer.h): element format 0 is four floats,
// 1 four halves; any other reads as zero vectors.
struct GiSolveTarget {
  int32_t format = 0;  // GiTexelFormat of the main output
  int32_t rgbaOrder = 1;
  float scale = 1.0f;
  int32_t pitch = 0;
  int32_t directionalPitch = 0;
  float skipThreshold = 0.0f;
  float skipBias = 0.0f;
  void* mainOutput = nullptr;
  uint32_t* directionalOutput[3] = {};
  float* blockChange = nullptr;  // blockCount floats, then the stored input-set hash word
};

// The plain entry: chooses the fused path on processors with FMA4 unless fmaDisabled is set.
// scratch holds 16 x ceil(N / 16) vectors of four floats for the largest block. Returns true.
extern bool fmaDisabled;
bool SolveOutputsCompact(const GiSolveTarget& target, const uint8_t* transferData, const uint8_t* const* inputList,
                         float* scratch, int32_t* computedTexelCount);
// The same with the arithmetic path chosen by the caller (fused: multiply-adds rounded once).
// Tests replace the arithmetic path here to compare the fused and plain paths; game uses SolveOutputsCompact,
// which picks the path by the processor.
bool SolveOutputsCompactPath(bool fused, const GiSolveTarget& target, const uint8_t* transferData,
                             const uint8_t* const* inputList, float* scratch, int32_t* computedTexelCount);

// The entry with directional outputs (directionalOutput[0] set): besides the main output, one value
// per 2 x 2 texel quad from the first directionalTexelCount texels of each block, upsampled into the
// 8-bit outputs after the last block. With directionalOutput[1] and [2] both set the red, green and
// blue outputs are made, otherwise only directionalOutput[0] from the inputs' luminance. Quads not
// computed in this call (skipped blocks, texels of no directional texel) keep their texels. scratch
// holds the quad marks, the planes and then the gather area (CompactSolveScratchBytes). Returns true.
bool SolveOutputsCompactDirectional(const GiSolveTarget& target, const uint8_t* transferData,
                                    const uint8_t* const* inputList, float* scratch, int32_t* computedTexelCount);
bool SolveOutputsCompactDirectionalPath(bool fused, const GiSolveTarget& target, const uint8_t* transferData,
                                        const uint8_t* const* inputList, float* scratch, int32_t* computedTexelCount);
// 0 without directional outputs, 3 for the red, green and blue ones, 1 for the luminance one.
int DirectionalOutputsInUse(const GiSolveTarget& target);
// Scratch bytes of a call over this transfer blob with that many directional outputs (0, 1 or 3).
uint64_t CompactSolveScratchBytes(const uint8_t* transferData, int outputs);

// Checks a transfer blob against its sources (sourceCount input buffers, null for absent ones,
// each with sourceBytes[s] bytes): every block, array and data offset inside the blob, coordinates
// below width, height and pitch, element indices below their source's count, weightShift 0 or 1.
// False with one severity-16 report at the first fault.
bool ValidateTransferData(const uint8_t* blob, uint64_t bytes, int32_t pitch, const uint8_t* const* sources,
                          const uint64_t* sourceBytes, int32_t sourceCount);
