// A named shared-memory block mapped into this process (created when the host has not made it yet)
// and the named semaphore that serialises access to it. The owner creates the semaphore; every
// other process opens the owner's.
#pragma once

#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <string>

class SharedMemoryRegion {
 public:
  SharedMemoryRegion(const std::string& name, size_t pictureCapacity, bool owner);
  ~SharedMemoryRegion();
  SharedMemoryRegion(const SharedMemoryRegion&) = delete;
  SharedMemoryRegion& operator=(const SharedMemoryRegion&) = delete;

  // Opens or creates the block (sized to the picture capacity and the header) and maps it; the
  // owner also creates the lock. False (reported, nothing mapped) on failure.
  bool Map();
  void Unmap();
  bool IsMapped() const { return view_ != nullptr; }

  // Waits up to timeoutMs for the lock; false when it was not taken.
  bool Lock(int32_t timeoutMs);
  void Unlock();

  uint8_t* GetView() const { return view_; }
  uint8_t* GetPixels() const { return pixels_; }
  size_t GetSize() const { return size_; }
  const std::string& GetName() const { return name_; }

 private:
  bool OpenLock();

  int handle_ = -1;  // the shared-memory descriptor
  size_t size_ = 0;
  std::string name_;
  bool owner_ = false;
  bool created_ = false;  // this process created the block
  uint8_t* view_ = nullptr;
  uint8_t* pixels_ = nullptr;
  sem_t* lock_ = SEM_FAILED;
};
