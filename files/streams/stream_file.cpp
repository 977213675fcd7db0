/*
 * Gives a reference-counted ByteStream a file position and an access mode, and puts such a file
 * behind a FileEntry. Operations on the entry reach the handler, which forwards them to the file
 * object stored in the entry, and that object calls the stream. The file holds one reference to
 * its stream from construction until Close; the handler lives until its own Close, where it may
 * also destroy the file.
 */
#include "files/streams/stream_file.h"

#include "files/streams/chunked_memory_stream.h"
#include "files/streams/memory_block_stream.h"
#include "foundation/reporting/report.h"

StreamFile::StreamFile(MemoryTag label, ByteStream* stream, uint32_t mode)
    : stream_(stream), mode_(mode), position_(0) {
  if (stream_ != nullptr) {
    stream_->AddReference();
  } else {
    // The new stream's first reference becomes the file's own, so none is added here. If the
    // allocation fails, stream_ stays null and IsOpen reports it.
    stream_ = NewTagged<ChunkedMemoryStream>(label, label, kStandardStreamChunkSize);
  }
}

StreamFile::~StreamFile() { Close(); }

// Can be called again, as the destructor does after an explicit Close, because stream_ is cleared
// once its reference is gone.
bool StreamFile::Close() {
  if (stream_ != nullptr) stream_->ReleaseOwn();
  stream_ = nullptr;
  return true;
}

bool StreamFile::Read(uint64_t size, void* buffer, uint64_t* count) { return ReadAt(position_, size, buffer, count); }

bool StreamFile::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) {
  *count = 0;
  if (stream_ == nullptr || mode_ == kStreamFileWrite || mode_ == kStreamFileAppend) return false;
  if (offset >= stream_->GetLength()) return true;
  *count = stream_->ReadAt(offset, size, buffer);
  // A read at an explicit offset moves the position too: 20 bytes read at 100 leave it at 120.
  // Read relies on this to advance.
  position_ = offset + *count;
  return true;
}

bool StreamFile::Write(uint64_t size, const void* data, uint64_t* count) {
  return WriteAt(position_, size, data, count);
}

bool StreamFile::WriteAt(uint64_t offset, uint64_t size, const void* data, uint64_t* count) {
  *count = 0;
  if (stream_ == nullptr || mode_ == kStreamFileRead) return false;
  *count = stream_->WriteAt(offset, size, data);
  // A short write still returns true, so callers must look at *count; the position moves by what
  // was stored.
  position_ = offset + *count;
  return true;
}

bool StreamFile::Seek(uint64_t offset, int32_t origin) {
  uint64_t length = GetLength();
  uint64_t target;
  if (origin == kFileSeekFromCurrent) {
    target = position_ + offset;
    // The sum is unsigned, so a wrapped target shows up as smaller than the position. A seek from
    // the current position therefore goes forward or stays.
    if (target < position_) return false;
  } else if (origin == kFileSeekFromEnd) {
    if (offset > length) return false;
    // With a length of 100, an offset of 30 from the end gives 70.
    target = length - offset;
  } else {
    target = offset;
  }
  if (target > length) return false;
  position_ = target;
  return true;
}

bool StreamFile::SetLength(uint64_t length) {
  if (stream_ == nullptr || mode_ == kStreamFileRead) return false;
  return stream_->SetLength(length);
}

uint64_t StreamFile::GetLength() { return stream_ != nullptr ? stream_->GetLength() : 0; }

StreamFileHandler::StreamFileHandler(OpenFileObject* streamFile, MemoryTag label, bool closeWithFile,
                                     FileEntry* origin)
    : streamFile_(streamFile), label_(label), closeWithFile_(closeWithFile), origin_(origin) {}

bool StreamFileHandler::Open(FileEntry& entry, int32_t, uint32_t) {
  SetOpenFileObject(entry, streamFile_);
  return true;
}

bool StreamFileHandler::Close(FileEntry& entry) {
  bool closed = true;
  if (closeWithFile_ && streamFile_ != nullptr) {
    closed = streamFile_->Close();
    DeleteTagged(streamFile_, label_);
  }
  // The entry being closed may be a copy of the one first made, so both are detached. If they are
  // the same entry, the second pass finds ioHandler already null and skips it.
  for (FileEntry* served : {&entry, origin_}) {
    if (served == nullptr || served->ioHandler != this) continue;
    SetOpenFileObject(*served, nullptr);
    served->ioHandler = nullptr;
  }
  // Copied to a local because the member goes away with the object being deleted.
  MemoryTag label = label_;
  DeleteTagged(this, label);
  return closed;
}

bool MakeStreamFileEntry(FileEntry& entryOut, MemoryTag label, OpenFileObject* streamFile, bool closeWithFile) {
  entryOut.Clear();
  auto* handler = NewTagged<StreamFileHandler>(label, streamFile, label, closeWithFile, &entryOut);
  // On failure streamFile has not been touched and still belongs to the caller.
  if (handler == nullptr) {
    ENGINE_ERROR("A stream file entry could not be made: out of memory");
    return false;
  }
  entryOut.ioHandler = handler;
  return true;
}

bool MakeMemoryFileEntry(FileEntry& entryOut, MemoryTag label, uint32_t mode, void* buffer, uint64_t size,
                         bool takeOwnership) {
  entryOut.Clear();
  auto* stream = NewTagged<MemoryBlockStream>(label, label, buffer, size, takeOwnership);
  if (stream == nullptr) {
    ENGINE_ERROR("A memory file entry could not be made: out of memory");
    return false;
  }
  auto* file = NewTagged<StreamFile>(label, label, stream, mode);
  stream->ReleaseOwn();  // the file holds its own reference
  if (file == nullptr || !file->IsOpen() || !MakeStreamFileEntry(entryOut, label, file, true)) {
    // Destroying the file drops the last reference to the stream as well.
    DeleteTagged(file, label);
    ENGINE_ERROR("A memory file entry could not be made: out of memory");
    return false;
  }
  return true;
}
