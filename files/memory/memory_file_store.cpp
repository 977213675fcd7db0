/*
 * Keeps a file system in memory as one table of records ordered by key, where a key is a path
 * without its root, in lower case. Because of that order the descendants of a folder follow its
 * record, so listing, deleting and moving a folder are scans forward from one binary search.
 * Outside construction and destruction, the public methods take lock_ before they touch the table,
 * and the private helpers rely on that and take no lock themselves. Bytes are reached through a
 * StreamFile over the record's stream; the record's state and shared mark decide who may open it
 * and whether the stream must be cloned first.
 */
#include "files/memory/memory_file_store.h"

#include <cstring>

#include "files/archives/pack_mount_handler.h"
#include "files/streams/chunked_memory_stream.h"
#include "files/streams/stream_file.h"
#include "foundation/files/platform_file_handler.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"

namespace {

// Orders by bytes first and by length when one key begins the other, so "ab" comes before "abc". A
// folder's key therefore sorts before the keys of everything below it, which the scans in Delete,
// MoveNative and ListFolder depend on.
int CompareKeys(const CoreString& a, const CoreString& b) {
  size_t common = a.Size() < b.Size() ? a.Size() : b.Size();
  int order = std::memcmp(a.CStr(), b.CStr(), common);
  if (order != 0) return order;
  return a.Size() < b.Size() ? -1 : (a.Size() > b.Size() ? 1 : 0);
}

// Gives up this record's reference, not the bytes as such: another record made by CopyNative may
// still hold the same stream. Clearing the pointer makes a second call harmless, but also makes
// the record look like a folder until new data is set.
void DropData(MemoryFileRecord* record) {
  if (record->data != nullptr) record->data->ReleaseOwn();
  record->data = nullptr;
}

CoreString WithoutRoot(const CoreString& root, const char* path) {
  const char* rest = root.Empty() ? path : SkipPathPrefix(path, root.CStr(), root.Size(), false);
  // A path in which the root does not occur is kept whole, so with the root "memory:" both
  // "memory:/a/b" and "a/b" lead to the same record.
  if (!root.Empty() && std::strstr(path, root.CStr()) == nullptr) rest = path;
  return CoreString(rest);
}

}  // namespace

MemoryFileStore::MemoryFileStore(const CoreString& root) : OpenFileForwarding<MemoryFileHandler>(root), root_(root) {
  // The stored root has no trailing '/', so "memory:/" and "memory:" give the same prefix tests
  // and the same keys.
  if (!root_.Empty() && root_[root_.Size() - 1] == '/') root_.Resize(root_.Size() - 1);
  records_.tag = kMemoryTagFileSystem;
  // The root folder is a record with the empty key. It sorts before every other key, and Delete
  // and MoveNative refuse the empty key, so it stays for the life of the store.
  FindOrCreateRecord("", true);
}

// Slots hold plain pointers to records, so the stream reference, the record and the key are each
// released by hand before the table's storage goes.
MemoryFileStore::~MemoryFileStore() {
  for (Slot& slot : records_) {
    DropData(slot.record);
    DeleteTagged(slot.record, kMemoryTagFileSystem);
    slot.key.~CoreString();
  }
  records_.FreeStorage();
}

// Wider than OwnsPath, which wants the root at the very start: with the root "memory:", the path
// "x/memory:/a" is served but not owned. With an empty root both answer false.
bool MemoryFileStore::Serves(const char* path) { return !root_.Empty() && std::strstr(path, root_.CStr()) != nullptr; }

bool MemoryFileStore::OwnsPath(const char* path) {
  return !root_.Empty() && std::strncmp(path, root_.CStr(), root_.Size()) == 0;
}

void MemoryFileStore::ResolvePath(CoreString& out, const char* path) { out = AppendPathName(root_, path); }

