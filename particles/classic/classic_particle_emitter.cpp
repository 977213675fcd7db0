/*
 * Steps the listed emitters once a frame and gives other code direct access to their particles. In
 * a step EmitTimed turns the rate into a whole count, Emit makes room and works out the start
 * velocity, and the shape class's EmitShape fills the new slots. The affector, collider and
 * renderer share the same array and frameState, so Update refreshes frameState before calling
 * them. Activation, clearing, explicit emission and the emitting switch all pass through
 * LinkByActivity, which keeps list membership in line with the owner's activity. Angles are
 * radians in the array and degrees in snapshots and EmitOne arguments.
 */
#include "particles/classic/classic_particle_emitter.h"

#include <algorithm>
#include <cmath>

#include "app/frame_clock.h"
#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "particles/classic/classic_particle_affector.h"
#include "particles/classic/classic_particle_collider.h"
#include "particles/classic/classic_particle_renderer.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ClassicParticleEmitter::typeInfo;

namespace {
// The head of the emitter list.
ClassicEmitterNode* gListHead = nullptr;

// Null without an owner; callers also test the result for an owner without a transform.
const TransformComponent* OwnerTransform(const Entity* owner) {
  return owner != nullptr ? static_cast<const TransformComponent*>(GetEntityTransform(owner)) : nullptr;
}

// The capacity target of the settings, within [0, the particle limit] whatever they hold.
int32_t CapacityTarget(float c, float round) {
  // Written as a negated test so that NaN gives 0 too.
  if (!(c > 0.0f)) return 0;
  // Capped while still a float, because converting a float too large for int32_t is undefined. A
  // burst rate of 12.75 with round 0.5 gives 13.
  c = std::min(c, kClassicMaxTarget);
  return std::min(static_cast<int32_t>(c + round), kClassicMaxParticles);
}
// Makes the array hold count particles, new ones zeroed; false (unchanged) without memory.
bool ResizeParticles(ClassicParticleArray& array, size_t count) {
  // Storage is asked for only when the count outgrows it; a smaller count just lowers the size and
  // keeps the memory.
  if (count > array.Capacity() && !array.ReserveElements(count)) return false;
  for (size_t i = array.size; i < count; ++i) array.data[i] = ClassicParticle{};
  array.size = count;
  return true;
}
}  // namespace

float ClassicFrameDelta() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->current.delta : 0.0f;
}

ClassicParticleEmitter::ClassicParticleEmitter(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode) {
  particles.tag = kMemoryTagClassicParticles;
  // The owner pointer is set once here and survives linking and unlinking, which change only next
  // and linkBack.
  listLink = ClassicEmitterNode{nullptr, nullptr, this};
  ResetToDefaults();
}

ClassicParticleEmitter::~ClassicParticleEmitter() {
  // Must come before the object goes, or the list would keep a node inside freed memory.
  Unlink();
  particles.FreeStorage();
}

void ClassicParticleEmitter::ResetToDefaults() {
  Component::ResetToDefaults();
  position = previousPosition = Float3{0.0f, 0.0f, 0.0f};
  frameState = ClassicParticleFrameState{};
  // An empty box, so the first position encapsulated decides the bounds alone.
  frameState.bounds = EmptyClassicBounds();
  rateCarry = 0.0f;
  sizeLow = sizeHigh = kClassicDefaultSize;
  lifeLow = lifeHigh = kClassicDefaultLife;
  rateLow = rateHigh = kClassicDefaultRate;
  inheritFactor = kClassicDefaultInherit;
  velocityWorld = velocityLocal = velocityShape = velocityJitter = Float3{0.0f, 0.0f, 0.0f};
  worldSimulation = 1;
  randomAngle = 0;
  spinJitter = spinRate = 0.0f;
  enabled = emitting = 1;
  burstMode = 0;
  // Makes the first Emit take the owner's present place for both positions, so no particle
  // inherits a jump from the origin.
  positionsStale = 1;
}

bool ClassicParticleEmitter::OwnerActive() const {
  Entity* owner = GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

Float3 ClassicParticleEmitter::OwnerWorldPosition() const {
  const TransformComponent* transform = OwnerTransform(GetOwner());
  return transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
}

void ClassicParticleEmitter::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  const bool active = OwnerActive();
  // Distance covered while inactive must not count as movement in the first step.
  if (active) ResetPositions();
  // A burst fires only into an empty array, so particles left from an earlier activation would
  // hold the new burst back.
  if (burstMode != 0) ClearParticles();
  LinkByActivity(active);
}

