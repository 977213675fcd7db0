/*
 * Turns a run of uncompressed bytes into packed blocks on disk and collects the block and entry
 * tables that describe them. WriteData goes through FlushBlock for fixed-size blocks, or through
 * CompressStreamed and Flush for streamed ones; both ways end in WriteAll and a record in blocks_.
 * Calls come in the order Open, ConfigureBlocks or ConfigureStreamed, WriteData, Finalize, with
 * AddEntry between Open and Finalize. The header is written last, into room kept for it at the
 * front, because its sizes are not known earlier.
 */
#include "files/archives/pack_writer.h"

#include <cstring>

#include "files/archives/pack_mount_handler.h"
#include "files/streams/byte_stream.h"
#include "foundation/files/file_system.h"
#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"

namespace {
constexpr uint64_t kCopyPieceSize = 32768;
// Capacity of output_ for one CompressStream call in the streamed layout; a larger result comes
// out over several rounds of the loop in CompressStreamed.
constexpr size_t kStreamOutputSize = 0x20000;
}  // namespace

// Until a layout is chosen configured_ stays false and WriteData refuses data. The block size
// starts at 131072 bytes, and ConfigureStreamed passes it on unchanged.
PackWriter::PackWriter()
    : uncompressedWritten_(0), compressedWritten_(0), crc_(0), level_(5), blockSize_(128u << 10), kind_(0),
      streamed_(false), infoFirst_(false), encoder_(nullptr), encoderState_(nullptr), current_{}, configured_(false) {
  blocks_.tag = kMemoryTagFileSystem;
  entries_.tag = kMemoryTagFileSystem;
  input_.tag = kMemoryTagFileListItems;
  output_.tag = kMemoryTagFileListItems;
}

PackWriter::~PackWriter() {
  DestroyEncoder();
  input_.FreeStorage();
  output_.FreeStorage();
  blocks_.FreeStorage();
  // Each entry holds a CoreString, so the destructors run by hand before the storage goes.
  for (PackEntry& entry : entries_) entry.~PackEntry();
  entries_.FreeStorage();
}

// The state is destroyed through the encoder that made it, so it goes first. streamed_ selects the
// matching destroy call and must still describe the old layout here; Configure therefore calls
// this before it assigns the new one.
void PackWriter::DestroyEncoder() {
  if (encoder_ != nullptr) {
    if (encoderState_ != nullptr) {
      if (streamed_) {
        encoder_->DestroyCompressStream(encoderState_);
      } else {
        encoder_->DestroyStreamState(encoderState_);
      }
    }
    encoder_->Destroy(kMemoryTagFileSystem);
  }
  encoder_ = nullptr;
  encoderState_ = nullptr;
}

bool PackWriter::Fail(int line, const char* what) {
  ReportFormatted(kReportError, __FILE__, line, 0, "Pack archive '%s' not written: %s", path_.CStr(), what);
  return false;
}

bool PackWriter::WriteAll(File& file, const void* data, uint64_t size, int line) {
  uint64_t count = 0;
  // A write that stores fewer bytes than asked counts as a failure; a size of 0 succeeds without
  // touching the file.
  if (size > 0 && (!file.Write(size, data, &count) || count != size)) return Fail(line, "a write failed");
  return true;
}

bool PackWriter::Open(const char* path, bool infoFirst) {
  path_ = path;
  header_ = PackHeader();
  header_.flags = infoFirst ? 0 : kPackInfoAtEnd;
  blocks_.size = 0;
  for (PackEntry& entry : entries_) entry.~PackEntry();
  entries_.size = 0;
  uncompressedWritten_ = 0;
  compressedWritten_ = 0;
  infoFirst_ = infoFirst;
  // The CRC register starts with all bits set and is complemented in Finalize, as usual for
  // CRC-32. It is kept up only when the info block goes first.
  crc_ = infoFirst ? ReturnAllOnes() : 0;
  dataPath_ = path;
  if (infoFirst) dataPath_.Append(kPackTemporaryExtension);
  if (!file_.OpenPath(dataPath_.CStr(), kFileOpenWrite, 0)) return Fail(__LINE__, "the file could not be created");
  // Data follows the header directly when the info block comes last, so the header's bytes are
  // reserved now and filled in by Finalize. The temporary data file of the other form holds blocks
  // alone and needs no such room.
  if (!infoFirst && (!file_.SetLength(header_.GetHeaderSize()) || !file_.Seek(0, kFileSeekFromEnd))) {
    return Fail(__LINE__, "room for the header could not be made");
  }
  return true;
}

