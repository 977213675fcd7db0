#include "files/archives/archive_mount_point.h"

#include <cstring>

#include "foundation/files/platform_file_handler.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"

namespace {
ArchiveMountPoint* gArchiveMountPoint = nullptr;
}  // namespace

ArchiveMountPoint::ArchiveMountPoint() : packHandler_(nullptr), prefix_(kArchiveMountPrefix), mountedInFileSystem_(false) {}

ArchiveMountPoint::~ArchiveMountPoint() {
  if (mountedInFileSystem_ && GetFileSystem() != nullptr) GetFileSystem()->UnmountHandler(this);
  DeleteTagged(packHandler_, kMemoryTagFileSystem);
}

bool ArchiveMountPoint::MountArchive(PackArchive* archive) {
  if (packHandler_ == nullptr) {
    packHandler_ = NewTagged<PackMountHandler>(kMemoryTagFileSystem, prefix_);
    if (packHandler_ == nullptr) {
      ENGINE_ERROR("Archive '%s' not mounted: out of memory", archive->GetPath());
      return false;
    }
  }
  if (!packHandler_->AddArchive(archive)) {
    ENGINE_ERROR("Archive '%s' not mounted: out of memory", archive->GetPath());
    return false;
  }
  if (!mountedInFileSystem_ && GetFileSystem() != nullptr) mountedInFileSystem_ = GetFileSystem()->MountHandler(this);
  return true;
}

bool ArchiveMountPoint::UnmountArchive(PackArchive* archive) {
  if (packHandler_ == nullptr) return false;
  packHandler_->RemoveArchive(archive);
  if (mountedInFileSystem_ && !packHandler_->HasArchives()) {
    if (GetFileSystem() != nullptr) GetFileSystem()->UnmountHandler(this);
    mountedInFileSystem_ = false;
  }
  return true;
}

bool ArchiveMountPoint::Serves(const char* path) { return OwnsPath(path); }

bool ArchiveMountPoint::OwnsPath(const char* path) { return std::strncmp(path, prefix_.CStr(), prefix_.Size()) == 0; }

void ArchiveMountPoint::ResolvePath(CoreString& out, const char* path) {
  out = OwnsPath(path) ? CoreString(path) : AppendPathName(prefix_, path);
}

void ArchiveMountPoint::Bind(FileEntry& entry) {
  if (packHandler_ != nullptr) {
    packHandler_->Bind(entry);
  } else if (GetFileSystem() != nullptr) {
    GetFileSystem()->GetPlatformHandler()->Bind(entry);
  }
}

bool ArchiveMountPoint::ListFolder(FileEntry& entry, FileList& items, uintptr_t argument, size_t* count,
                                   uint32_t flags) {
  if (count != nullptr) *count = 0;
  return packHandler_ != nullptr && packHandler_->ListFolder(entry, items, argument, count, flags);
}

ArchiveMountPoint* GetArchiveMountPoint() {
  if (gArchiveMountPoint == nullptr) gArchiveMountPoint = NewTagged<ArchiveMountPoint>(kMemoryTagFileSystem);
  return gArchiveMountPoint;
}

void DestroyArchiveMountPoint() {
  DeleteTagged(gArchiveMountPoint, kMemoryTagFileSystem);
  gArchiveMountPoint = nullptr;
}