void ClassicParticleEmitter::Deactivate(int32_t mode) {
  Component::Deactivate(mode);
  // The particles themselves stay in the array; only the record of having emitted starts over.
  frameState.emittedOnce = 0;
  Unlink();
}

// linkBack is the address of whichever pointer leads here, the head or the previous node's next,
// so the first node needs no special case. Taking B out of A, B, C writes C into A's next and
// points C's linkBack at it.
void ClassicParticleEmitter::Unlink() {
  // Not listed, so a second call changes nothing.
  if (listLink.linkBack == nullptr) return;
  *listLink.linkBack = listLink.next;
  if (listLink.next != nullptr) listLink.next->linkBack = listLink.linkBack;
  listLink.next = nullptr;
  listLink.linkBack = nullptr;
}

void ClassicParticleEmitter::LinkByActivity(bool active) {
  if (!active) {
    Unlink();
    return;
  }
  // Already listed: it keeps its place in the order.
  if (listLink.linkBack != nullptr) return;
  // At the end, so emitters run in the order they became active.
  ClassicEmitterNode** slot = &gListHead;
  while (*slot != nullptr) slot = &(*slot)->next;
  *slot = &listLink;
  listLink.linkBack = slot;
  listLink.next = nullptr;
}

ClassicEmitterNode* ClassicParticleEmitter::FirstListed() { return gListHead; }

void UpdateClassicParticleEmitters() {
  const float dt = ClassicFrameDelta();
  // Nothing steps while the mode flag is off or the delta is below the minimum; the negated test
  // turns away NaN as well.
  if (!GetGlobalModeFlag() || !(dt >= kClassicMinDelta)) return;
  for (ClassicEmitterNode* node = gListHead; node != nullptr;) {
    ClassicEmitterNode* next = node->next;  // the emitter may unlink itself
    node->owner->Update(dt);
    node = next;
  }
}

void ClassicParticleEmitter::Update(float dt) {
  Entity* owner = GetOwner();
  // A disabled emitter stays in the list but is frozen: its particles are neither emitted nor
  // handed to the affector and collider.
  if (owner == nullptr || !owner->IsEffectivelyActive() || enabled == 0) return;
  // The renderer pads its bounds by largestGrownSize, so both sizes restart at the largest start
  // size in each update.
  frameState.largestSize = frameState.largestGrownSize = sizeHigh;
  frameState.longestLife = std::min(std::max(lifeHigh, 0.0f), kClassicMaxLife);
  frameState.worldSimulation = worldSimulation;
  // Stays set after emission is switched off; Deactivate clears it.
  if (emitting != 0) frameState.emittedOnce = 1;
  frameState.emittingNow = emitting;
  auto* affector =
      static_cast<ClassicParticleAffector*>(FindComponentOfType(owner, &ClassicParticleAffector::typeInfo));
  if (emitting != 0) {
    // An emptied burst would fire again at once. It is held back when the affector answers that
    // the owner should be destroyed, an answer that takes the frame state filled in above.
    const bool finished = affector != nullptr && burstMode != 0 && particles.size == 0 &&
                          affector->ShouldDestroyOwner(frameState);
    if (!finished) EmitTimed(dt);
  }
  // The collider reads positions as the end of this step and can remove particles, so it runs
  // after the affector.
  if (affector != nullptr) affector->Step(particles, frameState, dt);
  if (auto* collider =
          static_cast<ClassicParticleCollider*>(FindComponentOfType(owner, &ClassicParticleCollider::typeInfo))) {
    collider->Step(particles, frameState, dt);
  }
  if (ClassicParticleRenderer* renderer = FindClassicRenderer(*this)) renderer->SetInSceneList(true);
}

