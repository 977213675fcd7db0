/*
 * Fills new particle slots with start values drawn inside an ellipsoidal shell around the emitter.
 * EmitShape walks the array from its first new slot, passes the slots to InitParticle and widens
 * the frame bounds with the resulting positions. InitParticle works in the emitter's local axes
 * and rotates offsets and pushes into place, adding them to a position and velocity that arrive
 * unrotated. Its random values come from one shared stream, so the order of its statements decides
 * which particle gets which value. RegisterClass ties the reseeding of that stream to the
 * scene-replacement event.
 */
#include "particles/classic/classic_volume_emitter.h"

#include <cmath>

#include "objects/interfaces/engine_event_lists.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ClassicVolumeEmitter::typeInfo;

Float3 RandomInEllipsoidShell(ClassicRandomStream& stream, const Float3& radii, float q) {
  const Float3 d = RandomOnUnitSphere(stream);
  const float r = ClassicFraction(stream);
  // The base runs from 1 at r = 0 down to q at r = 1: with q = 0.5 and r = 0.5 it is 0.75. A q of
  // 1 keeps the points on the surface, since the base is then 1 for any r.
  const float s = std::pow(r * q + 1.0f - r, kShellExponent);
  return Float3{d.x * radii.x, d.y * radii.y, d.z * radii.z} * s;
}

Float3 ClassicSafeNormalize(const Float3& v) {
  const float length = v.Magnitude();
  // A NaN length fails this comparison too and yields the zero vector.
  return length > kClassicEpsilon ? v * (1.0f / length) : Float3{0.0f, 0.0f, 0.0f};
}

ClassicVolumeEmitter::ClassicVolumeEmitter(MemoryTag memoryTag, int32_t creationMode)
    : ClassicParticleEmitter(memoryTag, creationMode) {
  radii = Float3{1.0f, 1.0f, 1.0f};
  innerRatio = 0.0f;
}

// These values repeat the constructor's, so a change to one set belongs in the other as well.
void ClassicVolumeEmitter::ResetToDefaults() {
  ClassicParticleEmitter::ResetToDefaults();
  radii = Float3{1.0f, 1.0f, 1.0f};
  innerRatio = 0.0f;
}

void ClassicVolumeEmitter::EmitShape(ClassicParticleArray& array, const Float3& velocity, const Matrix33& rotation,
                                     int32_t first) {
  const float dt = ClassicFrameDelta();
  for (size_t i = static_cast<size_t>(first); i < array.size; ++i) {
    InitParticle(array[i], velocity, rotation, dt);
    frameState.bounds.Encapsulate(array[i].position);
  }
}

void ClassicVolumeEmitter::InitParticle(ClassicParticle& p, const Float3& v, const Matrix33& r, float dt) {
  ClassicRandomStream& stream = GetClassicVolumeStream();
  StartLife(stream, p, dt);
  p.position = previousPosition;
  p.position = p.position + v * ((1.0f - ClassicFraction(stream)) * dt);
  // The emitter's own movement over the frame is spread with a separate draw: a move from x = 0 to
  // x = 2 with a fraction of 0.25 starts the particle 0.5 along. Without this step a fast emitter
  // would leave clumps, one per frame.
  p.position = p.position + (position - previousPosition) * ClassicFraction(stream);
  // The offset stays in local axes because the push directions below are derived from it before
  // rotation.
  const Float3 offset = RandomInEllipsoidShell(stream, radii, innerRatio);
  p.position = p.position + r.MultiplyVector3(offset);
  p.velocity = v;
  const Float3 j = RandomInUnitSphere(stream);
  p.velocity = p.velocity + r.MultiplyVector3(Float3{j.x * velocityJitter.x, j.y * velocityJitter.y, j.z * velocityJitter.z});
  // With no random angle nothing is drawn here, so the later values of this particle, and those of
  // the following ones, come from earlier places in the stream.
  p.rotation = randomAngle != 0 ? (1.0f - ClassicFraction(stream)) * kClassicAngleRange : 0.0f;
  const float spin = ClassicFraction(stream);
  // The jitter term runs from +spinJitter at spin = 0 to -spinJitter at spin = 1. With spinRate
  // 90, spinJitter 30 and spin 0.25 the sum is 22.5 - 7.5 + 90 = 105 degrees, then converted to
  // radians.
  p.spinRate = ((1.0f - spin) * spinJitter - spin * spinJitter + spinRate) * kClassicDegreesToRadians;
  // This vector is horizontal and at right angles to the offset, as x·z - z·x = 0, so
  // velocityShape.x swirls particles around the local y axis.
  const Float3 a = ClassicSafeNormalize(Float3{offset.z, 0.0f, -offset.x});
  // On the emitter's y axis (x = z = 0) the shell has no tangent directions: the second one would
  // otherwise turn a vertical offset into a sideways push along z.
  const bool onAxis = a.x == 0.0f && a.z == 0.0f;
  const Float3 b = onAxis ? Float3{0.0f, 0.0f, 0.0f} : ClassicSafeNormalize(Float3{offset.x, 0.0f, -offset.y});
  // Points from the emitter's centre to the particle; an offset of zero length gives no radial
  // push.
  const Float3 n = ClassicSafeNormalize(offset);
  p.velocity = p.velocity + r.MultiplyVector3(a * velocityShape.x) + r.MultiplyVector3(b * velocityShape.y) +
               r.MultiplyVector3(n * velocityShape.z);
  p.color = Rgba8Color{255, 255, 255, 255};
  p.size = ClassicUniform(stream, sizeLow, sizeHigh);
}

template <class Archive>
void ClassicVolumeEmitter::Transfer(Archive& archive) {
  ClassicParticleEmitter::Transfer(archive);
  archive.Align();
  // Passes the radii as three consecutive floats starting at x, so x, y and z must stay adjacent
  // in Float3.
  TransferFloatWords(&radii.x, 3, "radii", kTypeNameFloat3, archive);
  archive.Transfer(innerRatio, "innerRatio");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ClassicVolumeEmitter)
ENGINE_INSTANTIATE_TRANSFERS(ClassicVolumeEmitter);

void ClassicVolumeEmitter::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // A repeated call finds the id already registered and leaves without touching the registry.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdClassicVolumeEmitter) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<ClassicVolumeEmitter>(
      kClassIdClassicVolumeEmitter, "ClassicVolumeEmitter", &ClassicParticleEmitter::typeInfo, &typeInfo);
  registration.initializeClass = [] { GetEngineEventList(kEventListSceneReplacedOthers).Add(&SeedClassicVolumeStream); };
  // Removal has to name the same function that was added above, or the event list would keep the
  // entry after cleanup.
  registration.cleanupClass = [] { GetEngineEventList(kEventListSceneReplacedOthers).Remove(&SeedClassicVolumeStream); };
  RegisterType(registration);
}
