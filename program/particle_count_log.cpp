/*
 * Reports particle systems, classic emitters, classic quad draws and billboard geometry, in that
 * order, from one call. The object lists are cached between calls and the draw count is
 * remembered, so the work is a walk over known objects plus two summaries that the renderers left
 * behind.
 */
#include "program/particle_count_log.h"

#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "particles/classic/classic_particle_emitter.h"
#include "particles/classic/classic_quad_builder.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_update.h"
#include "particles/rendering/particle_geometry_jobs.h"
#include "program/logged_objects.h"

void LogParticleCounts(uint64_t frame, bool always) {
  // With an interval of 30, frames 30 and 60 pass and frame 0 does not, though 0 is a multiple
  // too; always skips the test altogether.
  if (!always && (frame == 0 || frame % kParticleCountLogInterval != 0)) return;
  static LoggedObjects logged(&ParticleEffectComponent::typeInfo);
  for (Object* object : logged.Get()) {
    auto* system = static_cast<ParticleEffectComponent*>(object);
    const Entity* entity = system->GetOwner();
    // A system without an owner, or whose owner has no name, is printed with empty quotes, as %s
    // must not get a null pointer.
    const char* name = entity != nullptr && entity->GetName() != nullptr ? entity->GetName() : "";
    const AABB bounds = GetWorldBounds(*system);
    LogFormatted("particles: frame %llu: '%s' %d particles, bounds centre (%.2f, %.2f, %.2f) extent (%.2f, %.2f, %.2f)\n",
                 static_cast<unsigned long long>(frame), name, system->GetParticleCount(),
                 static_cast<double>(bounds.center.x), static_cast<double>(bounds.center.y),
                 static_cast<double>(bounds.center.z), static_cast<double>(bounds.extent.x),
                 static_cast<double>(bounds.extent.y), static_cast<double>(bounds.extent.z));
  }
  // The classic emitters: their live particles and the box the affector last built around them.
  static LoggedObjects classic(&ClassicParticleEmitter::typeInfo);
  for (Object* object : classic.Get()) {
    auto* emitter = static_cast<ClassicParticleEmitter*>(object);
    const Entity* entity = emitter->GetOwner();
    const char* name = entity != nullptr && entity->GetName() != nullptr ? entity->GetName() : "";
    const MinMaxBox& box = emitter->frameState.bounds;
    // With no live particles the box is not used and zeros are printed in its place.
    const bool empty = emitter->GetParticleCount() == 0;
    LogFormatted("classic particles: frame %llu: '%s' %d particles, bounds (%.2f, %.2f, %.2f) to (%.2f, %.2f, %.2f)\n",
                 static_cast<unsigned long long>(frame), name, emitter->GetParticleCount(),
                 empty ? 0.0 : static_cast<double>(box.minimum.x), empty ? 0.0 : static_cast<double>(box.minimum.y),
                 empty ? 0.0 : static_cast<double>(box.minimum.z), empty ? 0.0 : static_cast<double>(box.maximum.x),
                 empty ? 0.0 : static_cast<double>(box.maximum.y), empty ? 0.0 : static_cast<double>(box.maximum.z));
  }
  // The classic quads drawn since the last line: the last draw's particles and vertices.
  static uint64_t classicDraws = 0;
  const ClassicDrawSummary& drawn = GetLastClassicDraw();
  // The draw counter tells a new draw from a summary already logged. Both sides start from no
  // draws, so nothing is printed before the first one, and several draws between two lines give
  // one line, for the last.
  if (drawn.draws != classicDraws) {
    LogFormatted("classic particles: frame %llu: drew %d particles, %d vertices of %d bytes\n",
                 static_cast<unsigned long long>(frame), drawn.particles, drawn.vertices, kClassicQuadVertexStride);
    classicDraws = drawn.draws;
  }
  // What the last camera pass gave the geometry jobs.
  const ParticleGeometryPassSummary& pass = GetLastParticleGeometryPass();
  // A pass without billboard systems gets no line.
  if (pass.billboardSystems > 0) {
    LogFormatted("particles: frame %llu: %d billboard %s, %u vertices of %u bytes, %u quad indices\n",
                 static_cast<unsigned long long>(frame), pass.billboardSystems,
                 pass.billboardSystems == 1 ? "system" : "systems", pass.vertices, pass.vertexStride, pass.quadIndices);
  }
}