void ClassicParticleEmitter::EmitTimed(float dt) {
  // A steady emitter needs room for the particles alive at once, the longest life times the
  // highest rate: 3 seconds at 50 a second is 150, before rounding. A burst needs room for one
  // burst.
  const int32_t target = burstMode == 0 ? CapacityTarget(lifeHigh * rateHigh, kClassicTargetRound)
                                        : CapacityTarget(rateHigh, 0.5f);
  // A failed reservation is reported but does not stop the step; the count is later cut to the
  // capacity there is.
  if (particles.Capacity() < static_cast<size_t>(target) && !particles.ReserveElements(target)) {
    ENGINE_REPORT(kReportError, "No memory for %d classic particles", target);
  }
  float rate = ClassicUniform(GetClassicEmitterStream(), rateLow, rateHigh);
  // The drawn rate may not exceed the target, and a NaN rate takes the target too.
  if (!(rate <= static_cast<float>(target))) rate = static_cast<float>(target);
  int64_t n = 0;
  if (burstMode == 0) {
    // The fraction left from the last step is added, so low rates still come out right over time.
    // Rate 10 with dt 0.25 gives 2.5: two are emitted and 0.5 carried, and the next step gives 3.0
    // and emits three.
    float a = rate * dt + rateCarry;
    if (!(a >= 0.0f)) a = 0.0f;
    // More than the array can take is never emitted; a huge step must not overflow the count.
    if (a > kClassicMaxTarget) a = kClassicMaxTarget;
    n = static_cast<int64_t>(a);
    rateCarry = a - static_cast<float>(n);
  } else if (particles.size == 0 && rate > 0.0f) {
    // Rounds to the nearest count, so 2.5 gives 3; a burst leaves rateCarry alone.
    n = static_cast<int64_t>(rate + 0.5f);
  }
  // Only the free room is filled. Particles cut here are dropped, since rateCarry holds just the
  // fraction.
  n = std::min<int64_t>(n, static_cast<int64_t>(particles.Capacity()) - static_cast<int64_t>(particles.size));
  // Done even when nothing is emitted, so the next emission inherits the movement of one step and
  // not of several.
  if (worldSimulation != 0) {
    previousPosition = position;
    position = OwnerWorldPosition();
  } else {
    previousPosition = position = Float3{0.0f, 0.0f, 0.0f};
  }
  if (n > 0) Emit(n, ReciprocalOfDelta(dt));
}

void ClassicParticleEmitter::Emit(int64_t count, float inverseDt) {
  if (count <= 0) return;
  if (positionsStale != 0) {
    ResetPositions();
    positionsStale = 0;
  }
  // In 64 bits: no count, however large or small, can wrap the new size.
  const int64_t current = static_cast<int64_t>(particles.size);
  const int64_t added = std::min<int64_t>(count, kClassicMaxParticles - current);
  // The array is already at the particle limit.
  if (added <= 0) return;
  const size_t newCount = static_cast<size_t>(current + added);
  if (newCount > particles.Capacity()) {
    // Grows by at least half to make repeated small calls cheap: from a capacity of 100, a need
    // for 101 asks for 150. If that is refused, the exact count is tried.
    const size_t grown = std::max(newCount, particles.Capacity() + particles.Capacity() / 2);
    if (!particles.ReserveElements(grown) && !particles.ReserveElements(newCount)) {
      ENGINE_REPORT(kReportError, "No memory for %zu classic particles", newCount);
      return;
    }
  }
  // The room is already reserved, so this only zeroes the new slots, from current on, for
  // EmitShape to fill.
  ResizeParticles(particles, newCount);
  Float3 v;
  Matrix33 r;
  ComputeStartVelocity(v, r, inverseDt);
  EmitShape(particles, v, r, static_cast<int32_t>(current));
}

// Fills in the velocity and rotation shared by the whole batch, in the space the particles are
// simulated in.
void ClassicParticleEmitter::ComputeStartVelocity(Float3& velocity, Matrix33& rotation, float inverseDt) {
  const TransformComponent* transform = OwnerTransform(GetOwner());
  if (worldSimulation != 0) {
    // Read again because Emit can be called without EmitTimed having moved position on.
    position = OwnerWorldPosition();
    if (transform != nullptr) {
      QuaternionToMatrix3x3(transform->GetWorldRotation(), rotation);
    } else {
      rotation.SetIdentity();
    }
    // The last term is the owner's own speed, scaled. Moving 0.5 in 0.25 seconds (inverse 4) with
    // an inheritFactor of 0.5 adds 1 unit a second.
    velocity = rotation.MultiplyVector3(velocityLocal) + velocityWorld +
               (position - previousPosition) * (inverseDt * inheritFactor);
  } else {
    rotation.SetIdentity();
    // Local particles already move with the owner, so nothing is inherited; the world velocity is
    // turned into the owner's space instead.
    velocity = velocityLocal + (transform != nullptr ? transform->RotateDirectionToLocal(velocityWorld) : velocityWorld);
  }
}