bool PackWriter::ConfigureBlocks(uint32_t kind, uint32_t level, uint32_t blockSize) {
  if (blockSize == 0) return Fail(__LINE__, "a block size of 0");
  return Configure(kind, false, level, blockSize);
}

bool PackWriter::ConfigureStreamed(uint32_t kind, uint32_t level) { return Configure(kind, true, level, blockSize_); }

bool PackWriter::Configure(uint32_t kind, bool streamed, uint32_t level, uint32_t blockSize) {
  // Pending data belongs to the old layout and is written with the old encoder before that is
  // destroyed. One archive can thus hold blocks of several layouts, and a part-filled block
  // becomes a short one.
  if (configured_ && !Flush(true)) return false;
  // The state of a stream, or the level of whole blocks, belongs to one layout: made anew.
  DestroyEncoder();
  kind_ = kind;
  streamed_ = streamed;
  level_ = level;
  blockSize_ = blockSize;
  if (kind != kCompressionNone) {
    // The content tools write LZMA blocks with the LZMA encoder, which the run-time factory leaves out.
    encoder_ = kind == kCompressionLzma ? CreateLzmaCompressor(kMemoryTagFileSystem)
                                        : CreateCompressor(kind, kMemoryTagFileSystem);
    if (encoder_ == nullptr) return Fail(__LINE__, "no encoder for the compression kind");
    if (streamed) {
      if (!encoder_->CreateCompressStream(&encoderState_, static_cast<int>(level))) {
        return Fail(__LINE__, "no stream encoder for the compression kind");
      }
      if (!ResizeByteArray(output_, kStreamOutputSize)) return Fail(__LINE__, "out of memory");
    } else if (level != 5 && !encoder_->CreateStreamState(&encoderState_, static_cast<int>(level))) {
      encoderState_ = nullptr;  // a state selects the level; the default level needs none
    }
  }
  // The flags hold for each streamed block until the next Configure; Flush resets just the two
  // sizes. Fixed-size blocks get their flags in FlushBlock instead, since each may turn out stored
  // or packed.
  current_ = PackBlock{0, 0, static_cast<uint16_t>((kind & kPackKindMask) | (streamed ? kPackBlockStreamed : 0))};
  configured_ = true;
  return true;
}

// Writes input_ as one block, packed or stored, and records it. An empty input_ leaves no record,
// so flushing twice is harmless; the last block may be shorter than blockSize_.
bool PackWriter::FlushBlock() {
  if (input_.size == 0) return true;
  // The CRC covers the uncompressed bytes, so it does not depend on the kind or level of
  // compression.
  if (infoFirst_) crc_ = Crc32Update(crc_, input_.data, input_.size);
  const void* written = input_.data;
  size_t size = input_.size;
  uint32_t kind = kCompressionNone;
  // The output gets no more room than the input has, as a larger result would be of no use. When
  // that memory is lacking, the block is stored instead of failing.
  if (encoder_ != nullptr && ResizeByteArray(output_, input_.size)) {
    size_t packed = output_.size;
    // Packed data must be strictly smaller: a block of 131072 bytes that packs to 131072 is
    // stored, and its record then says kCompressionNone with two equal sizes.
    if (encoder_->Compress(input_.data, input_.size, output_.data, &packed, encoderState_) && packed < input_.size) {
      written = output_.data;
      size = packed;
      kind = kind_;
    }
  }
  if (!WriteAll(file_, written, size, __LINE__)) return false;
  uncompressedWritten_ += input_.size;
  compressedWritten_ += size;
  PackBlock block{static_cast<uint32_t>(input_.size), static_cast<uint32_t>(size), static_cast<uint16_t>(kind)};
  // A borrowed buffer is the caller's memory. input_ lets go of it here, so that a later
  // AppendBytes cannot write into it.
  if (!input_.OwnsBuffer()) input_ = DynamicArray<uint8_t>{nullptr, kMemoryTagFileListItems, 0, 0};
  input_.size = 0;
  if (blocks_.PushBack(block) == nullptr) return Fail(__LINE__, "out of memory for the block table");
  return true;
}

