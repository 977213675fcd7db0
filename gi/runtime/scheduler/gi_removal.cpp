/*
 * Takes objects out of the scheduler's keyed tables and cuts the references other objects hold to
 * them; it also binds systems to table-3 objects. For a system, the removal request passes through
 * nested steps: first its bindings, then its unclaimed work and active id, then pointers held
 * elsewhere, and last the table entry. Each step finds the system again by key, so the table entry
 * has to go last. Removed systems, volumes, table-3 and table-4 objects are not released on the
 * spot but queued in deferredReleases under the scheduler's lock. The phase decides whether queued
 * work must be withdrawn as well.
 */
#include "gi/runtime/scheduler/gi_removal.h"

#include <cstring>

#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"

namespace {


// The cast is unchecked: T must be the class the table's objects were stored as, and i must be
// below the table's size. Callers that need the runtime class apply dynamic_cast to the result and
// skip a null.
template <typename T>
T* At(const GuidObjectTable& table, uint32_t i) {
  return static_cast<T*>(table.objects.begin[i]);
}

// The first element equal to value becomes replacement; its index, or -1.
template <typename T>
int32_t ReplaceFirst(T* begin, T* end, const T& value, const T& replacement) {
  // Later duplicates are left as they are. The index lets the caller update a parallel array at
  // the same position.
  for (T* p = begin; p != end; ++p) {
    if (*p == value) {
      *p = replacement;
      return static_cast<int32_t>(p - begin);
    }
  }
  return -1;
}

// Room for one entry per bound-system position in the binding arrays (null and 0 where new).
bool EnsureBindingArrays(GiRuntimeTable3Object& object) {
  // The arrays only grow here. With 3 bound systems and 1 binding record, two nulls are appended;
  // an array already long enough is left alone. On a failed append the entries added so far stay,
  // which a later call simply continues from.
  const uint32_t n = object.secondarySystems.Size();
  while (object.bindingRecords.Size() < n) {
    if (!object.bindingRecords.PushBack(nullptr)) return false;
  }
  while (object.table4BindingRecords.Size() < n) {
    if (!object.table4BindingRecords.PushBack(nullptr)) return false;
  }
  while (object.bindingWords.Size() < n) {
    if (!object.bindingWords.PushBack(0)) return false;
  }
  return true;
}

// True when the scheduler is in either of the two phases given.
bool RemovalPhase(const GiUpdateScheduler& scheduler, int32_t a, int32_t b) {
  return scheduler.phase == a || scheduler.phase == b;
}

}  // namespace

void QueueRelease(GiScheduler& scheduler, GiRuntimeObject* object) { QueueReleaseMany(scheduler, &object, 1); }

void QueueReleaseMany(GiScheduler& scheduler, GiRuntimeObject* const* objects, uint32_t count) {
  // The lock is held for the whole batch, so the objects enter the list together.
  MutexLock hold(scheduler.lock);
  for (uint32_t i = 0; i < count; ++i) {
    // A failed append is reported and the loop goes on, so one failure does not keep the remaining
    // objects from being tried.
    if (!scheduler.deferredReleases.PushBack(objects[i])) {
      GiReport(kGiSeverityError, "GI scheduler: the release list cannot grow; an object is not released");
    }
  }
}

void QueueReleaseArray(GiScheduler& scheduler, const GiVector<GiRuntimeObject*>& objects) {
  QueueReleaseMany(scheduler, objects.begin, objects.Size());
}

// Sets the number of words, writing fill only into the new ones. Returns false, with the size
// unchanged, when the count is out of range or the storage cannot be reserved.
bool ResizeWordArray(GiWordArray& words, int64_t count, uint32_t fill) {
  // Checked before the narrowing cast: a count of -1 would otherwise turn into 4294967295.
  if (count < 0 || count > kGiMaxVectorElements) return false;
  const uint32_t n = static_cast<uint32_t>(count);
  if (n <= words.Size()) {
    // Shrinking moves only the end, so the capacity stays for later growth.
    words.end = words.begin + n;
    return true;
  }
  if (n > words.Capacity()) {
    // Growth is by half the capacity unless more is needed: from capacity 8, a count of 10
    // reserves 12, and a count of 20 reserves 20. The product is taken in 64 bits so that it
    // cannot wrap, and a result above the limit falls back to the exact count.
    const uint64_t grown = uint64_t{words.Capacity()} * 3 / 2;
    const uint32_t capacity = grown > kGiMaxVectorElements ? n : static_cast<uint32_t>(grown > n ? grown : n);
    if (!words.Reserve(capacity)) return false;
  }
  while (words.Size() < n) *words.end++ = fill;
  return true;
}