void ClassicParticleEmitter::StartLife(ClassicRandomStream& stream, ClassicParticle& particle, float dt) const {
  float life = ClassicUniform(stream, lifeLow, lifeHigh);
  // The drawn life is held within [0, the longest life], the same limit Update puts on
  // longestLife.
  life = std::min(std::max(life, 0.0f), kClassicMaxLife);
  particle.lifeTotal = life;
  // Starts above lifeTotal by the step and the pad: a drawn life of 3 with dt 0.25 gives lifeTotal
  // 3 and lifeLeft 3.25 plus the pad. Code that divides the two must allow for that.
  particle.lifeLeft = life + dt + kClassicLifePad;
}

void ClassicParticleEmitter::EncapsulateFrom(int32_t first) {
  for (size_t i = static_cast<size_t>(first); i < particles.size; ++i) frameState.bounds.Encapsulate(particles[i].position);
}

void ClassicParticleEmitter::EmitOne(const Float3& where, const Float3& velocity, float size, float life,
                                     Rgba8Color color, float rotationDegrees, float spinDegrees) {
  if (particles.size >= static_cast<size_t>(kClassicMaxParticles)) return;
  ClassicParticle particle{};
  particle.position = where;
  particle.velocity = velocity;
  particle.size = size;
  particle.rotation = rotationDegrees * kClassicDegreesToRadians;
  particle.spinRate = spinDegrees * kClassicDegreesToRadians;
  // The given life is used as it is, without the clamp, step or pad of StartLife.
  particle.lifeLeft = particle.lifeTotal = life;
  particle.color = color;
  if (particles.PushBack(particle) == nullptr) {
    ENGINE_REPORT(kReportError, "No memory for a classic particle");
    return;
  }
  frameState.bounds.Encapsulate(where);
  // Makes sure an active owner's emitter is listed, since only listed emitters are stepped by the
  // frame hook.
  LinkByActivity(OwnerActive());
}

void ClassicParticleEmitter::ClearParticles() {
  particles.Clear();
  LinkByActivity(OwnerActive());
}

void ClassicParticleEmitter::SetEmitting(bool value) {
  const uint8_t stored = value ? 1 : 0;
  // Setting the same value again must not reset the positions, or a caller doing so each frame
  // would lose the inherited velocity.
  if (stored == emitting) return;
  emitting = stored;
  LinkByActivity(OwnerActive());
  // EmitTimed does not run while emission is off, so position is out of date; without this the
  // first new particles would inherit the whole distance moved meanwhile.
  if (value) ResetPositions();
}

void ClassicParticleEmitter::ResetPositions() {
  // Local particles are placed relative to the owner, so their emission point is the origin.
  position = worldSimulation != 0 ? OwnerWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
  previousPosition = position;
}

bool ClassicParticleEmitter::GetParticles(ClassicParticleSnapshot* out, int32_t first, int32_t count) const {
  // Added in 64 bits so the sum cannot wrap. Of 10 particles, first 8 with count 3 reaches 11 and
  // is refused; a count of 0 at first 10 passes and copies nothing.
  if (first < 0 || count < 0 || static_cast<int64_t>(first) + count > static_cast<int64_t>(particles.size)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "Particles %d to %lld are not all among the emitter's %zu particles.", first,
                    static_cast<long long>(first) + count - 1, particles.size);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    const ClassicParticle& p = particles[static_cast<size_t>(first + i)];
    ClassicParticleSnapshot& s = out[i];
    s.position = p.position;
    s.velocity = p.velocity;
    s.size = p.size;
    s.rotation = p.rotation * kClassicRadiansToDegrees;
    s.spinRate = p.spinRate * kClassicRadiansToDegrees;
    s.lifeLeft = p.lifeLeft;
    s.lifeTotal = p.lifeTotal;
    // Bytes become fractions of 1: 51 gives 0.2.
    s.color[0] = p.color.r / 255.0f;
    s.color[1] = p.color.g / 255.0f;
    s.color[2] = p.color.b / 255.0f;
    s.color[3] = p.color.a / 255.0f;
  }
  return true;
}

