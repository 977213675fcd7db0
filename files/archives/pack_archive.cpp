// PackArchive: opening and parsing the four forms of the format. Block reading and the block cache
// are in pack_block_cache.cpp.
#include "files/archives/pack_archive.h"

#include <cstring>

#include "files/streams/stream_file.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"

namespace {

// Bytes read at the archive start to parse its header.
constexpr uint64_t kHeaderReadSize = 65536;
// The readAheadHint ratio never drops below this, so that a forged block table cannot ask the
// import for an unbounded read-ahead; and the hint itself is capped.
constexpr float kReadAheadStartRatio = 1.0f;
constexpr float kReadAheadMinimumRatio = 1.0f / 64.0f;
constexpr uint64_t kReadAheadMaximum = 64ull << 20;

struct DecompressorHold {
  Decompressor* codec;
  ~DecompressorHold() {
    if (codec != nullptr) codec->Destroy(kMemoryTagThreadTemp);
  }
};

struct ByteArrayHold {
  DynamicArray<uint8_t> bytes;
  explicit ByteArrayHold(MemoryTag tag) { bytes.tag = tag; }
  ~ByteArrayHold() { bytes.FreeStorage(); }
};

}  // namespace

PackArchive::PackArchive()
    : readAheadHint_(0), pendingDirectoryStream_(nullptr), directoryLoaded_(false), fileLength_(0), dataStart_(0),
      openCount_(0), skipLengthField_(false), arriving_(false), failure_(nullptr), nextStamp_(0), decompressors_{}, cacheHits_(0),
      cacheMisses_(0) {
  std::memset(blocksHash_, 0, sizeof blocksHash_);
  blocks_.tag = kMemoryTagFileSystem;
  directory_.tag = kMemoryTagFileSystem;
  uncompressedStarts_.tag = kMemoryTagFileListItems;
  compressedStarts_.tag = kMemoryTagFileListItems;
  blockBuffers_.tag = kMemoryTagFileSystem;
  fileEntry_.Clear();
}

PackArchive::~PackArchive() {
  DeleteTagged(pendingDirectoryStream_, kMemoryTagFileSystem);
  FreeBlockBuffers();
  blockBuffers_.FreeStorage();
  for (Decompressor*& codec : decompressors_) {
    if (codec != nullptr) codec->Destroy(kMemoryTagFileSystem);
    codec = nullptr;
  }
  file_.Destroy();
  fileEntry_.ReleaseHandlerBinding();
  ClearDirectory();
  blocks_.FreeStorage();
  uncompressedStarts_.FreeStorage();
  compressedStarts_.FreeStorage();
}

void PackArchive::ClearDirectory() {
  for (PackEntry& entry : directory_) entry.~PackEntry();
  directory_.size = 0;
  directory_.FreeStorage();
}

int PackArchive::Open(const char* path, uint64_t startOffset) {
  CoreString resolved = ResolveFilePath(path);
  ScopedFileEntry entry(resolved.CStr());
  return OpenEntry(*entry, startOffset);
}

int PackArchive::OpenEntry(const FileEntry& entry, uint64_t startOffset) {
  fileEntry_.CopyFrom(entry);
  if (!AcquireFile()) {
    ReleaseFile();
    return kPackFormatError;
  }
  fileLength_ = file_.GetLength();
  int result = Parse(startOffset);
  if (result == kPackOk && !BuildOffsetTables()) result = Fail(kPackReadFailed, "out of memory for its block table");
  if (result != kPackOk) {
    ReleaseFile();
    ReportFormatted(kReportError, __FILE__, __LINE__, 0, "Pack archive '%s' could not be opened: %s",
                    fileEntry_.path[0] != '\0' ? fileEntry_.path : "(arriving)",
                    failure_ != nullptr ? failure_ : "it is damaged");
    return result;
  }
  ComputeReadAheadHint();
  return kPackOk;
}

int PackArchive::Fail(int result, const char* reason) {
  failure_ = reason;
  return result;
}

int PackArchive::LoadFileRange(uint64_t position, uint64_t size, DynamicArray<uint8_t>& bytes) {
  if (position > fileLength_ || size > fileLength_ - position) return Fail(kPackFormatError, "it is cut short");
  if (!ResizeByteArray(bytes, static_cast<size_t>(size))) return Fail(kPackReadFailed, "out of memory");
  uint64_t count = 0;
  MutexLock hold(fileLock_);
  if (size > 0 && (!file_.ReadAt(position, size, bytes.data, &count) || count != size)) {
    return Fail(kPackReadFailed, "a read of the file failed");
  }
  return kPackOk;
}

