// Emission and particle writing from scripts, and the stream groups the modules and scripts ask for.
#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_allocation.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_update.h"
#include "particles/modules/spawn_kernels.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_effect_renderer.h"

namespace {

// Records of one call below this many bytes live on the stack.
constexpr size_t kScriptRecordStackBytes = 2000;

// The temporary records of one emission: on the stack when small, else one temporary block.
class ScriptRecordBlock {
 public:
  explicit ScriptRecordBlock(int32_t count) {
    const size_t bytes = static_cast<size_t>(count) * sizeof(ScriptParticle);
    if (bytes <= sizeof(local_)) {
      records_ = local_;
    } else {
      records_ = static_cast<ScriptParticle*>(
          AllocateParticleMemory(bytes, kMemoryTagParticleTemporary, 16, __FILE__, __LINE__));
      owned_ = records_ != nullptr;
    }
  }
  ~ScriptRecordBlock() {
    if (owned_) FreeParticleMemory(records_, kMemoryTagParticleTemporary);
  }
  ScriptRecordBlock(const ScriptRecordBlock&) = delete;
  ScriptRecordBlock& operator=(const ScriptRecordBlock&) = delete;
  ScriptParticle* Get() const { return records_; }

 private:
  ScriptParticle local_[kScriptRecordStackBytes / sizeof(ScriptParticle)];
  ScriptParticle* records_ = nullptr;
  bool owned_ = false;
};

float LargestSize(const ScriptParticle& p) { return std::max({p.size[0], p.size[1], p.size[2]}); }

// The optional groups one record needs, each made only when missing; 3D rotation and 3D size made
// by a script stay when no module asks for them any more.
void RequestStreamsFor(ParticleBuffer& buffer, ParticleEffectState& state, const ScriptParticle& p) {
  const double spin = static_cast<double>(p.angularVelocity[0]) * p.angularVelocity[0] +
                      static_cast<double>(p.angularVelocity[1]) * p.angularVelocity[1] +
                      static_cast<double>(p.angularVelocity[2]) * p.angularVelocity[2];
  if (spin != 0.0) buffer.EnableAngularVelocity();
  if (p.rotation[0] != 0.0f || p.rotation[1] != 0.0f || p.angularVelocity[0] != 0.0f || p.angularVelocity[1] != 0.0f) {
    buffer.Enable3DRotation();
    state.keep3DRotation = true;
  }
  if (p.size[0] != p.size[1] || p.size[0] != p.size[2]) {
    buffer.Enable3DSize();
    state.keep3DSize = true;
  }
  const double axis = static_cast<double>(p.defaultVector[0]) * p.defaultVector[0] +
                      static_cast<double>(p.defaultVector[1]) * p.defaultVector[1] +
                      static_cast<double>(p.defaultVector[2]) * p.defaultVector[2];
  if (axis != 0.0) buffer.EnableDefaultVectorGroup();
}

// Remaining lifetime at most the start, and the largest script size grown by the record's.
void AdmitRecord(ParticleEffectState& state, ScriptParticle& p) {
  p.remainingLifetime = std::min(p.remainingLifetime, p.startLifetime);
  state.largestScriptSize = std::max(state.largestScriptSize, LargestSize(p));
}

bool EnsureRoom(ParticleBuffer& buffer, int32_t count) {
  const int32_t padded = (count + 3) & ~3;
  return (padded <= buffer.Capacity() || buffer.Reserve((padded + 31) & ~31)) && buffer.Resize(count);
}

}  // namespace

void ParticleEffectComponent::StartScriptEmission() {
  Entity* owner = GetOwner();
  if (owner == nullptr || !owner->IsEffectivelyActive()) return;
  if (state->playState != kParticlePlaying) {
    state->playState = kParticlePlaying;
    state->stopping = true;
  }
  JoinLiveList();
}

