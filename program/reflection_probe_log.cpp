/*
 * Walks the probe manager's list and logs a probe once its real-time texture exists, one line per
 * object id. The ids already logged stay in a function-static list for the whole run.
 */
#include "program/reflection_probe_log.h"

#include <algorithm>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "render/textures/targets/render_target.h"

void LogReflectionProbeCaptures(uint64_t frame) {
  static std::vector<GlobalObjectId> logged;
  const CubeProbeManager* manager = GetCubeProbeManager();
  if (manager == nullptr) return;
  for (const CubeProbe* probe : manager->probes) {
    // A probe without a texture yet is passed over without being remembered, so a later call tests
    // it again.
    if (!probe->hasRealtimeTexture || probe->realtimeTexture == nullptr) continue;
    const GlobalObjectId id = probe->GetObjectId();
    if (std::find(logged.begin(), logged.end(), id) != logged.end()) continue;
    logged.push_back(id);
    const Entity* owner = probe->GetOwner();
    LogFormatted("reflection probe: %s captured %d x %d in the off-screen pass of frame %llu, before the display "
                 "cameras\n",
                 owner != nullptr ? owner->GetName() : "(no entity)", probe->realtimeTexture->width,
                 probe->realtimeTexture->height, static_cast<unsigned long long>(frame));
  }
}