// Feeds the encoder until it has taken all input and, when finishing, until it has nothing more to
// give out. Output is written at once, so output_ is free again for the next round.
bool PackWriter::CompressStreamed(const uint8_t* data, uint64_t size, bool finish) {
  uint64_t done = 0;
  for (;;) {
    // Both counts go in as what is available and come back as what was used: taken is input
    // consumed, produced is output written.
    size_t taken = static_cast<size_t>(size - done);
    size_t produced = output_.size;
    if (!encoder_->CompressStream(encoderState_, data + done, &taken, output_.data, &produced, finish)) {
      return Fail(__LINE__, "the stream encoder failed");
    }
    // compressedSize is a 32-bit field in the block record; the test comes before the addition so
    // that it cannot wrap.
    if (produced > UINT32_MAX - current_.compressedSize) return Fail(__LINE__, "a streamed block passes 4 GiB");
    if (!WriteAll(file_, output_.data, produced, __LINE__)) return false;
    compressedWritten_ += produced;
    current_.compressedSize += static_cast<uint32_t>(produced);
    done += taken;
    // While finishing, empty input is not enough: the encoder may still hold output, so the loop
    // goes on until a round produces 0 bytes.
    if (done == size && (!finish || produced == 0)) return true;
    // Without this a stuck encoder would keep the loop running for ever.
    if (taken == 0 && produced == 0) return Fail(__LINE__, "the stream encoder made no progress");
  }
}

// For fixed-size blocks final makes no difference and the pending block is written. A streamed
// block is closed only when final is true; otherwise it stays open for more data.
bool PackWriter::Flush(bool final) {
  if (!streamed_) return FlushBlock();
  // Ending the stream can still add bytes to current_.compressedSize, so it must happen before the
  // record is pushed.
  if (final && encoder_ != nullptr && current_.uncompressedSize > 0 && !CompressStreamed(nullptr, 0, true)) {
    return false;
  }
  if (final && current_.uncompressedSize > 0) {
    if (blocks_.PushBack(current_) == nullptr) return Fail(__LINE__, "out of memory for the block table");
    current_.uncompressedSize = 0;
    current_.compressedSize = 0;
    // The next streamed block is a stream of its own.
    if (encoder_ != nullptr && !encoder_->CreateCompressStream(&encoderState_, static_cast<int>(level_))) {
      return Fail(__LINE__, "no stream encoder for the next block");
    }
  }
  return true;
}

bool PackWriter::WriteData(const void* buffer, uint64_t size) {
  if (!configured_) return Fail(__LINE__, "data before a block layout was chosen");
  auto* bytes = static_cast<const uint8_t*>(buffer);
  if (streamed_) {
    // A stored stream is written as it comes; a block ends before it would pass 4 GiB.
    uint64_t done = 0;
    while (done < size) {
      // The sizes in a block record are 32-bit. A single write of 5368709120 bytes into an empty
      // block first takes 4294967295; then room is 0, the block is closed, and the remaining
      // 1073741825 go into a second one.
      uint64_t room = UINT32_MAX - current_.uncompressedSize;
      if (room == 0) {
        if (!Flush(true)) return false;
        continue;
      }
      uint64_t take = size - done < room ? size - done : room;
      if (infoFirst_) crc_ = Crc32Update(crc_, bytes + done, take);
      if (encoder_ != nullptr) {
        if (!CompressStreamed(bytes + done, take, false)) return false;
      } else {
        if (!WriteAll(file_, bytes + done, take, __LINE__)) return false;
        current_.compressedSize += static_cast<uint32_t>(take);
        compressedWritten_ += take;
      }
      current_.uncompressedSize += static_cast<uint32_t>(take);
      uncompressedWritten_ += take;
      done += take;
    }
    return true;
  }
  uint64_t done = 0;
  // With blocks of 131072, a write of 300000 bytes flushes two full blocks straight from the
  // caller's buffer and copies the last 37856 into input_. A next write of 100000 first adds 93216
  // to fill that block, then keeps 6784.
  while (done < size) {
    uint64_t take = blockSize_ - input_.size < size - done ? blockSize_ - input_.size : size - done;
    if (input_.size == 0 && take == blockSize_) {
      // The const_cast holds because the block is full and FlushBlock, called below, just reads
      // the bytes before letting go of them.
      input_.BorrowBuffer(const_cast<uint8_t*>(bytes + done), static_cast<size_t>(take));  // no copy
    } else if (!AppendBytes(input_, bytes + done, static_cast<size_t>(take))) {
      return Fail(__LINE__, "out of memory for a block");
    }
    done += take;
    if (input_.size == blockSize_ && !FlushBlock()) return false;
  }
  return true;
}

