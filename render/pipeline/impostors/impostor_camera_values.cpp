/*
 * Writes one view's impostor state into the keyword set and built-in vectors passed in, and can
 * undo it. ImpostorCameraValuesScope copies the old state when it is built, sends changes through
 * SetImpostorCameraValues and restores the copy when it ends. The keyword's number comes from a
 * process-wide cache filled on the first successful lookup.
 */
#include "render/pipeline/impostors/impostor_camera_values.h"

#include <atomic>
#include <cstring>

#include "render/pipeline/impostors/impostor_geometry.h"

const char* const kImpostorKeywordName = "IMPOSTOR_CARDS";

namespace {

// Saving and restoring both walk this list, so row i of the saved copy is the same vector in both.
// A vector added here also needs a row in vectors_ and new loop bounds.
constexpr int32_t kImpostorVectors[3] = {kBuiltinVectorImpostorForward, kBuiltinVectorImpostorRight,
                                         kBuiltinVectorImpostorCamera};

void Store(float* slot, float x, float y, float z, float w) {
  slot[0] = x;
  slot[1] = y;
  slot[2] = z;
  slot[3] = w;
}

}  // namespace

// Shadow jobs ask from their threads; interning the same name twice gives the same number.
int32_t GetImpostorKeyword() {
  static std::atomic<int32_t> keyword{-1};
  int32_t number = keyword.load(std::memory_order_acquire);
  // A negative number is looked up again on the next call, so asking before the table exists does
  // not fix -1 for good.
  if (number < 0 && KeywordNameTable::Get() != nullptr) {
    number = InternName256(kImpostorKeywordName);
    keyword.store(number, std::memory_order_release);
  }
  return number;
}

void SetImpostorCameraValues(ShaderKeywordSet& keywords, BuiltinShaderValues& builtins, bool enabled,
                             const Matrix44& worldToCamera, const Float3& cameraPosition) {
  const int32_t keyword = GetImpostorKeyword();
  // Without a number there is no bit to change, but the vectors below are still written, as they
  // are when enabled is false.
  if (keyword >= 0) {
    if (enabled) {
      keywords.Set(keyword);
    } else {
      keywords.Clear(keyword);
    }
  }
  Float3 right;
  Float3 forward;
  float angle = 0.0f;
  ComputeImpostorCameraBasis(worldToCamera, &right, &forward, &angle);
  Store(builtins.vectors[kBuiltinVectorImpostorRight], right.x, right.y, right.z, 0.0f);
  Store(builtins.vectors[kBuiltinVectorImpostorForward], forward.x, forward.y, forward.z, 0.0f);
  Store(builtins.vectors[kBuiltinVectorImpostorCamera], cameraPosition.x, cameraPosition.y, cameraPosition.z, angle);
}

ImpostorCameraValuesScope::ImpostorCameraValuesScope(ShaderKeywordSet& keywords, BuiltinShaderValues& builtins)
    : keywords_(keywords), builtins_(builtins), modified_(false) {
  const int32_t keyword = GetImpostorKeyword();
  // A keyword without a number counts as not set; if it gains one before the scope ends, the
  // destructor clears it.
  keywordWasSet_ = keyword >= 0 && keywords.Has(keyword);
  for (int i = 0; i < 3; ++i) std::memcpy(vectors_[i], builtins.vectors[kImpostorVectors[i]], sizeof vectors_[i]);
}

ImpostorCameraValuesScope::~ImpostorCameraValuesScope() {
  if (!modified_) return;
  const int32_t keyword = GetImpostorKeyword();
  if (keyword >= 0) {
    if (keywordWasSet_) {
      keywords_.Set(keyword);
    } else {
      keywords_.Clear(keyword);
    }
  }
  for (int i = 0; i < 3; ++i) std::memcpy(builtins_.vectors[kImpostorVectors[i]], vectors_[i], sizeof vectors_[i]);
}

void ImpostorCameraValuesScope::Set(bool enabled, const Matrix44& worldToCamera, const Float3& cameraPosition) {
  SetImpostorCameraValues(keywords_, builtins_, enabled, worldToCamera, cameraPosition);
  // The saved copy dates from the constructor, so several calls to Set still end in the original
  // state.
  modified_ = true;
}
