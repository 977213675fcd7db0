// Arbitrary bytes read as stored 2D physics settings (class 19) and as a stored 2D surface material
// (class 62) by every reader (the binary and byte-swapping readers, and the named reader over the
// running layout): whatever is read, the values in use stay in range and the layer matrix has its
// 32 words.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_system.h"
#include "physics2d/module/surface_material_2d.h"
#include "physics2d/tests/module/physics2d_fuzz_start.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

bool InRange(float value, double low, double high) {
  return value >= low && value <= high;
}

void CheckSettings(Physics2DSystem& settings) {
  if (settings.velocityPasses < 1 || settings.positionPasses < 1) std::abort();
  if (settings.velocityPasses > kMaximumSolverPasses || settings.positionPasses > kMaximumSolverPasses) std::abort();
  for (float value : {settings.bounceSpeedThreshold, settings.maxPositionCorrection, settings.maxAngleCorrection,
                      settings.maxStepTranslation, settings.maxStepRotation, settings.positionCorrectionRate,
                      settings.impactCorrectionRate, settings.sleepDelay, settings.sleepSpeedLimit,
                      settings.sleepSpinLimit}) {
    if (!InRange(value, MinimumShapeSize.replacement, MaximumPhysicsValue.bound)) std::abort();
  }
  if (!InRange(settings.shapeSkinRadius, MinimumShapeSize.replacement, UnitLimit)) std::abort();
  if (!std::isfinite(settings.gravity.x) || !std::isfinite(settings.gravity.y)) std::abort();
  if (settings.layerCollisionMasks.size != 32) std::abort();
  for (int32_t a = 0; a < 32; ++a) settings.IsLayerCollisionIgnored(a, 31 - a);
}

void CheckMaterial(SurfaceMaterial2D& material) {
  material.CheckConsistency();
  if (!InRange(material.surfaceFriction, 0.0, LargeFiniteValue)) std::abort();
  if (!InRange(material.surfaceBounce, 0.0, LargeFiniteValue)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!StartPhysics2DFuzzing()) std::abort();
  ReadInEveryForm<Physics2DSystem>(data, size, kPhysics2DSystemTypeName, [](Physics2DSystem& settings) {
    CheckSettings(settings);
    settings.CleanupBeforeDestroy();
  });
  ReadInEveryForm<SurfaceMaterial2D>(data, size, kSurfaceMaterial2DTypeName,
                                     [](SurfaceMaterial2D& material) { CheckMaterial(material); });
  return 0;
}
