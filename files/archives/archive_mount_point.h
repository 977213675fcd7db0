// ArchiveMountPoint: the one mount through which archives loaded at run time are reached, under
// the fixed prefix kArchiveMountPrefix. It sits in the front end's mounted list exactly while its
// pack handler holds at least one archive. Callers must not mount or unmount through it from two
// threads at once.
#pragma once

#include "files/archives/pack_mount_handler.h"

// The prefix of member paths of archives loaded at run time.
constexpr char kArchiveMountPrefix[] = "archive:";

class ArchiveMountPoint final : public FileSystemHandler {
 public:
  ArchiveMountPoint();
  ~ArchiveMountPoint() override;

  // The caller keeps its reference. False when out of memory.
  bool MountArchive(PackArchive* archive);
  // False when no archive was ever mounted.
  bool UnmountArchive(PackArchive* archive);
  PackMountHandler* GetPackHandler() { return packHandler_; }
  bool IsMountedInFileSystem() const { return mountedInFileSystem_; }

  bool Serves(const char* path) override;
  bool OwnsPath(const char* path) override;
  void ResolvePath(CoreString& out, const char* path) override;
  // Hands the entry to the pack handler (or the platform handler before the first mount), so that
  // a bound entry never refers to the mount point itself.
  void Bind(FileEntry& entry) override;
  bool ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count, uint32_t flags) override;

 private:
  PackMountHandler* packHandler_;
  CoreString prefix_;
  bool mountedInFileSystem_;
};

// The instance, made on first use (not guarded against two first uses at once).
ArchiveMountPoint* GetArchiveMountPoint();
// tests replace the mount point between cases here; game keeps the one instance until the process ends.
void DestroyArchiveMountPoint();
