// GameEngine.Component: the hand bodies of the component block. A component reaches its entity's
// tag and named messages through the entity's own bodies; a component without an entity has no
// tag and sends nothing.
#include "objects/entities/component.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting_bindings.gen.h"

// Forwards a component's tag test and script messages to the entity that owns it, and reads that
// entity's world position. GetOwner is asked anew on each call and its result may be null, so
// every body tests it before going further. A missing owner is a quiet outcome and raises nothing;
// the one exception raised here is for a null tag, which is checked before the owner is looked up.
bool Body_Component_HasTag(Component& native, ManagedObject* tag) {
  if (tag == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The tag name is null");
    return false;
  }
  Entity* entity = native.GetOwner();
  return entity != nullptr && Body_Entity_HasTag(*entity, tag);
}

void Body_Component_SendScriptMessageToAncestors(Component& native, const CoreString& methodName,
                                                 ManagedObject* argument, int32_t options) {
  if (Entity* entity = native.GetOwner()) Body_Entity_SendScriptMessageToAncestors(*entity, methodName, argument, options);
}

void Body_Component_SendScriptMessage(Component& native, const CoreString& methodName, ManagedObject* argument,
                                      int32_t options) {
  if (Entity* entity = native.GetOwner()) Body_Entity_SendScriptMessage(*entity, methodName, argument, options);
}

void Body_Component_SendScriptMessageToDescendants(Component& native, const CoreString& methodName,
                                                   ManagedObject* argument, int32_t options) {
  if (Entity* entity = native.GetOwner()) Body_Entity_SendScriptMessageToDescendants(*entity, methodName, argument, options);
}

void Body_Component_GetVirtualVector(Component& native, Float3* position) {
  // Zero is stored before the lookups, so a component without an entity, or an entity without a
  // transform, reports the origin instead of leaving the caller's memory unset.
  if (position == nullptr) return;
  *position = Float3{0.0f, 0.0f, 0.0f};
  Entity* entity = native.GetOwner();
  Component* transform = entity != nullptr ? GetEntityTransform(entity) : nullptr;
  if (transform != nullptr) *position = static_cast<TransformComponent*>(transform)->GetWorldPosition();
}
