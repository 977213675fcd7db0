/*
 * Advances the classic emitter's particles by one time step and decides when the owning object may
 * be destroyed. Step is the entry point: an empty array leads only to the destroy check, otherwise
 * it empties the frame's bounds, lets Animate age, colour and move the particles, and then derives
 * the grown size. The particle array and the frame state belong to the caller and are changed in
 * place. destroyState carries its progress from one step to the next.
 */
#include "particles/classic/classic_particle_affector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "objects/updates/timed_call_scheduler.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/color_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ClassicParticleAffector::typeInfo;

namespace {
constexpr uint8_t kDefaultKeyAlpha[5] = {10, 180, 255, 180, 10};

uint32_t ColorWord(Rgba8Color c) {
  uint32_t word;
  std::memcpy(&word, &c, 4);
  return word;
}
Rgba8Color WordColor(uint32_t word) {
  Rgba8Color c;
  std::memcpy(&c, &word, 4);
  return c;
}
}  // namespace

// Mixes the four bytes two at a time, in lanes with a spare byte between them; a falling channel
// wraps and the masks drop the wrapped bits. With a = 180, b = 10 and f = 128 a byte becomes 180 -
// 85 = 95. At f = 255 the result can still stop short of b: from 10 towards 180 it gives 179.
uint32_t LerpClassicColor(uint32_t a, uint32_t b, uint32_t f) {
  const uint32_t low = (((((b & 0x00FF00FFu) - (a & 0x00FF00FFu)) * f) >> 8) + (a & 0x00FF00FFu)) & 0x00FF00FFu;
  const uint32_t high = ((((b >> 8) & 0x00FF00FFu) - ((a & 0xFF00FF00u) >> 8)) * f + (a & 0xFF00FF00u)) & 0xFF00FF00u;
  return low | high;
}

ClassicParticleAffector::ClassicParticleAffector(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode) {
  ResetToDefaults();
}

void ClassicParticleAffector::ResetToDefaults() {
  Component::ResetToDefaults();
  swirlAxisWorld = swirlAxisLocal = forceJitter = acceleration = Float3{0.0f, 0.0f, 0.0f};
  drag = 1.0f;
  growth = 0.0f;
  for (int k = 0; k < 5; ++k) colorKeys[k] = Rgba8Color{255, 255, 255, kDefaultKeyAlpha[k]};
  destroyState = kAffectorDestroyOff;
  colorAnimated = 1;
  frozen = 0;
}

void ClassicParticleAffector::SetDestroyWhenDone(bool value) {
  if (!value) {
    destroyState = kAffectorDestroyOff;
  } else if (destroyState == kAffectorDestroyOff) {
    destroyState = kAffectorDestroyArmed;
  }
}

// An armed affector that has seen no particle waits until the emitter has emitted once and
// stopped; without that wait a fresh object could go on its first empty step.
bool ClassicParticleAffector::ShouldDestroyOwner(const ClassicParticleFrameState& frame) const {
  if (destroyState == kAffectorDestroyOff || !GetGlobalModeFlag()) return false;
  // Once scheduled, the emitter counts as finished too.
  return destroyState == kAffectorDestroySeen || destroyState == kAffectorDestroyScheduled ||
         (frame.emittedOnce != 0 && frame.emittingNow == 0);
}

void ClassicParticleAffector::Step(ClassicParticleArray& particles, ClassicParticleFrameState& frame, float dt) {
  if (particles.size == 0) {
    // Scheduled once: the owner goes on the first empty step, never twice.
    if (destroyState != kAffectorDestroyScheduled && ShouldDestroyOwner(frame)) {
      if (Entity* owner = GetOwner()) {
        destroyState = kAffectorDestroyScheduled;
        ScheduleDestroyObject(owner, kAffectorDestroyDelay);
      }
    }
    return;
  }
  if (destroyState == kAffectorDestroyArmed) destroyState = kAffectorDestroySeen;
  // Frozen particles keep their age, place and the bounds of the last animated step, but the move
  // from armed to seen has already happened.
  if (frozen != 0) return;
  frame.bounds = EmptyClassicBounds();
  Animate(particles, frame, dt);
  if (growth < 0.0f) {
    frame.largestGrownSize = frame.largestSize;
  } else {
    // Growth compounds over time, so growth 1, longest life 2 and largest size 0.5 give 2 * 2 *
    // 0.5 = 2. Shrinking particles need no such allowance.
    frame.largestGrownSize = std::pow(1.0f + growth, frame.longestLife) * frame.largestSize;
  }
}

