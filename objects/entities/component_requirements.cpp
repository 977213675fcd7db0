/*
 * Keeps per-class tables of required, conflicting and repeatable component classes, and uses them
 * to plan additions and judge removals. A rule is copied to a class's whole subtree when it is
 * registered, so later lookups need just the exact class id. Planning recurses: a class passes its
 * refusal tests, joins pending, has its missing requirements planned, and then joins plan. Script
 * components take a second path through the script bridge, which supplies their required types and
 * leads back into the same planner. The tables are one shared global, built on first lookup, and
 * building needs a numbered class tree.
 */
#include "objects/entities/component_requirements.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "foundation/text/string_utilities.h"
#include "objects/core/core_classes.h"
#include "objects/core/object.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/component_script_interface.h"

namespace {

// Both maps are keyed by exact class id, because inheritance is already flattened into them by
// AddToSubtree. The multiple set is not spread this way: a subclass must be inserted under its own
// id.
struct RequirementTables {
  std::map<ClassId, DynamicArray<ClassId>> required;
  std::map<ClassId, DynamicArray<ClassId>> conflicting;
  std::set<ClassId> multiple;
  // Tells allocated tables from filled ones; Tables() fills them when this is still false.
  bool built = false;
};

RequirementTables* gTables = nullptr;
const char kListSeparator[] = ", ";     // between dependants
const char kClassListSeparator[] = " or ";  // between concrete subclasses (4 characters)
const char kScriptSuffix[] = " (Script)";    // 9 characters
// Bounds the size of pending, which grows by one for each component admitted and is never shrunk
// here. It therefore limits the whole plan, not just the nesting depth.
constexpr size_t kMaxPlannedComponents = 64;

// The storage of each list is released by hand before the map drops its entries.
void FreeLists(std::map<ClassId, DynamicArray<ClassId>>& lists) {
  for (auto& entry : lists) entry.second.FreeStorage();
  lists.clear();
}

RequirementTables& Tables() {
  if (gTables == nullptr) CreateComponentRequirementTables();
  if (!gTables->built) BuildComponentRequirementTables();
  return *gTables;
}

// Looking up a class without rules inserts an empty list, so even a read can change the map.
// std::map keeps references to its other elements valid on insertion, which lets
// PlanComponentAddition hold a list while its recursion looks up more classes. Adding a rule to
// that same list during such a loop is different, since its elements move.
DynamicArray<ClassId>& ListOf(std::map<ClassId, DynamicArray<ClassId>>& lists, ClassId classId) {
  auto it = lists.find(classId);
  if (it != lists.end()) return it->second;
  DynamicArray<ClassId>& list = lists[classId];
  // The tag is set before the first element goes in, so it is in place when the list first needs
  // storage.
  list.tag = kMemoryTagComponentRules;
  return list;
}

void InsertSorted(DynamicArray<ClassId>& list, ClassId value) {
  // Keeps the list ascending and free of duplicates, which the binary search in CanRemoveComponent
  // relies on. With {23, 102}, inserting 33 finds 102 at index 1 and gives {23, 33, 102};
  // inserting 23 again changes nothing.
  ClassId* at = std::lower_bound(list.begin(), list.end(), value);
  if (at != list.end() && *at == value) return;
  list.Insert(static_cast<size_t>(at - list.begin()), value);
}

// Adds the rule to classId and every subclass (abstract ones too).
void AddToSubtree(std::map<ClassId, DynamicArray<ClassId>>& lists, ClassId classId, ClassId value) {
  if (classId == -1 || value == -1) return;
  DynamicArray<ClassId> classes;
  classes.tag = kMemoryTagComponentRules;
  CollectDerivedClassIds(classId, classes, 0);
  // When the collection yields nothing, the rule is still recorded for the class itself.
  if (classes.size == 0) classes.PushBack(classId);
  for (ClassId each : classes) InsertSorted(ListOf(lists, each), value);
  classes.FreeStorage();
}

// Writes through gTables directly instead of Tables(), so the tables must exist already.
// BuildComponentRequirementTables can thus call it while filling them.
void Require(ClassId classId, ClassId required) { AddToSubtree(gTables->required, classId, required); }
// One-way: this affects adding classId beside excluded. The opposite order of adding needs its own
// call.
void Exclude(ClassId classId, ClassId excluded) { AddToSubtree(gTables->conflicting, classId, excluded); }

ClassRange RangeOf(ClassId classId) {
  TypeRegistry* registry = GetTypeRegistry();
  // Without a registry the range has a count of 0, so InRange is false for any index.
  return registry != nullptr ? registry->GetClassRange(classId) : ClassRange{kUnnumberedClassTreeIndex, 0};
}
bool InRange(uint32_t treeIndex, const ClassRange& range) {
  // One unsigned comparison tests both ends. For a range starting at 10 with count 3, index 12
  // gives 2 < 3 and is inside, while index 9 wraps to a huge number and is outside.
  return treeIndex - static_cast<uint32_t>(range.firstTreeIndex) < static_cast<uint32_t>(range.subtreeCount);
}
bool ClassInRangeOf(ClassId classId, ClassId rangeClass) {
  const TypeInfo* type = FindTypeById(classId);
  // An unknown class id belongs to no range. A class does match its own range, so these tests
  // accept the class itself as well as its subclasses.
  return type != nullptr && InRange(static_cast<uint32_t>(type->firstTreeIndex), RangeOf(rangeClass));
}

// The format string is the first of the variable arguments, so a message without further arguments
// still expands correctly. The false means the message replaces the old text.
#define SetError(errorText, ...) FormatComponentRuleMessage((errorText), false, __VA_ARGS__)

const char* NameOf(ClassId classId) { return GetClassNameOfId(classId); }

bool IsAnyPendingInRange(const DynamicArray<PendingComponentEntry>& pending, ClassId rangeClass) {
  for (const PendingComponentEntry& entry : pending) {
    if (ClassInRangeOf(entry.classId, rangeClass)) return true;
  }
  return false;
}

// The first class of classId's conflict list whose range holds a pending class; -1 when none.
ClassId FindPendingConflict(const DynamicArray<PendingComponentEntry>& pending, ClassId classId) {
  // The list is ascending, so with several conflicts the lowest class id is the one reported.
  for (ClassId conflicting : GetConflictingComponentClasses(classId)) {
    if (IsAnyPendingInRange(pending, conflicting)) return conflicting;
  }
  return -1;
}

// Script components share one engine class id, so the entry's own scriptClass tells them apart.
// Engine classes are looked up by tree index, and an unknown id gives null, which Satisfies treats
// as no match.
ManagedClass* ManagedClassOfEntry(ClassId classId, ManagedClass* scriptClass) {
  if (classId == kClassIdScriptComponent) return scriptClass;
  const TypeInfo* type = FindTypeById(classId);
  return type != nullptr ? GetComponentScriptInterface().GetManagedClassOfEngineClass(
                               static_cast<uint32_t>(type->firstTreeIndex))
                         : nullptr;
}

// The counterpart of ManagedClassOfEntry for a component that already exists, where the bridge
// supplies the script class.
ManagedClass* ManagedClassOfComponent(const Component* component) {
  ComponentScriptInterface& bridge = GetComponentScriptInterface();
  if (component->GetTypeInfo()->classId == kClassIdScriptComponent) return bridge.GetComponentScriptClass(component);
  return bridge.GetManagedClassOfEngineClass(component->GetClassTreeIndex());
}

bool Satisfies(ManagedClass* managedClass, ManagedClass* type) {
  return managedClass != nullptr && GetComponentScriptInterface().IsSameOrSubclass(managedClass, type);
}

bool IsScriptTypePending(const DynamicArray<PendingComponentEntry>& pending, ManagedClass* type) {
  for (const PendingComponentEntry& entry : pending) {
    if (Satisfies(ManagedClassOfEntry(entry.classId, entry.scriptClass), type)) return true;
  }
  return false;
}

bool ComponentSatisfiesScriptType(const Component* component, ManagedClass* type) {
  return component != nullptr && Satisfies(ManagedClassOfComponent(component), type);
}

bool CheckScriptAsset(Object* asset, const char* scriptName, CoreString* errorText) {
  ComponentScriptInterface& bridge = GetComponentScriptInterface();
  const int32_t status = bridge.GetScriptAssetStatus(asset);
  if (status == kScriptAssetUsable) return true;
  // The order of the tests picks the message, since several can apply. An editor script with
  // status -1 is reported as an editor script, because the flag is tested before that status;
  // compile errors come before both.
  if (status == -3) {
    SetError(errorText, "The script '%s' has compile errors; fix them before adding it", scriptName);
  } else if (bridge.GetScriptAssetFlag(asset)) {
    SetError(errorText, "The script '%s' is an editor script and cannot be added to an Entity", scriptName);
  } else if (status == -1) {
    SetError(errorText, "The script '%s' has no class of that name", scriptName);
  } else if (status == -4) {
    SetError(errorText, "The class of the script '%s' is abstract", scriptName);
  } else if (status == -5) {
    SetError(errorText, "The class of the script '%s' is generic", scriptName);
  } else if (status == -6) {
    SetError(errorText, "The class of the script '%s' does not derive from a component class", scriptName);
  } else {
    SetError(errorText, "The script '%s' cannot be loaded", scriptName);
  }
  return false;
}

bool CheckSingleInstanceScript(const Entity* entity, ManagedClass* scriptClass, CoreString* errorText) {
  ComponentScriptInterface& bridge = GetComponentScriptInterface();
  // The limit belongs to a base class and covers everything derived from it. If A and B both
  // derive from a single-instance base, an Entity holding A refuses B. A null base means the
  // script has no such limit.
  ManagedClass* base = bridge.GetSingleInstanceBase(scriptClass);
  if (base == nullptr) return true;
  for (const ComponentSlot& slot : entity->GetComponentSlots()) {
    if (slot.component == nullptr || slot.component->GetTypeInfo()->classId != kClassIdScriptComponent) continue;
    ManagedClass* existing = bridge.GetComponentScriptClass(slot.component);
    if (existing == nullptr || !bridge.IsSameOrSubclass(existing, base)) continue;
    // An existing component of exactly the base class gets the short message; otherwise the
    // existing class and the shared base are both named.
    if (existing == base) {
      SetError(errorText, "Cannot add '%s' to '%s': the Entity already holds one and it allows only one",
               bridge.GetManagedClassName(scriptClass), entity->GetName());
    } else {
      SetError(errorText, "Cannot add '%s': the Entity already holds '%s', and only one '%s' is allowed",
               bridge.GetManagedClassName(scriptClass), bridge.GetManagedClassName(existing),
               bridge.GetManagedClassName(base));
    }
    return false;
  }
  return true;
}

// Turns the managed types a script requires into planned components. It and PlanComponentAddition
// call each other, so the requirements of a required script are followed too.
bool PlanRequiredScriptComponents(Entity* entity, ManagedClass* scriptClass, DynamicArray<PendingComponentEntry>& plan,
                                  DynamicArray<PendingComponentEntry>& pending, CoreString* errorText) {
  ComponentScriptInterface& bridge = GetComponentScriptInterface();
  DynamicArray<ManagedClass*> types;
  types.tag = kMemoryTagComponentRules;
  bridge.CollectRequiredTypes(scriptClass, types);
  bool ok = true;
  for (ManagedClass* type : types) {
    // A type met by something already pending is skipped, which also ends cycles between scripts
    // that require each other.
    if (type == nullptr || IsScriptTypePending(pending, type)) continue;
    bool satisfied = false;
    for (const ComponentSlot& slot : entity->GetComponentSlots()) satisfied |= ComponentSatisfiesScriptType(slot.component, type);
    if (satisfied) continue;
    ClassId classId = -1;
    ManagedClass* addScript = nullptr;
    if (bridge.IsEngineType(type)) classId = GetClassIdOfName(bridge.GetManagedClassName(type));
    // A type that does not resolve to an engine component class is tried as a script asset
    // instead. If no asset is found either, the requirement is passed over and the addition is not
    // refused.
    if (classId == -1 || !ClassInRangeOf(classId, kClassIdComponent)) {
      Object* asset = bridge.FindScriptAssetOfClass(type);
      if (asset == nullptr) continue;
      classId = kClassIdScriptComponent;
      addScript = bridge.GetScriptAssetClass(asset);
    } else if (entity->CountComponentsOfClass(classId) != 0 || IsAnyPendingInRange(pending, classId)) {
      // An engine class the bridge registers no managed class for is matched by class.
      continue;
    }
    if (!CheckConcreteComponentClass(entity, classId, errorText) ||
        !PlanComponentAddition(entity, classId, addScript, plan, pending, errorText)) {
      // Leaves the loop instead of returning, so that types is still freed below.
      ok = false;
      break;
    }
  }
  types.FreeStorage();
  return ok;
}

}  // namespace