void ParticleEffectComponent::Emit(int32_t count) {
  if (count <= 0) return;
  StartScriptEmission();
  if (buffer->Count() == 0) UpdateStreamRequirements();
  ParticleEffectState& s = *state;
  const Matrix44 savedLocalToWorld = s.localToWorld, savedWorldToLocal = s.worldToLocal;
  const Matrix33 savedRotation = s.emitterRotation;
  const Float3 savedShapeScale = s.emitterScaleForShape, savedScale = s.emitterScale;
  if (TransformComponent* transform = GetTransformOfEntity(GetOwner())) {
    ComputeEmitterMatrices(transform, s.localToWorld, s.emitterRotation, s.emitterScaleForShape, s.emitterScale);
    if (!InvertAffineMatrix(s.localToWorld, s.worldToLocal)) s.worldToLocal.SetIdentity();
  }
  if (shape.enabled) shape.AcquireMeshForEmission(s.worldToLocal);
  SpawnParticles(*this, *buffer, 0.0f, s.systemTime, 0.0f, 0, count, 0.0f);
  s.localToWorld = savedLocalToWorld;
  s.worldToLocal = savedWorldToLocal;
  s.emitterRotation = savedRotation;
  s.emitterScaleForShape = savedShapeScale;
  s.emitterScale = savedScale;
  if (shape.enabled) shape.ReleaseMeshAfterEmission();
}

void ParticleEffectComponent::EmitParticle(const ScriptParticle& record) {
  state->rescanBounds = true;
  ScriptParticle p = record;
  AdmitRecord(*state, p);
  // Also refuses a lifetime that is not a number.
  if (!(p.remainingLifetime > 0.0f)) return;
  StartScriptEmission();
  RequestStreamsFor(*buffer, *state, p);
  p.zeroVector[0] = state->emitterVelocity.x;
  p.zeroVector[1] = state->emitterVelocity.y;
  p.zeroVector[2] = state->emitterVelocity.z;
  const int32_t slot = buffer->Count();
  if (!EnsureRoom(*buffer, slot + 1)) {
    ENGINE_ERROR("particles: no memory to emit a particle past %d", slot);
    return;
  }
  buffer->SetParticle(slot, p);
  if (!IsPlaying()) ComputeSystemBounds(*this, *buffer, *state);
}

void ParticleEffectComponent::EmitWithOverrides(const ParticleEmitOverrides& parameters, uint32_t count) {
  ScriptParticle prototype;
  std::memcpy(&prototype, &parameters.particle, sizeof(prototype));
  // The room first: a count from a script is cut before any record exists, so that no count can
  // exhaust memory or wrap the record arithmetic.
  const int64_t existing = buffer->Count();
  const int64_t limit = std::max(startValues->particleLimit, 0);
  const int64_t room = std::max<int64_t>(std::min<int64_t>(existing + count, limit) - existing, 0);
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, room));
  const int32_t padded = (n + 3) & ~3;
  ScriptRecordBlock block(padded);
  ScriptParticle* records = block.Get();
  if (records == nullptr) {
    ENGINE_ERROR("particles: no memory for %d script particles", n);
    return;
  }
  state->rescanBounds = true;
  StartScriptEmission();
  RequestStreamsFor(*buffer, *state, prototype);
  if (n == 0) {
    if (!IsPlaying()) ComputeSystemBounds(*this, *buffer, *state);
    return;
  }
  for (int32_t i = 0; i < padded; ++i) {
    records[i] = prototype;
    records[i].zeroVector[0] = state->emitterVelocity.x;
    records[i].zeroVector[1] = state->emitterVelocity.y;
    records[i].zeroVector[2] = state->emitterVelocity.z;
  }
  Matrix44 identity;
  identity.SetIdentity();
  const Matrix44& spawnMatrix = coreSettings->particleSpace == kLocalSpace ? identity : state->emitterToSimulation;
  FillScriptParticles(*startValues, *coreSettings, *buffer, spawnMatrix, parameters, records, padded);
  for (int32_t i = 0; i < padded; ++i) AdmitRecord(*state, records[i]);
  const int32_t first = static_cast<int32_t>((std::min(existing, limit) + 3) & ~int64_t{3});
  const int32_t end = first + padded;
  if (!EnsureRoom(*buffer, end)) {
    buffer->Resize(static_cast<int32_t>(existing));
    ENGINE_ERROR("particles: no memory to emit %d script particles", n);
    return;
  }
  // The padding slots of the last group repeat its last record, so the kernels read real values.
  buffer->SetParticles(records, padded, first);
  if ((!parameters.hasPosition || parameters.applyShapeToPosition) && shape.enabled) {
    shape.AcquireMeshForEmission(state->worldToLocal);
    shape.Emit(*state, *buffer, spawnMatrix, first, !parameters.hasAxis);
    shape.ReleaseMeshAfterEmission();
  }
  // The attached light module marks the new particles here when it lands.
  const Float3& ev = state->emitterVelocity;
  ApplyStartSpeedAndInheritedVelocity(*this, *coreSettings, *buffer, first, _mm_setr_ps(ev.x, ev.y, ev.z, 0.0f),
                                      _mm_set1_ps(state->systemTime), !parameters.hasVelocity,
                                      coreSettings->particleSpace == kWorldSpace);
  EndSpawn(*this, first, static_cast<int32_t>(existing), n);
  if (!IsPlaying()) ComputeSystemBounds(*this, *buffer, *state);
}

