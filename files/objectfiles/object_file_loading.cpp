// The object-file registry's ids and loads: the identity map behind GlobalObjectIds of file objects,
// the translation of stored references, and the two-phase loading of objects (read while pending,
// then registered and finished together in class order).
//
// Locks: the registry lock is held for the whole of every load, so loads of different threads do
// not interleave; the pending lock is taken inside it and the object-table lock inside both. Only
// the quick path of LoadObjectById takes the pending lock without the registry lock, and it takes
// nothing else inside it but the object-table lock.
#include <algorithm>

#include "files/objectfiles/object_file_registry.h"
#include "foundation/containers/chunked_item_queue.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/load_activation_queue.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/interfaces/component_script_interface.h"

namespace {

constexpr ClassId kClassIdScriptAsset = 115;

// Requires all three: a resolved type, a concrete class and a factory. Checking null first lets
// callers pass the result of a failed type look-up straight in.
bool IsCreatable(const TypeInfo* type) {
  return type != nullptr && type->isAbstract == 0 && type->createFunction != nullptr;
}

// Narrows an object to a script asset by its type. A null object, an unregistered script asset
// class and an object of another class all give null, so the caller needs one check only.
Object* AsScriptAsset(Object* object) {
  const TypeInfo* scriptAsset = FindTypeById(kClassIdScriptAsset);
  return object != nullptr && scriptAsset != nullptr && IsA(object, scriptAsset) ? object : nullptr;
}

}  // namespace

// ---- Ids ------------------------------------------------------------------------------------------

bool ObjectFileRegistry::LookupObjectId(GlobalObjectId id, int32_t* fileIndex, int64_t* localId) {
  MutexLock hold(lock_);
  return idMap_.Lookup(id, fileIndex, localId);
}

// Passes true to FileIndexForPath, whereas the look-ups that only inspect or forget ids pass false
// and handle a negative index. Asking for an id here therefore needs no earlier load of the file.
GlobalObjectId ObjectFileRegistry::ObjectIdForPath(const CoreString& path, int64_t localId) {
  MutexLock hold(lock_);
  return idMap_.IdFor(FileIndexForPath(path, true), localId);
}

// Zero is the "no object" answer for a null path and for local id 0, which LocalReferenceToId also
// treats as an empty reference.
GlobalObjectId ObjectFileRegistry::GetIdOfFileObject(const char* path, int64_t localId) {
  if (path == nullptr || localId == 0) return 0;
  return ObjectIdForPath(CoreString(path), localId);
}

void ObjectFileRegistry::CollectLiveObjectsOfFile(const CoreString& path, std::set<Object*>& objects) {
  MutexLock hold(lock_);
  const int32_t index = FileIndexForPath(path, false);
  if (index >= 0) idMap_.CollectLiveObjects(index, objects);
}

// Returns false when the path has no file index, and true once ForgetFile was called, whether or
// not it dropped an id.
bool ObjectFileRegistry::ForgetFileIds(const CoreString& path) {
  MutexLock hold(lock_);
  const int32_t index = FileIndexForPath(path, false);
  if (index < 0) return false;
  std::vector<GlobalObjectId> dropped;
  idMap_.ForgetFile(index, dropped);
  return true;
}

// Turns a reference as stored in a file into a global id. File index 0 in the reference means the
// file that holds it; any other index goes through that file's own localToGlobal_ table. For
// example, {2, 7} read in file 5 looks up entry 2 of localToGlobal_[5] and asks for local id 7 of
// the file found there. An empty reference, an unknown file or an unmapped index gives 0.
GlobalObjectId ObjectFileRegistry::LocalReferenceToId(int32_t fileIndex, const ObjectFileReference& reference) {
  if (reference.localId == 0 || fileIndex < 0) return 0;
  MutexLock hold(lock_);
  int32_t global = fileIndex;
  if (reference.fileIndex != 0) {
    if (static_cast<size_t>(fileIndex) >= localToGlobal_.size()) return 0;
    global = localToGlobal_[static_cast<size_t>(fileIndex)].Get(reference.fileIndex);
    if (global < 0) return 0;
  }
  return idMap_.IdFor(global, reference.localId);
}

// Works only while an object's data is being read, since loadingFile_ then names the file the
// reference belongs to. Otherwise loadingFile_ is -1 and the result is 0. lock_ is taken again
// inside LocalReferenceToId, so it has to be re-entrant.
GlobalObjectId ObjectFileRegistry::LocalReferenceToIdInLoadingFile(const ObjectFileReference& reference) {
  MutexLock hold(lock_);
  return LocalReferenceToId(loadingFile_, reference);
}

// Reads one object straight from the file, without a pending record and without checking the
// exclusion list. The result does not pass through the integrate step here, so handling it further
// is up to the caller.
Object* ObjectFileRegistry::CreateAndReadObjectOfFile(const CoreString& path, int64_t localId) {
  MutexLock hold(lock_);
  const int32_t index = FileIndexForPath(path, true);
  ObjectFileEntry* entry = OpenFile(index);
  if (entry == nullptr || entry->file == nullptr || !entry->file->HasObject(localId)) return nullptr;
  // The previous value is put back rather than -1, so a call made while another object is being
  // read leaves that outer read resolving references against its own file.
  const int32_t outer = loadingFile_;
  loadingFile_ = index;
  Object* object = entry->file->CreateAndReadObject(localId);
  loadingFile_ = outer;
  return object;
}