void CreateComponentRequirementTables() {
  if (gTables != nullptr) return;
  void* memory = AllocateTagged(sizeof(RequirementTables), 16, kMemoryTagComponentRules, 0, __FILE__, __LINE__);
  // If the allocation yields null, gTables stays null, which is why the public functions that add
  // rules test it again.
  if (memory != nullptr) gTables = new (memory) RequirementTables();
}

void DestroyComponentRequirementTables() {
  if (gTables == nullptr) return;
  FreeLists(gTables->required);
  FreeLists(gTables->conflicting);
  // Placement new created the tables, so the destructor is called by hand before the memory goes
  // back under the tag it was allocated with.
  gTables->~RequirementTables();
  FreeTagged(gTables, kMemoryTagComponentRules);
  gTables = nullptr;
}

void BuildComponentRequirementTables() {
  if (gTables == nullptr) CreateComponentRequirementTables();
  if (gTables == nullptr) return;
  // Starting from empty also drops rules added through RequireComponentClass,
  // ExcludeComponentClass and AllowMultipleComponentsOf.
  FreeLists(gTables->required);
  FreeLists(gTables->conflicting);
  gTables->multiple.clear();
  gTables->built = true;
  const ClassId kTransform = kClassIdTransformComponent;
  for (ClassId classId : {25, 33, 12, 15, 76, 198, 199, 20, 108}) Require(classId, kTransform);
  // Planning reads just the conflict list of the class being added, so a mutual conflict is
  // entered twice. This line refuses 33 beside an existing 102, and the next refuses 102 beside an
  // existing 33.
  Exclude(33, 102);
  Exclude(102, 33);
  Require(212, kTransform);
  Exclude(33, 212);
  Exclude(23, 212);
  Exclude(212, 33);
  Exclude(212, 23);
  Require(54, kTransform);
  for (ClassId physics3d : {54, 56, 57, 75}) {
    for (ClassId physics2d : {50, 53, 230}) Exclude(physics3d, physics2d);
  }
  for (ClassId classId : {50, 53, 230}) Require(classId, kTransform);
  for (ClassId classId : {231, 232, 255, 256, 233, 254, 257, 234, 235, 247}) gTables->multiple.insert(classId);
  Require(230, 50);
  Require(247, 50);
  // The mirror of the earlier loop over the same two groups, so the refusal holds whichever side
  // is added first.
  for (ClassId physics2d : {50, 53, 230}) {
    for (ClassId physics3d : {54, 56, 57, 75}) Exclude(physics2d, physics3d);
  }
  for (ClassId physics3d : {54, 56, 57}) Exclude(246, physics3d);
  // Listing 248 among its own conflicts refuses a second 248, and any mix of its subclasses, as a
  // conflict.
  for (ClassId excluded : {54, 56, 248}) Exclude(248, excluded);
  for (ClassId classId : {133, 82, 81, 167}) Require(classId, kTransform);
  for (ClassId classId : {169, 168, 170, 164, 165, 166}) Require(classId, 180);
  Require(102, kTransform);
  Require(102, 23);
  Require(56, kTransform);
  // Requirements chain. Adding 57 to an empty Entity first plans 54, which first plans the
  // transform, so the plan reads transform, 54, 57 if all three are concrete.
  Require(57, 54);
  Require(75, 54);
  Require(124, 20);
  Require(92, 20);
  Require(122, kTransform);
  Require(223, kClassIdLayoutTransformComponent);
  Require(183, kTransform);
  Require(183, 137);
  for (ClassId classId : {59, 138, 144, 153, 145, 82, 191, 45, 114, 148, 65, 135, 136, 64, 58, 61, 60, 68, 70}) {
    gTables->multiple.insert(classId);
  }
}