void RemoveSystem(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request) {
  auto* system = static_cast<GiSystem*>(scheduler.keyedTables[kGiTableSystems].Find(request.key));
  if (system == nullptr) return;
  // Called for every mode, but only mode 1 passes true. Any mode other than 0 ends after this
  // call, with the system still in its table.
  system->OnRemoval(request.mode == 1);
  if (request.mode != 0) return;
  // Taken out of the table before it is queued, so a lookup by key no longer finds a system that
  // is waiting for release.
  scheduler.keyedTables[kGiTableSystems].Remove(request.key);
  QueueRelease(scheduler, system);
}

void RemoveVolume(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request) {
  auto* volume = static_cast<GiVolume*>(scheduler.keyedTables[kGiTableVolumes].Find(request.key));
  if (volume == nullptr) return;
  // Here any nonzero mode passes true, and the volume then keeps its table entry.
  volume->OnRemoval(request.mode != 0);
  if (request.mode != 0) return;
  scheduler.keyedTables[kGiTableVolumes].Remove(request.key);
  QueueRelease(scheduler, volume);
  // Set only when a volume really leaves the table, not for an unknown key or a nonzero mode.
  scheduler.descriptorsDirty = 1;
}

void RemoveTable3Object(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request) {
  auto* object = static_cast<GiTable3Object*>(scheduler.keyedTables[kGiTableTable3].Find(request.key));
  if (object == nullptr) return;
  // As for volumes, a nonzero mode gets this notice and nothing more.
  object->OnRemoval(request.mode != 0);
  if (request.mode != 0) return;
  scheduler.keyedTables[kGiTableTable3].Remove(request.key);
  QueueRelease(scheduler, object);
}

// Only mode 0 has an effect, and the object gets no OnRemoval call. Remove hands back the object,
// so no separate lookup is needed.
void RemoveTable4Object(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request) {
  if (request.mode != 0) return;
  auto* object = static_cast<GiTable4Object*>(scheduler.keyedTables[kGiTableTable4].Remove(request.key));
  if (object != nullptr) QueueRelease(scheduler, object);
}

void UnlinkAndRemoveSystem(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request) {
  auto* system = static_cast<GiSystem*>(scheduler.keyedTables[kGiTableSystems].Find(request.key));
  // Must precede the removal, since afterwards the key no longer leads to the system whose
  // pointers have to be cleared.
  if (system != nullptr) DetachSystem(scheduler, system);
  RemoveSystem(scheduler, request);
}

void RemoveSystemDuringUpdate(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request) {
  auto* system = static_cast<GiSystem*>(scheduler.keyedTables[kGiTableSystems].Find(request.key));
  if (system != nullptr && RemovalPhase(scheduler, kGiPhaseRunPrimaryWork, kGiPhaseRunObjectWork)) {
    // Work that names the system is withdrawn while the pointer is still at hand, before the steps
    // that queue it for release.
    RemoveUnclaimedWork(scheduler.work, system);
    // The id is read from the system itself, so this too has to come before the release. The first
    // match in activeSystemIds is removed and the search stops, because RemoveAt shifts the
    // entries behind it.
    const uint32_t id = system->Operation2();
    GiWordArray& ids = scheduler.activeSystemIds;
    for (uint32_t i = 0; i < ids.Size(); ++i) {
      if (ids.begin[i] == id) {
        ids.RemoveAt(i);
        break;
      }
    }
  }
  UnlinkAndRemoveSystem(scheduler, request);
}

void RemoveSystemAndBindings(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request) {
  auto* system = static_cast<GiSystem*>(scheduler.keyedTables[kGiTableSystems].Find(request.key));
  // Runs first because it matches by the system's pointer and its key, both of which need the
  // system still in the table.
  if (system != nullptr) DetachSystemBindings(scheduler, system);
  RemoveSystemDuringUpdate(scheduler, request);
}

void RemoveVolumeDuringUpdate(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request) {
  void* volume = scheduler.keyedTables[kGiTableVolumes].Find(request.key);
  // Volumes have work to withdraw in one phase only, whereas systems are checked in two.
  if (volume != nullptr && scheduler.phase == kGiPhaseRunObjectWork) {
    RemoveUnclaimedWork(scheduler.work, static_cast<GiVolume*>(volume));
  }
  RemoveVolume(scheduler, request);
}

