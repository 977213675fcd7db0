// What a camera publishes for impostor shaders: the impostor keyword (on when the render preset
// asks for impostors) and three built-in vectors, the flat forward and right axes the cards are
// expanded along and the camera position with the angle of its right axis about the vertical.
// Light shadow rendering swaps them for the light's view inside a scope that puts them back.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "graphics/device/render_device.h"
#include "serialization/shader/keyword_names.h"

constexpr int32_t kBuiltinVectorImpostorForward = 103;
constexpr int32_t kBuiltinVectorImpostorRight = 104;
constexpr int32_t kBuiltinVectorImpostorCamera = 105;
extern const char* const kImpostorKeywordName;

// The impostor keyword's number; -1 while there is no keyword table.
int32_t GetImpostorKeyword();

// Sets or clears the keyword by enabled, and writes the three vectors from the world-to-camera
// matrix: right (w 0), forward (w 0), and the camera position with the angle.
void SetImpostorCameraValues(ShaderKeywordSet& keywords, BuiltinShaderValues& builtins, bool enabled,
                             const Matrix44& worldToCamera, const Float3& cameraPosition);

// Keeps the keyword bit and the three vectors from its start; puts them back at its end when Set
// changed them.
class ImpostorCameraValuesScope {
 public:
  ImpostorCameraValuesScope(ShaderKeywordSet& keywords, BuiltinShaderValues& builtins);
  ~ImpostorCameraValuesScope();
  ImpostorCameraValuesScope(const ImpostorCameraValuesScope&) = delete;
  ImpostorCameraValuesScope& operator=(const ImpostorCameraValuesScope&) = delete;
  void Set(bool enabled, const Matrix44& worldToCamera, const Float3& cameraPosition);

 private:
  ShaderKeywordSet& keywords_;
  BuiltinShaderValues& builtins_;
  bool keywordWasSet_;
  float vectors_[3][4];
  bool modified_;
};
