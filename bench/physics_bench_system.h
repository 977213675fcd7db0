// What the 3D physics benchmarks share: the job scheduler their steps run on and the physics
// settings object in its global slot.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/jobs/job_scheduler.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "physics/system/physics3d_system.h"

// Null, with the benchmark skipped, when the scheduler of workers workers cannot be made.
inline Physics3DSystem* StartPhysicsBenchSystem(benchmark::State& state, int32_t workers) {
  if (!CreateGlobalJobScheduler("physics bench", "physics bench worker", workers)) {
    state.SkipWithError("no job scheduler");
    return nullptr;
  }
  auto* system = static_cast<Physics3DSystem*>(
      CreateObjectOfType(&Physics3DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  SetGlobalSlot(kSlotPhysics3DSystem, system);
  return system;
}