void RequireComponentClass(ClassId classId, ClassId required) {
  // Forces the engine's rules in first. Otherwise the build on first use would clear the tables
  // and lose the rule added here.
  Tables();
  if (gTables != nullptr) Require(classId, required);
}
void ExcludeComponentClass(ClassId classId, ClassId excluded) {
  // Builds before adding, for the same reason as in RequireComponentClass.
  Tables();
  if (gTables != nullptr) Exclude(classId, excluded);
}
void AllowMultipleComponentsOf(ClassId classId) { Tables().multiple.insert(classId); }

const DynamicArray<ClassId>& GetRequiredComponentClasses(ClassId classId) { return ListOf(Tables().required, classId); }
const DynamicArray<ClassId>& GetConflictingComponentClasses(ClassId classId) {
  return ListOf(Tables().conflicting, classId);
}
bool AllowsMultipleComponents(ClassId classId) { return Tables().multiple.count(classId) != 0; }

bool CanAddAnotherComponent(const Entity* entity, ClassId classId) {
  // Permission to hold several waives just this count test; the Entity's own search below must
  // still find nothing.
  if (entity->CountComponentsOfClass(classId) != 0 && !AllowsMultipleComponents(classId)) return false;
  return entity->FindComponentOfAnyClass(classId) == nullptr;
}

