// The one table of object files: every file path gets a small file index, the file of an index is
// opened on first use by path through the file-system front end (a file inside a mounted pack
// archive opens like one on disk), and per file the translation between its own local file indices
// (0 itself, k + 1 its external reference k) and the global indices is kept. A few fixed names can be
// redirected to real paths. Constructing the registry registers the field type converters the
// named-field reader uses; destroying it clears them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "files/objectfiles/object_file.h"
#include "foundation/files/path_operations.h"
#include "foundation/threads/mutex.h"
#include "objects/interfaces/object_file_registry_interface.h"

constexpr MemoryTag kMemoryTagObjectFileRegistry = 12;

// Suffixes of the side files read with an object file (the third is looked for, never read).
extern const char* const kSideFileSuffixes[kSideStreamCount];

// The whole path equals one of the two built-in names, ASCII case ignored.
bool IsBuiltinFileName(const CoreString& path);

struct ObjectFileEntry {
  ObjectFile* file = nullptr;
  std::vector<int64_t>* excludedIds = nullptr;  // created on first use
  int32_t openResult = kObjectFileValid;
};

// {key, value} pairs sorted by key.
class FileIndexMap {
 public:
  void Set(int32_t key, int32_t value);
  // -1 when the key is absent.
  int32_t Get(int32_t key) const;
  void Clear() { pairs_.clear(); }
  size_t Size() const { return pairs_.size(); }

 private:
  std::vector<std::pair<int32_t, int32_t>> pairs_;
};

class ObjectFileRegistry : public ObjectFileRegistryInterface {
 public:
  ObjectFileRegistry();
  ~ObjectFileRegistry() override;
  ObjectFileRegistry(const ObjectFileRegistry&) = delete;
  ObjectFileRegistry& operator=(const ObjectFileRegistry&) = delete;

  // The registry lock, for callers that make several calls as one step; it is re-entrant.
  void Lock() { lock_.Lock(); }
  void Unlock() { lock_.Unlock(); }

  // File-index resolution: by the reference's path only; by path (ASCII case ignored), -1 when the
  // path is new and create is false; the path as first given; that path as a reference.
  virtual int32_t FileIndexForIdentifier(const ExternalFileReference& reference, bool create);
  virtual int32_t FileIndexForPath(const CoreString& path, bool create);
  virtual CoreString PathOfFile(int32_t index);
  virtual ExternalFileReference IdentifierOfFile(int32_t index);

  // The entry of the index with its file opened on first use; null for an index that has none.
  // Callers hold the lock.
  ObjectFileEntry* OpenFile(int32_t index);
  // Registers path and opens the object file at realPath from byte start for size bytes (-1: to
  // the end) with the given read flags. False when the path's file is open already (reported),
  // when realPath is no file, or when the file is not valid.
  bool OpenFileAt(const CoreString& path, const CoreString& realPath, ArchiveFlags flags, uint32_t start,
                  int64_t size);
  // The open file of path (its index created when new); null when it cannot be opened. Callers
  // hold the lock.
  ObjectFile* FileForPath(const CoreString& path);
  bool IsFileOpen(const CoreString& path);
  void CloseFile(const CoreString& path, bool freeExcluded);
  // Closes every file that was not opened at an explicit path and has no excluded object.
  void CloseUnusedFiles();
  // Empty when the file opened or does not exist; else why it could not be opened.
  CoreString OpenErrorText(const CoreString& path);
  bool IsOpenedOnceAtPath(const CoreString& path);
  // A non-empty target adds the redirection unless the name has one; an empty target removes it.
  void SetPathRemap(const CoreString& name, const CoreString& target);
  CoreString ResolveRemappedPath(const CoreString& path);
  // Marks an object of the file as destroyed after loading, so that it is not loaded again.
  void ExcludeLocalId(int32_t fileIndex, int64_t localId);

  // The file-index maps of file index; -1 when absent.
  int32_t GlobalToLocal(int32_t fileIndex, int32_t globalIndex);
  int32_t LocalToGlobal(int32_t fileIndex, int32_t localIndex);
  int32_t GetFileCount();

 private:
  void BuildFileIndexMaps(int32_t index);
  void ReleaseEntryFile(int32_t index);
  void RemoveExplicitPath(const CoreString& path);

  std::vector<ObjectFileEntry> entries_;
  std::vector<FileIndexMap> globalToLocal_;
  std::vector<FileIndexMap> localToGlobal_;
  std::vector<std::pair<CoreString, CoreString>> remaps_;  // sorted by name, ASCII case ignored
  std::multiset<CoreString, CoreStringLess> explicitPaths_;
  Mutex lock_;              // re-entrant: files, paths, maps
  Mutex explicitPathLock_;  // the explicit paths only; taken briefly, holding no other
  std::map<CoreString, int32_t, CoreStringLess> indexOfPath_;  // lower-cased paths
  std::vector<CoreString> pathOfIndex_;
};

// The process's registry: created (with the file service it reads through) by start-up, installed
// as the object model's registry, destroyed at quit with the file service.
ObjectFileRegistry* CreateObjectFileRegistry();
ObjectFileRegistry* GetObjectFileRegistry();
void DestroyObjectFileRegistry();
