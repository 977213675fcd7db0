/*
 * Builds one sheet from two sources: SetImpostorShaderValues supplies the card's values, and
 * ComputeImpostorCameraBasis turns the camera's matrix into two axes and an angle, stored under
 * ids looked up from the built-in vector names. The order matters: clear, write, then hash the
 * finished contents.
 */
#include "render/pipeline/impostors/impostor_camera_sheet.h"

#include "render/lighting/cameras/camera.h"
#include "render/pipeline/impostors/impostor_camera_values.h"
#include "render/pipeline/impostors/impostor_drawing.h"
#include "render/pipeline/impostors/impostor_geometry.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"

namespace {

int32_t BuiltinVectorId(int32_t index) { return ShaderPropertyName::IdFromString(GetBuiltinVectorName(index)); }

}  // namespace

float FillImpostorCameraSheet(ShaderValueSheet& sheet, const ImpostorData& data, Camera& camera) {
  // Needed because a card without views writes no view array, so an array left by an earlier card
  // would otherwise stay in the sheet.
  sheet.Clear(true);
  SetImpostorShaderValues(data, sheet);
  const Matrix44& worldToCamera = camera.GetWorldToCameraMatrix();
  const Float3 position = camera.GetCameraToWorldMatrix().GetTranslation();
  Float3 right;
  Float3 forward;
  float angle = 0.0f;
  ComputeImpostorCameraBasis(worldToCamera, &right, &forward, &angle);
  sheet.SetVector(BuiltinVectorId(kBuiltinVectorImpostorRight), ShaderVector{right.x, right.y, right.z, 0.0f});
  sheet.SetVector(BuiltinVectorId(kBuiltinVectorImpostorForward), ShaderVector{forward.x, forward.y, forward.z, 0.0f});
  sheet.SetVector(BuiltinVectorId(kBuiltinVectorImpostorCamera), ShaderVector{position.x, position.y, position.z, angle});
  sheet.ComputeHash();
  return angle;
}
