#include "gi/integration/data/gi_data_reader.h"

#include <cassert>
#include <cstring>

#include "foundation/files/file.h"

GiDataReader::~GiDataReader() {
  // Destruction does not flush: callers flush what they wrote.
  assert(!(pageDirty_ && pageCount_ != 0) && "a data stream destroyed with unwritten bytes");
}

GiDataReader* GiDataReader::Construct(GiDataReader* reader, File* file) {
  reader->file_ = file;
  reader->position_ = 0;
  reader->good_ = true;
  reader->atEnd_ = false;
  reader->pageStart_ = 0;
  reader->pageCount_ = 0;
  reader->pageDirty_ = false;
  return reader;
}

uint64_t GiDataReader::Length() { return file_ != nullptr ? file_->GetLength() : 0; }

uint64_t GiDataReader::ReadBytes(uint64_t offset, void* destination, uint64_t size) {
  uint64_t count = 0;
  if (file_ == nullptr || !file_->ReadAt(offset, size, destination, &count)) return 0;
  return count;
}

uint64_t GiDataReader::WriteBytes(uint64_t offset, const void* source, uint64_t size) {
  uint64_t count = 0;
  if (file_ == nullptr || !file_->WriteAt(offset, size, source, &count)) return 0;
  return count;
}

uint64_t GiDataReader::Remaining() {
  const uint64_t length = Length();
  return position_ < length ? length - position_ : 0;
}

bool GiDataReader::Flush() {
  if (!pageDirty_ || pageCount_ == 0) {
    pageDirty_ = false;
    return true;
  }
  // A failed flush keeps the dirty bytes and, like a failed read or write, marks the stream bad.
  if (WriteBytes(pageStart_, page_, pageCount_) != pageCount_) {
    good_ = false;
    return false;
  }
  pageCount_ = 0;
  pageDirty_ = false;
  return true;
}

bool GiDataReader::RefillPage(uint64_t position) {
  const uint64_t base = position - position % kGiDataPageSize;
  const uint64_t got = ReadBytes(base, page_, kGiDataPageSize);
  if (got == 0) {
    pageCount_ = 0;
    good_ = false;
    return false;
  }
  pageStart_ = base;
  pageCount_ = got;
  pageDirty_ = false;
  return true;
}

uint32_t GiDataReader::Read(void* destination, uint32_t elementSize, uint32_t count) {
  const uint64_t n = uint64_t{elementSize} * count;
  if (n == 0) return 0;
  const auto inPage = [this, n] {
    return position_ >= pageStart_ && position_ - pageStart_ <= pageCount_ && n <= pageCount_ - (position_ - pageStart_);
  };
  if (!inPage()) {
    // Read and write share the page: what was written reaches the file before the page is reused
    // or the file is read around it.
    if (pageDirty_ && !Flush()) {
      good_ = false;
      return 0;
    }
    // Fits in the aligned page around the position (compared without sums that could wrap).
    if (n <= kGiDataPageSize - position_ % kGiDataPageSize && !RefillPage(position_)) return 0;
  }
  if (inPage()) {
    std::memcpy(destination, page_ + (position_ - pageStart_), n);
    position_ += n;
    return count;
  }
  const uint64_t got = ReadBytes(position_, destination, n);
  if (got == n) {
    position_ += n;
  } else {
    good_ = false;
  }
  return static_cast<uint32_t>(got / elementSize);
}

uint32_t GiDataReader::Write(const void* source, uint32_t elementSize, uint32_t count) {
  const uint64_t n = uint64_t{elementSize} * count;
  if (!pageDirty_) {
    // A page of read bytes is dropped: the written bytes start a page of their own.
    pageStart_ = position_;
    pageCount_ = 0;
    pageDirty_ = true;
  }
  // Before the page, past its written bytes or beyond its end: the page starts again at the
  // position (compared without sums that could wrap).
  if (position_ < pageStart_ || position_ - pageStart_ > pageCount_ ||
      n > kGiDataPageSize - (position_ - pageStart_)) {
    if (!Flush()) {
      good_ = false;
      return 0;
    }
    pageStart_ = position_;
    pageCount_ = 0;
    pageDirty_ = true;
  }
  const uint64_t offset = position_ - pageStart_;
  if (n <= kGiDataPageSize - offset) {
    std::memcpy(page_ + offset, source, n);
    if (offset + n > pageCount_) pageCount_ = offset + n;
    position_ += n;
    return count;
  }
  if (WriteBytes(position_, source, n) != n) {
    good_ = false;
    return 0;
  }
  position_ += n;
  return count;
}

void GiDataReader::Seek(uint64_t position) {
  SetPosition(position);
  if (position > Length()) good_ = false;
}

uint64_t GiMemoryDataReader::ReadBytes(uint64_t offset, void* destination, uint64_t size) {
  if (offset >= size_) return 0;
  const uint64_t count = size < size_ - offset ? size : size_ - offset;
  std::memcpy(destination, bytes_ + offset, count);
  return count;
}