void RemoveTable3ObjectDuringUpdate(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request) {
  void* object = scheduler.keyedTables[kGiTableTable3].Find(request.key);
  if (object != nullptr && scheduler.phase == kGiPhaseRunObjectWork) {
    RemoveUnclaimedWork(scheduler.work, static_cast<GiTable3Object*>(object));
  }
  RemoveTable3Object(scheduler, request);
}

void RemoveTable4ObjectDuringUpdate(GiUpdateScheduler& scheduler, const GiKeyModeRecord& request) {
  void* object = scheduler.keyedTables[kGiTableTable4].Find(request.key);
  // The phases differ from those for systems: primary and secondary work here, primary and object
  // work there.
  if (object != nullptr && RemovalPhase(scheduler, kGiPhaseRunPrimaryWork, kGiPhaseRunSecondaryWork)) {
    RemoveUnclaimedWork(scheduler.work, static_cast<GiTable4Object*>(object));
  }
  RemoveTable4Object(scheduler, request);
}

// Clears pointers to the system in other systems, volumes and table-3 objects. Slots are set to
// null rather than erased, so the positions of the remaining entries still match their parallel
// arrays.
void DetachSystem(GiUpdateScheduler& scheduler, const GiSystem* system) {
  GiSystem* target = const_cast<GiSystem*>(system);
  const GuidObjectTable& systems = scheduler.keyedTables[kGiTableSystems];
  for (uint32_t i = 0; i < systems.Size(); ++i) {
    auto* other = dynamic_cast<GiRuntimeSystem*>(At<GiSystem>(systems, i));
    if (other == nullptr || other == system) continue;
    // The index found in inputSystems is also the index of the input that may hold the same
    // source.
    const int32_t at = ReplaceFirst<GiSystem*>(other->inputSystems.begin, other->inputSystems.end, target, nullptr);
    // The input that read it lets go of the pointer too: the system is about to be released.
    if (at >= 0 && at < other->inputCount && other->inputs[at] != nullptr && other->inputs[at]->source == system) {
      other->inputs[at]->source = nullptr;
    }
  }
  const GuidObjectTable& volumes = scheduler.keyedTables[kGiTableVolumes];
  for (uint32_t i = 0; i < volumes.Size(); ++i) {
    auto* volume = dynamic_cast<GiRuntimeVolume*>(At<GiVolume>(volumes, i));
    if (volume == nullptr) continue;
    if (ReplaceFirst<GiSystem*>(volume->sourceSystems, volume->sourceSystems + kGiMaxVolumeSources, target,
                                nullptr) >= 0) {
      // Set only when a slot was really cleared, so volumes that did not use the system are not
      // marked.
      volume->changed = 1;
    }
  }
  const GuidObjectTable& objects = scheduler.keyedTables[kGiTableTable3];
  for (uint32_t i = 0; i < objects.Size(); ++i) {
    auto* object = dynamic_cast<GiRuntimeTable3Object*>(At<GiTable3Object>(objects, i));
    if (object == nullptr || object->referenceCount <= 0) continue;
    // The count is limited to kGiMaxTable3References before it bounds the scan; a larger stored
    // count scans just that many slots.
    const int32_t count = object->referenceCount < kGiMaxTable3References ? object->referenceCount
                                                                          : kGiMaxTable3References;
    const int32_t at = ReplaceFirst<GiSystem*>(object->references, object->references + count, target, nullptr);
    if (at >= 0) {
      // The id at the same position is cleared with the pointer, so the pair never names a system
      // that is gone.
      object->referenceIds[at] = 0;
      object->flags |= kGiObjectFlagMarked;
    }
  }
}