bool PackWriter::AddEntry(const char* path, uint32_t flags, uint64_t offset, uint64_t size) {
  // Unsigned addition wraps, so a sum below offset means overflow. The overlap test below relies
  // on both ends being true ends.
  if (offset + size < offset) return Fail(__LINE__, "an entry range passes the end of the space");
  for (const PackEntry& entry : entries_) {
    if (entry.path == path) {
      ReportFormatted(kReportError, __FILE__, __LINE__, 0, "Pack archive '%s': entry '%s' added twice", path_.CStr(),
                      path);
      return false;
    }
    // Ranges are half-open, so neighbours may touch: after an entry of 100 bytes at 0, one at 100
    // is accepted, while one of 50 at 99 is refused since 99 < 100 and 0 < 149. Empty entries
    // share no byte and may lie anywhere.
    if (size > 0 && entry.size > 0 && offset < entry.offset + entry.size && entry.offset < offset + size) {
      ReportFormatted(kReportError, __FILE__, __LINE__, 0, "Pack archive '%s': entries '%s' and '%s' overlap",
                      path_.CStr(), path, entry.path.CStr());
      return false;
    }
  }
  PackEntry added{offset, size, flags, CoreString(path)};
  if (!IsSafePackEntryPath(added.path)) return Fail(__LINE__, "an entry path leaves the archive");
  if (entries_.PushBack(added) == nullptr) return Fail(__LINE__, "out of memory for the directory");
  return true;
}

// Builds the block table and directory in memory, writes them at the current file position and
// fills in the header fields that depend on them. Numbers are big-endian, whatever the machine.
bool PackWriter::WriteInfoBlock() {
  DynamicArray<uint8_t> info;
  info.tag = kMemoryTagFileListItems;
  // The exact size is worked out first: hash and block count, the block records of 4 + 4 + 2
  // bytes, the entry count, then the entries with their paths. It goes into the header, so the
  // bytes built must match it, which is checked before the result is accepted.
  uint64_t size = 20 + kPackBlockRecordSize * blocks_.size + 4;
  for (const PackEntry& entry : entries_) size += kPackEntryRecordMinimum + entry.path.Size();
  bool built = size <= UINT32_MAX && info.ReserveElements(static_cast<size_t>(size));
  uint8_t hash[kPackBlocksHashSize] = {};
  built = built && AppendBytes(info, hash, sizeof hash) && AppendBigEndianU32(info, static_cast<uint32_t>(blocks_.size));
  for (size_t i = 0; built && i < blocks_.size; ++i) {
    built = AppendBigEndianU32(info, blocks_[i].uncompressedSize) && AppendBigEndianU32(info, blocks_[i].compressedSize) &&
            AppendBigEndianU16(info, blocks_[i].flags);
  }
  built = built && AppendBigEndianU32(info, static_cast<uint32_t>(entries_.size));
  for (size_t i = 0; built && i < entries_.size; ++i) {
    built = AppendBigEndianU64(info, entries_[i].offset) && AppendBigEndianU64(info, entries_[i].size) &&
            AppendBigEndianU32(info, entries_[i].flags) && AppendText(info, entries_[i].path);
  }
  bool written = built && info.size == size && WriteAll(file_, info.data, info.size, __LINE__);
  info.FreeStorage();
  if (!built) return Fail(__LINE__, "out of memory for the info block");
  if (!written) return false;
  // The low seven bits are cleared before the directory flag is set. The info block is written
  // uncompressed, which is why both info sizes below are the same.
  header_.flags = (header_.flags & ~0x7Fu) | kPackHasDirectory;
  header_.infoSizeStored = static_cast<uint32_t>(size);
  header_.infoSize = static_cast<uint32_t>(size);
  // compressedWritten_ must be final here, so Finalize flushes the last block before this method
  // runs.
  header_.archiveSize = size + header_.GetHeaderSize() + compressedWritten_;
  return true;
}