void ClassicParticleEmitter::SetParticles(const ClassicParticleSnapshot* records, int32_t count) {
  // A negative count counts as 0 and so empties the emitter.
  if (count < 0) count = 0;
  if (count > kClassicMaxParticles) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "An emitter holds at most %d particles; the rest are left out.", kClassicMaxParticles);
    count = kClassicMaxParticles;
  }
  frameState.bounds = EmptyClassicBounds();
  // Sized for all records first, so every slot written below lies within the array; the size is
  // cut to the kept ones at the end.
  if (!ResizeParticles(particles, static_cast<size_t>(count))) {
    ENGINE_REPORT(kReportError, "No memory for %d classic particles", count);
    return;
  }
  size_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ClassicParticleSnapshot& s = records[i];
    ClassicParticle& p = particles[kept];
    p.position = s.position;
    p.velocity = s.velocity;
    p.size = s.size;
    p.rotation = s.rotation * kClassicDegreesToRadians;
    p.spinRate = s.spinRate * kClassicDegreesToRadians;
    p.lifeLeft = s.lifeLeft;
    // lifeTotal is never left below lifeLeft, whatever the record holds.
    p.lifeTotal = std::max(s.lifeTotal, s.lifeLeft);
    p.color = Rgba8Color{ClassicColorByte(s.color[0]), ClassicColorByte(s.color[1]), ClassicColorByte(s.color[2]),
                           ClassicColorByte(s.color[3])};
    frameState.bounds.Encapsulate(p.position);
    // A record without positive life, NaN included, does not advance kept, so the next one
    // overwrites its slot. Lives 2, 0, 1 leave two particles, the third record in slot 1.
    if (p.lifeLeft > 0.0f) ++kept;
  }
  particles.size = kept;
}

template <class Archive>
void ClassicParticleEmitter::Transfer(Archive& archive) {
  // Only settings are stored; the particles, frame state, positions and carry are not.
  Component::Transfer(archive);
  archive.Transfer(enabled, "enabled", kFieldBool | kFieldCarried);
  archive.Transfer(emitting, "emitting", kFieldBool);
  archive.Align();
  archive.Transfer(sizeLow, "sizeLow");
  archive.Transfer(sizeHigh, "sizeHigh");
  archive.Transfer(lifeLow, "lifeLow");
  archive.Transfer(lifeHigh, "lifeHigh");
  archive.Transfer(rateLow, "rateLow");
  archive.Transfer(rateHigh, "rateHigh");
  TransferFloatWords(&velocityWorld.x, 3, "velocityWorld", kTypeNameFloat3, archive);
  TransferFloatWords(&velocityLocal.x, 3, "velocityLocal", kTypeNameFloat3, archive);
  TransferFloatWords(&velocityJitter.x, 3, "velocityJitter", kTypeNameFloat3, archive);
  archive.Transfer(inheritFactor, "inheritFactor");
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Data stored at version 1 holds inheritFactor on a larger or smaller scale, so it is divided
    // once on reading; only the named field reader does this.
    if (archive.IsStoredVersionAtMost(1)) inheritFactor /= kClassicInheritV1Divisor;
  }
  TransferFloatWords(&velocityShape.x, 3, "velocityShape", kTypeNameFloat3, archive);
  archive.Transfer(spinRate, "spinRate");
  archive.Transfer(spinJitter, "spinJitter");
  archive.Transfer(randomAngle, "randomAngle", kFieldBool);
  archive.Transfer(worldSimulation, "worldSimulation", kFieldBool);
  archive.Transfer(burstMode, "burstMode", kFieldBool);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ClassicParticleEmitter)
ENGINE_INSTANTIATE_TRANSFERS(ClassicParticleEmitter);

void ClassicParticleEmitter::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdClassicParticleEmitter) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<ClassicParticleEmitter>(
      kClassIdClassicParticleEmitter, "ClassicParticleEmitter", &Component::typeInfo, &typeInfo, true);
  // Hooks the stream's seeding to the scene-replaced event for as long as the class exists; the
  // cleanup below removes the same function, so the event list keeps no entry after it.
  registration.initializeClass = [] { GetEngineEventList(kEventListSceneReplacedOthers).Add(&SeedClassicEmitterStream); };
  registration.cleanupClass = [] { GetEngineEventList(kEventListSceneReplacedOthers).Remove(&SeedClassicEmitterStream); };
  RegisterType(registration);
}
