// PackMountHandler: the file-system handler that serves the members of pack archives under one
// mount name. Each archive's members are keyed by the archive's name followed by the member path;
// of two archives giving one key the one added last answers.
#pragma once

#include "files/archives/pack_archive.h"
#include "files/streams/open_file_object.h"
#include "foundation/files/file_list_filter.h"
#include "foundation/files/file_system.h"

// The member of an archive one key names.
struct PackMountKey {
  CoreString key;
  PackArchive* archive;
  const PackEntry* entry;
};

class PackMountHandler final : public OpenFileForwarding<PackFileHandler> {
 public:
  explicit PackMountHandler(const CoreString& mountName);
  ~PackMountHandler() override;

  // Opens the archive file at path and mounts it under name (null: the empty name). False when it
  // is not a valid archive or that path was mounted before; the handler then holds the archive's
  // only reference, with its file closed until a member is opened.
  bool MountArchiveFile(const char* path, const char* name);
  bool OpenPack(const char* packPath) override { return MountArchiveFile(packPath, nullptr); }
  // Mounts an open archive; the caller keeps its reference and must keep the archive until it
  // is removed again. False when the tables cannot grow (nothing changes then).
  bool AddArchive(PackArchive* archive);
  // Erases every key of the archive's directory, whichever archive it maps to now.
  bool RemoveArchive(PackArchive* archive);
  bool HasArchives();
  const CoreString& GetPrefix() const { return prefix_; }

  bool Open(FileEntry& entry, int32_t mode, uint32_t flags) override;
  bool Close(FileEntry& entry) override;
  uint64_t GetLength(FileEntry& entry) override;
  // The prefix occurs anywhere in the path.
  bool Serves(const char* path) override;
  bool OwnsPath(const char* path) override;
  void ResolvePath(CoreString& out, const char* path) override;
  bool IsFolder(FileEntry& entry) override;
  bool Exists(FileEntry& entry) override;
  // argument non-zero lists recursively; flags filter as ExcludeFromFileList.
  bool ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count, uint32_t flags) override;
  // parentOut receives the path without its last component; true when that folder is present.
  bool ParentFolderExists(const char* path, CoreString& parentOut);

 private:
  // The key of a path: without the prefix when it begins with it, and without one '/' after that.
  const char* KeyOf(const char* path) const;
  // Index of the first key not below key; *found when it is equal.
  size_t LowerBound(const char* key, size_t length, bool* found) const;
  const PackMountKey* Find(const char* path) const;

  CoreString prefix_;
  DynamicArray<PackArchive*> archives_;
  struct OpenedArchive {
    CoreString path;
    PackArchive* archive;
  };
  DynamicArray<OpenedArchive> archivesByFile_;  // archives this handler opened and holds
  DynamicArray<PackMountKey> entryMap_;         // ordered byte-wise by key
  Mutex lock_;                                  // guards the three tables
};


// Appends the item prefix + '/' + key (the key alone without a prefix) unless the filter removes it
// or the path is too long: 1 appended, 0 left out, -1 the list could not grow (reported).
int AppendFileListItem(FileList& items, const CoreString* prefix, const char* key, size_t keyLength, bool folder,
                       const FileModificationTime& time, uint32_t filter, const char* listedFolder);

// The maker the front end calls for its start-up pack; SetPackFileHandlerFactory takes it.
PackFileHandler* CreatePackMountHandler(const CoreString& mountPoint);