// Clears the system from the secondary list by pointer, then frees the binding data at the
// position whose key matches. The two searches are independent: binding data is dropped even where
// the pointer was already null.
void DetachSystemBindings(GiUpdateScheduler& scheduler, const GiSystem* system) {
  GiSystem* target = const_cast<GiSystem*>(system);
  const GuidObjectTable& objects = scheduler.keyedTables[kGiTableTable3];
  for (uint32_t i = 0; i < objects.Size(); ++i) {
    auto* object = dynamic_cast<GiRuntimeTable3Object*>(At<GiTable3Object>(objects, i));
    if (object == nullptr || object->secondaryCount <= 0) continue;
    if (ReplaceFirst<GiSystem*>(object->secondarySystems.begin, object->secondarySystems.end, target, nullptr) >= 0) {
      object->flags |= kGiObjectFlagMarked;
    }
    const int32_t keys = object->secondaryCount < kGiMaxTable3References ? object->secondaryCount
                                                                          : kGiMaxTable3References;
    for (int32_t k = 0; k < keys; ++k) {
      // The key itself is kept, so BindSystemToTable3Objects can fill this position again when a
      // system with that descriptor key arrives.
      if (!(object->secondaryKeys[k] == system->key)) continue;
      const uint32_t position = static_cast<uint32_t>(k);
      // The binding arrays may be shorter than the key list, as they are grown only when a binding
      // is made; each is therefore checked on its own.
      if (position < object->bindingRecords.Size()) {
        GiFree(object->bindingRecords.begin[position], __FILE__, __LINE__, "DetachSystemBindings");
        object->bindingRecords.begin[position] = nullptr;
      }
      if (position < object->table4BindingRecords.Size()) {
        GiFree(object->table4BindingRecords.begin[position], __FILE__, __LINE__, "DetachSystemBindings");
        object->table4BindingRecords.begin[position] = nullptr;
      }
      if (position < object->bindingWords.Size()) object->bindingWords.begin[position] = 0;
      break;
    }
  }
}

// Marks what is tied to the key: systems by their secondKey, volumes and table-3 objects by their
// own key. The auxiliary object under the key is then dropped.
void MarkDependentsOfKey(GiUpdateScheduler& scheduler, const GiHashKey& key) {
  const GuidObjectTable& systems = scheduler.keyedTables[kGiTableSystems];
  for (uint32_t i = 0; i < systems.Size(); ++i) {
    auto* system = dynamic_cast<GiRuntimeSystem*>(At<GiSystem>(systems, i));
    if (system != nullptr && system->secondKey == key) system->changeFlags |= kGiSystemFullRequested;
  }
  const GuidObjectTable& volumes = scheduler.keyedTables[kGiTableVolumes];
  for (uint32_t i = 0; i < volumes.Size(); ++i) {
    GiVolume* volume = At<GiVolume>(volumes, i);
    if (volume != nullptr && volume->key == key) volume->changed = 1;
  }
  const GuidObjectTable& objects = scheduler.keyedTables[kGiTableTable3];
  for (uint32_t i = 0; i < objects.Size(); ++i) {
    auto* object = dynamic_cast<GiRuntimeTable3Object*>(At<GiTable3Object>(objects, i));
    if (object != nullptr && object->key == key) object->flags |= kGiObjectFlagMarked;
  }
  auto* removed = static_cast<GiRuntimeObject*>(scheduler.keyedTables[kGiTableAuxiliary].Remove(key));
  // Released at once, unlike the objects that go through the deferred list.
  if (removed != nullptr) removed->Release();
}

// Fills entry with one system per dependency key, in key order. A key that cannot be read or has
// no system gives null, so index i always stands for dependency i. False means the storage could
// not be reserved, and entry is then empty.
bool ResolveDependencies(const GiUpdateScheduler& scheduler, const void* dataRecord, GiVector<GiSystem*>& entry) {
  const GiEngineServices& services = GiGetEngineServices();
  const int32_t count = services.dependencyKeyCount(dataRecord);
  // Emptied before the count is looked at, so a record without dependencies leaves no old systems
  // behind.
  entry.end = entry.begin;
  if (count <= 0) return true;
  if (static_cast<uint32_t>(count) > entry.Capacity() && !entry.Reserve(static_cast<uint32_t>(count))) return false;
  for (int32_t i = 0; i < count; ++i) {
    GiHashKey key{};
    GiSystem* system = services.dependencyKey(dataRecord, i, &key)
                           ? static_cast<GiSystem*>(scheduler.keyedTables[kGiTableSystems].Find(key))
                           : nullptr;
    // The result needs no check, because room for count entries was secured above.
    entry.PushBack(system);
  }
  return true;
}

