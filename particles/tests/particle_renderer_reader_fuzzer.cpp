// Arbitrary bytes read as a stored particle effect renderer (class 199) by the binary, the
// byte-swapping and the named reader, then validated, awoken, written, read back and remapped:
// nothing crashes or leaks, the settings end in range, mesh references to missing objects leave
// their slots empty, and the written form reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/type_registry.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_module_registration.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles/tests/particle_fuzz_support.h"

namespace {

bool Start() {
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    if (!DefineRendererClass() || !DefineMeshClass()) return false;
    if (!StartObjectSystem(&RegisterParticleClasses)) return false;
    std::atexit(&StopObjectSystem);
    return FindTypeById(kClassIdParticleEffectRenderer) != nullptr;
  }();
  return started;
}

void Check(ParticleEffectRenderer* renderer) {
  renderer->CheckConsistency();
  renderer->CompleteSetup(0);
  const ParticleRenderSettings& s = renderer->settings;
  if (s.renderMode > kParticleNoGeometry || s.sortMode > kParticleSortOldestFirst) std::abort();
  if (!(s.minScreenSize >= 0.0f) || !(s.maxScreenSize >= s.minScreenSize)) std::abort();
  if (!(s.normalCurvature >= 0.0f && s.normalCurvature <= 1.0f)) std::abort();
  if (renderer->GetMaterialCount() != 2) std::abort();
  for (int32_t slot = 0; slot < kParticleMeshSlots; ++slot) {
    if (renderer->GetCachedMesh(slot) != nullptr || renderer->GetTriangleList(slot).size != 0) std::abort();
  }
  particle_fuzz::CheckRoundTripAndRemap(renderer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!Start()) std::abort();
  particle_fuzz::ReadInEveryKind<ParticleEffectRenderer>(data, size, "ParticleEffectRenderer", &Check);
  return 0;
}
