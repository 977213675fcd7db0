/*
 * Opens a named block of shared memory, maps it, and pairs it with a named semaphore. Map takes
 * the steps in order: open or create, grow, map, open the lock. Once the descriptor is open, a
 * step that fails hands over to Unmap, which releases whatever has been acquired so far. The
 * destructor takes the same path, so a region can be dropped in any state.
 */
#include "network/shared_memory/shared_memory_region.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/reporting/report.h"
#include "network/shared_memory/shared_memory_layout.h"
#include "platform/os/os_thread.h"

std::string ChannelRegionName(int32_t id) { return "/gamechannel-" + std::to_string(id); }

std::string ChannelLockName(const std::string& regionName) { return regionName + "-lock"; }

// Nothing is opened here. The size is the picture's bytes plus the header in front of them,
// kChannelPicture being the offset at which the pixels start.
SharedMemoryRegion::SharedMemoryRegion(const std::string& name, size_t pictureCapacity, bool owner)
    : size_(pictureCapacity + kChannelPicture), name_(name), owner_(owner) {}

SharedMemoryRegion::~SharedMemoryRegion() { Unmap(); }

bool SharedMemoryRegion::OpenLock() {
  const std::string lockName = ChannelLockName(name_);
  // The owner creates the semaphore with a count of 1, so one holder at a time gets through.
  // Another process passes no O_CREAT and fails here if the semaphore does not exist yet.
  lock_ = owner_ ? sem_open(lockName.c_str(), O_CREAT, 0600, 1) : sem_open(lockName.c_str(), 0);
  if (lock_ == SEM_FAILED) {
    ENGINE_ERROR("the shared-memory channel's lock %s cannot be opened: %s", lockName.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool SharedMemoryRegion::Map() {
  if (view_ != nullptr) return true;
  handle_ = shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0600);
  if (handle_ < 0 && errno == ENOENT) {
    // O_EXCL makes this call fail if the block has appeared meanwhile, so created_ is true only
    // for the process that made it and Unmap removes no one else's name.
    handle_ = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    created_ = handle_ >= 0;
  }
  if (handle_ < 0) {
    ENGINE_ERROR("the shared-memory block %s cannot be opened (%d): %s", name_.c_str(), handle_, std::strerror(errno));
    return false;
  }
  struct stat info {};
  // A block smaller than the layout (a host of another size, or a fresh one) is grown to it.
  if (fstat(handle_, &info) != 0 || (static_cast<size_t>(info.st_size) < size_ && ftruncate(handle_, static_cast<off_t>(size_)) != 0)) {
    ENGINE_ERROR("the shared-memory block %s cannot be sized (%d): %s", name_.c_str(), handle_, std::strerror(errno));
    Unmap();
    return false;
  }
  void* view = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, handle_, 0);
  if (view == MAP_FAILED) {
    ENGINE_ERROR("the shared-memory block %s cannot be mapped (%d): %s", name_.c_str(), handle_, std::strerror(errno));
    Unmap();
    return false;
  }
  view_ = static_cast<uint8_t*>(view);
  pixels_ = view_ + kChannelPicture;
  if (!OpenLock()) {
    Unmap();
    return false;
  }
  // Written last, once the semaphore is open; every process that maps the block sees this field.
  if (owner_) WriteChannelInt(view_, kChannelLockField, 1);
  return true;
}

// Can be called repeatedly or after a partial Map: each resource is tested against its empty value
// and then reset to it. Unlinking removes only the name, so a process that already has the
// semaphore or block open keeps it.
void SharedMemoryRegion::Unmap() {
  if (lock_ != SEM_FAILED) {
    sem_close(lock_);
    if (owner_) sem_unlink(ChannelLockName(name_).c_str());
    lock_ = SEM_FAILED;
  }
  if (view_ != nullptr) munmap(view_, size_);
  if (handle_ >= 0) close(handle_);
  // A block this process made for want of a host goes with it.
  if (created_) shm_unlink(name_.c_str());
  created_ = false;
  view_ = nullptr;
  pixels_ = nullptr;
  handle_ = -1;
}

bool SharedMemoryRegion::Lock(int32_t timeoutMs) {
  if (lock_ == SEM_FAILED) return false;
  // A negative timeout becomes 0; cast directly, -1 would turn into a wait of 4294967295 ms.
  return TimedWaitOnSemaphore(lock_, timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0u);
}

void SharedMemoryRegion::Unlock() {
  if (lock_ != SEM_FAILED) sem_post(lock_);
}