int PackArchive::Parse(uint64_t start) {
  if (start > fileLength_) return Fail(kPackFormatError, "its start lies beyond the end of the file");
  ByteArrayHold prefix(kMemoryTagFileSystem);
  uint64_t available = fileLength_ - start;
  int loaded = LoadFileRange(start, available < kHeaderReadSize ? available : kHeaderReadSize, prefix.bytes);
  if (loaded != kPackOk) return loaded;
  PackCursor cursor{prefix.bytes.data, prefix.bytes.size, 0};
  if (ReadPackSignature(cursor, header_) != kPackOk) return Fail(kPackFormatError, "unknown signature");

  if (header_.signature == kPackOffsetFirstSignature) {
    header_.flags = kPackHasDirectory;
    return ParseOffsetFirst(start, cursor);
  }
  if (header_.signature == kPackLegacyStoredSignature) {
    header_.flags = kPackHasDirectory;
    return ParseLegacy(start, cursor);
  }
  if (header_.signature == kPackLegacyCompressedSignature) {
    uint64_t at = cursor.at;
    uint32_t version = 0;
    if (!cursor.ReadU32(&version)) return Fail(kPackFormatError, "it is cut short");
    cursor.at = at;
    if (version != kPackCurrentVersion) return ParseLegacy(start, cursor);
    header_.signature = kPackSignature;
    header_.flags = kPackTenByteSignature;
  }
  return ParseMain(start, cursor);
}

int PackArchive::ParseMain(uint64_t start, PackCursor& cursor) {
  int result = ReadMainHeader(cursor, header_);
  if (result == kPackReadFailed) return Fail(kPackFormatError, "its header is cut short");
  if (result != kPackOk) {
    return Fail(kPackFormatError, header_.version > kPackCurrentVersion ? "unsupported version"
                                                                         : "its header is damaged");
  }
  int64_t infoPosition = header_.GetInfoPosition();
  if (infoPosition < 0) return Fail(kPackFormatError, "its info block position is unknown");
  uint32_t kind = header_.flags & kPackKindMask;
  if (kind != kCompressionNone && header_.infoSize > kPackMaxInfoSize) {
    return Fail(kPackFormatError, "its info block is implausibly large");
  }
  ByteArrayHold stored(kMemoryTagFileSystem);
  result = LoadFileRange(start + static_cast<uint64_t>(infoPosition), header_.infoSizeStored, stored.bytes);
  if (result != kPackOk) return result;
  if (kind == kCompressionNone) {
    PackCursor info{stored.bytes.data, stored.bytes.size, 0};
    result = ReadDirectory(info);
  } else {
    DecompressorHold codec{kind < kPackDecompressorSlots ? CreateDecompressor(kind, kMemoryTagThreadTemp) : nullptr};
    if (codec.codec == nullptr) return Fail(kPackFormatError, "its info block has a compression kind without decoder");
    ByteArrayHold decoded(kMemoryTagFileSystem);
    if (!ResizeByteArray(decoded.bytes, header_.infoSize)) return Fail(kPackReadFailed, "out of memory");
    size_t consumed = stored.bytes.size;
    size_t produced = decoded.bytes.size;
    if (!codec.codec->Decompress(stored.bytes.data, &consumed, decoded.bytes.data, &produced) ||
        produced != header_.infoSize) {
      return Fail(kPackReadFailed, "its info block could not be decoded");
    }
    PackCursor info{decoded.bytes.data, decoded.bytes.size, 0};
    result = ReadDirectory(info);
  }
  if (result != kPackOk) return result;
  dataStart_ = start + header_.GetDataPosition();
  return CheckBlocks();
}

int PackArchive::ReadBlockTable(PackCursor& cursor, uint32_t count) {
  if (count > cursor.Remaining() / kPackBlockRecordSize) return Fail(kPackFormatError, "its block table is damaged");
  if (!blocks_.ReserveElements(count)) return Fail(kPackReadFailed, "out of memory for its block table");
  blocks_.size = 0;
  for (uint32_t i = 0; i < count; ++i) {
    PackBlock block{};
    cursor.ReadU32(&block.uncompressedSize);
    cursor.ReadU32(&block.compressedSize);
    cursor.ReadU16(&block.flags);
    blocks_.data[blocks_.size++] = block;
  }
  return kPackOk;
}

