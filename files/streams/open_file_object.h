// OpenFileObject: the object an entry holds while a file of a mounted handler is open (a member of
// a pack archive, an in-memory file, a stream), and OpenFileForwarding, which gives a handler the
// file operations that go to that object. The object lives in the entry's handlerData.
#pragma once

#include <cstdint>

#include "foundation/files/file_entry.h"

class OpenFileObject {
 public:
  virtual ~OpenFileObject() = default;
  virtual bool IsOpen() = 0;
  virtual bool Close() = 0;
  virtual bool Read(uint64_t size, void* buffer, uint64_t* count) = 0;
  virtual bool ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) = 0;
  virtual bool Write(uint64_t size, const void* data, uint64_t* count) = 0;
  virtual bool WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* count) = 0;
  // Origins as File::Seek: 2 from the position, 3 back from the end, any other from the start.
  virtual bool Seek(uint64_t offset, int32_t origin) = 0;
  virtual uint64_t GetPosition() = 0;
  virtual bool SetLength(uint64_t length) = 0;
  virtual uint64_t GetLength() = 0;
};

inline OpenFileObject* GetOpenFileObject(const FileEntry& entry) {
  return reinterpret_cast<OpenFileObject*>(entry.handlerData);
}
inline void SetOpenFileObject(FileEntry& entry, OpenFileObject* object) {
  entry.handlerData = reinterpret_cast<uintptr_t>(object);
}

// The file operations of a handler whose entries hold an OpenFileObject; without one they fail.
template <typename Handler>
class OpenFileForwarding : public Handler {
 public:
  using Handler::Handler;

  bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* count) override {
    if (count != nullptr) *count = 0;
    OpenFileObject* file = GetOpenFileObject(entry);
    return file != nullptr && file->Read(size, buffer, Counted(count));
  }
  bool ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* count) override {
    if (count != nullptr) *count = 0;
    OpenFileObject* file = GetOpenFileObject(entry);
    return file != nullptr && file->ReadAt(offset, size, buffer, Counted(count));
  }
  bool Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* count) override {
    if (count != nullptr) *count = 0;
    OpenFileObject* file = GetOpenFileObject(entry);
    return file != nullptr && file->Write(size, data, Counted(count));
  }
  bool WriteAt(FileEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t* count) override {
    if (count != nullptr) *count = 0;
    OpenFileObject* file = GetOpenFileObject(entry);
    return file != nullptr && file->WriteAt(offset, size, data, Counted(count));
  }
  bool Seek(FileEntry& entry, uint64_t offset, int32_t origin) override {
    OpenFileObject* file = GetOpenFileObject(entry);
    return file != nullptr && file->Seek(offset, origin);
  }
  uint64_t GetPosition(FileEntry& entry) override {
    OpenFileObject* file = GetOpenFileObject(entry);
    return file != nullptr ? file->GetPosition() : 0;
  }
  bool SetLength(FileEntry& entry, uint64_t length) override {
    OpenFileObject* file = GetOpenFileObject(entry);
    return file != nullptr && file->SetLength(length);
  }
  uint64_t GetLength(FileEntry& entry) override {
    OpenFileObject* file = GetOpenFileObject(entry);
    return file != nullptr ? file->GetLength() : 0;
  }

 private:
  // The objects always write their count.
  static uint64_t* Counted(uint64_t* count) {
    static thread_local uint64_t ignored;
    return count != nullptr ? count : &ignored;
  }
};
