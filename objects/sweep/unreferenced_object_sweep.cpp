/*
 * Marks the registered objects that can still be reached and destroys the unmarked rest. The table
 * is copied into entries, SelectSweepRoots drops the exempt ones and marks the roots, and the
 * index map then resolves ids to unmarked entries. ObjectReferenceCollector works on that shared
 * SweepState: AddReference marks and stacks an entry, Run pops it, and Traverse reports what it
 * refers to, back into AddReference. Entries must keep their positions once the map is built,
 * because the map, the root list and the stack hold indexes. Destruction follows only if the
 * register counters did not move during marking.
 */
#include "objects/sweep/unreferenced_object_sweep.h"

#include <atomic>

#include "foundation/reporting/report.h"
#include "foundation/system/time_ticks.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_deletion_thread.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/sweep/managed_reference_walk.h"
#include "objects/transforms/transform.h"

namespace {

constexpr MemoryTag kMemoryTagSweepTemp = 1;
constexpr MemoryTag kMemoryTagSweepLists = 68;

// Exact ids: a class derived from one listed here is still walked unless its own id is listed too.
constexpr ClassId kUntraversedClasses[] = {27, 28, 43, 78, 84, 89, 115, 117, 142, 147, 149, 150, 158, 171, 187, 188};

bool IsComponentClass(ClassId classId) { return IsClassIdDerivedFrom(classId, kClassIdComponent); }

// Used for roots only; entries reached later are marked by AddReference and go to the collector's
// stack. A root of an untraversed class is kept without entering rootList.
void MarkSweepEntry(SweepState& state, int32_t index) {
  SweepEntry& entry = state.entries[index];
  entry.word |= kSweepEntryMarked;
  if (IsSweepTraversedClass(entry.GetClassId())) state.rootList.PushBack(index);
}

void BuildSweepEntries(SweepState& state) {
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagSweepTemp;
  CollectObjectsOfClass(Object::GetRootTypeInfo(), objects, 0);
  state.entries.ReserveElements(objects.size > 0 ? objects.size : 1);
  for (Object* object : objects) {
    const TypeInfo* type = GetTypeInfoOfObject(object);
    // Class id and flags share one word: the id takes the low 29 bits, and bits 29 to 31 hold
    // marked, file identity and keep. The mask stops an id from setting a flag. Without type
    // information the id is 0.
    uint32_t word = type != nullptr ? static_cast<uint32_t>(type->classId) & kSweepEntryClassMask : 0;
    if (object->HasFileIdentity()) word |= kSweepEntryFileIdentity;
    if ((object->GetPerObjectBits() & kPerObjectKeepFromSweep) != 0) word |= kSweepEntryKeep;
    state.entries.PushBack({object, word});
  }
  objects.FreeStorage();
}

// A removed entry is replaced by the current last one, which is examined next in its place.
void SelectSweepRoots(SweepState& state) {
  size_t i = 0;
  while (i < state.entries.size) {
    SweepEntry& entry = state.entries[i];
    const ClassId classId = entry.GetClassId();
    const bool keep = (entry.word & kSweepEntryKeep) != 0;
    bool remove = false;
    bool root = false;
    bool decided = false;
    // Without a file identity, an Entity or transform leaves the sweep, a script component is a
    // root if it has an owner or the keep bit, and any other component is a root. An ownerless
    // script component without the keep bit therefore stays unmarked unless something refers to
    // it. Objects with a file identity are decided by the rules further down.
    if ((entry.word & kSweepEntryFileIdentity) == 0) {
      if (classId == kClassIdEntity || classId == kClassIdTransformComponent) {
        remove = decided = true;
      } else if (classId == kClassIdScriptComponent) {
        root = static_cast<Component*>(entry.object)->GetOwner() != nullptr || keep;
        decided = true;
      } else if (IsComponentClass(classId)) {
        root = decided = true;
      }
    }
    if (!decided) {
      if (classId == kClassIdNeverSwept) {
        remove = true;
      } else {
        root = keep;
      }
    }
    if (remove) {
      // With 5 entries, removing entry 1 copies entry 4 over it and leaves 4 entries. Entries
      // before i never move, so indexes already in rootList stay right. A removed object has no
      // entry, so it is neither walked nor put on the deletion list.
      state.entries[i] = state.entries[state.entries.size - 1];
      --state.entries.size;
      continue;
    }
    if (root) MarkSweepEntry(state, static_cast<int32_t>(i));
    ++i;
  }
}

// Runs after root selection, since removal there moves entries. Marked roots are left out:
// AddReference would ignore them anyway, and a missing id has the same effect.
void BuildSweepIndexMap(SweepState& state) {
  IntHashMap<GlobalObjectId, int32_t> map(static_cast<uint32_t>(state.entries.size * 2), kMemoryTagSweepTemp);
  state.indexMap.Swap(map);
  // The keys -1 and -2 mark empty and deleted slots, so no inserted object id may equal them.
  state.indexMap.SetEmptyKey({-1, 0});
  state.indexMap.SetDeletedKey({-2, 0});
  for (size_t i = 0; i < state.entries.size; ++i) {
    if (!state.entries[i].IsMarked()) {
      state.indexMap.Insert(state.entries[i].object->GetObjectId(), static_cast<int32_t>(i));
    }
  }
}

void ReleaseSweepState(SweepState& state) {
  state.entries.FreeStorage();
  state.rootList.FreeStorage();
  state.indexMap.Clear();
}

// Unmarked objects leave the table now; the deletion thread frees them. Unmarked script components
// first get their managed teardown, each only while it still lives (a teardown may destroy others).
void DestroyUnmarkedObjects(SweepState& state) {
  // Ids are gathered before any teardown runs, because a teardown may destroy objects and leave
  // the pointers in entries stale.
  DynamicArray<GlobalObjectId> ids;
  DynamicArray<GlobalObjectId> scripts;
  ids.tag = kMemoryTagSweepTemp;
  scripts.tag = kMemoryTagSweepTemp;
  for (const SweepEntry& entry : state.entries) {
    if (entry.IsMarked()) continue;
    ids.PushBack(entry.object->GetObjectId());
    if (entry.GetClassId() == kClassIdScriptComponent) scripts.PushBack(entry.object->GetObjectId());
  }
  for (GlobalObjectId id : scripts) {
    if (Object* script = FindRegisteredObjectById(id)) GetManagedReferenceWalk().TeardownScriptComponent(script);
  }
  if (ids.size != 0) DeleteObjectsAsync(ids.data, ids.size);
  ids.FreeStorage();
  scripts.FreeStorage();
}

}  // namespace