// The reverse of LocalReferenceToId, made for the file set by SetWritingFile. It can change that
// file: a target in a file not referenced yet adds an external reference. Id 0, no valid writing
// file or an id unknown to the map gives {0, 0}.
ObjectFileReference ObjectFileRegistry::IdToLocalReference(GlobalObjectId id) {
  MutexLock hold(lock_);
  const int32_t writing = writingFile_;
  int32_t global = -1;
  int64_t localId = 0;
  if (id == 0 || writing < 0 || static_cast<size_t>(writing) >= entries_.size() ||
      !idMap_.Lookup(id, &global, &localId)) {
    return {0, 0};
  }
  int32_t local = globalToLocal_[static_cast<size_t>(writing)].Get(global);
  if (local < 0) {
    ObjectFile* file = entries_[static_cast<size_t>(writing)].file;
    if (file == nullptr) return {0, 0};
    file->AddExternalReference(IdentifierOfFile(global));
    // External references are numbered from 1, because 0 stands for the file itself. The size
    // after adding is thus the new index: with two references present, the added one becomes 3.
    local = static_cast<int32_t>(file->GetExternalReferences().size());
    // Both tables are updated together, so the index just handed out translates back through
    // LocalReferenceToId and a second reference to the same file reuses it.
    globalToLocal_[static_cast<size_t>(writing)].Set(global, local);
    localToGlobal_[static_cast<size_t>(writing)].Set(local, global);
  }
  return {local, localId};
}

// Cuts the link between an id and its file. A live object without file identity is left alone,
// together with its id. With excludeFromFile the local id also goes on the file's exclusion list,
// so later look-ups through FileWithObject treat the object as absent.
void ObjectFileRegistry::ForgetObject(GlobalObjectId id, bool excludeFromFile) {
  Object* live = FindRegisteredObjectById(id);
  if (live != nullptr && !live->HasFileIdentity()) return;
  MutexLock hold(lock_);
  int32_t fileIndex = -1;
  int64_t localId = 0;
  // The look-up has to come before ForgetId below, as the file and local id are found only through
  // the mapping that call drops.
  if (excludeFromFile && idMap_.Lookup(id, &fileIndex, &localId)) {
    OpenFile(fileIndex);
    ExcludeLocalId(fileIndex, localId);
  }
  idMap_.ForgetId(id);
  if (live != nullptr) live->SetFileIdentity(false);
}

// entry point for a writer of object files (which file local references are made for); game writes none.
void ObjectFileRegistry::SetWritingFile(int32_t fileIndex) {
  MutexLock hold(lock_);
  writingFile_ = fileIndex;
}

int32_t ObjectFileRegistry::GetLoadingFile() {
  MutexLock hold(lock_);
  return loadingFile_;
}

// ---- Finding and creating ------------------------------------------------------------------------

bool ObjectFileRegistry::IsExcluded(int32_t fileIndex, int64_t localId) const {
  const std::vector<int64_t>* excluded = entries_[static_cast<size_t>(fileIndex)].excludedIds;
  return excluded != nullptr && std::find(excluded->begin(), excluded->end(), localId) != excluded->end();
}

// The common gate for loads and queries by id: it opens the file if needed and returns it only
// when it holds the object and the object is not excluded. The out parameters may be filled even
// when the result is null. FindOrCreateObject relies on that to tell a missing object from an
// excluded one.
ObjectFile* ObjectFileRegistry::FileWithObject(GlobalObjectId id, int32_t* fileIndex, int64_t* localId) {
  if (!idMap_.Lookup(id, fileIndex, localId) || *fileIndex == -1) return nullptr;
  ObjectFileEntry* entry = OpenFile(*fileIndex);
  if (entry == nullptr || entry->file == nullptr || !entry->file->HasObject(*localId)) return nullptr;
  if (IsExcluded(*fileIndex, *localId)) return nullptr;
  return entry->file;
}

// Makes the bare object for a stored entry without reading its data or registering it;
// registration comes later, when the pending object is integrated. Passing the stored entry spares
// a search by local id. On failure it reports the class by name, or by number if the id has no
// name, and returns null.
Object* ObjectFileRegistry::CreateObjectForFileEntry(ObjectFile* file, int32_t fileIndex, int64_t localId,
                                                     GlobalObjectId id, bool* emptySetup,
                                                     const ObjectFileObjectEntry* stored) {
  ClassId classId = -1;
  ObjectFileScriptReference script{0, 0};
  MemoryTag label = kMemoryTagObjectFileObjects;
  TypeInfo* resolved = nullptr;
  if (stored != nullptr) {
    file->GetObjectCreationInfo(*stored, &classId, &script, &label, &resolved);
  } else if (!file->GetObjectCreationInfo(localId, &classId, &script, &label, &resolved)) {
    return nullptr;
  }
  // The type the file resolved when it opened saves a registry look-up per object; a class
  // registered since is looked up.
  const TypeInfo* type = resolved != nullptr ? resolved : FindTypeById(classId);
  Object* object = IsCreatable(type) ? CreateObjectOfType(type, id, label, kCreateCallerRegisters) : nullptr;
  *emptySetup = object != nullptr && type->keepsEmptySetup != 0;
  if (object == nullptr) {
    const char* name = GetClassNameOfId(classId);
    if (name[0] != '\0') {
      ENGINE_ERROR("Could not create object %lld of '%s': class %s cannot be created here",
                   static_cast<long long>(localId), file->GetPath().CStr(), name);
    } else {
      ENGINE_ERROR("Could not create object %lld of '%s': class %d is not known", static_cast<long long>(localId),
                   file->GetPath().CStr(), classId);
    }
    return nullptr;
  }
  // A script component gets its script class before its data is read. The asset is searched among
  // the pending objects first and then among the registered ones, but it is not loaded from here.
  // If it is in neither place or is no script asset, AssignScript receives null for both asset and
  // class.
  if (classId == kClassIdScriptComponent && script.localId != 0) {
    const GlobalObjectId scriptId = LocalReferenceToId(fileIndex, {script.localFileIndex, script.localId});
    PendingObject* pending = pending_.Find(scriptId);
    Object* asset = pending != nullptr ? pending->object : FindRegisteredObjectById(scriptId);
    asset = AsScriptAsset(asset);
    ComponentScriptInterface& scripts = GetComponentScriptInterface();
    scripts.AssignScript(static_cast<Component*>(object), asset,
                         asset != nullptr ? scripts.GetScriptAssetClass(asset) : nullptr);
  }
  return object;
}