// The refusal tests come first, then the requirements, then the class itself. After a refusal,
// plan and pending can still hold entries from requirements that succeeded, so the caller must not
// carry out a plan that returned false.
bool PlanComponentAddition(Entity* entity, ClassId classId, ManagedClass* scriptClass,
                           DynamicArray<PendingComponentEntry>& plan, DynamicArray<PendingComponentEntry>& pending,
                           CoreString* errorText) {
  if ((entity->GetActivationState() & kActivationBeingDestroyed) != 0) {
    SetError(errorText, "Cannot add a component to an Entity that is being destroyed");
    return false;
  }
  const TypeInfo* type = FindTypeById(classId);
  if (type == nullptr || !ClassInRangeOf(classId, kClassIdComponent)) {
    SetError(errorText, "Cannot add '%s': it is not a component class", NameOf(classId));
    return false;
  }
  const DynamicArray<ClassId>& conflicting = GetConflictingComponentClasses(classId);
  // Compares by range, so an existing subclass of a conflicting class also blocks the addition.
  if (Component* existing = entity->FindComponentInRangeOfAny(conflicting.data, conflicting.size)) {
    SetError(errorText, "Cannot add '%s' to '%s': it conflicts with the '%s' the Entity already holds", NameOf(classId),
             entity->GetName(), GetObjectClassName(existing));
    return false;
  }
  const ClassId pendingConflict = FindPendingConflict(pending, classId);
  if (pendingConflict != -1) {
    SetError(errorText, "Cannot add '%s' to '%s': it conflicts with '%s', which is being added", NameOf(classId),
             entity->GetName(), NameOf(pendingConflict));
    return false;
  }
  if (!CanAddAnotherComponent(entity, classId)) {
    SetError(errorText, "Cannot add '%s' to '%s': the Entity already holds one and allows only one", NameOf(classId),
             entity->GetName());
    return false;
  }
  const uint32_t flags = entity->GetObjectFlags();
  // Both conditions must hold: the per-object bit alone does not refuse an Entity that has no file
  // identity flag.
  if ((flags & (8u << kObjectFlagsPerObjectShift)) != 0 && (flags & kObjectFlagsFileIdentity) != 0) {
    SetError(errorText, "Cannot add '%s' to '%s': the Entity belongs to a locked file", NameOf(classId),
             entity->GetName());
    return false;
  }
  if (type->isAbstract != 0) {
    SetError(errorText, "Cannot add '%s': '%s' is an abstract class", NameOf(classId), NameOf(classId));
    return false;
  }
  // Requirements nest only a few levels; a deeper plan means rules (or a script bridge) that never
  // close.
  if (pending.size >= kMaxPlannedComponents) {
    SetError(errorText, "Cannot add '%s' to '%s': its requirements do not end", NameOf(classId), entity->GetName());
    return false;
  }
  // Entered before the requirements are walked, so if A needs B and B needs A, planning B finds A
  // pending and stops there.
  pending.PushBack({classId, scriptClass});
  for (ClassId required : GetRequiredComponentClasses(classId)) {
    // A requirement can be met by the Entity or by a pending class, including a pending subclass
    // of the required one.
    if (entity->CountComponentsOfClass(required) != 0 || IsAnyPendingInRange(pending, required)) continue;
    // The concrete check runs first because its message names the subclasses to choose from; the
    // planner's own abstract test would give a plainer one.
    if (!CheckConcreteComponentClass(entity, required, errorText) ||
        !PlanComponentAddition(entity, required, nullptr, plan, pending, errorText)) {
      return false;
    }
  }
  if (classId == kClassIdScriptComponent && scriptClass != nullptr) {
    ComponentScriptInterface& bridge = GetComponentScriptInterface();
    // A script class without an asset skips the asset check, but the single-instance and
    // requirement checks still apply.
    if (Object* asset = bridge.FindScriptAssetOfClass(scriptClass)) {
      if (!CheckScriptAsset(asset, bridge.GetManagedClassName(scriptClass), errorText)) return false;
    }
    if (!CheckSingleInstanceScript(entity, scriptClass, errorText)) return false;
    if (!PlanRequiredScriptComponents(entity, scriptClass, plan, pending, errorText)) return false;
  }
  // Appended after all requirements have been appended, which is what gives plan its creation
  // order.
  plan.PushBack({classId, scriptClass});
  return true;
}

