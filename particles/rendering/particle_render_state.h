// The renderer's part of a system's render state in one camera pass: the matrices, depth plane,
// size limits and tile counts (main thread, while the scheduler fills the state), then on the
// geometry job the view-space camera velocity, the drawing order, the billboard axes, the render
// flags, the normal bend and the uniform-rotation test.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "particles/rendering/particle_render_types.h"

class Camera;
class ParticleBuffer;
class ParticleEffectComponent;
class ParticleEffectRenderer;
class ParticleModule;

// The camera's screen-size factor: the view's extent along its longer side per unit of depth
// (perspective, times the far distance) or in world units (orthographic).
float ComputeParticleScreenFactor(Camera& camera);

void BuildRenderStateFromRenderer(const ParticleEffectRenderer& renderer, ParticleEffectComponent& component,
                                  Camera& camera, const Matrix44& cameraMatrix, float screenFactor,
                                  ParticleBuffer& buffer, ParticleRenderState& state);
// A render job's hold on its system: the buffer reference and the nine modules, dropped (the last
// holder frees them, ReleaseParticleSnapshot) and cleared; nothing without a buffer.
void ReleaseRenderHold(ParticleBuffer*& buffer, ParticleModule* (&modules)[9]);
// The size limits of step 6 alone (shared with tests of the camera kinds).
void ComputeParticleSizeLimits(const ParticleRenderSettings& settings, bool orthographic, float farClip,
                               float screenFactor, ParticleRenderState& state);

void FinishRenderState(ParticleModule* const modules[9], ParticleRenderScratch& scratch, const ParticleBuffer& buffer,
                       ParticleRenderState& state, const ParticleRenderSettings& settings);

// One pair per particle with its key by sort mode (1 depth along axis plus offset, 2 youngest first,
// 3 oldest first; other modes build nothing).
void BuildSortKeys(ParticleSortPair* pairs, const Float3& axis, float offset, const ParticleBuffer& buffer,
                   int32_t sortMode);
// The pairs in drawing order (keys descending as unsigned bit patterns), padded to a multiple of 4
// with copies of the last pair. Modes outside 1..3 write nothing.
void SortParticles(const Matrix44& localToView, const Matrix44& viewToLocal, const ParticleBuffer& buffer,
                   int32_t sortMode, ParticleRenderScratch& scratch);