bool IsSweepTraversedClass(ClassId classId) {
  for (ClassId untraversed : kUntraversedClasses) {
    if (classId == untraversed) return false;
  }
  return true;
}

float TicksToFloatTime(uint64_t ticks) {
  // Seconds: nanoseconds scaled twice by 1/1000 and then by 1/1000.
  return static_cast<float>(static_cast<double>(TicksToNanoseconds(ticks)) * 1e-6 * 1e-3);
}

ObjectReferenceCollector::ObjectReferenceCollector(SweepState& state)
    : state_(state), rootsTaken_(0), accumulatedTime_(0.0f) {
  stack_.tag = kMemoryTagSweepLists;
  // Room for one index per entry is enough: AddReference stacks an entry only when it first marks
  // it, so none is stacked twice.
  stack_.ReserveElements(state.entries.size > 0 ? state.entries.size : 1);
}

ObjectReferenceCollector::~ObjectReferenceCollector() { stack_.FreeStorage(); }

void ObjectReferenceCollector::AddReference(GlobalObjectId id) {
  if (id == 0) return;
  auto found = state_.indexMap.Find(id);
  if (found == state_.indexMap.end()) return;
  const int32_t index = found->value;
  SweepEntry& entry = state_.entries[index];
  if (entry.IsMarked()) return;
  // Marking before stacking ends reference cycles: when A leads to B and B back to A, the second
  // visit finds A marked and returns above.
  entry.word |= kSweepEntryMarked;
  if (IsSweepTraversedClass(entry.GetClassId())) stack_.PushBack(index);
}

// May run several times in one sweep. The first run uses up the roots; later ones find rootCount
// below 0 and only drain what AddReference has stacked since.
void ObjectReferenceCollector::Run() {
  const uint64_t start = GetTimeTicks();
  std::atomic_ref<int32_t> rootCount(state_.rootCount);
  for (;;) {
    // What the global slots and the event list marked before the walk is drained first.
    while (stack_.size != 0) {
      const int32_t index = stack_[stack_.size - 1];
      --stack_.size;
      Traverse(index);
    }
    // fetch_sub returns the old value, so a count of 3 yields indexes 2, 1 and 0, and then -1 ends
    // the loop. The stack is drained after each root before the next is taken.
    const int32_t next = rootCount.fetch_sub(1) - 1;
    if (next < 0) break;
    Traverse(state_.rootList[next]);
    ++rootsTaken_;
  }
  accumulatedTime_ += TicksToFloatTime(GetTimeTicks() - start);
}

