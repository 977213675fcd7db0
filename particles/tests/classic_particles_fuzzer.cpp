// Arbitrary bytes read as each stored classic particle class (affector, volume emitter, renderer,
// collider, mesh emitter) by the binary, the byte-swapping and the named reader, then set up, written, read
// back and remapped: nothing crashes or leaks, the affector's drag ends in range, and the written
// form reads back to itself. The abstract emitter's fields are read through both emitters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/type_registry.h"
#include "particles/classic/classic_mesh_emitter.h"
#include "particles/classic/classic_particle_affector.h"
#include "particles/classic/classic_particle_collider.h"
#include "particles/classic/classic_particle_module.h"
#include "particles/classic/classic_particle_renderer.h"
#include "particles/classic/classic_volume_emitter.h"
#include "particles/tests/particle_fuzz_support.h"
#include "render/pipeline/nodes/renderer.h"

namespace {

bool Start() {
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    if (!DefineRendererClass()) return false;
    if (!StartObjectSystem(&RegisterClassicParticleClasses)) return false;
    std::atexit(&StopObjectSystem);
    return FindTypeById(kClassIdClassicParticleEmitter) != nullptr &&
           FindTypeById(kClassIdClassicParticleRenderer) != nullptr;
  }();
  return started;
}

template <class T>
void CheckEmitter(T* emitter) {
  emitter->CheckConsistency();
  emitter->CompleteSetup(0);
  // Emission on whatever the settings hold stays inside the limit and the array.
  emitter->Emit(3, 1.0f);
  emitter->EmitTimed(0.02f);
  if (emitter->GetParticleCount() > kClassicMaxParticles) std::abort();
  particle_fuzz::CheckRoundTripAndRemap(emitter);
}

void CheckAffector(ClassicParticleAffector* affector) {
  if (!(affector->drag >= 0.0f && affector->drag <= 1.0f)) std::abort();
  particle_fuzz::CheckRoundTripAndRemap(affector);
}

// Whatever the settings hold, the tile table stays within its cap and the frame count positive.
void CheckRenderer(ClassicParticleRenderer* renderer) {
  renderer->CheckConsistency();
  renderer->BuildTileRects();
  if (renderer->GetTileCount() > kClassicMaxTiles || renderer->GetFrameTotal() < 0) std::abort();
  if (renderer->GetTileCount() > 0 && renderer->GetTileRects()[renderer->GetTileCount() - 1].width <= 0.0f) std::abort();
  particle_fuzz::CheckRoundTripAndRemap(renderer);
}

void CheckCollider(ClassicParticleCollider* collider) { particle_fuzz::CheckRoundTripAndRemap(collider); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!Start()) std::abort();
  particle_fuzz::ReadInEveryKind<ClassicParticleAffector>(data, size, "ClassicParticleAffector", &CheckAffector);
  particle_fuzz::ReadInEveryKind<ClassicVolumeEmitter>(data, size, "ClassicVolumeEmitter",
                                                       &CheckEmitter<ClassicVolumeEmitter>);
  particle_fuzz::ReadInEveryKind<ClassicParticleRenderer>(data, size, "ClassicParticleRenderer", &CheckRenderer);
  particle_fuzz::ReadInEveryKind<ClassicParticleCollider>(data, size, "ClassicParticleCollider", &CheckCollider);
  particle_fuzz::ReadInEveryKind<ClassicMeshEmitter>(data, size, "ClassicMeshEmitter",
                                                     &CheckEmitter<ClassicMeshEmitter>);
  return 0;
}