int PackArchive::ReadDirectory(PackCursor& cursor) {
  uint32_t count = 0;
  if (!cursor.ReadExact(sizeof blocksHash_, blocksHash_) || !cursor.ReadU32(&count)) {
    return Fail(kPackFormatError, "its info block is cut short");
  }
  int result = ReadBlockTable(cursor, count);
  if (result != kPackOk) return result;
  if ((header_.flags & kPackHasDirectory) != 0) {
    if (header_.signature == kPackOffsetFirstSignature) return Fail(kPackFormatError, "its form has no info block");
    result = header_.IsLegacy() ? ReadLegacyEntries(cursor) : ReadMainEntries(cursor);
    if (result != kPackOk) return result;
  }
  directoryLoaded_.store((header_.flags & kPackHasDirectory) != 0, std::memory_order_release);
  return kPackOk;
}

int PackArchive::ReadMainEntries(PackCursor& cursor) {
  uint32_t count = 0;
  if (!cursor.ReadU32(&count) || count > cursor.Remaining() / kPackEntryRecordMinimum) {
    return Fail(kPackFormatError, "its directory is damaged");
  }
  ClearDirectory();
  if (!directory_.ReserveElements(count)) return Fail(kPackReadFailed, "out of memory for its directory");
  for (uint32_t i = 0; i < count; ++i) {
    PackEntry* entry = new (directory_.data + directory_.size) PackEntry{0, 0, 0, CoreString()};
    ++directory_.size;
    if (!cursor.ReadU64(&entry->offset) || !cursor.ReadU64(&entry->size) || !cursor.ReadU32(&entry->flags) ||
        !cursor.ReadText(entry->path, kFilePathMaxLength)) {
      return Fail(kPackFormatError, "its directory is cut short");
    }
    if (!IsSafePackEntryPath(entry->path)) return Fail(kPackFormatError, "an entry path leaves the archive");
  }
  return kPackOk;
}

int PackArchive::ReadLegacyEntries(PackCursor& cursor) {
  uint32_t count = 0;
  if (!cursor.ReadU32(&count)) return Fail(kPackReadFailed, "its directory is cut short");
  if (count > cursor.Remaining() / 9) return Fail(kPackReadFailed, "its directory is cut short");
  ClearDirectory();
  if (!directory_.ReserveElements(count)) return Fail(kPackReadFailed, "out of memory for its directory");
  for (uint32_t i = 0; i < count; ++i) {
    PackEntry* entry = new (directory_.data + directory_.size) PackEntry{0, 0, 0, CoreString()};
    ++directory_.size;
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!cursor.ReadText(entry->path, kFilePathMaxLength) || !cursor.ReadU32(&offset) || !cursor.ReadU32(&size)) {
      return Fail(kPackReadFailed, "its directory is cut short");
    }
    if (!IsSafePackEntryPath(entry->path)) return Fail(kPackFormatError, "an entry path leaves the archive");
    entry->offset = offset;
    entry->size = size;
    entry->flags = LegacyPackEntryFlags(entry->path);
  }
  return kPackOk;
}

int PackArchive::ParseLegacy(uint64_t start, PackCursor& cursor) {
  uint32_t firstWord = 0, dataOffset = 0, thirdWord = 0, pairCount = 0;
  if (!cursor.ReadU32(&header_.version) || !cursor.ReadText(header_.minimumReaderText) ||
      !cursor.ReadText(header_.buildVersionText) || (header_.version >= 4 && !cursor.Skip(16 + 4)) ||
      !cursor.ReadU32(&firstWord) || !cursor.ReadU32(&dataOffset) || !cursor.ReadU32(&thirdWord) ||
      !cursor.ReadU32(&pairCount)) {
    return Fail(kPackFormatError, "its header is cut short");
  }
  if (pairCount == 0 || thirdWord > pairCount) return Fail(kPackFormatError, "its header is damaged");
  uint64_t tail = 8ull * pairCount + (header_.version >= 2 ? 4 : 0) + (header_.version >= 3 ? 4 : 0);
  ByteArrayHold longer(kMemoryTagFileSystem);
  if (cursor.Remaining() < tail) {
    // A pair table beyond the first bytes read: read exactly what the header needs.
    int loaded = LoadFileRange(start + cursor.at, tail, longer.bytes);
    if (loaded != kPackOk) return loaded;
    cursor = PackCursor{longer.bytes.data, longer.bytes.size, 0};
  }
  cursor.Skip(8ull * (pairCount - 1));
  uint32_t compressedEnd = 0, uncompressedEnd = 0, archiveSize = 0;
  cursor.ReadU32(&compressedEnd);
  cursor.ReadU32(&uncompressedEnd);
  if (header_.version >= 2) cursor.ReadU32(&archiveSize);
  header_.archiveSize = archiveSize;
  header_.infoSizeStored = dataOffset;
  header_.infoSize = dataOffset;
  bool compressed = header_.signature == kPackLegacyCompressedSignature;
  header_.flags = compressed ? 0 : kPackHasDirectory;
  if (!blocks_.ReserveElements(1)) return Fail(kPackReadFailed, "out of memory");
  blocks_.data[0] = PackBlock{uncompressedEnd, compressedEnd,
                              static_cast<uint16_t>((compressed ? kCompressionLzma : kCompressionNone) | kPackBlockStreamed)};
  blocks_.size = 1;
  dataStart_ = start + dataOffset;
  if (header_.signature == kPackLengthFieldSignature && blocks_[0].compressedSize > 8) {
    skipLengthField_ = true;
    blocks_[0].compressedSize -= 8;
  }
  int result = CheckBlocks();
  if (result != kPackOk || compressed) return result;
  // The stored form's directory lies at the start of its one block.
  ByteArrayHold listing(kMemoryTagFileSystem);
  uint64_t reach = blocks_[0].compressedSize < kPackMaxInfoSize ? blocks_[0].compressedSize : kPackMaxInfoSize;
  result = LoadFileRange(dataStart_, reach, listing.bytes);
  if (result != kPackOk) return result;
  PackCursor directory{listing.bytes.data, listing.bytes.size, 0};
  result = ReadLegacyEntries(directory);
  if (result != kPackOk) return result;
  directoryLoaded_.store(true, std::memory_order_release);
  return CheckBlocks();
}