// Builds the record for one position: from the current input's descriptor if there is one,
// otherwise from the table-4 object under the system's key. With neither, nothing is written. The
// system must not be null.
void CreateSystemBinding(GiUpdateScheduler& scheduler, GiRuntimeTable3Object* object, GiSystem* system,
                         uint32_t position) {
  if (!EnsureBindingArrays(*object) || position >= object->bindingRecords.Size()) return;
  GiSystemInput* input = system->CurrentInput();
  const GiInputDescriptor* descriptor = input != nullptr ? input->Descriptor() : nullptr;
  if (descriptor != nullptr) {
    // A reference into the array, so after the old record is freed the slot takes the new block,
    // or null if the allocation fails, and never keeps the freed address.
    void*& slot = object->bindingRecords.begin[position];
    GiFree(slot, __FILE__, __LINE__, "CreateSystemBinding");
    slot = GiAllocate(sizeof(GiSystemBindingRecord), alignof(GiSystemBindingRecord), __FILE__, __LINE__,
                      "CreateSystemBinding");
    if (slot != nullptr) {
      const GiExecutorParameters& p = scheduler.executorParameters;
      *static_cast<GiSystemBindingRecord*>(slot) = {descriptor->needsSolve,       descriptor->scratchBytes,
                                                    input->OutputElementCount(0), input->GetOutput(0),
                                                    input->revision,              p.solveOption,
                                                    p.scaleParameter};
    }
    return;
  }
  void* table4 = scheduler.keyedTables[kGiTableTable4].Find(system->key);
  if (table4 == nullptr) return;
  void*& slot = object->table4BindingRecords.begin[position];
  GiFree(slot, __FILE__, __LINE__, "CreateSystemBinding");
  slot = GiAllocate(kGiTable4BindingRecordBytes, 16, __FILE__, __LINE__, "CreateSystemBinding");
  if (slot == nullptr) return;
  std::memset(slot, 0, kGiTable4BindingRecordBytes);
  if (GiGetEngineServices().constructTable4BindingRecord(slot, table4) == nullptr) {
    // A record that could not be constructed is freed and its slot cleared, so a non-null slot
    // always holds a finished record.
    GiFree(slot, __FILE__, __LINE__, "CreateSystemBinding");
    slot = nullptr;
  }
}

// Fills each table-3 position whose secondary key equals the current input's descriptor key. The
// loop does not stop at the first match, so a key listed at positions 0 and 2 is bound at both.
void BindSystemToTable3Objects(GiUpdateScheduler& scheduler, GiRuntimeSystem* system) {
  GiSystemInput* input = system->CurrentInput();
  const GiInputDescriptor* descriptor = input != nullptr ? input->Descriptor() : nullptr;
  if (descriptor == nullptr) return;
  const GuidObjectTable& objects = scheduler.keyedTables[kGiTableTable3];
  for (uint32_t i = 0; i < objects.Size(); ++i) {
    auto* object = dynamic_cast<GiRuntimeTable3Object*>(At<GiTable3Object>(objects, i));
    if (object == nullptr || object->secondaryCount <= 0 || object->secondarySystems.Size() == 0) continue;
    // Once this succeeds each binding array covers every secondary position, which the unchecked
    // write to bindingWords below relies on.
    if (!EnsureBindingArrays(*object)) continue;
    const uint32_t positions = object->secondarySystems.Size();
    for (uint32_t position = 0; position < positions && position < kGiMaxTable3References; ++position) {
      if (!(object->secondaryKeys[position] == descriptor->key)) continue;
      object->secondarySystems.begin[position] = system;
      object->flags |= kGiObjectFlagMarked;
      CreateSystemBinding(scheduler, object, system, position);
      object->bindingWords.begin[position] = system->cacheFlagWord;
      // The shared cache is built at most once per object, when a system with a nonzero cache word
      // is first bound; later bindings find it present.
      if (system->cacheFlagWord != 0 && object->sharedCache == nullptr) {
        object->sharedCache = GiBuildBlock(GiGetEngineServices().sharedCache, object->data, 0, __LINE__);
      }
    }
  }
}

// Enters at the outermost step, so a request gets the bindings, work and references handled before
// the removal.
void GiUpdateScheduler::RemoveSystemRequest(GiKeyModeRecord& request) { RemoveSystemAndBindings(*this, request); }
void GiUpdateScheduler::RemoveVolumeRequest(GiKeyModeRecord& request) { RemoveVolumeDuringUpdate(*this, request); }
void GiUpdateScheduler::RemoveTable3ObjectRequest(GiKeyModeRecord& request) {
  RemoveTable3ObjectDuringUpdate(*this, request);
}