CoreString MemoryFileStore::MakeKey(const char* path) const {
  CoreString key = WithoutRoot(root_, path);
  if (!key.Empty() && (key[key.Size() - 1] == '/' || key[key.Size() - 1] == '\\')) key.Resize(key.Size() - 1);
  for (size_t i = 0; i < key.Size(); ++i) {
    // Only the bytes 'A' to 'Z' change, one for one, so a key keeps the length of the path text it
    // came from. MoveNative uses that to cut display names at a key's length.
    if (key[i] >= 'A' && key[i] <= 'Z') key[i] = static_cast<char>(key[i] - 'A' + 'a');
  }
  return key;
}

// Returns the first index whose key is not less than the key asked for, which is also where a new
// record must be inserted. With the keys "", "a" and "a/b", looking for "a" tries index 1, then 0,
// and ends at 1 with found set; "a-b" ends at 2 with found clear.
size_t MemoryFileStore::LowerBound(const CoreString& key, bool* found) const {
  size_t low = 0;
  size_t high = records_.size;
  while (low < high) {
    size_t middle = (low + high) / 2;
    if (CompareKeys(records_[middle].key, key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  *found = low < records_.size && CompareKeys(records_[low].key, key) == 0;
  return low;
}

// The pointer stays good while other records are inserted or erased, since slots only point to
// records, but it must not be used once lock_ is released: another thread may delete the record.
MemoryFileRecord* MemoryFileStore::FindRecord(const char* path) {
  bool found = false;
  size_t index = LowerBound(MakeKey(path), &found);
  return found ? records_[index].record : nullptr;
}

// An existing record is returned as it is, file or folder, whatever asFolder says, so callers
// check data themselves. CopyNative and MoveNative pass true even for files: they want a record
// without a stream because they put an existing one into it. No parent folder is looked for or
// created.
MemoryFileRecord* MemoryFileStore::FindOrCreateRecord(const char* path, bool asFolder) {
  CoreString key = MakeKey(path);
  bool found = false;
  size_t index = LowerBound(key, &found);
  if (found) return records_[index].record;
  auto* record = NewTagged<MemoryFileRecord>(kMemoryTagFileSystem);
  if (record == nullptr) return nullptr;
  record->data = nullptr;
  record->lastWriteTime = FileModificationTime{};
  record->state = kMemoryFileIdle;
  record->attributes = 0;
  record->shared = false;
  if (!asFolder) {
    record->data = NewTagged<ChunkedMemoryStream>(kMemoryTagFileSystem, kMemoryTagFileSystem, kStandardStreamChunkSize);
    if (record->data == nullptr) {
      DeleteTagged(record, kMemoryTagFileSystem);
      return nullptr;
    }
  }
  CoreString shown = WithoutRoot(root_, path);
  if (!shown.Empty() && shown[shown.Size() - 1] == '/') shown.Resize(shown.Size() - 1);
  // Stored only when it differs from the key: "memory:/Saves/A.txt" gets the key "saves/a.txt" and
  // the display name "Saves/A.txt", while an all lower-case path leaves it empty and listings fall
  // back to the key.
  if (!(shown == key)) record->displayName = shown;
  // The index from LowerBound is still right because nothing has changed the table since;
  // inserting anywhere else would break the binary search. On failure the record is not yet in the
  // table, so it is freed here.
  if (records_.Insert(index, Slot{key, record}) == nullptr) {
    DropData(record);
    DeleteTagged(record, kMemoryTagFileSystem);
    ENGINE_ERROR("In-memory file '%s' not created: out of memory", path);
    return nullptr;
  }
  return record;
}

void MemoryFileStore::EraseAt(size_t index) {
  DropData(records_[index].record);
  DeleteTagged(records_[index].record, kMemoryTagFileSystem);
  records_[index].key.~CoreString();
  // The slots behind are moved down as raw bytes, without running constructors, so the erased key
  // has to be destroyed first and the last slot's old bytes must not be destroyed afterwards.
  // Every index above the erased one drops by one.
  std::memmove(static_cast<void*>(records_.data + index), records_.data + index + 1,
               (records_.size - index - 1) * sizeof(Slot));
  --records_.size;
}

// The byte after the folder's key must be a separator: "a/b" is below "a", while "ab" and "a-b"
// merely begin with the same text. For the root, every key but its own empty one counts.
bool MemoryFileStore::IsDescendant(const CoreString& key, const CoreString& folder) const {
  if (folder.Empty()) return !key.Empty();
  return key.Size() > folder.Size() && std::memcmp(key.CStr(), folder.CStr(), folder.Size()) == 0 &&
         (key[folder.Size()] == '/' || key[folder.Size()] == '\\');
}

// The record is found and marked under the lock, and the entry is filled in only once the file
// object is known to be open. A missing file is created in the writing modes but not for reading.
bool MemoryFileStore::Open(FileEntry& entry, int32_t mode, uint32_t) {
  StreamFile* file = nullptr;
  {
    MutexLock hold(lock_);
    if (mode == kFileOpenRead) {
      MemoryFileRecord* record = FindRecord(entry.path);
      // A folder passes this test, since it has no stream that could be under writing; its file
      // object is then made over a null stream.
      if (record == nullptr || (record->data != nullptr && record->state == kMemoryFileWriting)) return false;
      record->state = kMemoryFileReading;
      file = NewTagged<StreamFile>(kMemoryTagFileSystem, kMemoryTagFileSystem, record->data, kStreamFileRead);
    } else if (mode >= 1 && mode <= 3) {
      MemoryFileRecord* record = FindOrCreateRecord(entry.path, false);
      if (record == nullptr || record->data == nullptr || record->state == kMemoryFileWriting) return false;
      // Copy on write: the stream still belongs to another record too, so writing into it would
      // change that file as well. The clone is made before the old reference is given up, so that
      // running out of memory leaves the record as it was.
      if (record->shared) {
        ByteStream* own = record->data->Clone();
        if (own == nullptr) {
          ENGINE_ERROR("In-memory file '%s' not opened: out of memory", entry.path);
          return false;
        }
        record->data->ReleaseOwn();
        record->data = own;
        record->shared = false;
      }
      record->state = kMemoryFileWriting;
      file = NewTagged<StreamFile>(kMemoryTagFileSystem, kMemoryTagFileSystem, record->data, static_cast<uint32_t>(mode));
      bool ready = file != nullptr;
      // Mode 1 empties the stream and mode 3 moves to its end; mode 2 leaves both alone, so it
      // overwrites from the start and keeps bytes beyond what is written. A failed step closes the
      // file, which the IsOpen test below turns into an error.
      if (ready && mode == 1) ready = file->SetLength(0);
      if (ready && mode == 3) ready = file->Seek(0, kFileSeekFromEnd);
      if (file != nullptr && !ready) file->Close();
    } else {
      return false;
    }
  }
  if (file == nullptr) return false;
  if (!file->IsOpen()) {
    DeleteTagged(file, kMemoryTagFileSystem);
    entry.errorCode = kFileErrorOther;
    return false;
  }
  SetOpenFileObject(entry, file);
  entry.pathHandler = this;
  entry.ioHandler = this;
  return true;
}

// Closing an entry that has no file object counts as success, so a second Close does no harm.
bool MemoryFileStore::Close(FileEntry& entry) {
  OpenFileObject* file = GetOpenFileObject(entry);
  if (file == nullptr) return true;
  // The file object goes before the record is looked at, because the reference count tested below
  // has to show only what is left without it.
  DeleteTagged(file, kMemoryTagFileSystem);
  entry.errorCode = kFileErrorNone;
  SetOpenFileObject(entry, nullptr);
  MutexLock hold(lock_);
  MemoryFileRecord* record = FindRecord(entry.path);
  // A count of 1 means that the record alone still holds the stream, so no other open file uses
  // it. The record may also be gone by now, if the path was deleted or moved while the file was
  // open.
  if (record != nullptr && (record->data == nullptr || record->data->GetReferenceCount() == 1)) {
    record->state = kMemoryFileIdle;
  }
  return true;
}

uint64_t MemoryFileStore::GetLength(FileEntry& entry) {
  // An open file answers from its own object without taking the lock. Otherwise the record's
  // stream answers, and a folder or a missing path gives 0.
  if (OpenFileObject* file = GetOpenFileObject(entry)) return file->GetLength();
  MutexLock hold(lock_);
  MemoryFileRecord* record = FindRecord(entry.path);
  return record != nullptr && record->data != nullptr ? record->data->GetLength() : 0;
}

bool MemoryFileStore::Exists(FileEntry& entry) {
  MutexLock hold(lock_);
  return FindRecord(entry.path) != nullptr;
}

bool MemoryFileStore::IsFolder(FileEntry& entry) {
  MutexLock hold(lock_);
  MemoryFileRecord* record = FindRecord(entry.path);
  return record != nullptr && record->data == nullptr;
}

bool MemoryFileStore::IsHidden(FileEntry& entry) {
  MutexLock hold(lock_);
  MemoryFileRecord* record = FindRecord(entry.path);
  return record != nullptr && (record->attributes & kMemoryFileHiddenAttribute) != 0;
}

bool MemoryFileStore::IsInUse(FileEntry& entry) {
  MutexLock hold(lock_);
  MemoryFileRecord* record = FindRecord(entry.path);
  return record != nullptr && record->data != nullptr && record->state == kMemoryFileWriting;
}

void MemoryFileStore::GetModificationTime(FileModificationTime& out, FileEntry& entry) {
  MutexLock hold(lock_);
  MemoryFileRecord* record = FindRecord(entry.path);
  out = record != nullptr ? record->lastWriteTime : FileModificationTime{};
}

bool MemoryFileStore::SetAttributes(FileEntry& entry, uint32_t value, uint32_t mask) {
  MutexLock hold(lock_);
  MemoryFileRecord* record = FindRecord(entry.path);
  if (record == nullptr) return false;
  // Attribute bits inside the mask are cleared and then value is added: with attributes 3, mask 2
  // and value 0 the result is 1. Bits of value outside the mask are set as well.
  record->attributes = value | (record->attributes & ~mask);
  return true;
}

bool MemoryFileStore::CreateFile(FileEntry& entry) {
  MutexLock hold(lock_);
  // The test comes first because FindOrCreateRecord would hand back an existing record and so
  // report success. Both steps run under one hold of the lock, so no other thread can create the
  // path in between.
  if (FindRecord(entry.path) != nullptr) return false;
  return FindOrCreateRecord(entry.path, false) != nullptr;
}

bool MemoryFileStore::CreateFolder(FileEntry& entry) {
  CoreString path = StripLeadingSlash(entry.path);
  MutexLock hold(lock_);
  if (FindRecord(path.CStr()) != nullptr) return false;
  return FindOrCreateRecord(path.CStr(), true) != nullptr;
}

// A file goes alone. A folder with anything below it goes only when recursive is set, and the
// check for descendants is finished before the first record is erased, so a refusal changes
// nothing.
bool MemoryFileStore::Delete(FileEntry& entry, bool recursive) {
  MutexLock hold(lock_);
  CoreString key = MakeKey(entry.path);
  bool found = false;
  size_t index = LowerBound(key, &found);
  if (key.Empty() || !found) return false;
  if (records_[index].record->data == nullptr) {
    size_t next = index + 1;
    bool hasDescendant = false;
    // The scan runs over every key that begins with the folder's text, not just over its
    // descendants: '-' sorts before '/', so "a-b" stands between "a" and "a/b". Stopping at the
    // first key that is no descendant would miss "a/b".
    for (size_t i = next; i < records_.size && std::memcmp(records_[i].key.CStr(), key.CStr(), key.Size()) == 0 &&
                          records_[i].key.Size() >= key.Size();
         ++i) {
      if (IsDescendant(records_[i].key, key)) hasDescendant = true;
    }
    if (hasDescendant && !recursive) return false;
    for (size_t i = next; i < records_.size && records_[i].key.Size() >= key.Size() &&
                          std::memcmp(records_[i].key.CStr(), key.CStr(), key.Size()) == 0;) {
      if (IsDescendant(records_[i].key, key)) {
        // EraseAt moves the next record into this index, so i advances only past records that
        // stay.
        EraseAt(i);
      } else {
        ++i;
      }
    }
  }
  // The index still points to the folder itself, because everything erased above came after it.
  EraseAt(index);
  return true;
}

// Copies no bytes: both records end up with the same stream and the shared mark, and whichever is
// opened for writing first makes its own clone. A folder or a file under writing is refused as a
// source.
bool MemoryFileStore::CopyNative(FileEntry& source, FileEntry& target) {
  MutexLock hold(lock_);
  MemoryFileRecord* from = FindRecord(source.path);
  if (from == nullptr || from->data == nullptr || from->state == kMemoryFileWriting) return false;
  MemoryFileRecord* to = FindOrCreateRecord(target.path, true);
  // Copying a file onto itself is a success without any change. It has to end here, because
  // DropData on the target would release the very stream that is to be shared.
  if (to == nullptr || to == from) return to == from;
  DropData(to);
  from->data->AddReference();
  to->data = from->data;
  to->shared = true;
  from->shared = true;
  return true;
}

// Works in three passes under one hold of the lock: find the source's records and check them, plan
// their new paths, then move them one by one. A file already at the target is replaced, and no
// bytes are copied because the streams change records.
bool MemoryFileStore::MoveNative(FileEntry& source, FileEntry& target) {
  MutexLock hold(lock_);
  CoreString sourceKey = MakeKey(source.path);
  CoreString targetKey = MakeKey(target.path);
  MemoryFileRecord* from = FindRecord(source.path);
  MemoryFileRecord* existing = FindRecord(target.path);
  if (sourceKey.Empty() || from == nullptr || (existing != nullptr && existing->data == nullptr)) return false;
  if (existing == from || (existing != nullptr && existing->state == kMemoryFileWriting)) return false;
  // A folder moved into itself would overwrite the records it is still moving.
  if (targetKey == sourceKey || IsDescendant(targetKey, sourceKey)) return false;
  // The source and everything below it, checked before anything changes.
  DynamicArray<size_t> moved;
  moved.tag = kMemoryTagFileSystem;
  bool found = false;
  size_t first = LowerBound(sourceKey, &found);
  for (size_t i = first; i < records_.size; ++i) {
    if (i != first && !IsDescendant(records_[i].key, sourceKey)) {
      // A key that only begins with the source's text, such as "a-b" when "a" is moved, can stand
      // before "a/b", so it is passed over rather than ending the scan.
      if (std::strncmp(records_[i].key.CStr(), sourceKey.CStr(), sourceKey.Size()) == 0) continue;
      break;
    }
    if (records_[i].record->data != nullptr && records_[i].record->state == kMemoryFileWriting) {
      moved.FreeStorage();
      return false;
    }
    if (moved.PushBack(i) == nullptr) {
      moved.FreeStorage();
      ENGINE_ERROR("Move of '%s' refused: out of memory", source.path);
      return false;
    }
  }
  // Collect the records and new paths first: creating records shifts the indices.
  struct Move {
    CoreString newPath;
    CoreString oldKey;
  };
  DynamicArray<Move> plan;
  plan.tag = kMemoryTagFileSystem;
  // Room for the whole plan is reserved here, since the loop builds its elements directly in the
  // storage without any check for space.
  bool planned = plan.ReserveElements(moved.size);
  for (size_t i = 0; planned && i < moved.size; ++i) {
    const Slot& slot = records_[moved[i]];
    CoreString shown = slot.record->displayName.Empty() ? slot.key : slot.record->displayName;
    // Key and display name have the same length up to this point, so the source key's length cuts
    // either of them. Moving "memory:/A" to "memory:/c" turns the shown path "A/B.txt" into the
    // rest "/B.txt" and the new path "memory:/c/B.txt"; for the source itself the rest is empty.
    CoreString rest(shown.CStr() + (sourceKey.Size() < shown.Size() ? sourceKey.Size() : shown.Size()));
    CoreString newPath = target.path;
    newPath.Append(rest);
    new (plan.data + plan.size++) Move{newPath, slot.key};
  }
  moved.FreeStorage();
  bool done = planned;
  for (size_t i = 0; done && i < plan.size; ++i) {
    bool present = false;
    // Looked up by key for every move, because the insertions and erasures of earlier moves have
    // shifted the indices.
    size_t at = LowerBound(plan[i].oldKey, &present);
    MemoryFileRecord* old = records_[at].record;
    MemoryFileRecord* moving = FindOrCreateRecord(plan[i].newPath.CStr(), true);
    if (moving == nullptr) {
      done = false;
      break;
    }
    DropData(moving);
    moving->data = old->data;
    moving->lastWriteTime = old->lastWriteTime;
    moving->attributes = old->attributes;
    moving->shared = old->shared;
    moving->state = old->state;
    // The stream now belongs to the new record. Without clearing the pointer, EraseAt would
    // release a reference that the new record counts on.
    old->data = nullptr;
    // The insertion may have put a slot in front of the old one, so its index is searched again
    // before erasing. The pointer old was not affected by that.
    at = LowerBound(plan[i].oldKey, &present);
    EraseAt(at);
  }
  // The elements were built with placement new, so their strings are destroyed by hand before the
  // storage is freed.
  for (Move& move : plan) move.~Move();
  plan.FreeStorage();
  if (!planned) ENGINE_ERROR("Move of '%s' refused: out of memory", source.path);
  return done;
}

bool MemoryFileStore::ParentFolderExists(const char* path, CoreString& parentOut) {
  parentOut = DeleteLastPathComponent(path);
  MutexLock hold(lock_);
  return FindRecord(parentOut.CStr()) != nullptr;
}

// Fails only for a folder path that is not in the table; an empty folder is a success with a count
// of 0. The path's kind is not tested, so a file's path lists nothing and succeeds.
bool MemoryFileStore::ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count, uint32_t flags) {
  if (count != nullptr) *count = 0;
  bool recursive = argument != 0;
  bool owns = OwnsPath(entry.path);
  CoreString folder = MakeKey(entry.path);
  MutexLock hold(lock_);
  bool found = false;
  size_t index = LowerBound(folder, &found);
  if (!folder.Empty()) {
    if (!found) return false;
    ++index;
  } else if (found) {
    ++index;  // the root's own record
  }
  size_t added = 0;
  for (; index < records_.size; ++index) {
    const Slot& slot = records_[index];
    // In key order all keys beginning with the folder's text stand together, so the first one
    // without it ends the listing.
    if (slot.key.Size() < folder.Size() || std::memcmp(slot.key.CStr(), folder.CStr(), folder.Size()) != 0) break;
    if (!IsDescendant(slot.key, folder)) continue;
    // Skips the folder's key and its separator: for the folder "a" and the key "a/b/c" the rest
    // starts at 2, and the '/' found in "b/c" marks an entry more than one level down. The root
    // has no separator to skip.
    size_t rest = folder.Empty() ? 0 : folder.Size() + 1;
    if (!recursive && std::memchr(slot.key.CStr() + rest, '/', slot.key.Size() - rest) != nullptr) continue;
    const CoreString& shown = slot.record->displayName.Empty() ? slot.key : slot.record->displayName;
    int appended = AppendFileListItem(items, owns ? &root_ : nullptr, shown.CStr(), shown.Size(),
                                      slot.record->data == nullptr, slot.record->lastWriteTime, flags, entry.path);
    // A negative result ends the listing, which still succeeds with what was added so far; zero
    // means that the item was left out, so it is not counted.
    if (appended < 0) break;
    if (appended == 0) continue;
    ++added;
  }
  if (count != nullptr) *count = added;
  return true;
}

MemoryFileHandler* CreateMemoryFileStore(const CoreString& root) {
  return NewTagged<MemoryFileStore>(kMemoryTagFileSystem, root);
}
