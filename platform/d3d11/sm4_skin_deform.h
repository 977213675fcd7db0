// The deforming part the DXBC back-ends' skinning programs share: the inputs of a skinned vertex
// (position, the normal and tangent as present, the bone weights for two or four bones and the bone
// indices), their declarations, and the blend of the bone palette's rows. The palette holds per
// bone the first three rows of its transposed matrix, either as three float4 elements of a typed
// buffer or as one 48-byte element of a structured buffer, in t0.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d11/sm4_program_writer.h"

enum class Sm4BonePalette { kTypedRows, kStructuredRows };

struct Sm4SkinInputs {
  bool normal;
  bool tangent;
  int32_t bones;  // 1, 2 or 4
  uint32_t normalRegister;
  uint32_t tangentRegister;
  uint32_t weightsRegister;  // only with two or four bones
  uint32_t indicesRegister;
  uint32_t nextRegister;     // the first register after them
  std::vector<Sm4SignatureElement> signature;
};

Sm4SkinInputs MakeSm4SkinInputs(bool normal, bool tangent, int32_t bones);
void DeclareSm4SkinInputs(Sm4ProgramWriter& w, const Sm4SkinInputs& inputs);
// Leaves the blended position in r0.xyz, the normal in r1.xyz and the tangent in r2.xyz (its w is
// the input's own); uses temps 0 to 9.
void WriteSm4SkinDeform(Sm4ProgramWriter& w, const Sm4SkinInputs& inputs, Sm4BonePalette palette);