int PackArchive::ParseOffsetFirst(uint64_t start, PackCursor& cursor) {
  uint64_t metadataPosition = 0;
  if (!cursor.ReadU64(&metadataPosition)) return Fail(kPackFormatError, "its header is cut short");
  if (metadataPosition > fileLength_ || fileLength_ - metadataPosition > kPackMaxInfoSize) {
    return Fail(kPackFormatError, "its metadata position is damaged");
  }
  ByteArrayHold metadata(kMemoryTagFileSystem);
  int result = LoadFileRange(metadataPosition, fileLength_ - metadataPosition, metadata.bytes);
  if (result != kPackOk) return result;
  PackCursor meta{metadata.bytes.data, metadata.bytes.size, 0};
  uint32_t listOffset = 0, dataOffset = 0, unused = 0;
  if (!meta.ReadU32(&header_.version)) return Fail(kPackFormatError, "its metadata is cut short");
  if (header_.version != 5) return Fail(kPackFormatError, "unsupported version");
  if (!meta.ReadText(header_.minimumReaderText) || !meta.ReadText(header_.buildVersionText) || !meta.Skip(16) ||
      !meta.ReadU32(&unused) || !meta.ReadU32(&unused) || !meta.ReadU32(&listOffset)) {
    return Fail(kPackFormatError, "its metadata is cut short");
  }
  meta.at = 0;
  if (!meta.Skip(listOffset) || !meta.ReadU32(&dataOffset)) return Fail(kPackFormatError, "its lists are cut short");
  result = ReadMainEntries(meta);
  if (result != kPackOk) return result;
  uint32_t count = 0;
  if (!meta.ReadU32(&count)) return Fail(kPackFormatError, "its block lists are cut short");
  if (count > 0) {
    // A base, count positions and count + 1 records of 16 bytes.
    if (meta.Remaining() < 24 || count > (meta.Remaining() - 24) / 24) {
      return Fail(kPackFormatError, "its block lists are damaged");
    }
    if (!blocks_.ReserveElements(count)) return Fail(kPackReadFailed, "out of memory");
    uint64_t previous = 0;
    meta.ReadU64(&previous);
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t position = 0;
      meta.ReadU64(&position);
      if (position < previous || position - previous > UINT32_MAX) return Fail(kPackFormatError, "its block lists are damaged");
      blocks_.data[i] = PackBlock{static_cast<uint32_t>(position - previous), 0, 0};
      previous = position;
    }
    uint64_t position = 0;
    uint32_t kind = 0, streamed = 0;
    meta.ReadU64(&position);
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t next = 0;
      meta.ReadU32(&kind);
      meta.ReadU32(&streamed);
      if (!meta.ReadU64(&next) || next < position || next - position > UINT32_MAX) {
        return Fail(kPackFormatError, "its block lists are damaged");
      }
      blocks_.data[i].compressedSize = static_cast<uint32_t>(next - position);
      blocks_.data[i].flags = static_cast<uint16_t>((kind & kPackKindMask) | ((streamed & 1) << 6));
      position = next;
    }
    blocks_.size = count;
  }
  header_.infoSizeStored = dataOffset;
  header_.infoSize = dataOffset;
  header_.flags = kPackHasDirectory;
  directoryLoaded_.store(true, std::memory_order_release);
  dataStart_ = start + dataOffset;
  return CheckBlocks();
}

