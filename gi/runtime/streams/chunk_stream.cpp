/*
 * Nested chunks are mapped onto a flat stream with a stack of the open ones. The reader keeps each
 * payload's start and size, so it can seek past whatever was left unread. The writer keeps the
 * position of each size field and fills it in when the chunk closes, so its stream must be able to
 * seek back.
 */
#include "gi/runtime/streams/chunk_stream.h"

uint32_t ChunkLayer::Write(const void* data, uint32_t elementSize, uint32_t count) {
  if (!good_) return 0;
  const uint32_t n = stream_.Write(data, elementSize, count);
  if (n < count) good_ = false;
  return n;
}

uint32_t ChunkLayer::Read(void* data, uint32_t elementSize, uint32_t count) {
  if (!good_) return 0;
  const uint32_t n = stream_.Read(data, elementSize, count);
  if (n < count) good_ = false;
  return n;
}

bool ChunkLayer::Seek(uint64_t position, int32_t origin) {
  if (!good_) return false;
  if (!stream_.Seek(position, origin)) good_ = false;
  return good_;
}

ChunkReader::ChunkReader(GiStream& stream) : ChunkLayer(stream) {
  sizes_.Allocate(kGiVectorInitialCapacity);
  starts_.Allocate(kGiVectorInitialCapacity);
}

ChunkReader::~ChunkReader() {
  starts_.Release();
  sizes_.Release();
}

uint32_t ChunkReader::Write(const void* data, uint32_t elementSize, uint32_t count) {
  (void)data;
  (void)elementSize;
  (void)count;
  return 0;
}

void ChunkReader::Pop() {
  --sizes_.end;
  --starts_.end;
}

int64_t ChunkReader::NextChunkTag(bool enter) {
  // A partly read chunk is skipped by seeking to its payload's end: with 6 bytes starting at 8,
  // the sibling's tag is read at 14.
  if (sizes_.Size() != 0 && !enter) {
    Seek(starts_.end[-1] + sizes_.end[-1], 0);
    Pop();
  }
  // The enclosing chunk ends here and stays open. The good flag is left set, which lets callers
  // tell this end from a failure.
  if (sizes_.Size() != 0 && stream_.Tell() == starts_.end[-1] + sizes_.end[-1]) return kNoChunkTag;
  if (!good_) return kNoChunkTag;
  uint32_t tag = 0, size = 0;
  Read(&tag, 4, 1);
  Read(&size, 4, 1);
  if (!good_) return kNoChunkTag;
  if (!sizes_.PushBack(size) || !starts_.PushBack(stream_.Tell())) {
    // Without room to remember the chunk it cannot be left again: the read cannot go on.
    if (starts_.Size() < sizes_.Size()) --sizes_.end;
    good_ = false;
    return kNoChunkTag;
  }
  return tag;
}

bool ChunkReader::ReadFormHeader() {
  if (NextChunkTag(false) != kChunkTagForm) good_ = false;
  Read(&formType_, 4, 1);
  // Entering reads VERS from just after the form type. FORM and VERS both stay open, so the next
  // NextChunkTag(false) leaves VERS and looks for its sibling.
  if (NextChunkTag(true) != kChunkTagVersion) good_ = false;
  Read(&version_, 4, 1);
  return good_;
}

ChunkWriter::ChunkWriter(GiStream& stream) : ChunkLayer(stream) { sizeFields_.Allocate(kGiVectorInitialCapacity); }

ChunkWriter::~ChunkWriter() {
  CloseAllChunks();
  sizeFields_.Release();
}

uint32_t ChunkWriter::Read(void* data, uint32_t elementSize, uint32_t count) {
  (void)data;
  (void)elementSize;
  (void)count;
  return 0;
}

bool ChunkWriter::BeginChunk(uint32_t tag) {
  Write(&tag, 4, 1);
  if (good_ && !sizeFields_.PushBack(stream_.Tell())) good_ = false;
  const uint32_t zero = 0;
  Write(&zero, 4, 1);
  return good_;
}

bool ChunkWriter::EndChunk() {
  if (sizeFields_.Size() == 0) return good_;
  uint64_t end = stream_.Tell();
  if ((end & 1) != 0) {
    const uint8_t pad = 0;
    Write(&pad, 1, 1);
    ++end;
  }
  // The field is popped even after a failure, so CloseAllChunks terminates. With the field at 4
  // and 5 payload bytes, the end 13 is padded to 14 and the size is 14 - 4 - 4 = 6.
  const uint64_t field = *--sizeFields_.end;
  const auto size = static_cast<uint32_t>(end - field - 4);
  Seek(field, 0);
  Write(&size, 4, 1);
  Seek(end, 0);
  return good_;
}

bool ChunkWriter::CloseAllChunks() {
  while (sizeFields_.Size() != 0) EndChunk();
  return good_;
}

bool ChunkWriter::WriteFormHeader(uint32_t formType, uint32_t version) {
  BeginChunk(kChunkTagForm);
  Write(&formType, 4, 1);
  BeginChunk(kChunkTagVersion);
  Write(&version, 4, 1);
  EndChunk();
  return good_;
}