bool CheckConcreteComponentClass(const Entity* entity, ClassId classId, CoreString* errorText) {
  const TypeInfo* type = FindTypeById(classId);
  if (type != nullptr && type->isAbstract == 0) return true;
  // Without a place for the message, the subclass list need not be collected.
  if (errorText == nullptr) return false;
  DynamicArray<ClassId> concrete;
  concrete.tag = kMemoryTagComponentRules;
  CollectDerivedClassIds(classId, concrete, 1);
  CoreString list;
  // Builds a list such as 'A' or 'B', with the separator before every name but the first. If there
  // are no concrete subclasses, the message falls back to a general phrase.
  for (size_t i = 0; i < concrete.size; ++i) {
    if (i != 0) list.Append(kClassListSeparator);
    list.Append("'");
    list.Append(NameOf(concrete[i]));
    list.Append("'");
  }
  concrete.FreeStorage();
  SetError(errorText, "'%s' needs a component of the abstract class '%s'; add one of %s first", entity->GetName(),
           NameOf(classId), list.Empty() ? "its subclasses" : list.CStr());
  return false;
}

bool CanRemoveComponent(Component* component, ClassId classBeingAdded, CoreString* errorText) {
  Entity* owner = component->GetOwner();
  // A component without an owner, or missing from its owner's slots, is refused without any text
  // being written.
  if (owner == nullptr || owner->FindComponentIndex(component) < 0) return false;
  const ClassId classId = component->GetTypeInfo()->classId;
  if (classId == kClassIdTransformComponent) {
    SetError(errorText, "The %s of '%s' cannot be removed; destroy the Entity instead", GetObjectClassName(component),
             owner->GetName());
    return false;
  }
  ComponentScriptInterface& bridge = GetComponentScriptInterface();
  const bool isScript = classId == kClassIdScriptComponent;
  ManagedClass* ownScript = isScript ? bridge.GetComponentScriptClass(component) : nullptr;
  CoreString dependants;
  int32_t sameClassCount = 0;
  // The loop visits the component itself too, so sameClassCount includes it.
  for (const ComponentSlot& slot : owner->GetComponentSlots()) {
    Component* other = slot.component;
    if (other == nullptr) continue;
    const ClassId otherClass = other->GetTypeInfo()->classId;
    const DynamicArray<ClassId>& required = GetRequiredComponentClasses(otherClass);
    // Matches the exact class id; the sorted order kept by InsertSorted makes the binary search
    // valid.
    if (std::binary_search(required.begin(), required.end(), classId)) {
      if (!dependants.Empty()) dependants.Append(kListSeparator);
      dependants.Append(GetObjectClassName(other));
    }
    ManagedClass* otherScript = otherClass == kClassIdScriptComponent ? bridge.GetComponentScriptClass(other) : nullptr;
    if (otherScript != nullptr) {
      DynamicArray<ManagedClass*> types;
      types.tag = kMemoryTagComponentRules;
      bridge.CollectRequiredTypes(otherScript, types);
      for (ManagedClass* type : types) {
        if (type == nullptr || !ComponentSatisfiesScriptType(component, type)) continue;
        // A replacement can take over the script requirement. The script class passed is null, so
        // a replacement that is itself a script component never counts as cover.
        bool covered = classBeingAdded != -1 && Satisfies(ManagedClassOfEntry(classBeingAdded, nullptr), type);
        for (const ComponentSlot& third : owner->GetComponentSlots()) {
          if (covered) break;
          // Neither the component being removed nor the script that has the requirement may serve
          // as its cover.
          if (third.component != component && third.component != other) {
            covered = ComponentSatisfiesScriptType(third.component, type);
          }
        }
        if (!covered) {
          if (!dependants.Empty()) dependants.Append(kListSeparator);
          dependants.Append(bridge.GetManagedClassName(otherScript));
          dependants.Append(kScriptSuffix);
        }
      }
      types.FreeStorage();
    }
    // Script components all share one class id, so two count as the same only when their managed
    // classes match.
    if (isScript ? (otherClass == kClassIdScriptComponent && otherScript == ownScript) : otherClass == classId) {
      ++sameClassCount;
    }
  }
  // Dependants block removal only when no second component of the same class remains. With one 54
  // and one 57, removing the 54 is refused; with two 54s the count is 2 and it is allowed.
  if (!dependants.Empty() && sameClassCount <= 1) {
    CoreString description;
    if (isScript) {
      description.Assign(bridge.GetManagedClassName(ownScript));
      description.Append(kScriptSuffix);
    } else {
      description.Assign(GetObjectClassName(component));
    }
    SetError(errorText, "Cannot remove '%s' because %s depends on it", description.CStr(), dependants.CStr());
    return false;
  }
  // Clears any message left from an earlier call, so a caller that reuses the string sees it empty
  // on success.
  if (errorText != nullptr) errorText->Assign("");
  return true;
}

void FormatComponentRuleMessage(CoreString* errorText, bool append, const char* format, ...) {
  if (errorText == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  // The text is complete before errorText is touched, so an argument may point into the old
  // errorText.
  const CoreString text = FormatStringV(format, arguments);
  va_end(arguments);
  if (append) {
    errorText->Append(text);
  } else {
    *errorText = text;
  }
}