PendingObject* ObjectFileRegistry::GetOrCreatePending(ObjectFile* file, int32_t fileIndex, int64_t localId,
                                                      GlobalObjectId id, bool loadRequested) {
  MutexLock holdPending(pendingLock_);
  return GetOrCreatePendingLocked(file, fileIndex, localId, id, loadRequested);
}

// The caller holds pendingLock_. An id has at most one pending record, so every reference to an
// object that is still loading meets the same instance. A record first made for a reference is
// upgraded when a load is requested, and it is never created twice.
PendingObject* ObjectFileRegistry::GetOrCreatePendingLocked(ObjectFile* file, int32_t fileIndex, int64_t localId,
                                                            GlobalObjectId id, bool loadRequested,
                                                            const ObjectFileObjectEntry* stored) {
  if (PendingObject* found = pending_.Find(id)) {
    if (loadRequested) pending_.MarkLoadRequested(found);
    return found;
  }
  // Room before the object: without it the load of this object is refused before anything is made.
  if (!pending_.Reserve(1)) {
    ENGINE_REPORT(kReportMemoryError, "No memory to load object %lld of '%s'", static_cast<long long>(localId),
                  file->GetPath().CStr());
    return nullptr;
  }
  bool emptySetup = false;
  Object* object = CreateObjectForFileEntry(file, fileIndex, localId, id, &emptySetup, stored);
  if (object == nullptr) return nullptr;
  // The record stays where it is while others are added.
  TypeInfo* type = GetTypeInfoOfObject(object);
  if (type == nullptr) type = object->GetTypeInfo();
  // A new record starts with readDone at 0, which keeps TakeReadPending from handing the object
  // out before its data has been published.
  PendingObject* entry =
      pending_.Add(PendingObject{id, 0, 0, static_cast<uint8_t>(loadRequested),
                                 static_cast<uint8_t>(emptySetup ? 1 : 0), nullptr, object, type});
  if (entry == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to load object %lld of '%s'", static_cast<long long>(localId),
                  file->GetPath().CStr());
    // Without a record nothing would own the new object, so it is destroyed here and the caller
    // sees null.
    FinishObjectDestruction(object);
  }
  return entry;
}

// Reads the data into the object but leaves the record untouched, so pendingLock_ is not needed
// for the read itself. The tree and by-name flag travel in the returned PendingRead until
// PublishRead stores them.
ObjectFileRegistry::PendingRead ObjectFileRegistry::ReadPendingData(ObjectFile* file, int32_t fileIndex,
                                                                    int64_t localId, PendingObject* entry,
                                                                    bool fileIdentity,
                                                                    const ObjectFileObjectEntry* stored) {
  PendingRead read{entry, nullptr, false};
  // Marks the file for translating local references during the read. While this is set,
  // LoadObjectById refuses to start another load, which is why resetting it to -1 afterwards is
  // enough.
  loadingFile_ = fileIndex;
  if (stored != nullptr) {
    file->ReadObject(*stored, 1, fileIdentity, &read.tree, &read.byName, *entry->object);
  } else {
    file->ReadObject(localId, 1, fileIdentity, &read.tree, &read.byName, *entry->object);
  }
  loadingFile_ = -1;
  return read;
}

// The caller holds pendingLock_. From the moment readDone is set, the quick path on another thread
// may take the object, so AfterDataRead and the other fields come first. An empty PendingRead is
// ignored, which lets LoadFile call this on its first round.
void ObjectFileRegistry::PublishRead(const PendingRead& read) {
  if (read.entry == nullptr) return;
  read.entry->object->AfterDataRead();
  read.entry->storedTree = read.tree;
  read.entry->readByName = read.byName ? 1 : 0;
  read.entry->readDone = 1;
}

void ObjectFileRegistry::ReadPending(ObjectFile* file, int32_t fileIndex, int64_t localId, PendingObject* entry,
                                     bool fileIdentity) {
  const PendingRead read = ReadPendingData(file, fileIndex, localId, entry, fileIdentity);
  MutexLock holdPending(pendingLock_);
  PublishRead(read);
}

