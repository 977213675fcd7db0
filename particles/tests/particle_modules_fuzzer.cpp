// Reads arbitrary bytes (after a first byte that picks which) as one of the size by age, size by
// speed, velocity by age, collision, sprite sheet, trail, trigger volume and sub-emitter modules
// through both binary readers and the named reader (both byte orders). Damaged input must end in a
// failed reader or validated values, never a crash or a leak; what was read must run its kernels
// over a few particles with finite sizes where the load rules promise them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/age_velocity_module.h"
#include "particles/modules/collision_response_module.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/modules/sprite_sheet_module.h"
#include "particles/modules/sub_emitter_module.h"
#include "particles/modules/trail_history_module.h"
#include "particles/modules/trigger_volume_module.h"
#include "particles/tests/particle_value_fuzz_reading.h"

namespace {

struct Scene {
  CoreSettingsModule main;
  ParticleEffectState state;
  ParticleBuffer buffer;
  Scene() {
    main.Reset();
    state.localToWorld.SetIdentity();
    state.worldToLocal.SetIdentity();
    if (!buffer.Reserve(8) || !buffer.Resize(5)) std::abort();
    for (int32_t i = 0; i < 5; ++i) {
      buffer.positionX[i] = 0.5f * static_cast<float>(i);
      buffer.positionY[i] = 0.05f;
      buffer.positionZ[i] = 0.0f;
      buffer.velocityX[i] = buffer.velocityZ[i] = 0.0f;
      buffer.velocityY[i] = -1.0f - static_cast<float>(i);
      buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.0f;
      buffer.sizeX[i] = 0.2f;
      buffer.randomSeed[i] = 11u * static_cast<uint32_t>(i);
      buffer.normalizedAge[i] = 0.2f * static_cast<float>(i);
      buffer.inverseLifetime[i] = 0.5f;
    }
    buffer.PadToMultipleOfFour();
  }
};

void ScaleFinite(const SizeScaleModule& module, const Scene& scene, bool speed) {
  std::vector<float> sizes(8, 1.0f);
  if (speed) {
    static_cast<const SpeedSizeModule&>(module).ScaleSizes(scene.buffer, sizes.data(), nullptr, nullptr);
  } else {
    static_cast<const SizeByAgeModule&>(module).ScaleSizes(scene.buffer, sizes.data(), nullptr, nullptr);
  }
  for (float s : sizes) {
    if (s < 0.0f) std::abort();  // factors below 0 give size 0
  }
}

void Exercise(SizeByAgeModule& module) {
  module.ValidateAfterLoad();
  ScaleFinite(module, Scene(), false);
}
void Exercise(SpeedSizeModule& module) {
  module.ValidateAfterLoad();
  const bool finiteRange = std::isfinite(module.speedRange.x) && std::isfinite(module.speedRange.y);
  if (finiteRange && !(module.speedRange.x < module.speedRange.y)) std::abort();
  ScaleFinite(module, Scene(), true);
}
void Exercise(AgeVelocityModule& module) {
  module.ValidateAfterLoad();
  Scene scene;
  module.Apply(scene.main, scene.state, scene.buffer, 0, 8);
  module.ApplyClosedForm(scene.main, scene.state, scene.buffer);
  MinMaxBox box;
  module.GetBoundsContribution(box, scene.state.localToWorld, 2.0f);
}
void Exercise(CollisionResponseModule& module) {
  module.ValidateAfterLoad();
  if (module.minSurvivalSpeed > module.maxSurvivalSpeed || module.sizeToRadiusFactor < kMinSizeToRadiusFactor ||
      module.maxGatheredColliders < 0) {
    std::abort();
  }
  Scene scene;
  CollisionPlane ground{{0.0f, 1.0f, 0.0f}, 0.0f, 3};
  module.collisionTarget = kCollideWithPlanes;
  scene.state.moduleWork.collisionPlanes = &ground;
  scene.state.moduleWork.collisionPlaneCount = 1;
  module.Run(scene.main, scene.state, scene.buffer, 0, _mm_set1_ps(0.02f));
  scene.state.moduleWork.collisionPlanes = nullptr;
  scene.state.moduleWork.collisionPlaneCount = 0;
}

void Exercise(SpriteSheetModule& module) {
  module.ValidateAfterLoad();
  if (module.tilesX < 1 || module.tilesY < 1 || module.fixedRow < 0 || module.fixedRow >= module.tilesY ||
      !(module.cycles >= 1.0f)) {
    std::abort();
  }
  Scene scene;
  float positions[8];
  module.ComputeSheetPositions(scene.buffer, positions);
}
void Exercise(TrailHistoryModule& module) {
  module.ValidateAfterLoad();
  if (!(module.trailRatio >= 0.0f && module.trailRatio <= 1.0f) || !(module.minPointDistance >= 0.0f)) std::abort();
  Scene scene;
  scene.buffer.EnableHistoryRings();
  for (int step = 0; step < 6; ++step) module.UpdateTrails(scene.main, scene.state, scene.buffer, 0, _mm_set1_ps(0.1f));
  module.CountVertices(scene.buffer);
}

void Exercise(TriggerVolumeModule& module) {
  module.ValidateAfterLoad();
  if (!(module.sizeToRadiusFactor >= kMinSizeToRadiusFactor)) std::abort();
  // Without a physics world the references resolve to nothing: the reactions to no collider.
  Scene scene;
  module.Run(scene.main, scene.state, scene.buffer, 0, _mm_set1_ps(0.02f));
}
void Exercise(SubEmitterModule& module) {
  module.ValidateAfterLoad();
  for (int32_t kind = 0; kind < 3; ++kind) module.GetSystem(kind, 1);
}

}  // namespace

// The first byte picks the record type, the rest is the record: each input reads one type through
// the four readers, so an input costs an eighth of reading every type, and libFuzzer's coverage of
// each type steers the inputs of that type.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t kind = data[0];
  return particle_fuzz::WithQuietFuzzBytes(data + 1, size - 1, [kind](const DynamicArray<uint8_t>& bytes) {
    const auto exercise = [](auto& value) { Exercise(value); };
    switch (kind % 8) {
      case 0: particle_fuzz::ReadValueInEveryKind<SizeByAgeModule>(bytes, "SizeByAgeModule", exercise); break;
      case 1: particle_fuzz::ReadValueInEveryKind<SpeedSizeModule>(bytes, "SpeedSizeModule", exercise); break;
      case 2: particle_fuzz::ReadValueInEveryKind<AgeVelocityModule>(bytes, "AgeVelocityModule", exercise); break;
      case 3:
        particle_fuzz::ReadValueInEveryKind<CollisionResponseModule>(bytes, "CollisionResponseModule", exercise);
        break;
      case 4: particle_fuzz::ReadValueInEveryKind<SpriteSheetModule>(bytes, "SpriteSheetModule", exercise); break;
      case 5: particle_fuzz::ReadValueInEveryKind<TrailHistoryModule>(bytes, "TrailHistoryModule", exercise); break;
      case 6: particle_fuzz::ReadValueInEveryKind<TriggerVolumeModule>(bytes, "TriggerVolumeModule", exercise); break;
      default: particle_fuzz::ReadValueInEveryKind<SubEmitterModule>(bytes, "SubEmitterModule", exercise); break;
    }
  });
}
