/*
 * Carries script calls over to the classic emitter, affector and renderer, turning managed arrays
 * into native records and back. Array arguments are checked before the native object is touched; a
 * failed check leaves an exception pending and the body returns at once. Results go into newly
 * made arrays, so scripts receive copies and must call a setter to change native state. The
 * particle and colour classes for those arrays come from a shared cache that may be absent.
 */
#include "particles/classic/classic_particle_bindings.h"

#include <cstdint>
#include <cstring>

#include "particles/classic/classic_particle.h"
#include "particles_bindings.gen.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"

namespace {

constexpr int32_t kColorKeyCount = 5;
static_assert(sizeof(FloatColor) == 16, "a colour key is the managed Colour's four floats");

// The elements of a value-type array, or null (raised) when the array is null or shorter than need.
char* ElementsOrRaise(ManagedObject* array, int64_t need, size_t elementSize, const char* name) {
  if (array == nullptr) {
    SetPendingBindingException(kBindingRaiseArgumentNull, "%s", name);
    return nullptr;
  }
  const uintptr_t length = GetManagedArrayLength(array);
  // Only too few elements are refused; a longer array is fine and its tail is ignored. Asking 5 of
  // 4 raises, as does -1, while 0 of an empty array passes.
  if (need < 0 || static_cast<uint64_t>(need) > length) {
    SetPendingBindingException(kBindingRaiseArgument, "%lld elements asked of the %zu in '%s'",
                               static_cast<long long>(need), static_cast<size_t>(length), name);
    return nullptr;
  }
  // This points straight into the managed array, so callers use it at once and do not keep it.
  return ManagedArrayElementAddress(array, 0, elementSize);
}

// A new value-type array of one of the cached classes, or null (raised) without the class.
ManagedObject* NewArrayOrRaise(ManagedClass* ClassicParticleScriptClasses::*which, size_t elementSize,
                               uintptr_t count) {
  const ClassicParticleScriptClasses* classes = GetClassicParticleScriptClasses();
  // The member pointer picks the cached class. A missing cache, a missing class and a failed
  // allocation all end in the same exception below.
  ManagedClass* element = classes != nullptr ? classes->*which : nullptr;
  ManagedObject* array = element != nullptr ? NewManagedArray(element, elementSize, count) : nullptr;
  if (array == nullptr) SetPendingBindingException(kBindingRaiseUnavailable, "%s", "No managed array could be made");
  return array;
}

}  // namespace

void FillClassicParticleScriptClasses(ClassicParticleScriptClasses& classes) {
  classes.snapshotClass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "ClassicParticleSnapshot");
  classes.colourClass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "Colour");
}

ClassicParticleScriptClasses* GetClassicParticleScriptClasses() { return ClassicParticleScriptClassSlot::Get(); }

void ReleaseClassicParticleScriptClasses() { ClassicParticleScriptClassSlot::Free(); }

void Body_ClassicParticleEmitter_Emit(ClassicParticleEmitter& native, int32_t count) {
  // Emitting by hand starts from where the object is now, and inherits no motion.
  native.ResetPositions();
  native.Emit(count, 0.0f);
}

void Body_ClassicParticleEmitter_EmitOne(ClassicParticleEmitter& native, const Float3& position,
                                         const Float3& velocity, float size, float life, const FloatColor& color,
                                         float rotation, float spin) {
  // Channels are clamped before they become bytes: 1.5 gives 255, and a negative value or NaN
  // gives 0. Rotation and spin are handed on without any unit conversion here.
  const Rgba8Color bytes{ClassicColorByte(color.r), ClassicColorByte(color.g), ClassicColorByte(color.b),
                         ClassicColorByte(color.a)};
  native.EmitOne(position, velocity, size, life, bytes, rotation, spin);
}

ManagedObject* Body_ClassicParticleEmitter_GetParticles(ClassicParticleEmitter& native) {
  const int32_t count = native.GetParticleCount();
  // One count sizes both the array and the copy, so they agree. An emitter without particles
  // yields an empty array, not null; null means an exception was raised.
  ManagedObject* array = NewArrayOrRaise(&ClassicParticleScriptClasses::snapshotClass,
                                         sizeof(ClassicParticleSnapshot), static_cast<uintptr_t>(count));
  if (array == nullptr) return nullptr;
  if (count > 0) {
    auto* out = reinterpret_cast<ClassicParticleSnapshot*>(
        ManagedArrayElementAddress(array, 0, sizeof(ClassicParticleSnapshot)));
    native.GetParticles(out, 0, count);
  }
  return array;
}