// Creates and reads one object but does not register it; the caller integrates afterwards.
// References met during the read may add further records, which ReadUnrequestedPending picks up.
// Null means the file does not serve the object or its creation failed.
Object* ObjectFileRegistry::LoadObjectLocked(GlobalObjectId id) {
  MutexLock hold(lock_);
  {
    MutexLock holdPending(pendingLock_);
    PendingObject* found = pending_.Find(id);
    // Read already, or being read further up this thread's stack.
    if (found != nullptr && found->loadRequested != 0) return found->object;
  }
  int32_t fileIndex = -1;
  int64_t localId = 0;
  ObjectFile* file = FileWithObject(id, &fileIndex, &localId);
  if (file == nullptr) return nullptr;
  // The record is marked as requested before the read begins. If object A refers to B and B back
  // to A, the request for A finds the mark and returns the same instance instead of reading it
  // again.
  PendingObject* entry = GetOrCreatePending(file, fileIndex, localId, id, true);
  if (entry == nullptr) return nullptr;
  // Copied before publishing: once the read is published, another thread may take the object
  // through TakeReadPending, which erases the record that entry points to.
  Object* object = entry->object;
  ReadPending(file, fileIndex, localId, entry, true);
  return object;
}

// Moves a fully read object from the pending records to the object table. kNone covers both an
// unknown id and a record still being read, and leaves the out parameter alone. On kRegistered the
// caller still has to finish the object's setup.
ObjectFileRegistry::PendingTake ObjectFileRegistry::TakeReadPending(GlobalObjectId id, Object** object) {
  MutexLock holdPending(pendingLock_);
  PendingObject* found = pending_.Find(id);
  if (found == nullptr || found->readDone == 0) return PendingTake::kNone;
  *object = found->object;
  pending_.Erase(found);
  MutexLock holdTable(GetObjectTableLock());
  // Registration happens under the same hold of pendingLock_ as the erase, so a thread that checks
  // both places under that lock does not find the object in neither.
  if (!RegisterObjectWithIdUnlocked(*object)) {
    (*object)->SetObjectId(0);
    FinishObjectDestruction(*object);
    *object = nullptr;
    // A refused object is cleared of its id and destroyed. Callers answer this result by looking
    // up the object registered under the id and using that one.
    return PendingTake::kRefused;
  }
  return PendingTake::kRegistered;
}

// Loads an object together with what it refers to and returns it finished. A pending object
// already read is taken on the quick path; otherwise the registry lock is taken, live objects are
// checked again, and the load and integration run. Zero and negative ids give null.
Object* ObjectFileRegistry::LoadObjectById(GlobalObjectId id) {
  if (id <= 0) return nullptr;
  Object* quick = nullptr;
  switch (TakeReadPending(id, &quick)) {
    case PendingTake::kRegistered:
      FinishSetupOutsideContext(quick, kSetupLoadedFromFile);
      return quick;
    case PendingTake::kRefused:
      return FindRegisteredObjectById(id);
    case PendingTake::kNone:
      break;
  }
  MutexLock hold(lock_);
  // Another thread's load may have integrated it while this one waited for the lock.
  if (Object* live = FindRegisteredObjectById(id)) return live;
  if (loadingFile_ != -1) {
    ENGINE_ERROR("Object %d cannot be loaded while the data of another object is being read", id);
    return nullptr;
  }
  Object* object = LoadObjectLocked(id);
  if (object == nullptr) return nullptr;
  IntegratePendingObjects();
  return object;
}

// Resolves a reference to an object that need not be read yet: live, already pending, or newly
// created as an unrequested record. The data of a new one is read later by ReadUnrequestedPending,
// so chains and cycles of references do not nest reads.
Object* ObjectFileRegistry::FindOrCreateObject(GlobalObjectId id) {
  MutexLock hold(lock_);
  MutexLock holdPending(pendingLock_);
  if (Object* live = FindRegisteredObjectById(id)) return live;
  if (PendingObject* found = pending_.Find(id)) return found->object;
  int32_t fileIndex = -1;
  int64_t localId = 0;
  ObjectFile* file = FileWithObject(id, &fileIndex, &localId);
  if (file == nullptr) {
    // A stored reference that names an object its file does not hold (a deliberately destroyed,
    // excluded object is no fault).
    if (fileIndex != -1 && !IsExcluded(fileIndex, localId)) {
      const CoreString path = PathOfFile(fileIndex);
      ENGINE_ERROR("A reference names object %lld of '%s', which is missing; it reads as none",
                   static_cast<long long>(localId), path.CStr());
    }
    return nullptr;
  }
  PendingObject* entry = GetOrCreatePending(file, fileIndex, localId, id, false);
  return entry != nullptr ? entry->object : nullptr;
}

// Unlike PendingObjectFor, this hides objects whose data has not been published yet.
Object* ObjectFileRegistry::PendingObjectIfRead(GlobalObjectId id) {
  MutexLock holdPending(pendingLock_);
  PendingObject* found = pending_.Find(id);
  return found != nullptr && found->readDone != 0 ? found->object : nullptr;
}

Object* ObjectFileRegistry::PendingObjectFor(GlobalObjectId id) {
  MutexLock holdPending(pendingLock_);
  PendingObject* found = pending_.Find(id);
  return found != nullptr ? found->object : nullptr;
}

size_t ObjectFileRegistry::GetPendingCount() {
  MutexLock holdPending(pendingLock_);
  return pending_.Size();
}

