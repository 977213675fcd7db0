// The registration of a contact-effect kind below the contact-effect base (the base first), with
// the kind's class initialisation (its older field names), if any.
#pragma once

#include "objects/core/type_registry.h"
#include "physics2d/effects/contact_effect_component_2d.h"

template <class T>
void RegisterContactEffectKind2D(ClassId classId, const char* name, TypeInfo* storage,
                                 void (*initializeClass)() = nullptr) {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(classId) != nullptr) return;
  ContactEffectComponent2D::RegisterClass();
  TypeRegistration registration =
      MakeTypeRegistration<T>(classId, name, &ContactEffectComponent2D::typeInfo, storage);
  if (initializeClass != nullptr) registration.initializeClass = initializeClass;
  RegisterType(registration);
}