// The array is always filled from its element 0, while first counts in the emitter's particles:
// first 10 and count 5 put particles 10 to 14 into elements 0 to 4.
void Body_ClassicParticleEmitter_CopyParticles(ClassicParticleEmitter& native, ManagedObject* particles,
                                               int32_t first, int32_t count) {
  // The emitter itself refuses a range outside its particles (reported, nothing written).
  char* out = ElementsOrRaise(particles, count, sizeof(ClassicParticleSnapshot), "particles");
  if (out != nullptr) native.GetParticles(reinterpret_cast<ClassicParticleSnapshot*>(out), first, count);
}

void Body_ClassicParticleEmitter_SetParticles(ClassicParticleEmitter& native, ManagedObject* particles,
                                              int32_t count) {
  // A null array is an empty list: every particle goes.
  if (particles == nullptr) {
    native.SetParticles(nullptr, 0);
    return;
  }
  // Only the first count records are used. A count above the array's length raises and leaves the
  // emitter's particles as they were, unlike the null case, which ignores count.
  const char* records = ElementsOrRaise(particles, count, sizeof(ClassicParticleSnapshot), "particles");
  if (records != nullptr) native.SetParticles(reinterpret_cast<const ClassicParticleSnapshot*>(records), count);
}

ManagedObject* Body_ClassicParticleAffector_GetColorKeys(ClassicParticleAffector& native) {
  ManagedObject* array =
      NewArrayOrRaise(&ClassicParticleScriptClasses::colourClass, sizeof(FloatColor), kColorKeyCount);
  if (array == nullptr) return nullptr;
  FloatColor keys[kColorKeyCount];
  native.GetColorKeys(keys);
  // Raw copying works because FloatColor has the managed colour's size, asserted at the top.
  std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(FloatColor)), keys, sizeof keys);
  return array;
}

ManagedObject* Body_ClassicParticleRenderer_GetTileRects(ClassicParticleRenderer& native) {
  const int32_t count = native.GetTileCount();
  // The rectangle class comes from the common types, not from this module's cache, so
  // NewArrayOrRaise cannot serve here and its null checks are repeated.
  ManagedClass* rectClass = GetCommonManagedTypes().rectClass;
  ManagedObject* array =
      rectClass != nullptr ? NewManagedArray(rectClass, sizeof(FloatRect), static_cast<uintptr_t>(count)) : nullptr;
  if (array == nullptr) {
    SetPendingBindingException(kBindingRaiseUnavailable, "%s", "No managed array could be made");
    return nullptr;
  }
  if (count > 0) {
    std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(FloatRect)), native.GetTileRects(),
                static_cast<size_t>(count) * sizeof(FloatRect));
  }
  return array;
}

void Body_ClassicParticleRenderer_SetTileRects(ClassicParticleRenderer& native, ManagedObject* rects) {
  // A required argument: the null-object class, as the engine's argument check raises it.
  if (rects == nullptr) {
    // Tested before ElementsOrRaise, which would raise the argument-null kind instead.
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "A required argument is null");
    return;
  }
  const uintptr_t length = rects != nullptr ? GetManagedArrayLength(rects) : 0;
  // Asking for exactly the array's own length cannot fail the length check; the call serves to get
  // the element address. An empty array reaches the renderer with count 0.
  const char* elements = ElementsOrRaise(rects, static_cast<int64_t>(length), sizeof(FloatRect), "rects");
  if (elements == nullptr) return;
  // The renderer copies the rectangles before anything can move the array.
  const int32_t count = length > static_cast<uintptr_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
  // The managed length can exceed what the renderer's 32-bit count holds, so it is capped rather
  // than allowed to turn negative.
  native.SetTileRects(reinterpret_cast<const FloatRect*>(elements), count);
}

void Body_ClassicParticleAffector_SetColorKeys(ClassicParticleAffector& native, ManagedObject* keys) {
  const char* elements = ElementsOrRaise(keys, kColorKeyCount, sizeof(FloatColor), "keys");
  if (elements == nullptr) return;
  // The keys are taken into a local copy, so the native setter does not read from managed memory.
  // Fewer than five keys have already raised with the old ones kept; extra ones are ignored.
  FloatColor copy[kColorKeyCount];
  std::memcpy(copy, elements, sizeof copy);
  native.SetColorKeys(copy);
}