// Reads the objects that were created only because something refers to them. One pass may create
// more: if A refers to B and B to C, reading B adds C, which the next pass reads. The loop ends
// because each id handled is either marked as requested or dropped. The caller holds the registry
// lock.
void ObjectFileRegistry::ReadUnrequestedPending() {
  std::vector<GlobalObjectId> ids;
  ids.reserve(100);
  for (;;) {
    ids.clear();
    {
      MutexLock holdPending(pendingLock_);
      if (pending_.UnrequestedCount() == 0) return;
      // The ids are gathered first, since LoadObjectLocked adds records to pending_ while it reads
      // and must not do so during the walk.
      pending_.ForEach([&ids](const PendingObject& entry) {
        if (entry.loadRequested == 0) ids.push_back(entry.id);
      });
    }
    if (ids.empty()) return;
    for (GlobalObjectId id : ids) {
      if (LoadObjectLocked(id) == nullptr) {
        // Its file no longer serves it: drop the unread object rather than asking again forever.
        MutexLock holdPending(pendingLock_);
        PendingObject* found = pending_.Find(id);
        // A record still unrequested after the failed load has no reader, so its object can be
        // destroyed. One that was requested meanwhile is left alone.
        if (found != nullptr && found->loadRequested == 0) {
          FinishObjectDestruction(found->object);
          pending_.Erase(found);
        }
      }
    }
  }
}

// ---- Integrating -----------------------------------------------------------------------------------

void ObjectFileRegistry::IntegrateOnce() {
  LoadActivationQueue queue(kMemoryTagThreadTemp);
  // In the order they were added: a whole-file load adds them by id, which the queue then keeps.
  pending_.ForEach([&queue](PendingObject& entry) {
    queue.AddCreated(entry.object, entry.id, entry.type, entry.emptySetup != 0);
  });
  // Cleared before registration and activation, so that objects made pending by those steps stay
  // in pending_ instead of being wiped with the batch.
  pending_.Clear();
  queue.RegisterAll();
  queue.ActivateLoaded();
  queue.Release();
}

// Repeats until nothing is pending, because finishing objects may request new ones. Each round
// reads first, as IntegrateOnce would otherwise finish objects whose data is not there.
// pendingLock_ is taken again inside the reads, so it too has to be re-entrant.
void ObjectFileRegistry::IntegratePendingObjects() {
  MutexLock hold(lock_);
  MutexLock holdPending(pendingLock_);
  while (!pending_.Empty()) {
    ReadUnrequestedPending();
    IntegrateOnce();
  }
}

// Makes a single pass and reads nothing itself. It suits LoadFileAndIntegrate, where LoadFile has
// just read the unrequested objects as well.
void ObjectFileRegistry::IntegrateAllPending() {
  MutexLock hold(lock_);
  MutexLock holdPending(pendingLock_);
  IntegrateOnce();
}

// Hands the objects to the queue and drops their records in the order of ids; ids that are not
// pending are skipped. From then on finishing them is up to the queue's user, not to
// IntegrateOnce.
void ObjectFileRegistry::QueuePendingObjects(const GlobalObjectId* ids, int32_t count, LoadActivationQueue& queue) {
  MutexLock holdPending(pendingLock_);
  for (int32_t i = 0; i < count; ++i) {
    PendingObject* found = pending_.Find(ids[i]);
    if (found == nullptr) continue;
    queue.Add(found->object);
    pending_.Erase(found);
  }
}

void ObjectFileRegistry::CollectPendingIds(std::vector<GlobalObjectId>& ids) {
  MutexLock holdPending(pendingLock_);
  pending_.ForEach([&ids](const PendingObject& entry) { ids.push_back(entry.id); });
}

// ---- Loading lists and files -----------------------------------------------------------------------

void ObjectFileRegistry::FilterIdsToLoad(GlobalObjectId* ids, int32_t count) {
  std::vector<GlobalObjectId> pendingIds;
  CollectPendingIds(pendingIds);
  std::sort(pendingIds.begin(), pendingIds.end());
  for (int32_t i = 0; i < count; ++i) {
    if (std::binary_search(pendingIds.begin(), pendingIds.end(), ids[i])) ids[i] = 0;
  }
  ClearIdsOfLoadedObjects(ids, count);
}

// Reads the listed objects and whatever they refer to, and leaves them all pending for the caller
// to integrate. Objects that are live, pending or unavailable are skipped without an error result.
void ObjectFileRegistry::LoadObjects(const GlobalObjectId* ids, int32_t count, LoadProgress* progress) {
  MutexLock hold(lock_);
  std::vector<GlobalObjectId> toLoad(ids, ids + std::max(count, 0));
  FilterIdsToLoad(toLoad.data(), count);
  for (GlobalObjectId id : toLoad) {
    // Progress counts skipped ids too, so it advances by the full length of the list; the
    // callbacks run only for objects actually read.
    if (progress != nullptr) progress->Advance(1);
    if (id == 0) continue;
    int32_t fileIndex = -1;
    int64_t localId = 0;
    ObjectFile* file = FileWithObject(id, &fileIndex, &localId);
    if (file == nullptr) continue;
    PendingObject* entry = GetOrCreatePending(file, fileIndex, localId, id, true);
    if (entry == nullptr) continue;
    Object* object = entry->object;
    ReadPending(file, fileIndex, localId, entry, true);
    if (progress != nullptr) progress->CallCallbacks(object);
  }
  ReadUnrequestedPending();
}