// Completes the archive: last block, info block, copied data if it was collected apart, and the
// header at the end. The CRC is handed out at the very end, so a failed call leaves 0 in crcOut.
bool PackWriter::Finalize(uint32_t* crcOut) {
  if (crcOut != nullptr) *crcOut = 0;
  if (configured_ && !Flush(true)) return false;
  uint64_t headerSize = header_.GetHeaderSize();
  if (infoFirst_) {
    if (!file_.Close()) return Fail(__LINE__, "the data file could not be closed");
    // From here file_ is the real archive; until now it was the temporary data file.
    file_.Destroy();
    if (!file_.OpenPath(path_.CStr(), kFileOpenWrite, 0)) return Fail(__LINE__, "the file could not be created");
    if (!file_.SetLength(headerSize) || !file_.Seek(0, kFileSeekFromEnd)) {
      return Fail(__LINE__, "room for the header could not be made");
    }
    crc_ = BitwiseComplement(crc_);
  }
  if (!WriteInfoBlock()) return false;
  if (infoFirst_) {
    File data;
    if (!data.OpenPath(dataPath_.CStr(), kFileOpenRead, 0)) return Fail(__LINE__, "the data file could not be read");
    DynamicArray<uint8_t> piece;
    piece.tag = kMemoryTagFileListItems;
    if (!ResizeByteArray(piece, kCopyPieceSize)) return Fail(__LINE__, "out of memory");
    uint64_t copied = 0;
    uint64_t count = 0;
    bool ok = true;
    // A read error ends this loop just as the end of the file does; comparing copied with
    // compressedWritten_ afterwards tells the two apart.
    while (ok && data.Read(kCopyPieceSize, piece.data, &count) && count > 0) {
      ok = WriteAll(file_, piece.data, count, __LINE__);
      copied += count;
    }
    piece.FreeStorage();
    data.Close();
    data.Destroy();
    if (!ok) return false;
    if (copied != compressedWritten_) return Fail(__LINE__, "the data file lost bytes");
    // The temporary file goes once its bytes are all in the archive.
    if (GetFileSystem() != nullptr) GetFileSystem()->DeletePath(dataPath_.CStr(), false);
  }
  DynamicArray<uint8_t> header;
  header.tag = kMemoryTagFileListItems;
  bool built = AppendText(header, header_.signature) && AppendBigEndianU32(header, header_.version) &&
               AppendText(header, header_.minimumReaderText) && AppendText(header, header_.buildVersionText) &&
               AppendBigEndianU64(header, header_.archiveSize) && AppendBigEndianU32(header, header_.infoSizeStored) &&
               AppendBigEndianU32(header, header_.infoSize) && AppendBigEndianU32(header, header_.flags);
  // The header overwrites the room reserved at the front, so its length must equal the
  // GetHeaderSize used for that room.
  bool written = built && file_.Seek(0, kFileSeekFromStart) && WriteAll(file_, header.data, header.size, __LINE__);
  header.FreeStorage();
  if (!written) return Fail(__LINE__, "the header could not be written");
  // The length on disk is compared with the parts written, to catch a gap or a lost write that no
  // single call reported.
  uint64_t expected = headerSize + header_.infoSize + compressedWritten_;
  uint64_t length = file_.GetLength();
  if (length != expected) {
    ReportFormatted(kReportError, __FILE__, __LINE__, 0, "Pack archive '%s' has %llu bytes, not %llu", path_.CStr(),
                    static_cast<unsigned long long>(length), static_cast<unsigned long long>(expected));
    return false;
  }
  if (!file_.Close()) return Fail(__LINE__, "the file could not be closed");
  file_.Destroy();
  if (crcOut != nullptr) *crcOut = infoFirst_ ? crc_ : 0;
  return true;
}
