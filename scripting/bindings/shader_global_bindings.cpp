// GameEngine.Shader's global values. Built-in vector and matrix ids reach the current device's
// tables; an index past them is the script's argument error.
#include <cstring>

#include "foundation/math/matrix44.h"
#include "render/pipeline/shaders/global_shader_values.h"
#include "scripting_bindings.gen.h"
#include "scripting/bindings/render_value_bindings.h"
#include "scripting/exceptions/managed_exceptions.h"

namespace {

// Returns only when the value was taken; the raise itself holds nothing to release.
void RaiseOnRefusal(GlobalShaderValueResult result, int32_t id) {
  // The raising cases have no break because a raise does not come back; if it did, the
  // out-of-range case would run on into the one for a missing state.
  switch (result) {
    case kGlobalShaderValueDone:
      return;
    case kGlobalShaderValueBuiltinOutOfRange:
      RaiseExceptionClassB("Shader property id 0x%08X names a built-in value past the device's table",
                           static_cast<unsigned>(id));
    case kGlobalShaderValueNoState:
    case kGlobalShaderValueNoDevice:
      RaiseExceptionClassD("Global shader values cannot be used before the graphics start");
  }
}

}  // namespace

// The set runs first as the inner call, and its result is then judged with the same id for the
// message.
void Body_Shader_SetGlobalFloatForScript(int32_t id, float value) { RaiseOnRefusal(SetGlobalShaderFloat(id, value), id); }

float Body_Shader_GetGlobalFloatForScript(int32_t id) {
  float value = 0;
  // The return below is reached only for a value that was really read, so a script never receives
  // the initial 0 in place of a refusal.
  RaiseOnRefusal(GetGlobalShaderFloat(id, &value), id);
  return value;
}

void Body_Shader_SetGlobalVectorForScript(int32_t id, const ScriptVector4* value) {
  // Must precede the call below, which reads all four components through the pointer.
  CheckArgumentNotNull(value);
  RaiseOnRefusal(SetGlobalShaderVector(id, {value->x, value->y, value->z, value->w}), id);
}

void Body_Shader_GetGlobalVectorForScript(int32_t id, ScriptVector4* out) {
  CheckArgumentNotNull(out);
  ShaderVector value{};
  // The result is kept and judged last because a raise leaves the function at once. On refusal the
  // output has therefore been written already, before the exception reaches the script.
  const GlobalShaderValueResult result = GetGlobalShaderVector(id, &value);
  *out = {value.x, value.y, value.z, value.w};
  RaiseOnRefusal(result, id);
}

void Body_Shader_SetGlobalMatrixForScript(int32_t id, const ScriptMatrix4x4* value) {
  CheckArgumentNotNull(value);
  Matrix44 matrix;
  // The byte count comes from the native matrix, so both matrix types must keep the same size and
  // element order.
  std::memcpy(matrix.m, value->m, sizeof matrix.m);
  RaiseOnRefusal(SetGlobalShaderMatrix(id, matrix), id);
}

void Body_Shader_GetGlobalMatrixForScript(int32_t id, ScriptMatrix4x4* out) {
  CheckArgumentNotNull(out);
  Matrix44 matrix;
  const GlobalShaderValueResult result = GetGlobalShaderMatrix(id, &matrix);
  // Copied before the result is judged, in the same order as the vector getter; here the size is
  // taken from the script's matrix.
  std::memcpy(out->m, matrix.m, sizeof out->m);
  RaiseOnRefusal(result, id);
}