// Reads objects of one file and leaves them pending. A count of -1 means the whole file, in which
// case localIds and outIds are ignored. Otherwise both arrays must hold count entries, and outIds
// receives the ids, with 0 for objects filtered out. Returns 1 if the file cannot be opened and 0
// otherwise, even when single objects could not be created.
int32_t ObjectFileRegistry::LoadFile(const CoreString& path, const int64_t* localIds, GlobalObjectId* outIds,
                                     int32_t count, bool reserveRange, LoadProgress* progress) {
  MutexLock hold(lock_);
  const int32_t fileIndex = FileIndexForPath(path, true);
  ObjectFileEntry* fileEntry = OpenFile(fileIndex);
  if (fileEntry == nullptr || fileEntry->file == nullptr) return 1;
  ObjectFile* file = fileEntry->file;
  file->Retain();  // a finishing call may close files; this one stays until the load ends

  std::vector<int64_t> listed;
  std::vector<GlobalObjectId> listedIds;
  // A whole-file load walks the table once: the loop below takes each object's entry from here
  // instead of searching the table for its local id again.
  std::vector<const ObjectFileObjectEntry*> listedEntries;
  if (count == -1) {
    ListLoadableEntries(fileIndex, *file, listed, &listedEntries);
    count = static_cast<int32_t>(listed.size());
    listedIds.assign(listed.size(), 0);
    localIds = listed.data();
    outIds = listedIds.data();
    // Only a whole-file load adds to the total here, since its length is not known before. Callers
    // that pass a list account for it themselves.
    if (progress != nullptr) progress->total += static_cast<float>(count);
  }
  bool reserved = false;
  if (reserveRange && count > 0) {
    const int64_t highest = *std::max_element(localIds, localIds + count);
    GlobalObjectId first = 0;
    GlobalObjectId last = 0;
    // A reserved range gives the objects a fresh block of ids, so the same file can be loaded
    // again as separate instances beside earlier ones.
    reserved = idMap_.ReserveRange(highest, fileIndex, &first, &last);
    if (reserved) {
      // An object of the file that is live already (loaded before the range) is not made a second
      // time: it is left out of the load, as the references to it name it (IdFor).
      bool anyLive = false;
      for (int32_t i = 0; i < count; ++i) {
        const GlobalObjectId existing = idMap_.FindExistingId(fileIndex, localIds[i]);
        if (existing != 0 && FindRegisteredObjectById(existing) != nullptr) {
          outIds[i] = existing;
          anyLive = true;
        } else {
          // Ids in the block are two apart, placed by local id: with first at 1000, local id 5
          // gets 1010. The offset follows the local id and not the position in the list, so gaps
          // in the file leave gaps in the block. Negative local ids get 0 and are skipped.
          outIds[i] = localIds[i] >= 0 ? first + 2 * static_cast<int32_t>(localIds[i]) : 0;
        }
      }
      // Freshly reserved ids belong to nothing yet, so filtering is needed only if an existing id
      // was put into the list.
      if (anyLive) FilterIdsToLoad(outIds, count);
    }
  }
  if (!reserved) {
    // Also the way when the file's local ids are too large for one block of ids.
    idMap_.ExpectFileIds(fileIndex, static_cast<size_t>(std::max(count, 0)));
    idMap_.IdsFor(fileIndex, localIds, count, outIds);
    FilterIdsToLoad(outIds, count);
  }
  {
    MutexLock holdPending(pendingLock_);
    // Without room here each object asks for its own.
    pending_.Reserve(static_cast<size_t>(std::max(count, 0)));
  }
  // Without progress callbacks an object's read is published under the same hold of the pending
  // lock that creates the next object: one hold per object instead of two. Other threads see the
  // same states, only never the one between. A callback sees its object published before the next
  // one is made, so a load with progress keeps both holds.
  PendingRead unpublished{nullptr, nullptr, false};
  for (int32_t i = 0; i < count; ++i) {
    if (progress != nullptr) progress->Advance(1);
    if (outIds[i] == 0) continue;
    // Found once for the creation and the read that follow.
    const ObjectFileObjectEntry* stored = !listedEntries.empty() ? listedEntries[static_cast<size_t>(i)]
                                                                 : file->FindObject(localIds[i]);
    if (stored == nullptr || IsExcluded(fileIndex, localIds[i])) continue;
    PendingObject* entry = nullptr;
    {
      MutexLock holdPending(pendingLock_);
      if (progress == nullptr) {
        PublishRead(unpublished);
        // Cleared at once, so that a round which then fails to create its object cannot cause the
        // previous read to be published twice.
        unpublished.entry = nullptr;
      }
      entry = GetOrCreatePendingLocked(file, fileIndex, localIds[i], outIds[i], true, stored);
    }
    if (entry == nullptr) continue;
    Object* object = entry->object;
    // Objects loaded into a reserved range are read without file identity, since their ids come
    // from the block and not from the file's lasting mapping.
    const PendingRead read = ReadPendingData(file, fileIndex, localIds[i], entry, !reserved, stored);
    if (progress == nullptr) {
      unpublished = read;
      continue;
    }
    {
      MutexLock holdPending(pendingLock_);
      PublishRead(read);
    }
    progress->CallCallbacks(object);
  }
  // The last object has no following round to publish it. This must happen before the unrequested
  // objects are read and before the caller looks for finished ones.
  if (unpublished.entry != nullptr) {
    MutexLock holdPending(pendingLock_);
    PublishRead(unpublished);
  }
  ReadUnrequestedPending();
  // The range stays in force until the referenced objects are read too, because their reads also
  // translate local references through idMap_.
  if (reserved) idMap_.ClearReservedRange();
  file->Release();
  return 0;
}