// Every block must lie inside the file, decode to a size the reader will allocate, and every
// member must lie inside the uncompressed space.
int PackArchive::CheckBlocks() {
  uint64_t compressedTotal = 0;
  uint64_t uncompressedTotal = 0;
  for (const PackBlock& block : blocks_) {
    uint32_t kind = block.Kind();
    bool sameSizes = block.compressedSize == block.uncompressedSize;
    if (kind == kCompressionNone && !sameSizes) return Fail(kPackFormatError, "a stored block has two sizes");
    // A whole block is held decoded, also one kept in its stored form (both sizes equal).
    if (kind != kCompressionNone && !block.IsStreamed()) {
      if (block.uncompressedSize > kPackMaxWholeBlockSize) return Fail(kPackFormatError, "a block is implausibly large");
      // Its compressed bytes are held whole too; no codec grows data by more than a sixteenth.
      if (block.compressedSize > block.uncompressedSize + block.uncompressedSize / 16 + 4096) {
        return Fail(kPackFormatError, "a block is implausibly large");
      }
      if (!sameSizes && (kind == kCompressionLz4 || kind == kCompressionLz4HighCompression) &&
          block.uncompressedSize / 255 > block.compressedSize + 16) {
        return Fail(kPackFormatError, "a block is implausibly large");
      }
    }
    compressedTotal += block.compressedSize;
    uncompressedTotal += block.uncompressedSize;
  }
  uint64_t skipped = skipLengthField_ ? 8 : 0;
  uint64_t length = fileLength_;
  if (arriving_) length = header_.archiveSize != 0 ? dataStart_ - header_.GetDataPosition() + header_.archiveSize : UINT64_MAX;
  if (dataStart_ > length || compressedTotal + skipped > length - dataStart_) {
    return Fail(kPackFormatError, "its data area is cut short");
  }
  for (const PackEntry& entry : directory_) {
    if (entry.offset > uncompressedTotal || entry.size > uncompressedTotal - entry.offset) {
      return Fail(kPackFormatError, "an entry lies outside the archive's data");
    }
  }
  return kPackOk;
}

bool PackArchive::BuildOffsetTables() {
  size_t count = blocks_.size + 1;
  if (!uncompressedStarts_.ReserveElements(count) || !compressedStarts_.ReserveElements(count)) return false;
  uint64_t uncompressed = 0;
  uint64_t compressed = 0;
  for (size_t i = 0; i < count; ++i) {
    uncompressedStarts_.data[i] = uncompressed;
    compressedStarts_.data[i] = compressed;
    if (i < blocks_.size) {
      uncompressed += blocks_[i].uncompressedSize;
      compressed += blocks_[i].compressedSize;
    }
  }
  uncompressedStarts_.size = count;
  compressedStarts_.size = count;
  return true;
}

void PackArchive::ComputeReadAheadHint() {
  uint64_t largest = 65536;
  float ratio = kReadAheadStartRatio;
  for (const PackBlock& block : blocks_) {
    if (!block.IsStreamed() && block.compressedSize > largest) largest = block.compressedSize;
    if (block.uncompressedSize == 0) continue;
    float blockRatio = static_cast<float>(block.compressedSize) / static_cast<float>(block.uncompressedSize);
    if (blockRatio < ratio) ratio = blockRatio;
  }
  if (ratio < kReadAheadMinimumRatio) ratio = kReadAheadMinimumRatio;
  double hint = static_cast<double>(largest) / ratio;
  readAheadHint_ = static_cast<uint32_t>(hint > kReadAheadMaximum ? kReadAheadMaximum : hint);
}

uint64_t PackArchive::GetTotalUncompressedSize() const {
  return uncompressedStarts_.size > 0 ? uncompressedStarts_[uncompressedStarts_.size - 1] : 0;
}

const DynamicArray<PackEntry>* PackArchive::GetDirectory() const {
  return directoryLoaded_.load(std::memory_order_acquire) ? &directory_ : nullptr;
}

bool PackArchive::HasCompressedStreamedBlock() const {
  for (const PackBlock& block : blocks_) {
    if (block.Kind() != kCompressionNone && block.IsStreamed()) return true;
  }
  return false;
}
