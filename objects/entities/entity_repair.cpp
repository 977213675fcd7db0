// The Entity side of the consistency check that runs on every loaded object: damaged component
// arrays from files (one component listed twice, components that cannot be loaded, stale class
// indices, components of another Entity) are repaired in place and reported, and the Entity ends
// with exactly one transform, in slot 0.
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_survival_check.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_requirements.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_link_moves.h"

namespace {

// Closes the gap without any notification: the repair is not a run-time removal.
void EraseSlot(DynamicArray<ComponentSlot>& slots, size_t index) {
  // Later slots move up in order, so after a call the same index names the next entry and a loop
  // must not advance. The component itself is not touched.
  for (size_t i = index + 1; i < slots.size; ++i) slots[i - 1] = slots[i];
  --slots.size;
}

// An index read from a file may name no class; the fallback keeps the report text printable.
const char* ClassNameOfTreeIndex(uint32_t treeIndex) {
  const TypeInfo* type = GetTypeOfTreeIndex(treeIndex);
  return type != nullptr && type->className != nullptr ? type->className : "<unknown class>";
}

// Derived classes count too, so a layout transform passes as well as a plain one.
bool IsTransform(const Component* component) {
  return component != nullptr && IsA(component, &TransformComponent::typeInfo);
}

}  // namespace

// The order of the passes matters. Object ids alone pick out repeated and unloadable entries; only
// then are a component's own class and owner read. The transform repair comes last, because it
// moves links and destroys components and so needs entries that are loaded and owned by this
// Entity.
void Entity::CheckConsistency() {
  ContentObject::CheckConsistency();
  const GlobalObjectId id = GetObjectId();
  DynamicArray<ComponentSlot>& slots = components_;
  for (size_t i = 0; i < slots.size; ++i) {
    const GlobalObjectId first = GetGlobalObjectIdOf(slots[i].component);
    for (size_t j = i + 1; j < slots.size;) {
      if (GetGlobalObjectIdOf(slots[j].component) != first) {
        ++j;
        continue;
      }
      ReportFormatted(kReportError, __FILE__, __LINE__, id,
                      "The %s '%s' lists its %s twice; the second entry is removed", GetObjectClassName(this), GetName(),
                      ClassNameOfTreeIndex(slots[i].classIndex));
      // j stays put, so runs of repeats are caught: A B A A becomes A B A and then A B, both times
      // with j at 2.
      EraseSlot(slots, j);
    }
  }
  for (size_t i = 0; i < slots.size;) {
    const GlobalObjectId componentId = GetGlobalObjectIdOf(slots[i].component);
    if (IsObjectAvailable(componentId)) {
      ++i;
      continue;
    }
    ReportFormatted(kReportError, __FILE__, __LINE__, id,
                    "A %s of '%s' cannot be loaded; it is removed from the Entity",
                    ClassNameOfTreeIndex(slots[i].classIndex), GetName());
    EraseSlot(slots, i);
  }
  for (ComponentSlot& slot : slots) {
    // The index is corrected without a report. Null entries are left to the next loop, which uses
    // their stored index to name the class.
    if (slot.component != nullptr && slot.classIndex != slot.component->GetClassTreeIndex()) {
      slot.classIndex = slot.component->GetClassTreeIndex();
    }
  }
  for (size_t i = 0; i < slots.size;) {
    Component* component = slots[i].component;
    if (component == nullptr) {
      ReportFormatted(kReportError, __FILE__, __LINE__, id, "'%s' lists a missing %s; the entry is removed", GetName(),
                      ClassNameOfTreeIndex(slots[i].classIndex));
      EraseSlot(slots, i);
      continue;
    }
    Entity* owner = component->GetOwner();
    if (owner == this) {
      ++i;
    } else if (owner == nullptr) {
      // A component without an owner is adopted, not dropped.
      component->SetOwner(this);
      ReportFormatted(kReportError, __FILE__, __LINE__, id, "The %s of '%s' had no owner; the Entity is made its owner",
                      GetObjectClassName(component), GetName());
      ++i;
    } else {
      ReportFormatted(kReportError, __FILE__, __LINE__, id,
                      "'%s' lists a %s that belongs to another Entity; the entry is removed", GetName(),
                      GetObjectClassName(component));
      // Only this Entity's entry goes; the component keeps its other owner.
      component->SetPerObjectBits(kPerObjectBitsEngineOwned);
      EraseSlot(slots, i);
    }
  }
  if (!EnsureSingleTransform(false, false)) {
    // With file identity, surplus transforms are left in place, so the report asks for the file to
    // be fixed.
    if (HasFileIdentity()) {
      ReportFormatted(kReportError, __FILE__, __LINE__, id,
                      "'%s' of a stored file does not have exactly one transform; fix the file", GetName());
    } else {
      ReportFormatted(kReportError, __FILE__, __LINE__, id,
                      "'%s' did not have exactly one transform; it was repaired", GetName());
    }
  }
}