// The registry lock spans both steps, so another thread's load cannot slip in between reading the
// file and finishing its objects.
int32_t ObjectFileRegistry::LoadFileAndIntegrate(const CoreString& path) {
  MutexLock hold(lock_);
  const int32_t result = LoadFile(path, nullptr, nullptr, -1, false, nullptr);
  if (result != 0) return result;
  IntegrateAllPending();
  return 0;
}

void ObjectFileRegistry::LoadObjectsById(const GlobalObjectId* ids, size_t count) {
  MutexLock hold(lock_);
  LoadObjects(ids, static_cast<int32_t>(count), nullptr);
  IntegratePendingObjects();
}

int32_t ObjectFileRegistry::LoadFileByPath(const char* path) {
  if (path == nullptr) return 1;
  return LoadFileAndIntegrate(CoreString(path));
}

// Reads the stored data into the existing object, so pointers to it remain valid. It fails with a
// report if the id has no file mapping, or if the file no longer holds or excludes the object.
bool ObjectFileRegistry::ReloadObject(Object* object) {
  if (object == nullptr) return false;
  MutexLock hold(lock_);
  int32_t fileIndex = -1;
  int64_t localId = 0;
  if (!idMap_.Lookup(object->GetObjectId(), &fileIndex, &localId)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, object->GetObjectId(),
                    "Object %d cannot be reloaded: it does not come from an object file", object->GetObjectId());
    return false;
  }
  ObjectFile* file = FileWithObject(object->GetObjectId(), &fileIndex, &localId);
  if (file == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, object->GetObjectId(),
                    "Object %d cannot be reloaded: its object file does not hold it", object->GetObjectId());
    return false;
  }
  loadingFile_ = fileIndex;
  file->ReadObject(localId, 1, true, nullptr, nullptr, *object);
  object->AfterDataRead();
  loadingFile_ = -1;
  FinishSetupOutsideContext(object, kSetupLoadedFromFile);
  // The read may have created pending objects for references that were not live, so these are read
  // and finished before returning.
  IntegratePendingObjects();
  return true;
}

// ---- Queries -----------------------------------------------------------------------------------

bool ObjectFileRegistry::IsLoadableObjectId(GlobalObjectId id) {
  MutexLock hold(lock_);
  int32_t fileIndex = -1;
  int64_t localId = 0;
  ObjectFile* file = FileWithObject(id, &fileIndex, &localId);
  return file != nullptr && IsCreatable(file->GetObjectType(localId));
}

TypeInfo* ObjectFileRegistry::ObjectTypeOfId(GlobalObjectId id) {
  MutexLock hold(lock_);
  int32_t fileIndex = -1;
  int64_t localId = 0;
  ObjectFile* file = FileWithObject(id, &fileIndex, &localId);
  return file != nullptr ? file->GetObjectType(localId) : nullptr;
}

// entry point for tests' checks: the type stored at a file's local id; game has no reader.
TypeInfo* ObjectFileRegistry::ObjectTypeAt(const CoreString& path, int64_t localId) {
  MutexLock hold(lock_);
  ObjectFile* file = FileForPath(path);
  return file != nullptr ? file->GetObjectType(localId) : nullptr;
}

// Appends to out without clearing it, and adds nothing if the file cannot be opened.
void ObjectFileRegistry::ListLoadableLocalIds(const CoreString& path, std::vector<int64_t>& out) {
  MutexLock hold(lock_);
  const int32_t fileIndex = FileIndexForPath(path, true);
  ObjectFileEntry* entry = OpenFile(fileIndex);
  if (entry == nullptr || entry->file == nullptr) return;
  ListLoadableEntries(fileIndex, *entry->file, out, nullptr);
}

// Leaves out excluded objects and those whose type cannot be created. When entries is given, it
// grows in step with localIds, and its pointers lead into the file's own table, so they are usable
// only as long as the file is kept.
void ObjectFileRegistry::ListLoadableEntries(int32_t fileIndex, const ObjectFile& file,
                                             std::vector<int64_t>& localIds,
                                             std::vector<const ObjectFileObjectEntry*>* entries) const {
  // Walked in table order, each entry's type read from its own index, not searched for by id.
  const std::vector<ObjectFileTypeEntry>& types = file.GetTypes();
  const std::vector<ObjectFileObjectEntry>& objects = file.GetObjects();
  localIds.reserve(localIds.size() + objects.size());
  if (entries != nullptr) entries->reserve(entries->size() + objects.size());
  for (const ObjectFileObjectEntry& object : objects) {
    if (IsCreatable(types[static_cast<size_t>(object.typeIndex)].type) && !IsExcluded(fileIndex, object.localId)) {
      localIds.push_back(object.localId);
      if (entries != nullptr) entries->push_back(&object);
    }
  }
}

// Lists every stored object, including excluded ones and those that cannot be created, unlike
// ListLoadableLocalIds. The two vectors grow together, so equal positions belong to the same
// object.
void ObjectFileRegistry::ListObjectsAndTypes(const CoreString& path, std::vector<int64_t>& localIds,
                                             std::vector<TypeInfo*>& types) {
  MutexLock hold(lock_);
  ObjectFile* file = FileForPath(path);
  if (file == nullptr) return;
  for (const ObjectFileObjectEntry& object : file->GetObjects()) {
    localIds.push_back(object.localId);
    types.push_back(file->GetObjectType(object.localId));
  }
}

