// The bodies of the wheel bindings that hand records over: the last ground contact, its collider as
// its wrapper (stored through the collector's barrier), and the wheel's world pose.
#include <cstring>

#include "physics/queries/managed_query_results.h"
#include "physics/vehicles/wheel_component.h"
#include "physics_bindings.gen.h"
#include "scripting/wrappers/script_object_wrappers.h"

// The managed contact keeps the native layout: seven floats after the four vectors, then the collider.
static_assert(offsetof(WheelGroundContact, collider) == 64, "the managed contact holds its collider at 64");

bool Body_WheelComponent_GetContact(WheelComponent& native, WheelGroundContact* contact) {
  WheelGroundContact found{};
  if (contact == nullptr || !native.GetGroundContact(found)) return false;
  ManagedObject* wrapper = found.collider != nullptr ? GetOrCreateScriptObject(found.collider) : nullptr;
  std::memcpy(contact, &found, offsetof(WheelGroundContact, collider));
  StoreManagedReferenceAt(nullptr, &contact->collider, wrapper);
  return true;
}

void Body_WheelComponent_GetWorldPose(WheelComponent& native, Float3* position, Quat* rotation) {
  Float3 p{0.0f, 0.0f, 0.0f};
  Quat q{0.0f, 0.0f, 0.0f, 1.0f};
  native.GetWorldPose(p, q);
  std::memcpy(position, &p, sizeof p);
  std::memcpy(rotation, &q, sizeof q);
}
