// The global shader values as scripts set and read them: floats, vectors, matrices and textures of
// the global sheet, except for built-in vector and matrix ids, which go straight to the current
// device's built-in tables. A script can pass any integer id, so a built-in index at or past the
// device's table size is refused (the caller raises the argument exception) and nothing changes.
// Also the array properties of a sheet as whole blocks of values.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "graphics/device/programs/shader_value_sheet.h"

enum GlobalShaderValueResult : int32_t {
  kGlobalShaderValueDone = 0,
  kGlobalShaderValueBuiltinOutOfRange,  // a built-in index past the device's table
  kGlobalShaderValueNoState,            // no global shader state (before start-up, after shutdown)
  kGlobalShaderValueNoDevice,           // a built-in id without a current device
};

// What reads of absent sheet properties give.
constexpr ShaderVector kAbsentGlobalVector{0, 0, 0, 0};
// The identity.
Matrix44 GetAbsentGlobalMatrix();

// Whether an id names a built-in vector or matrix, and its index then.
bool IsBuiltinVectorId(int32_t id, int32_t* index);
bool IsBuiltinMatrixId(int32_t id, int32_t* index);

GlobalShaderValueResult SetGlobalShaderFloat(int32_t id, float value);
GlobalShaderValueResult SetGlobalShaderVector(int32_t id, const ShaderVector& value);
GlobalShaderValueResult SetGlobalShaderMatrix(int32_t id, const Matrix44& value);
// 0 clears the property's texture.
GlobalShaderValueResult SetGlobalShaderTextureId(int32_t id, uint32_t textureId, int32_t dimension);
// Absent properties read as 0, kAbsentGlobalVector, the identity or texture id 0.
GlobalShaderValueResult GetGlobalShaderFloat(int32_t id, float* value);
GlobalShaderValueResult GetGlobalShaderVector(int32_t id, ShaderVector* value);
GlobalShaderValueResult GetGlobalShaderMatrix(int32_t id, Matrix44* value);
uint32_t GetSheetTextureId(const ShaderValueSheet& sheet, int32_t id);

// The index within a category's range, or -1.
// Entry point for callers outside the engine: nothing in game calls it.
int32_t FindSheetFloatIndex(const ShaderValueSheet& sheet, int32_t id);
int32_t FindSheetMatrixIndex(const ShaderValueSheet& sheet, int32_t id);
// The value offset of a float, or -1.
// Entry point for callers outside the engine: nothing in game calls it.
int32_t FindSheetFloatOffset(const ShaderValueSheet& sheet, int32_t id);

// An array property's values and element count (4, 16 or 64 bytes each by category); null and 0 when
// the property is absent or holds no element.
const uint8_t* GetSheetArrayValues(const ShaderValueSheet& sheet, int32_t id, int32_t category, int32_t* count);