void ParticleEffectComponent::SetParticles(const ScriptParticle* records, int32_t count) {
  if (records == nullptr || count < 0) count = 0;
  // The list replaces every particle: the streams follow the modules as they are now (a module a
  // script turned on since the last emission asks for its own).
  UpdateStreamRequirements();
  state->rescanBounds = true;
  bool rotation3D = false, size3D = false;
  for (int32_t i = 0; i < count; ++i) {
    const ScriptParticle& p = records[i];
    state->largestScriptSize = std::max(state->largestScriptSize, LargestSize(p));
    rotation3D |= p.rotation[0] != 0.0f || p.rotation[1] != 0.0f || p.angularVelocity[0] != 0.0f ||
                  p.angularVelocity[1] != 0.0f;
    size3D |= p.size[0] != p.size[1] || p.size[0] != p.size[2];
  }
  if (!state->keep3DRotation && rotation3D) buffer->Enable3DRotation(), state->keep3DRotation = true;
  if (!state->keep3DSize && size3D) buffer->Enable3DSize(), state->keep3DSize = true;
  buffer->EnableDefaultVectorGroup();
  buffer->SetCustomStreamCount(2);
  if (!EnsureRoom(*buffer, count)) {
    buffer->Resize(0);
    ENGINE_ERROR("particles: no memory to hold %d script particles", count);
    return;
  }
  // The buffer's write stores a remaining lifetime above the start as the start.
  buffer->SetParticles(records, count, 0);
  // Records dead on arrival go (no remaining lifetime: the age has reached its end, or is not a
  // number); the last particle takes each freed slot.
  int32_t live = count;
  for (int32_t i = 0; i < live;) {
    if (!(buffer->normalizedAge.data[i] < kAgeUnit)) {
      buffer->RemoveParticle(i, live);
      continue;
    }
    ++i;
  }
  buffer->Resize(live);
  ComputeSystemBounds(*this, *buffer, *state);
  if (ParticleEffectRenderer* renderer = FindParticleRenderer(GetOwner())) {
    if (TransformComponent* transform = GetTransformOfEntity(GetOwner())) {
      ComputeEmitterMatrices(transform, state->localToWorld, state->emitterRotation, state->emitterScaleForShape,
                             state->emitterScale);
      if (!InvertAffineMatrix(state->localToWorld, state->worldToLocal)) state->worldToLocal.SetIdentity();
    }
    renderer->SetWorldBounds(GetWorldBounds(*this));
  }
}