// Merges surplus transforms into one and puts it in slot 0. Between a plain and a layout transform
// the layout one is kept, unless preferLater asks for the later of the two. The result is true
// only when exactly one was found at the start, so a successful repair also returns false.
bool Entity::EnsureSingleTransform(bool preferLater, bool allowFileObjects) {
  DynamicArray<ComponentSlot>& slots = components_;
  int32_t count = 0;
  size_t keptIndex = 0;
  TransformComponent* kept = nullptr;
  bool replaced = false;
  // A handler of the removal messages may destroy this Entity; the repair then stops.
  ObjectSurvivalCheck alive(this);
  for (size_t i = 0; i < slots.size;) {
    if (!IsTransform(slots[i].component)) {
      ++i;
      continue;
    }
    ++count;
    TransformComponent* other = static_cast<TransformComponent*>(slots[i].component);
    if (kept == nullptr) {
      kept = other;
      keptIndex = i;
      ++i;
      continue;
    }
    // Reached at the second transform, before anything has been moved or removed, so the array
    // stays as it was.
    if (!allowFileObjects && HasFileIdentity()) return false;
    // Once one class has replaced the other, the choice is final and further transforms fold into
    // the kept one. With plain A, layout B, layout C and no preferLater, A merges into B, which
    // moves to slot 0, and then C merges into B.
    if (replaced || kept->GetTypeInfo() == other->GetTypeInfo()) {
      // The links have to move first; once other is destroyed there is nothing left to take them
      // from.
      MoveTransformLinks(other, kept, false);
      RemoveComponentAt(i);
      DestroyObjectNow(other);
      if (!alive.Survived()) return false;
    } else if (!preferLater && kept->GetTypeInfo()->classId == kClassIdLayoutTransformComponent) {
      MoveTransformLinks(other, kept, true);
      RemoveComponentAt(i);
      DestroyObjectNow(other);
      if (!alive.Survived()) return false;
      replaced = true;
    } else {
      // Here the later transform wins, either by preferLater or because the kept one is not a
      // layout transform.
      MoveTransformLinks(kept, other, true);
      RemoveComponentAt(keptIndex);
      DestroyObjectNow(kept);
      if (!alive.Survived()) return false;
      kept = other;
      keptIndex = i - 1;  // other moved up into the removed slot's place
      replaced = true;
    }
    // Either removal leaves i naming the slot that followed the one just merged.
  }
  if (kept == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "'%s' has no transform; one is added", GetName());
    // This path skips the component rules and the announcement. count stays 0, so the caller still
    // learns that a repair was needed.
    Component* created = AddNewComponentOfClass(this, kClassIdTransformComponent);
    if (created == nullptr) return false;
    kept = static_cast<TransformComponent*>(created);
  }
  // Looked up afresh because a transform that was just created has no known index yet.
  keptIndex = static_cast<size_t>(FindComponentIndex(kept));
  if (keptIndex != 0) {
    const ComponentSlot slot = slots[keptIndex];
    // Rotates instead of swapping, so the other components keep their order: A B T becomes T A B.
    for (size_t i = keptIndex; i > 0; --i) slots[i] = slots[i - 1];
    slots[0] = slot;
  }
  return count == 1;
}