void ClassicParticleAffector::Animate(ClassicParticleArray& particles, ClassicParticleFrameState& frame, float dt) {
  const Float3 a = acceleration * dt;
  const Float3 jitter = forceJitter * dt;
  const auto* transform = GetOwner() != nullptr ? static_cast<const TransformComponent*>(GetEntityTransform(GetOwner()))
                                                : nullptr;
  Float3 axis;
  // Both swirl axes are brought into the space the velocities are in before they are added; the
  // cross product below would otherwise mix spaces.
  if (frame.worldSimulation != 0) {
    axis = (transform != nullptr ? transform->RotateDirectionToWorld(swirlAxisLocal) : swirlAxisLocal) + swirlAxisWorld;
  } else {
    axis = (transform != nullptr ? transform->RotateDirectionToLocal(swirlAxisWorld) : swirlAxisWorld) + swirlAxisLocal;
  }
  const Float3 w = axis * dt;
  // Powers of dt make the factors independent of the step length: drag 0.25 over two steps of 0.5
  // gives 0.5 * 0.5 = 0.25, as one step of 1 does.
  const float dragFactor = std::pow(drag, dt);
  const float growthFactor = std::pow(1.0f + growth, dt);
  uint32_t keys[5];
  // Reversed because t below measures remaining life: keys[4] is the colour at birth, keys[0] the
  // one at death.
  for (int k = 0; k < 5; ++k) keys[k] = ColorWord(colorKeys[4 - k]);
  ClassicRandomStream& stream = GetClassicAffectorStream();
  constexpr float kMaxT = 4.0f - kClassicEpsilon;

  size_t i = 0;
  while (i < particles.size) {
    ClassicParticle& p = particles[i];
    p.lifeLeft -= dt;
    if (p.lifeLeft <= 0.0f) {
      // The last particle fills the gap and i stays put, so the moved one, not yet aged in this
      // step, is handled next. Array order is not kept.
      p = particles[particles.size - 1];
      --particles.size;
      continue;
    }
    if (colorAnimated != 0) {
      float t = p.lifeLeft * 4.0f / p.lifeTotal;
      // The negated tests also catch NaN, and the cap just under 4 keeps keys[k + 1] inside the
      // five keys.
      if (!(t <= kMaxT)) t = kMaxT;
      if (!(t >= 0.0f)) t = 0.0f;
      const int32_t k = static_cast<int32_t>(t);
      // With 1.25 of 2 left, t = 2.5, k = 2 and f = 128, so the default alpha lies between 255 and
      // 180, at 217.
      const uint32_t f = static_cast<uint32_t>((t - static_cast<float>(k)) * 255.0f + 0.5f);
      p.color = WordColor(LerpClassicColor(keys[k], keys[k + 1], f));
    }
    Float3 v = p.velocity * dragFactor + a;
    v = v + RandomSignedVector(stream, jitter);
    p.velocity = v + Cross(w, v);
    p.position = p.position + p.velocity * dt;
    p.size *= growthFactor;
    frame.bounds.Encapsulate(p.position);
    p.rotation += p.spinRate * dt;
    ++i;
  }
}

void ClassicParticleAffector::GetColorKeys(FloatColor out[5]) const {
  for (int k = 0; k < 5; ++k) {
    out[k] = FloatColor{colorKeys[k].r / 255.0f, colorKeys[k].g / 255.0f, colorKeys[k].b / 255.0f,
                        colorKeys[k].a / 255.0f};
  }
}

void ClassicParticleAffector::SetColorKeys(const FloatColor keys[5]) {
  for (int k = 0; k < 5; ++k) {
    // Rounding to the nearest byte lets keys read by GetColorKeys be written back unchanged; 0.5
    // is stored as 128 and reads back as about 0.502.
    colorKeys[k] = Rgba8Color{ClassicColorByte(keys[k].r), ClassicColorByte(keys[k].g), ClassicColorByte(keys[k].b),
                              ClassicColorByte(keys[k].a)};
  }
}

template <class Archive>
void ClassicParticleAffector::Transfer(Archive& archive) {
  Component::Transfer(archive);
  archive.Transfer(colorAnimated, "colorAnimated", kFieldBool);
  archive.Align();
  static const char* const kKeyNames[5] = {"colorKey0", "colorKey1", "colorKey2", "colorKey3", "colorKey4"};
  for (int k = 0; k < 5; ++k) TransferValueField(colorKeys[k], kKeyNames[k], archive);
  TransferFloatWords(&swirlAxisWorld.x, 3, "swirlAxisWorld", kTypeNameFloat3, archive);
  TransferFloatWords(&swirlAxisLocal.x, 3, "swirlAxisLocal", kTypeNameFloat3, archive);
  archive.Transfer(growth, "growth");
  TransferFloatWords(&forceJitter.x, 3, "forceJitter", kTypeNameFloat3, archive);
  TransferFloatWords(&acceleration.x, 3, "acceleration", kTypeNameFloat3, archive);
  archive.Transfer(drag, "drag");
  archive.Transfer(frozen, "frozen", kFieldBool | kFieldCarried);
  uint8_t destroyWhenDone = GetDestroyWhenDone() ? 1 : 0;
  archive.Transfer(destroyWhenDone, "destroyWhenDone", kFieldBool);
  // Only the flag is transferred, not the progress: reading true arms an affector that was off but
  // leaves one already seen or scheduled as it is.
  if constexpr (IsReadingArchiveKind(Archive::kKind)) SetDestroyWhenDone(destroyWhenDone != 0);
  // Kept within [0, 1] after every transfer (NaN becomes 0).
  drag = drag > 0.0f ? std::min(drag, 1.0f) : 0.0f;
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ClassicParticleAffector)
ENGINE_INSTANTIATE_TRANSFERS(ClassicParticleAffector);

void ClassicParticleAffector::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdClassicParticleAffector) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<ClassicParticleAffector>(
      kClassIdClassicParticleAffector, "ClassicParticleAffector", &Component::typeInfo, &typeInfo);
  registration.initializeClass = [] { GetEngineEventList(kEventListSceneReplacedOthers).Add(&SeedClassicAffectorStream); };
  registration.cleanupClass = [] { GetEngineEventList(kEventListSceneReplacedOthers).Remove(&SeedClassicAffectorStream); };
  RegisterType(registration);
}
