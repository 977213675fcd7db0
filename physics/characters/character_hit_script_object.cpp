/*
 * Turns a message's integer payload, which is the address of a CharacterHitRecord, into a managed
 * object. The installed converter first checks the record and the class cache, then allocates the
 * object and fills it. The record is only read during the call, and its pointer is not kept.
 */
#include "physics/characters/character_hit_script_object.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "physics/characters/character_capsule_component.h"
#include "physics/events/collision_script_object.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/messages/script_messages.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Copies raw bytes without the collector's barrier, so T must be a plain value such as Float3 or
// float, not a managed reference. A null field is skipped.
template <class T>
void StoreValue(ManagedObject* object, ManagedField* field, const T& value) {
  if (field != nullptr) std::memcpy(ManagedFieldAddress(object, field), &value, sizeof value);
}

ManagedObject* WrapperOf(Object* object) { return object != nullptr ? GetOrCreateScriptObject(object) : nullptr; }

}  // namespace

ManagedObject* MakeCharacterHitScriptObject(intptr_t value) {
  const auto* record = reinterpret_cast<const CharacterHitRecord*>(value);
  // A null record skips the cache lookup and leaves by the same null return as a class that is not
  // loaded.
  const Physics3DScriptClassCache* classes = record != nullptr ? GetPhysics3DScriptClassCache() : nullptr;
  if (classes == nullptr || classes->characterHitClass == nullptr) return nullptr;
  ManagedObject* hit = NewManagedObject(classes->characterHitClass);
  if (hit == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the script view of a character's hit");
    return nullptr;
  }
  StoreManagedFieldReference(hit, classes->hitControllerField, WrapperOf(record->controller));
  StoreManagedFieldReference(hit, classes->hitColliderField, WrapperOf(record->other));
  StoreValue(hit, classes->hitPointField, record->point);
  StoreValue(hit, classes->hitNormalField, record->normal);
  StoreValue(hit, classes->hitDirectionField, record->moveDirection);
  StoreValue(hit, classes->hitLengthField, record->moveLength);
  return hit;
}

void InstallCharacterHitScriptView() { SetCharacterHitConversion(&MakeCharacterHitScriptObject); }