// ---- Background scene and asset loads --------------------------------------------------------------

void ObjectFileRegistry::LoadObjectsById(const GlobalObjectId* ids, size_t count, LoadProgress& progress) {
  LoadObjects(ids, static_cast<int32_t>(count), &progress);
}

// Both arrays are emptied first, so a failure to open the file leaves no old content. If memory
// runs out midway they hold a partial list, which the false result marks as unusable.
bool ObjectFileRegistry::ListFileObjects(const char* fileName, DynamicArray<int64_t>& localIds,
                                         DynamicArray<TypeInfo*>& classes) {
  localIds.Clear();
  classes.Clear();
  if (fileName == nullptr) return false;
  const CoreString path(fileName);
  MutexLock hold(lock_);
  if (FileForPath(path) == nullptr) return false;
  std::vector<int64_t> ids;
  std::vector<TypeInfo*> types;
  ListObjectsAndTypes(path, ids, types);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (localIds.PushBack(ids[i]) == nullptr || classes.PushBack(types[i]) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory to list the objects of '%s'", fileName);
      return false;
    }
  }
  return true;
}

// A negative count loads the whole file and a given list loads instances with fresh ids. The
// objects stay pending afterwards. When out is given, it gets one slot per local id, with null
// where no object was found, so it can be matched with the list by position.
void ObjectFileRegistry::LoadFileObjects(const char* fileName, const int64_t* localIds, int64_t count,
                                         DynamicArray<Object*>* out, LoadProgress& progress) {
  if (fileName == nullptr) return;
  const CoreString path(fileName);
  MutexLock hold(lock_);
  // Taken before count is overwritten with the listed size; otherwise a whole-file load with an
  // output array would also be given a reserved range.
  const bool instances = count >= 0;
  std::vector<int64_t> listed;
  if (count < 0) {
    if (out == nullptr) {
      LoadFile(path, nullptr, nullptr, -1, false, &progress);
      return;
    }
    ListLoadableLocalIds(path, listed);
    progress.total += static_cast<float>(listed.size());
    localIds = listed.data();
    count = static_cast<int64_t>(listed.size());
  }
  std::vector<GlobalObjectId> ids(static_cast<size_t>(count), 0);
  if (LoadFile(path, localIds, ids.data(), static_cast<int32_t>(count), instances, &progress) != 0) return;
  if (out == nullptr) return;
  for (GlobalObjectId id : ids) {
    Object* object = id != 0 ? PendingObjectIfRead(id) : nullptr;
    // Another thread may have taken the object out of the pending records since its read, in which
    // case it is found in the object table instead.
    if (object == nullptr && id != 0) object = FindRegisteredObjectById(id);
    if (out->PushBack(object) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory to list the loaded objects of '%s'", fileName);
      return;
    }
  }
}

// An empty text means the file opened. Otherwise the specific open error is preferred, and the
// general message is used only when none was recorded. A null name is checked as an empty path.
CoreString ObjectFileRegistry::CheckFileLoadable(const char* fileName) {
  const CoreString path(fileName != nullptr ? fileName : "");
  MutexLock hold(lock_);
  if (FileForPath(path) != nullptr) return CoreString();
  CoreString text = OpenErrorText(path);
  if (!text.Empty()) return text;
  text = "The object file '";
  text.Append(path);
  text.Append("' does not exist");
  return text;
}

// Copies the ids only; the records stay pending until IntegrateLoadedObject takes each one. If the
// queue cannot grow, the remaining ids are not handed over and their objects simply stay pending.
void ObjectFileRegistry::FlushAwaitingIntegration(ChunkedItemQueue& objectQueue) {
  MutexLock holdPending(pendingLock_);
  std::vector<GlobalObjectId> ids;
  CollectPendingIds(ids);
  // In id order, so that the main thread finishes them in a fixed order.
  std::sort(ids.begin(), ids.end());
  for (GlobalObjectId id : ids) {
    if (!objectQueue.Push(&id)) {
      ENGINE_REPORT(kReportMemoryError, "No memory to hand object %d over for integration", id);
      return;
    }
  }
}

Object* ObjectFileRegistry::IntegrateLoadedObject(GlobalObjectId id) {
  // Entered with the integration lock held; it is released before the object is finished.
  Object* object = nullptr;
  const PendingTake taken = TakeReadPending(id, &object);
  // Releases the caller's own hold, since the one inside TakeReadPending has already ended.
  // Finishing runs object code that may load more or take the registry lock, and taking that while
  // holding pendingLock_ would reverse the lock order.
  pendingLock_.Unlock();
  if (taken == PendingTake::kRegistered) FinishSetupOutsideContext(object, kSetupLoadedFromFile);
  return taken == PendingTake::kRefused ? FindRegisteredObjectById(id) : object;
}

// Looks the objects up again by id, so the pointers must still be valid, and those no longer
// pending are passed over. The order of the array is kept in the queue.
void ObjectFileRegistry::QueueLoadedObjectsForActivation(Object* const* objects, size_t count,
                                                         LoadActivationQueue& queue) {
  std::vector<GlobalObjectId> ids;
  ids.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (objects[i] != nullptr) ids.push_back(objects[i]->GetObjectId());
  }
  QueuePendingObjects(ids.data(), static_cast<int32_t>(ids.size()), queue);
}