// Reporting comes back into AddReference, which changes entry words and the stack but never adds
// entries, so the entry reference held here stays valid.
void ObjectReferenceCollector::Traverse(int32_t index) {
  const SweepEntry& entry = state_.entries[index];
  Object* object = entry.object;
  const bool fileIdentity = (entry.word & kSweepEntryFileIdentity) != 0;
  // Run-time Entities and transforms are never candidates (they were removed or are roots), so their
  // owner and component links matter only for objects of files.
  switch (entry.GetClassId()) {
    case kClassIdEntity:
      if (fileIdentity) static_cast<Entity*>(object)->ReportComponents(*this);
      return;
    case kClassIdTransformComponent: {
      TransformComponent* transform = static_cast<TransformComponent*>(object);
      if (fileIdentity) transform->ReportOwner(*this);
      // The parent is followed as well as the children, so reaching one transform leads to the
      // others of its hierarchy that have entries.
      for (size_t i = 0; i < transform->GetChildCount(); ++i) {
        AddReference(GetGlobalObjectIdOf(transform->GetChild(i)));
      }
      AddReference(GetGlobalObjectIdOf(transform->GetParent()));
      return;
    }
    case kClassIdScriptComponent:
      // With a managed walk active the owner has to be reported separately, because the transfer
      // that otherwise visits the component's references is skipped.
      if (managedWalk_) {
        if (fileIdentity) static_cast<Component*>(object)->ReportOwner(*this);
        GetManagedReferenceWalk().ReportScriptComponent(object, *this);
        return;
      }
      ReportReferencesThroughTransfer(object, *this);
      return;
    default:
      ReportReferencesThroughTransfer(object, *this);
      return;
  }
}

void SweepUnreferencedObjects(bool includeManagedReferences) {
  const uint64_t start = GetTimeTicks();
  SweepState state;
  state.entries.tag = kMemoryTagSweepTemp;
  state.rootList.tag = kMemoryTagSweepLists;
  state.includeManagedReferences = includeManagedReferences ? 1 : 0;
  // Taken before the entries are built, so an object registered or unregistered at any time up to
  // the end of marking shows in the counters.
  state.startingCount = GetRegisteredObjectCount();
  state.startingRegistrations = GetObjectRegisterCount();
  state.startingUnregistrations = GetObjectUnregisterCount();

  BuildSweepEntries(state);
  SelectSweepRoots(state);
  const uint64_t entriesDone = GetTimeTicks();
  BuildSweepIndexMap(state);
  const uint64_t mapDone = GetTimeTicks();

  {
    ObjectReferenceCollector collector(state);
    for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) {
      if (Object* manager = GetGlobalSlot(slot)) collector.AddReference(manager->GetObjectId());
    }
    state.rootCount = static_cast<int32_t>(state.rootList.size);
    ManagedReferenceWalk& walk = GetManagedReferenceWalk();
    const bool managed = state.includeManagedReferences != 0 && walk.Begin(collector);
    collector.SetManagedWalkActive(managed);
    // Modules report the roots they hold (scene managers, renderers' queues and so on).
    RunCallbackList(GetEngineEventList(kEventListSweepMarking), &collector);
    collector.Run();
    // The script components marked so far handed their managed objects to the walk; what the walk
    // marks may lead to further script components, so marking and walking alternate until neither
    // finds more.
    while (managed && walk.Run()) collector.Run();
    if (managed) walk.End();
  }
  const uint64_t markDone = GetTimeTicks();

  const uint64_t registered = GetObjectRegisterCount() - state.startingRegistrations;
  const uint64_t unregistered = GetObjectUnregisterCount() - state.startingUnregistrations;
  // Has to be tested before DestroyUnmarkedObjects, whose own removals also move the counters.
  if (registered != 0 || unregistered != 0) {
    // Objects made while marking were never walked and may refer to unmarked ones; destroyed ones
    // leave stale entries. Nothing is destroyed on such marks: a fresh sweep runs later. The counters,
    // not the live count, tell: one creation and one destruction leave the count as it was.
    ENGINE_ERROR("Objects were created or destroyed while unreferenced objects were being marked (%llu created, "
                 "%llu destroyed); nothing was destroyed and the sweep will run again",
                 static_cast<unsigned long long>(registered), static_cast<unsigned long long>(unregistered));
    // Only the containers are released, so includeManagedReferences can still be read and the
    // retry runs in the same mode.
    ReleaseSweepState(state);
    if (UnreferencedObjectSweepOperation* again = EnqueueUnreferencedObjectSweep(state.includeManagedReferences)) {
      again->Release();
    }
    return;
  }
  DestroyUnmarkedObjects(state);
  const uint64_t end = GetTimeTicks();
  const uint32_t remaining = GetRegisteredObjectCount();
  LogFormatted("Unreferenced objects removed: %u; objects still live: %u\n", state.startingCount - remaining, remaining);
  LogFormatted(
      "Unreferenced-object sweep: total %.6f s (entries %.6f, index map %.6f, marking %.6f, destruction %.6f)\n",
               static_cast<double>(TicksToFloatTime(end - start)),
               static_cast<double>(TicksToFloatTime(entriesDone - start)),
               static_cast<double>(TicksToFloatTime(mapDone - entriesDone)),
               static_cast<double>(TicksToFloatTime(markDone - mapDone)),
               static_cast<double>(TicksToFloatTime(end - markDone)));
  ReleaseSweepState(state);
}

// The leading :: in the body picks the free function; without it the method would call itself
// without end.
void SweepingBackgroundQueueServices::SweepUnreferencedObjects(bool includeManagedReferences) {
  ::SweepUnreferencedObjects(includeManagedReferences);
}
