// The component requirement rules: which classes a component needs on its Entity (a renderer needs a
// transform, a joint a rigid body), which classes must not share an Entity with it (3D and 2D
// physics), and which classes an Entity may hold more than once. Rules given for a class apply to all
// its subclasses. Planning turns a request to add a component into the ordered list of components to
// create, missing requirements first; CanRemoveComponent decides whether a component may go.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/core_classes.h"
#include "objects/core/type_registry.h"

class Component;
class Entity;
struct ManagedClass;

constexpr ClassId kClassIdLayoutTransformComponent = 224;
constexpr MemoryTag kMemoryTagComponentRules = 51;

struct PendingComponentEntry {
  ClassId classId;
  ManagedClass* scriptClass;
};

// The tables start empty; they are filled on first use (after the class tree is numbered, since
// rules are copied to every subclass) and freed with DestroyComponentRequirementTables.
void CreateComponentRequirementTables();
void DestroyComponentRequirementTables();
// Clears the tables and fills them with the engine's rules (runs once unless the tables are freed).
void BuildComponentRequirementTables();
// Rules beyond the engine's, for a and all its subclasses; -1 for either class does nothing.
void RequireComponentClass(ClassId classId, ClassId required);
void ExcludeComponentClass(ClassId classId, ClassId excluded);
void AllowMultipleComponentsOf(ClassId classId);

// Sorted ascending; empty for a class without rules.
const DynamicArray<ClassId>& GetRequiredComponentClasses(ClassId classId);
const DynamicArray<ClassId>& GetConflictingComponentClasses(ClassId classId);
// Membership by exact class id.
bool AllowsMultipleComponents(ClassId classId);

bool CanAddAnotherComponent(const Entity* entity, ClassId classId);
// Appends to plan what must be created, in creation order (requirements first). pending guards
// against cycles. On refusal false, with the reason in errorText when it is not null.
bool PlanComponentAddition(Entity* entity, ClassId classId, ManagedClass* scriptClass,
                           DynamicArray<PendingComponentEntry>& plan, DynamicArray<PendingComponentEntry>& pending,
                           CoreString* errorText);
// True for a concrete class; for an abstract one the reason lists its concrete subclasses.
bool CheckConcreteComponentClass(const Entity* entity, ClassId classId, CoreString* errorText);
// Stores (or, with append, appends) a formatted refusal into errorText; nothing when it is null.
void FormatComponentRuleMessage(CoreString* errorText, bool append, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// classBeingAdded: the class that will replace the component, or -1. On success errorText is empty.
bool CanRemoveComponent(Component* component, ClassId classBeingAdded, CoreString* errorText);
