/*
 * Plays one sub-sound at a time out of a bank: a header, a table of variable-length sub-sound
 * headers, an optional name table, then the sample data. Open reads the tables, or shares those of
 * another open with the same key, checks the sub-sounds to load and sets up what their format
 * needs. SetPosition must pick a row before Read, because it leaves the row's format, frame count
 * and file position where Read goes on from. Rows number the loaded sub-sounds and can differ from
 * their places in the bank. A failed open and a close release through the same path.
 */
#include "audio/engine/codecs/banks/sound_bank_codec.h"

#include <cstring>
#include <new>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/codecs/vag_codec.h"
#include "audio/engine/codecs/vorbis/vorbis_setup_cache.h"
#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/decoder_pool.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"

namespace {

// The most frames one byte of a Vorbis packet (a long block of 8,192 samples gives at most 4,096
// new frames, and a packet has at least one byte) or of MPEG frames (1,152 per frame) stands for.
constexpr uint64_t kBankMaxFramesPerCodedByte = 4096;

// Open joins shared tables under this kind and ReportMemory counts them by it, so both have to use
// the same value.
constexpr uint32_t kSharedKind = 1;
// Indexed by the 4-bit rate code of a sub-sound header, so code 8 is 44100. Codes 11 to 15 have no
// entry, and GetSubsoundFormat refuses them before it indexes.
constexpr int32_t kRates[11] = {4000, 8000, 11000, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
// Indexed by a 2-bit code, so no range check is needed. Other counts, such as 4, can come from a
// channel chunk, which overrides the code.
constexpr int32_t kChannelCodes[4] = {1, 2, 6, 8};
// Instance flags: container framing with 4-byte frame padding.
constexpr uint32_t kContainerFramingFlags = 0x2 | 0x80;
// Mode bits: kept compressed; the open is a stream (sub-sounds widened to the widest); names skipped.
constexpr uint32_t kModeCompressed = 0x200;
constexpr uint32_t kModeStream = 0x80;
constexpr uint32_t kModeHardwareBits = 0x20 | 0x40;

SoundBankCodecRecord* RecordOf(CodecState* state) { return CodecRecordOf<SoundBankCodecRecord>(state); }
SoundBankFields& FieldsOf(CodecState* state) { return RecordOf(state)->fields; }

// CheckChunks compares entries of a freshly allocated array with null, so it relies on the memory
// arriving zeroed.
void* Allocate(size_t bytes) { return GetAudioMemory().Allocate(bytes, __FILE__, __LINE__, 0, true); }
void Free(void* block) { GetAudioMemory().Free(block, __FILE__, __LINE__); }

// Takes 64 bits so that callers can add offsets without wrapping. The file callback takes 32, so a
// larger position is refused here instead of being cut short.
int32_t SeekTo(CodecState* state, uint64_t at) {
  if (state->seekFile == nullptr) return kAudioNotSupported;
  if (at > UINT32_MAX) return kAudioSeekOutOfRange;
  return state->seekFile(state->fileHandle, static_cast<uint32_t>(at));
}

// Exactly bytes, else the read's failure (a short read is 19, or what the caller maps it to).
int32_t ReadExactly(CodecState* state, void* buffer, uint32_t bytes, int32_t shortResult) {
  uint32_t got = 0;
  const int32_t result = state->readFile(state->fileHandle, buffer, bytes, &got);
  // The byte count decides before the result does: a read that ends exactly at the end of the file
  // may report end of data and still be complete.
  if (got == bytes) return kAudioOk;
  return result == kAudioOk || result == kAudioEndOfData ? shortResult : result;
}

// The 60 bytes a shared record is found by: the header with the count the open loads.
void SharingKey(const SoundBankHeader& h, uint32_t loadCount, unsigned char* key) {
  // The fields below fill the key without gaps: 4 bytes of signature, ten 32-bit words up to byte
  // 44, then 16 of identity.
  std::memset(key, 0, kSoundBankHeaderBytes);
  auto put32 = [&](uint32_t at, uint32_t v) {
    // Lowest byte first whatever the machine's order, so 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) key[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  std::memcpy(key, h.signature, 4);
  put32(4, h.version);
  // The load count stands where the header has its own count, so an open of 3 sub-sounds out of 10
  // doesn't match the record of an open that loads all 10.
  put32(8, loadCount);
  put32(12, h.tableBytes);
  put32(16, h.nameTableBytes);
  put32(20, h.dataBytes);
  put32(24, h.format);
  put32(28, h.setupMode);
  put32(32, h.flags);
  put32(36, static_cast<uint32_t>(h.containerValue));
  put32(40, static_cast<uint32_t>(h.containerValue >> 32));
  std::memcpy(key + 44, h.identity, 16);
}

// A sub-sound header's chunks, each bounded by the header table: visit(type, data, size) for every
// one while it answers 0. 19 when a chunk runs past the table. *next gets the following header.
template <class Visit>
int32_t WalkChunks(const unsigned char* header, const unsigned char* end, const unsigned char** next, Visit visit) {
  // The fixed part of a header is one 64-bit word. Comparing the remaining distance, not a
  // computed end pointer, keeps the check inside the table.
  if (header == nullptr || end - header < 8) return kAudioReadFailed;
  const uint64_t word = BankLoad64(header);
  const unsigned char* at = header + 8;
  // Bit 0 of the header word says whether a first chunk follows. After that, bit 0 of each chunk
  // word says the same for the next one.
  bool more = (word & 1) != 0;
  while (more) {
    if (end - at < 4) return kAudioReadFailed;
    const uint32_t chunk = BankLoad32(at);
    // A chunk word holds the more bit, 24 bits of size and 7 bits of type. For example 0x16000021
    // is type 11 with 16 bytes of data and another chunk after it.
    const uint32_t size = (chunk >> 1) & 0xFFFFFF;
    const uint32_t type = chunk >> 25;
    const unsigned char* data = at + 4;
    if (static_cast<uint64_t>(end - data) < size) return kAudioReadFailed;
    // An answer other than kAudioOk ends the walk and becomes its result, and *next is then left
    // unset. A visitor that has found what it wants must go on answering kAudioOk if the caller
    // needs the next header.
    const int32_t result = visit(type, data, size);
    if (result != kAudioOk) return result;
    at = data + size;
    more = (chunk & 1) != 0;
  }
  if (next != nullptr) *next = at;
  return kAudioOk;
}

// Bits 7 to 33 of the header word: where the sub-sound's data starts, counted in units of
// kSoundBankDataAlignment from the start of the bank's data. Callers widen the result to 64 bits
// before multiplying.
uint32_t DataUnits(const unsigned char* header) { return static_cast<uint32_t>((BankLoad64(header) >> 7) & 0x7FFFFFF); }

// Turns a loaded row into its place in the bank. Without a map the whole bank is loaded and the
// two numbers are equal.
int32_t BankIndexOf(const SoundBankFields& f, int32_t row) { return f.rowToBank != nullptr ? f.rowToBank[row] : row; }

bool IsSetupChunk(uint32_t type) { return type == 6 || type == 7 || type == 9 || type == 10 || type == 11; }

// The first codec-setup chunk of a header (types 6, 7, 9, 10, 11).
int32_t FirstSetupChunk(const SoundBankFields& f, const unsigned char* header, uint32_t* type,
                        const unsigned char** data, uint32_t* size) {
  *data = nullptr;
  const int32_t walked = WalkChunks(header, f.tablesEnd, nullptr, [&](uint32_t t, const unsigned char* d, uint32_t s) {
    // Later chunks are passed over but still walked, so a header with a broken chunk after the
    // setup fails instead of returning the setup.
    if (*data != nullptr || !IsSetupChunk(t)) return kAudioOk;
    *type = t;
    *data = d;
    *size = s;
    return kAudioOk;
  });
  if (walked != kAudioOk) return walked;
  // Without a setup chunk, *type and *size keep whatever the caller put there. They mean something
  // only when the result is kAudioOk.
  return *data != nullptr ? kAudioOk : kAudioUnsupported;
}

// The key, seek step, seek table and setup header of a type-11 chunk (bounded by the chunk).
struct VorbisSetupChunk {
  // Identifies the setup in VorbisSetupCache. Opening acquires by it and releasing parses the
  // chunk again to get the same key back.
  uint32_t key;
  uint32_t seekStep;
  // This and the header pointer lead into the bank's tables and are not copies, so they last no
  // longer than the tables do.
  const unsigned char* seekTable;
  uint32_t seekBytes;
  // Stays null when the setup mode is not 0: such a chunk carries a key but no setup header.
  const unsigned char* header;
  uint32_t headerLength;
};

// The setup mode picks the layout. Mode 0 has four words (seek step, key, seek table size, header
// length), then the seek table and the setup header. Other modes have the key, the seek step and a
// seek table that takes the rest of the chunk.
int32_t ParseVorbisChunk(uint32_t setupMode, const unsigned char* data, uint32_t size, VorbisSetupChunk* out) {
  std::memset(out, 0, sizeof *out);
  if (setupMode == 0) {
    // The first word, which the layout leaves to the writer, holds the seek step.
    if (size < 16) return kAudioInternal;
    out->seekStep = BankLoad32(data);
    out->key = BankLoad32(data + 4);
    const uint64_t seekBytes = BankLoad32(data + 8);
    const uint64_t headerLength = BankLoad32(data + 12);
    // Summed in 64 bits, since two lengths near the 32-bit limit would otherwise wrap and pass. In
    // a chunk of 100 bytes, a seek table of 64 and a header of 20 just fit.
    if (16 + seekBytes + headerLength > size) return kAudioInternal;
    out->seekTable = data + 16;
    out->seekBytes = static_cast<uint32_t>(seekBytes);
    out->header = data + 16 + seekBytes;
    out->headerLength = static_cast<uint32_t>(headerLength);
    return kAudioOk;
  }
  if (size < 8) return kAudioInternal;
  out->key = BankLoad32(data);
  out->seekStep = BankLoad32(data + 4);
  out->seekTable = data + 8;
  out->seekBytes = size - 8;
  return kAudioOk;
}

// Fills the header fields and works out where the sample data begins. Up to the signature and
// version test a file that doesn't match gives kAudioUnsupported. Sizes or counts that don't hold
// together afterwards give kAudioReadFailed.
int32_t ReadHeader(CodecState* state, SoundBankFields& f) {
  // Sized for the longer old layout, because the same buffer takes the second read below.
  unsigned char bytes[kSoundBankOldHeaderBytes];
  if (state->readFile == nullptr || SeekTo(state, 0) != kAudioOk) return kAudioUnsupported;
  int32_t result = ReadExactly(state, bytes, kSoundBankHeaderBytes, kAudioUnsupported);
  if (result != kAudioOk) return result;
  SoundBankHeader& h = f.header;
  std::memcpy(h.signature, bytes, 4);
  h.version = BankLoad32(bytes + 4);
  if (std::memcmp(h.signature, kSoundBankSignature, 4) != 0 || h.version > 1) return kAudioUnsupported;
  h.subsoundCount = BankLoad32(bytes + 8);
  h.tableBytes = BankLoad32(bytes + 12);
  h.nameTableBytes = BankLoad32(bytes + 16);
  h.dataBytes = BankLoad32(bytes + 20);
  h.format = BankLoad32(bytes + 24);
  h.setupMode = BankLoad32(bytes + 28);
  h.flags = BankLoad32(bytes + 32);
  h.containerValue = BankLoad64(bytes + 36);
  std::memcpy(h.identity, bytes + 44, 16);
  f.headerBytes = kSoundBankHeaderBytes;
  if (h.version == 0) {
    const uint64_t others = static_cast<uint64_t>(h.dataBytes) + h.nameTableBytes + h.tableBytes;
    // Version 0 doesn't store its header length, so it is found from the file size. With an
    // unknown size, 0xFFFFFFFF, that can't be done and the open fails.
    if (state->fileSize == 0xFFFFFFFFu || others > state->fileSize) return kAudioReadFailed;
    // What the three stored sizes leave over is the header: a file of 10,000 bytes with 9,000 of
    // data, 100 of names and 836 of tables has 64.
    f.headerBytes = static_cast<uint32_t>(state->fileSize - others);
    if (f.headerBytes == kSoundBankOldHeaderBytes) {
      result = SeekTo(state, 0);
      if (result == kAudioOk) result = ReadExactly(state, bytes, kSoundBankOldHeaderBytes, kAudioReadFailed);
      if (result != kAudioOk) return result;
      // The old layout: a dropped word at 36, the value at 40 and the identity at 48.
      h.containerValue = BankLoad64(bytes + 40);
      std::memcpy(h.identity, bytes + 48, 16);
    }
  }
  if (h.subsoundCount < 1) return kAudioReadFailed;
  const uint64_t dataOffset = static_cast<uint64_t>(f.headerBytes) + h.tableBytes + h.nameTableBytes;
  // The instance keeps the data offset in 32 bits, so a larger sum is refused before the cast.
  if (dataOffset > UINT32_MAX) return kAudioReadFailed;
  // SetPosition adds this to a sub-sound's own data offset to get a position in the file.
  RecordOf(state)->instance.dataOffset = static_cast<uint32_t>(dataOffset);
  return kAudioOk;
}

// Reads the sub-sound header table and (unless names are skipped) the name table in one read.
int32_t ReadTables(CodecState* state, SoundBankFields& f, bool withNames, void** block) {
  const uint64_t bytes = static_cast<uint64_t>(f.header.tableBytes) + (withNames ? f.header.nameTableBytes : 0);
  // Checked before the allocation, so that table sizes larger than a file of known length don't
  // ask for that much memory. An unknown file size skips the comparison.
  if (bytes == 0 || (state->fileSize != 0xFFFFFFFFu && bytes > state->fileSize)) return kAudioReadFailed;
  *block = Allocate(static_cast<size_t>(bytes));
  if (*block == nullptr) return kAudioOutOfMemory;
  // *block is already set here, so a failed seek or read still hands the memory to the caller, who
  // has to release it.
  int32_t result = SeekTo(state, f.headerBytes);
  if (result == kAudioOk) result = ReadExactly(state, *block, static_cast<uint32_t>(bytes), kAudioReadFailed);
  return result;
}

// Points the fields into a block that the bank or the shared record owns. Nothing is copied, so
// these pointers must be cleared when the block goes.
void TakeTables(SoundBankFields& f, const void* block, bool withNames) {
  f.tables = static_cast<const unsigned char*>(block);
  f.tablesEnd = f.tables + f.header.tableBytes;
  // The names follow the header table directly, so the end of one is the start of the other. Null
  // means that the open has no names.
  f.names = withNames && f.header.nameTableBytes > 0 ? f.tablesEnd : nullptr;
  f.nameBytes = f.names != nullptr ? f.header.nameTableBytes : 0;
}

int32_t MakeVorbisInstance(SoundBankFields& f) {
  void* block = Allocate(sizeof(EmbeddedVorbisCodecRecord));
  if (block == nullptr) return kAudioOutOfMemory;
  auto* record = new (block) EmbeddedVorbisCodecRecord();
  record->instance.ownsMemory = true;
  // The embedded decoder gets its own copy of the descriptor, so the change to getWaveFormat below
  // doesn't reach the original.
  std::memcpy(static_cast<void*>(&record->instance.descriptor), EmbeddedVorbisCodec::GetDescriptor(),
              sizeof(CodecDescriptor));
  // The copied link would still point at the neighbours of the original in its list. Linking it to
  // itself makes it a list of one.
  record->instance.descriptor.registryLink.next = record->instance.descriptor.registryLink.prev =
      &record->instance.descriptor.registryLink;
  record->instance.descriptor.getWaveFormat = GetDefaultWaveFormat;
  const bool older = f.header.setupMode != 0;
  // The setup mode that picks the chunk layout also picks these packet sizes. FindPacketSetup
  // passes them on.
  record->fields.prefixBytes = older ? 2 : 4;
  record->fields.headerBytes = older ? 2 : 20;
  // Stored before the next allocation, so that a failure there leaves the record where FreeOwned
  // finds it.
  f.vorbis = record;
  // Sized for the widest sub-sound, so that every one lays its decoder out in the same block.
  record->fields.decoderAllocation = Allocate(EmbeddedVorbisCodec::DecoderBlockBytes(f.widest) + 16);
  return record->fields.decoderAllocation != nullptr ? kAudioOk : kAudioOutOfMemory;
}

// Releases the setup keys the open acquired.
int32_t ReleaseSetups(SoundBankFields& f) {
  int32_t first = kAudioOk;
  // The keys aren't kept anywhere; they are read again from the setup chunks. The tables must
  // therefore still be in memory when this runs.
  for (int32_t row = 0; row < f.acquiredRows; ++row) {
    uint32_t type = 0, size = 0;
    const unsigned char* data = nullptr;
    if (FirstSetupChunk(f, f.headers[row], &type, &data, &size) != kAudioOk || type != kBankChunkVorbisSetup) continue;
    VorbisSetupChunk chunk;
    if (ParseVorbisChunk(f.header.setupMode, data, size, &chunk) != kAudioOk) continue;
    // Opening acquires nothing for a mode 0 chunk with an empty setup header, so there is nothing
    // to release for it either.
    if (f.header.setupMode == 0 && chunk.headerLength == 0) continue;
    const int32_t result = VorbisSetupCache::Release(chunk.key);
    // A failed release doesn't stop the loop. The first failure is kept as the result and the
    // remaining rows are still tried.
    if (first == kAudioOk) first = result;
  }
  // With the count at zero, a second call has no rows to visit and can't release a key twice.
  f.acquiredRows = 0;
  return first;
}

// The chunk checks of a loaded sub-sound (and the setup it names).
int32_t CheckChunks(CodecState* state, SoundBankFields& f, int32_t row, const WaveFormatRecord& format,
                    const unsigned char** next) {
  // A header's first Vorbis setup chunk is the one acquired, the same one that FirstSetupChunk
  // finds again on release.
  bool setupSeen = false;
  return WalkChunks(f.headers[row], f.tablesEnd, next, [&](uint32_t type, const unsigned char* data, uint32_t size) {
    if (type > kBankChunkVorbisSetup) return kAudioUnsupported;
    // GetSubsoundFormat passes over a chunk of the wrong size without an error, so this is where
    // such a bank is turned away.
    if ((type == kBankChunkLength || type == kBankChunkRate) && size != 4) return kAudioInternal;
    if ((type == kBankChunkChannels || type == kBankChunkChannelOrder) && size != 1) return kAudioInternal;
    if (type == kBankChunkLoop && size != 8) return kAudioInternal;
    if (type == kBankChunkNamedSyncPoints || type == kBankChunkSyncPoints) {
      if (f.syncChunks == nullptr) {
        // Made when the first sync point chunk turns up, with a place for each row. Banks without
        // sync points leave the array null, which SoundCreated tests for.
        f.syncChunks = static_cast<const unsigned char**>(Allocate(sizeof(void*) * f.loadCount));
        if (f.syncChunks == nullptr) return kAudioOutOfMemory;
      }
      // Points at the chunk word, 4 bytes before the data, because SoundCreated reads the type and
      // size from it again. If a header has several such chunks, the first one counts.
      if (f.syncChunks[row] == nullptr) f.syncChunks[row] = data - 4;
    }
    if (type == 6 || type == 7 || type == 9 || type == 10) return kAudioUnsupported;
    if (type == kBankChunkVorbisSetup && !setupSeen) {
      setupSeen = true;
      VorbisSetupChunk chunk;
      if (ParseVorbisChunk(f.header.setupMode, data, size, &chunk) != kAudioOk) return kAudioInternal;
      // A mode 0 chunk without a setup header has nothing to hand to the cache. Answering kAudioOk
      // lets the walk go on to the following chunks.
      if (f.header.setupMode == 0 && chunk.headerLength == 0) return kAudioOk;
      const int32_t result = VorbisSetupCache::Acquire(format.channels, format.rate, chunk.key, chunk.header,
                                                       chunk.headerLength);
      if (result != kAudioOk) return result;
      // One past this row, since ReleaseSetups visits the rows below the count. It is raised after
      // the acquire succeeds, so a refused setup isn't released.
      f.acquiredRows = row + 1;
    } else if (IsSetupChunk(type)) {
      setupSeen = true;
    }
    (void)state;
    return kAudioOk;
  });
}

// Bytes for one channel's element in a frame. For IMA data it is the 4-byte word by which a
// block's channels alternate. The default of 2 covers 16-bit samples, which the decoded formats
// are reported as.
int32_t ElementBytes(int32_t format) {
  switch (format) {
    case kSampleFormatPcm8: return 1;
    case kSampleFormatFloat: return 4;
    case kSampleFormatImaAdpcm: return 4;
    default: return 2;
  }
}

// Each pointer is cleared after its release, so a failed open followed by a close doesn't free a
// block twice. Shared tables are absent here because ownTables is set just when the open read its
// own.
void FreeOwned(SoundBankFields& f) {
  Free(f.headers);
  Free(f.rowToBank);
  Free(f.syncChunks);
  Free(f.ownTables);
  Free(f.seekCopy);
  f.headers = nullptr;
  f.rowToBank = nullptr;
  f.syncChunks = nullptr;
  f.ownTables = nullptr;
  f.seekCopy = nullptr;
  f.tables = f.tablesEnd = f.names = nullptr;
  if (f.vorbis != nullptr) {
    CodecInstance::Release(&f.vorbis->instance);
    f.vorbis = nullptr;
  }
  BankMpegFrames::Destroy(f.mpeg);
  f.mpeg = nullptr;
}

// What a close and a failed open release: the setups, the shared record, what the bank owns and
// the instance's buffer. The setups' release result.
int32_t ReleaseBank(CodecState* state) {
  SoundBankFields& f = FieldsOf(state);
  // Has to come first: it reads the setup keys out of the tables, which the two steps after it may
  // free.
  const int32_t released = ReleaseSetups(f);
  SharedBankTables::Leave(f.shared);
  f.shared = nullptr;
  FreeOwned(f);
  CodecInstance& instance = RecordOf(state)->instance;
  // decodeBuffer is an aligned address inside this block, so the block is what gets freed and both
  // pointers are cleared.
  Free(instance.privateBuffer);
  instance.privateBuffer = nullptr;
  instance.decodeBuffer = nullptr;
  // Open pointed this at a field of the codec record, which must not be used as a format once the
  // bank is released.
  state->waveFormats = nullptr;
  return released;
}

// Returns the error that stopped the open. The result of releasing the setups is dropped, so it
// can't hide the real cause.
int32_t FailOpen(CodecState* state, int32_t result) {
  ReleaseBank(state);
  RecordOf(state)->instance.decodeBufferBytes = 0;
  state->subsoundCount = 0;
  return result;
}

}  // namespace

// The steps depend on each other: header, then tables, then a pass over the headers that finds the
// widest sub-sound, then buffers and decoders sized by it. Until the shared tables are joined
// nothing is held and a failure returns directly. After that, failures go through FailOpen.
int32_t SoundBankCodec::Open(CodecState* state, uint32_t mode, void* createInfo) {
  SoundBankCodecRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  SoundBankFields& f = record->fields;
  // The release code goes by null pointers and zero counts, so the fields must be zero before the
  // first step that can fail.
  std::memset(static_cast<void*>(&f), 0, sizeof f);
  instance.StartOpen(kCodecKindSoundBank);
  int32_t result = ReadHeader(state, f);
  if (result != kAudioOk) return result;
  instance.flags |= kContainerFramingFlags;
  SoundBankHeader& h = f.header;
  f.bankCount = h.subsoundCount;
  f.loadCount = h.subsoundCount;
  auto* info = static_cast<SoundCreateInfo*>(createInfo);
  // A list counts only when its length equals the create info's sub-sound count. Otherwise it is
  // ignored and the whole bank is loaded.
  const bool listed = info != nullptr && info->subsoundList != nullptr && info->subsoundListCount > 0 &&
                      info->subsoundListCount == info->subsoundCount;
  if (listed) f.loadCount = static_cast<uint32_t>(info->subsoundListCount);
  // Every sub-sound header takes 8 bytes at least: a count beyond the table is not this bank's.
  if (f.bankCount > h.tableBytes / 8) return kAudioReadFailed;
  f.askOutput = (h.flags & kSoundBankAskOutput) != 0;
  // Tests 0x40 as well, so this has to stay ahead of the place where the hardware bits are dropped
  // from the mode.
  if (f.askOutput && (mode & (kModeStream | 0x40)) != 0) return kAudioUnsupported;
  const bool bigEndian = (h.flags & kSoundBankBigEndian) != 0;
  if ((mode & kSoundMemoryInPlace) != 0 && h.format >= 2 && h.format <= 5 && bigEndian)
    return kAudioUnrecognisedFormat;
  const int32_t format = static_cast<int32_t>(h.format);
  if (format != kSampleFormatPcm8 && format != kSampleFormatPcm16 && format != kSampleFormatFloat &&
      format != kSampleFormatImaAdpcm && format != kSoundBankFormatAdpcm && format != kSoundBankFormatVorbis &&
      format != kSoundBankFormatMpeg)
    return kAudioUnsupported;
  // MPEG frames are read through the bank's file object by the MPEG codec.
  if (format == kSoundBankFormatMpeg && instance.file == nullptr) return kAudioUnsupported;

  // The shared tables of a bank with an identity.
  bool identity = false;
  // One byte other than zero makes an identity. Without one the open reads its own tables, as
  // unrelated banks could otherwise share a key.
  for (unsigned char b : h.identity) identity = identity || b != 0;
  bool created = false;
  const bool withNames = (mode & kSoundKeepNoName) == 0;
  if (identity) {
    unsigned char key[kSoundBankHeaderBytes];
    SharingKey(h, f.loadCount, key);
    // created tells whether this open made the record and so has to load the tables for those that
    // join later.
    result = SharedBankTables::Join(kSharedKind, key, kSoundBankHeaderBytes, &f.shared, &created);
    if (result != kAudioOk) return FailOpen(state, result);
    if (!created && !SharedBankTables::WaitUntilLoaded(f.shared)) {
      // Its first opener failed: this open reads tables of its own.
      SharedBankTables::Leave(f.shared);
      f.shared = nullptr;
    }
  }
  if (f.shared != nullptr && !created) {
    // Whether there are names depends on what the creating open read: when it skipped them, its
    // block ends with the header table.
    TakeTables(f, f.shared->tables[0], f.shared->tables[1] != nullptr);
  } else {
    void* block = nullptr;
    result = ReadTables(state, f, withNames, &block);
    // The block is handed to its owner before the result is looked at, so that FailOpen also
    // releases it after a failed read.
    if (f.shared != nullptr) {
      f.shared->blocks[0] = block;
      f.shared->tables[0] = block;
      // A failed read leaves no block to point into.
      f.shared->tables[1] = withNames && h.nameTableBytes > 0 && block != nullptr
                                ? static_cast<unsigned char*>(block) + h.tableBytes
                                : nullptr;
    } else {
      f.ownTables = block;
    }
    if (result != kAudioOk) return FailOpen(state, result);
    TakeTables(f, block, withNames);
  }
  f.headers = static_cast<const unsigned char**>(Allocate(sizeof(void*) * f.loadCount));
  if (f.headers == nullptr) return FailOpen(state, kAudioOutOfMemory);
  // No caller here asks for the hardware sample formats: the bits are dropped.
  mode &= ~kModeHardwareBits;
  // The instance has a mode of its own, so the bits are cleared in both.
  instance.mode &= ~kModeHardwareBits;
  // Must be set before the loop over the headers, because GetSubsoundFormat reads the name setting
  // from it.
  f.mode = mode;
  if (listed) {
    f.rowToBank = static_cast<int32_t*>(Allocate(sizeof(int32_t) * f.loadCount));
    if (f.rowToBank == nullptr) return FailOpen(state, kAudioOutOfMemory);
    // The whole list is checked first. The test for a negative number comes before the cast, which
    // would turn it into a large positive one.
    for (int32_t k = 0; k < info->subsoundListCount; ++k)
      if (info->subsoundList[k] < 0 || static_cast<uint32_t>(info->subsoundList[k]) >= f.bankCount)
        return FailOpen(state, kAudioInvalidArgument);
  }

  // The headers in file order; rows are the loaded ones.
  const unsigned char* at = f.tables;
  uint32_t row = 0;
  // Rows follow the order of the bank, not of the list: a list of 5 and 2 makes sub-sound 2 row 0
  // and sub-sound 5 row 1.
  for (uint32_t b = 0; b < f.bankCount; ++b) {
    bool loaded = !listed;
    for (int32_t k = 0; listed && k < info->subsoundListCount && !loaded; ++k)
      loaded = static_cast<uint32_t>(info->subsoundList[k]) == b;
    if (f.tablesEnd - at < 8) return FailOpen(state, kAudioReadFailed);
    const unsigned char* next = nullptr;
    // Sub-sounds that aren't loaded are still walked, because headers differ in length and the
    // next one can't be found otherwise.
    if (!loaded || row >= f.loadCount) {
      result = WalkChunks(at, f.tablesEnd, &next, [](uint32_t, const unsigned char*, uint32_t) { return kAudioOk; });
      if (result != kAudioOk) return FailOpen(state, result);
      at = next;
      continue;
    }
    f.headers[row] = at;
    // Set before the format is asked for, as the name is looked up by the place in the bank and
    // not by the row.
    if (f.rowToBank != nullptr) f.rowToBank[row] = static_cast<int32_t>(b);
    WaveFormatRecord wave{};
    // Skips the byte length, which takes the following header to work out and isn't needed for
    // these checks.
    result = GetSubsoundFormat(state, static_cast<int32_t>(row), &wave, true);
    if (result != kAudioOk) return FailOpen(state, result);
    // Read keeps a coded block in a stack array sized for kBankMaxChannels, while a channel chunk
    // can claim up to 255.
    if (wave.channels < 1 || wave.channels > kBankMaxChannels) return FailOpen(state, kAudioTooManyChannels);
    if (wave.rate <= 0) return FailOpen(state, kAudioInternal);
    if (format == kSoundBankFormatMpeg && wave.channels > 2 && (mode & kModeStream) == 0)
      return FailOpen(state, kAudioTooManyChannels);
    result = CheckChunks(state, f, static_cast<int32_t>(row), wave, &next);
    if (result != kAudioOk) return FailOpen(state, result);
    // Buffers and decoders are made once for the bank, so they are sized for its widest sub-sound.
    if (wave.channels > f.widest) f.widest = wave.channels;
    at = next;
    ++row;
  }
  // Reached when the list names a sub-sound twice: for 2 and 2 the load count is 2, but a single
  // row gets filled.
  if (row < f.loadCount) return FailOpen(state, kAudioInvalidArgument);

  if (f.askOutput && instance.engine != nullptr && instance.engine->output != nullptr &&
      instance.engine->output->descriptor.getSampleMaxChannels != nullptr) {
    WaveFormatRecord first{};
    result = GetSubsoundFormat(state, 0, &first, true);
    if (result != kAudioOk) return FailOpen(state, result);
    // Row 0 stands for the bank: the output is asked about the first loaded sub-sound's format,
    // and an answer above 1 refuses the open.
    if (instance.engine->output->descriptor.getSampleMaxChannels(instance.engine->output->PrepareState(), mode,
                                                                 first.format) > 1)
      return FailOpen(state, kAudioUnsupported);
  }

  const bool decode = (mode & kModeCompressed) == 0;
  const uint32_t n = static_cast<uint32_t>(f.widest);
  // The decode buffer has room for at least two channels, even when the widest sub-sound is mono.
  const uint32_t m = n > 2 ? n : 2;
  uint32_t decodeBytes = 0;
  if (format == kSampleFormatImaAdpcm) {
    instance.decodeBlockSamples = kImaAdpcmBlockSamples;
    // A block gives 64 samples of 2 bytes for each channel, so a bank of six channels needs 768
    // bytes.
    if (decode) decodeBytes = 128 * m;
    else f.compressedIma = true;
  } else if (format == kSoundBankFormatAdpcm) {
    instance.decodeBlockSamples = kVagFrameSamples;
    // A frame gives 28 samples of 2 bytes for each channel.
    decodeBytes = 56 * m;
  } else if (format == kSoundBankFormatVorbis) {
    // Made even when the packets stay compressed, since FindPacketSetup takes the packet sizes
    // from this record.
    result = MakeVorbisInstance(f);
    if (result != kAudioOk) return FailOpen(state, result);
    // Kept as stored, a sample's packets are decoded by a pooled decoder while it plays.
    f.compressedVorbis = !decode && (mode & kModeStream) == 0;
  } else if (format == kSoundBankFormatMpeg) {
    result = BankMpegFrames::Create(f.widest, &f.mpeg);
    if (result != kAudioOk) return FailOpen(state, result);
  }
  if (decodeBytes > 0) {
    instance.privateBuffer = Allocate(decodeBytes + 16);
    if (instance.privateBuffer == nullptr) return FailOpen(state, kAudioOutOfMemory);
    // Rounds up to a multiple of 16, for which the 16 extra bytes were allocated: a block at
    // 0x1008 gives a buffer at 0x1010.
    instance.decodeBuffer = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(instance.privateBuffer) + 15) & ~uintptr_t{15});
    instance.decodeBufferBytes = decodeBytes;
  }
  // Data kept compressed is limited to two channels. The test covers the bank's widest sub-sound,
  // so a single wide one refuses the whole bank.
  if (!decode && (f.compressedIma || f.compressedVorbis) && f.widest > 2) return FailOpen(state, kAudioTooManyChannels);
  // Kept compressed, the sounds are played by the engine's IMA decoders: made once per engine.
  if (!decode && f.compressedIma && instance.engine != nullptr) {
    result = EnsureDecoderPool(instance.engine, kDecoderPoolImaAdpcm);
    if (result != kAudioOk) return FailOpen(state, result);
  }
  // Published late, once the tables are checked and the buffers exist. Opens waiting on the record
  // go ahead at this point, while a creator that fails before it leaves them to read their own
  // tables.
  if (f.shared != nullptr && created) SharedBankTables::Publish(f.shared);
  // Read pads narrower sub-sounds to this many channels, so that switching rows in a stream keeps
  // the frame size. SoundCreated lowers it for sounds that aren't streams.
  f.readWidth = f.widest;
  state->subsoundCount = static_cast<int32_t>(f.loadCount);
  state->waveFormats = &f.currentFormat;
  if (listed) {
    // The header now shows the loaded count. bankCount keeps the bank's own number, which
    // GetSubsoundFormat needs to recognise the last sub-sound.
    h.subsoundCount = f.loadCount;
    // This changes the caller's create info: the list is gone from it when Open returns.
    info->subsoundList = nullptr;
    info->subsoundListCount = 0;
  }
  return GetSubsoundFormat(state, 0, &f.currentFormat, false);
}

// Works out a row's format afresh from the tables on each call. The header word gives rate,
// channels and length, then the chunks override them, and missing loop points and channel order
// are filled in last. The rate, the channel count and the loop therefore can't be judged until the
// walk is over.
int32_t SoundBankCodec::GetSubsoundFormat(CodecState* state, int32_t row, WaveFormatRecord* out, bool skipLength) {
  SoundBankFields& f = FieldsOf(state);
  if (out == nullptr || f.headers == nullptr || row < 0 || static_cast<uint32_t>(row) >= f.loadCount ||
      f.headers[row] == nullptr)
    return kAudioInvalidArgument;
  std::memset(out, 0, sizeof *out);
  out->mode = 0x40;
  const int32_t bank = BankIndexOf(f, row);
  if ((f.mode & kSoundKeepNoName) == 0 && f.names != nullptr && f.nameBytes > 0) {
    // The name table starts with a 4-byte offset for each sub-sound of the bank, so number 3 has
    // its offset at bytes 12 to 15. Offsets count from the start of the name table.
    const uint64_t slot = static_cast<uint64_t>(bank) * 4;
    if (slot + 4 > f.nameBytes) return kAudioReadFailed;
    const uint32_t offset = BankLoad32(f.names + slot);
    if (offset >= f.nameBytes) return kAudioReadFailed;
    // Takes the end of the table too, so a name without a terminator can't be read beyond it.
    BankCopyName(out->name, kWaveFormatNameLength, f.names + offset, f.names + f.nameBytes);
  }
  const unsigned char* header = f.headers[row];
  const uint64_t word = BankLoad64(header);
  const uint32_t rateCode = static_cast<uint32_t>(word >> 1) & 0xF;
  if (rateCode > 10) return kAudioInternal;
  out->rate = kRates[rateCode];
  out->channels = kChannelCodes[(word >> 5) & 3];
  // The top 30 bits. Longer sounds need the length chunk, which holds 32.
  out->lengthSamples = static_cast<uint32_t>(word >> 34);
  const unsigned char* next = nullptr;
  const int32_t walked = WalkChunks(header, f.tablesEnd, &next, [&](uint32_t type, const unsigned char* data, uint32_t size) {
    if (type == kBankChunkLength && size == 4) out->lengthSamples = BankLoad32(data);
    if (type == kBankChunkChannels && size == 1) out->channels = data[0];
    // The top bit is cleared so that the rate can't come out negative. A rate of 0 still gets
    // through here and is refused by Open.
    if (type == kBankChunkRate && size == 4) out->rate = static_cast<int32_t>(BankLoad32(data) & 0x7FFFFFFF);
    if (type == kBankChunkLoop && size == 8) {
      out->loopStart = BankLoad32(data);
      out->loopEnd = BankLoad32(data + 4);
    }
    if (type == kBankChunkChannelOrder && size == 1)
      out->channelOrder = data[0] == 0 ? 0x10000000u : data[0] == 1 ? 0x20000000u : data[0] == 2 ? 0x40000000u : 0u;
    return kAudioOk;
  });
  if (walked != kAudioOk) return walked;
  if (!skipLength) {
    // Up to the next sub-sound's data, or the end of the data for the bank's last one.
    const uint64_t own = static_cast<uint64_t>(DataUnits(header)) * kSoundBankDataAlignment;
    uint64_t end = f.header.dataBytes;
    if (static_cast<uint32_t>(bank) + 1 < f.bankCount && f.tablesEnd - next >= 8)
      end = static_cast<uint64_t>(DataUnits(next)) * kSoundBankDataAlignment;
    // Offsets that run backwards give a length of 0 instead of wrapping to a huge one.
    out->lengthBytes = end > own ? static_cast<uint32_t>(end - own) : 0;
  }
  const int32_t format = static_cast<int32_t>(f.header.format);
  // A packet or frame byte decodes to at most kBankMaxFramesPerCodedByte frames: a stored length
  // past what the entry's bytes can hold would size a decoded sample from the header alone.
  if (!skipLength && (format == kSoundBankFormatVorbis || format == kSoundBankFormatMpeg)) {
    // An entry of 10 bytes can stand for 40,960 frames at most. The product is kept in 64 bits
    // because it can exceed 32.
    const uint64_t most = static_cast<uint64_t>(out->lengthBytes) * kBankMaxFramesPerCodedByte;
    if (out->lengthSamples > most) out->lengthSamples = static_cast<uint32_t>(most);
  }
  // Reports what Read delivers, not what is stored: decoded formats become 16-bit samples, while
  // PCM, float and data kept compressed stay as they are.
  out->format = format == kSampleFormatImaAdpcm ? (f.compressedIma ? kSampleFormatImaAdpcm : kSampleFormatPcm16)
                : format == kSoundBankFormatVorbis && f.compressedVorbis ? kSoundBankFormatVorbis
                : format == kSoundBankFormatAdpcm || format == kSoundBankFormatVorbis || format == kSoundBankFormatMpeg
                    ? kSampleFormatPcm16
                                                                                   : format;
  const uint32_t c = out->channels > 0 ? static_cast<uint32_t>(out->channels) : 0;
  // For compressed IMA the unit is a whole block of 36 bytes per channel, for the others one
  // frame: 16-bit stereo gives 4.
  out->blockAlign = out->format == kSampleFormatImaAdpcm ? 36 * c : c * static_cast<uint32_t>(ElementBytes(out->format));
  if (out->format == kSoundBankFormatVorbis) {
    out->mode |= kModeCompressed;
    // Packets vary in size, so compressed Vorbis is measured and positioned by the byte.
    out->blockAlign = 1;
  }
  // Without a usable loop the whole sound becomes the loop. The end is the last sample itself, so
  // 1,000 samples give 0 to 999.
  if (out->loopStart >= out->loopEnd) {
    out->loopStart = 0;
    out->loopEnd = out->lengthSamples > 0 ? out->lengthSamples - 1 : 0;
  }
  // Used when no chunk set an order, or when its value was none of 0, 1 and 2. Channel counts
  // other than 4 and 6 stay at 0.
  if (out->channelOrder == 0) out->channelOrder = c == 4 ? 0x33 : c == 6 ? 0x3F : 0;
  return kAudioOk;
}

// Gets frames in the sub-sound's own channel count c, by one of four ways chosen by format, then
// spreads them in the same buffer to n channels. The room needed is therefore reckoned with n and
// the bytes read with c.
int32_t SoundBankCodec::Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  if (delivered != nullptr) *delivered = 0;
  SoundBankFields& f = FieldsOf(state);
  const WaveFormatRecord& wave = f.currentFormat;
  const int32_t c = wave.channels;
  const int32_t n = f.readWidth > c ? f.readWidth : c;
  if (buffer == nullptr || delivered == nullptr || c < 1 || c > kBankMaxChannels) return kAudioInvalidArgument;
  const int32_t format = static_cast<int32_t>(f.header.format);
  auto* out = static_cast<unsigned char*>(buffer);
  uint32_t got = 0;
  int32_t result = kAudioOk;
  if (f.compressedVorbis) {
    // The stored packets, up to the sub-sound's last byte.
    if (f.framesRead >= wave.lengthBytes) return kAudioEndOfData;
    const uint32_t left = wave.lengthBytes - f.framesRead;
    result = state->readFile(state->fileHandle, out, bytes < left ? bytes : left, &got);
    if (result != kAudioOk && result != kAudioEndOfData) return result;
    f.framesRead += got;
    *delivered = got;
    return got > 0 ? kAudioOk : kAudioEndOfData;
  }
  // Reads end with the sub-sound, never in the data of the next one.
  if (f.framesRead >= wave.lengthSamples) return kAudioEndOfData;
  const uint32_t left = wave.lengthSamples - f.framesRead;
  uint32_t element = static_cast<uint32_t>(ElementBytes(wave.format));
  if (format == kSampleFormatImaAdpcm && !f.compressedIma) {
    const uint32_t blockBytes = 36u * static_cast<uint32_t>(c);
    // A block is decoded whole and widened in place, so the buffer must hold it at the full width
    // even when fewer frames are left.
    if (bytes < 128u * static_cast<uint32_t>(n)) return kAudioInvalidArgument;
    unsigned char block[36 * kBankMaxChannels];
    result = ReadExactly(state, block, blockBytes, kAudioEndOfData);
    if (result != kAudioOk) return result;
    result = BankDecodeImaBlock(block, c, true, reinterpret_cast<int16_t*>(out));
    if (result != kAudioOk) return result;
    // The last block is cut to the sound's length. With 100 frames in stereo the first read gives
    // 64 frames, and the second gives 36, or 144 bytes.
    got = 2u * static_cast<uint32_t>(c) * (left < kImaAdpcmBlockSamples ? left : kImaAdpcmBlockSamples);
  } else if (format == kSoundBankFormatAdpcm) {
    if (bytes < 56u * static_cast<uint32_t>(n)) return kAudioInvalidArgument;
    unsigned char frames[kVagFrameBytes * kBankMaxChannels];
    result = ReadExactly(state, frames, kVagFrameBytes * static_cast<uint32_t>(c), kAudioEndOfData);
    if (result != kAudioOk) return result;
    // The history carries the decoder from one frame to the next. SetPosition clears it, as it
    // belongs to the place read before.
    BankDecodeAdpcmFrames(frames, c, f.adpcmHistory, reinterpret_cast<int16_t*>(out));
    got = 2u * static_cast<uint32_t>(c) * (left < kVagFrameSamples ? left : kVagFrameSamples);
  } else if (f.vorbis != nullptr || f.mpeg != nullptr) {
    // Counts the 16-bit frames that fit after widening. 4,096 bytes at six channels hold 341
    // frames, so a mono sound is asked for 682 bytes, which grow to 4,092.
    uint32_t frames = bytes / static_cast<uint32_t>(n) / 2;
    if (frames > left) frames = left;
    const uint32_t wanted = frames * static_cast<uint32_t>(c) * 2;
    result = f.vorbis != nullptr ? EmbeddedVorbisCodec::Read(&f.vorbis->instance.state, out, wanted, &got)
                                 : BankMpegFrames::Read(f.mpeg, out, wanted, &got);
    if (result != kAudioOk && result != kAudioEndOfData) return result;
  } else {
    const uint32_t frame = element * static_cast<uint32_t>(n);
    uint32_t wanted = 0;
    if (wave.format == kSampleFormatImaAdpcm) {
      // Kept compressed: whole blocks of 64 frames.
      const uint32_t blocks = bytes / (kImaAdpcmBlockBytes * static_cast<uint32_t>(n));
      // Rounded up, so that a block filled only in part at the end of the sound is still read: 100
      // frames left take 2 blocks.
      const uint32_t leftBlocks = (left + kImaAdpcmBlockSamples - 1) / kImaAdpcmBlockSamples;
      wanted = (blocks < leftBlocks ? blocks : leftBlocks) * kImaAdpcmBlockBytes * static_cast<uint32_t>(c);
    } else {
      wanted = (bytes / frame < left ? bytes / frame : left) * element * static_cast<uint32_t>(c);
    }
    result = state->readFile(state->fileHandle, out, wanted, &got);
    if (result != kAudioOk && result != kAudioEndOfData) return result;
    // Drops a partial frame at the end of a short read, so 10 bytes of 16-bit stereo count as 8.
    // The conversion, frame count and widening below all assume whole frames.
    got -= got % (wave.format == kSampleFormatImaAdpcm ? kImaAdpcmBlockBytes * static_cast<uint32_t>(c) : element * static_cast<uint32_t>(c));
    BankConvertPcm(out, got, wave.format, (f.header.flags & kSoundBankBigEndian) != 0);
  }
  // Compressed IMA data counts whole blocks of 64 frames.
  const uint32_t frameBytes = wave.format == kSampleFormatImaAdpcm ? 36u * static_cast<uint32_t>(c) : element * static_cast<uint32_t>(c);
  // Counted before widening, while the byte count still goes by the sub-sound's own channels.
  f.framesRead += wave.format == kSampleFormatImaAdpcm ? got / frameBytes * kImaAdpcmBlockSamples : got / frameBytes;
  if (c < n) {
    // Compressed IMA blocks widen by 4-byte words of stereo; the decoded formats by sample.
    if (wave.format == kSampleFormatImaAdpcm) element = n == 2 ? 4 : 2;
    // A mono IMA block of 36 bytes is treated as nine 4-byte words and becomes 72 bytes of stereo.
    BankWidenFrames(out, got / (element * static_cast<uint32_t>(c)), c, n, element);
    got = got / static_cast<uint32_t>(c) * static_cast<uint32_t>(n);
  }
  *delivered = got;
  // End of data is held back while there are bytes to hand over, and the following call reports
  // it.
  return got > 0 && result == kAudioEndOfData ? kAudioOk : result;
}

// Makes a row current and seeks to a position within it. The unit counts only when it is file
// bytes; otherwise the position is in samples, or in bytes for compressed Vorbis. Formats stored
// in blocks can't be entered at every sample, so each handles a position inside a block in its own
// way.
int32_t SoundBankCodec::SetPosition(CodecState* state, int32_t row, uint32_t position, uint32_t unit) {
  SoundBankFields& f = FieldsOf(state);
  CodecInstance& instance = RecordOf(state)->instance;
  // While subsoundCount is still 0 there is no upper limit here. GetSubsoundFormat checks the row
  // against the load count in any case.
  if (row < 0 || (state->subsoundCount != 0 && row >= state->subsoundCount)) return kAudioPastEnd;
  if (state->seekFile == nullptr) return kAudioOk;
  WaveFormatRecord wave{};
  int32_t result = GetSubsoundFormat(state, row, &wave, false);
  if (result != kAudioOk) return result;
  f.current = row;
  f.currentFormat = wave;
  // Read stops by this count, so it must match the new position. The IMA and ADPCM branches below
  // correct it to a block edge.
  f.framesRead = unit == kAudioUnitFileBytes ? 0 : position;
  std::memset(f.adpcmHistory, 0, sizeof f.adpcmHistory);
  // Where the row's data begins in the file, kept in 64 bits until SeekTo or a branch checks that
  // it fits.
  const uint64_t p = static_cast<uint64_t>(DataUnits(f.headers[row])) * kSoundBankDataAlignment + instance.dataOffset;
  const uint64_t c = static_cast<uint64_t>(wave.channels);
  const int32_t format = static_cast<int32_t>(f.header.format);
  if (unit == kAudioUnitFileBytes) return SeekTo(state, p + position);
  if (f.compressedVorbis) {
    // Stored packets are positioned by byte.
    return position <= wave.lengthBytes ? SeekTo(state, p + position) : kAudioPastEnd;
  }
  if (format == kSampleFormatImaAdpcm && !f.compressedIma) {
    // Rounds down to the block that holds the target. Position 100 seeks to the second block, sets
    // framesRead to 64 and leaves 36 frames to drop, which is 144 bytes in stereo.
    result = SeekTo(state, p + c * (position / kImaAdpcmBlockSamples) * kImaAdpcmBlockBytes);
    if (result != kAudioOk) return result;
    f.framesRead = position / kImaAdpcmBlockSamples * kImaAdpcmBlockSamples;
    // The samples of the block before the target are decoded and dropped.
    uint32_t drop = (position % kImaAdpcmBlockSamples) * 2u * static_cast<uint32_t>(f.readWidth > wave.channels ? f.readWidth : wave.channels);
    // Samples decoded at the old position would otherwise still count as available and be returned
    // first.
    instance.decodeBufferFill = 0;
    unsigned char scratch[1000];
    while (drop > 0) {
      uint32_t got = 0;
      const uint32_t piece = drop < sizeof scratch ? drop : static_cast<uint32_t>(sizeof scratch);
      // Goes through the instance because the amount to drop is less than a decoded block, and
      // Read above refuses a buffer that small.
      result = instance.Read(scratch, piece, &got);
      if (result != kAudioOk || got == 0) return result == kAudioOk ? kAudioEndOfData : result;
      drop -= got;
    }
    return kAudioOk;
  }
  if (format == kSoundBankFormatAdpcm) {
    instance.decodeBufferFill = 0;
    // Rounds up to the next frame edge, since no samples are decoded and dropped here: with 28
    // samples to a frame, position 30 lands on 56.
    const uint64_t frames = (static_cast<uint64_t>(position) + kVagFrameSamples - 1) / kVagFrameSamples;
    f.framesRead = static_cast<uint32_t>(frames * kVagFrameSamples > UINT32_MAX ? UINT32_MAX : frames * kVagFrameSamples);
    return SeekTo(state, p + c * frames * kVagFrameBytes);
  }
  if (format == kSoundBankFormatMpeg) {
    if (f.mpeg == nullptr || p > UINT32_MAX) return kAudioInternal;
    return BankMpegFrames::Select(f.mpeg, instance.file, static_cast<uint32_t>(p), wave, position);
  }
  if (format == kSoundBankFormatVorbis) {
    if (f.vorbis == nullptr) return kAudioInternal;
    uint32_t type = 0, size = 0;
    const unsigned char* data = nullptr;
    result = FirstSetupChunk(f, f.headers[row], &type, &data, &size);
    if (result != kAudioOk) return result;
    if (type != kBankChunkVorbisSetup) return kAudioUnsupported;
    VorbisSetupChunk chunk;
    result = ParseVorbisChunk(f.header.setupMode, data, size, &chunk);
    if (result != kAudioOk) return result;
    // The table's entries copied out of the chunk, which keeps no alignment.
    const uint32_t entries = chunk.seekBytes / sizeof(EmbeddedVorbisSeekEntry);
    // The copy for the row chosen before. The new one stays in the fields after this call, because
    // AttachSetup is given its address and not the chunk's.
    Free(f.seekCopy);
    f.seekCopy = nullptr;
    if (entries > 0) {
      f.seekCopy = static_cast<EmbeddedVorbisSeekEntry*>(Allocate(entries * sizeof(EmbeddedVorbisSeekEntry)));
      if (f.seekCopy == nullptr) return kAudioOutOfMemory;
      for (uint32_t i = 0; i < entries; ++i) {
        f.seekCopy[i].frame = BankLoad32(chunk.seekTable + 8 * i);
        f.seekCopy[i].offset = BankLoad32(chunk.seekTable + 8 * i + 4);
      }
    }
    CodecInstance& sub = f.vorbis->instance;
    // The embedded decoder reads through the bank's own handle and callbacks. Both therefore move
    // the same file position, and a seek by one affects the other.
    sub.state.fileHandle = state->fileHandle;
    sub.state.fileSize = state->fileSize;
    sub.state.readFile = state->readFile;
    sub.state.seekFile = state->seekFile;
    f.vorbis->fields.dataStart = static_cast<uint32_t>(p > UINT32_MAX ? UINT32_MAX : p);
    // Sub-sounds can differ in channels, rate and setup, so these must be in place before the
    // embedded decoder is told where to start.
    result = EmbeddedVorbisCodec::AttachSetup(f.vorbis, wave.channels, wave.rate, chunk.key, f.seekCopy, entries,
                                              chunk.seekStep);
    if (result != kAudioOk) return result;
    return EmbeddedVorbisCodec::SetPosition(&sub.state, 0, position, kAudioUnitSamples);
  }
  // Compressed IMA rounds up to whole blocks, so position 100 in stereo is 2 blocks of 72 bytes,
  // or 144. Plain samples are reached directly: the same position in 16-bit stereo is byte 400.
  uint64_t offset = 0;
  if (wave.format == kSampleFormatImaAdpcm)
    offset = c * ((static_cast<uint64_t>(position) + kImaAdpcmBlockSamples - 1) / kImaAdpcmBlockSamples) * kImaAdpcmBlockBytes;
  else
    offset = static_cast<uint64_t>(position) * c * static_cast<uint64_t>(ElementBytes(wave.format));
  return SeekTo(state, p + offset);
}

// Position queries are refused whatever is asked; the arguments aren't looked at.
int32_t SoundBankCodec::GetPosition(CodecState*, uint32_t*, uint32_t) { return kAudioInvalidArgument; }

// Finishes a sound made from a row: sets the width that Read delivers and adds the sync points as
// markers.
int32_t SoundBankCodec::SoundCreated(CodecState* state, int32_t row, void* sound) {
  SoundBankFields& f = FieldsOf(state);
  WaveFormatRecord wave{};
  int32_t result = GetSubsoundFormat(state, row, &wave, true);
  if (result != kAudioOk) return result;
  // A sound that isn't a stream holds one sub-sound, so it needs no padding to the bank's widest.
  // A stream keeps the common width.
  if ((f.mode & kModeStream) == 0) f.readWidth = wave.channels;
  if (f.syncChunks == nullptr || f.syncChunks[row] == nullptr || sound == nullptr) return kAudioOk;
  auto* target = static_cast<SoundResource*>(sound);
  const unsigned char* chunk = f.syncChunks[row];
  const uint32_t word = BankLoad32(chunk);
  const uint32_t size = (word >> 1) & 0xFFFFFF;
  const bool named = (word >> 25) == kBankChunkNamedSyncPoints;
  // An unnamed point is just its 4-byte position. A named one has the name after the position,
  // filling the rest of the entry.
  const uint32_t stride = named ? kBankNamedSyncPointBytes : 4;
  const unsigned char* data = chunk + 4;
  // The division drops an incomplete last entry: 10 bytes of unnamed points make 2 markers.
  for (uint32_t i = 0; i < size / stride; ++i) {
    const unsigned char* point = data + static_cast<size_t>(i) * stride;
    char name[kBankSyncPointNameBytes];
    if (named) BankCopyName(name, sizeof name, point + 4, point + stride);
    // Stops at the first marker that can't be added. The ones added before it stay on the sound.
    result = target->AddMarker(BankLoad32(point), kAudioUnitSamples, named ? name : nullptr, nullptr);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

// Clears decoded samples and decoder history but leaves framesRead and the file position alone.
// Moving to another place is up to SetPosition.
int32_t SoundBankCodec::ResetDecoders(CodecState* state) {
  SoundBankFields& f = FieldsOf(state);
  CodecInstance& instance = RecordOf(state)->instance;
  instance.decodeBufferFill = 0;
  if (instance.decodeBuffer != nullptr) std::memset(instance.decodeBuffer, 0, instance.decodeBufferBytes);
  std::memset(f.adpcmHistory, 0, sizeof f.adpcmHistory);
  // The Vorbis record is made by Open, but its decoder pointer can still be null, so both are
  // tested.
  if (f.vorbis != nullptr && f.vorbis->fields.decoder != nullptr) CompactVorbisDecoder::Reset(f.vorbis->fields.decoder);
  if (f.mpeg != nullptr) BankMpegFrames::Reset(f.mpeg);
  return kAudioOk;
}

// Adds the bank's memory to a report once. Later calls add nothing until a call with a null report
// clears the mark.
int32_t SoundBankCodec::ReportMemory(CodecState* state, MemoryReport* report) {
  SoundBankFields& f = FieldsOf(state);
  if (report == nullptr) {
    f.memoryReported = false;
    return kAudioOk;
  }
  if (f.memoryReported) return kAudioOk;
  CodecInstance& instance = RecordOf(state)->instance;
  // One pointer per row for the headers, and a second one where sync points exist.
  uint64_t bytes = sizeof(void*) * static_cast<uint64_t>(f.loadCount) * (f.syncChunks != nullptr ? 2 : 1);
  // Counted whether the tables belong to this bank or to a shared record.
  bytes += static_cast<uint64_t>(f.header.tableBytes) + f.nameBytes;
  if (f.rowToBank != nullptr) bytes += sizeof(int32_t) * static_cast<uint64_t>(f.loadCount);
  // The 16 bytes are those added to the allocation for alignment.
  if (instance.decodeBuffer != nullptr) bytes += instance.decodeBufferBytes + 16;
  if (f.mpeg != nullptr) bytes += sizeof(MpegCodecRecord) + sizeof(WaveFormatRecord) + f.mpeg->instance.decodeBufferBytes + 16;
  if (f.vorbis != nullptr) {
    bytes += sizeof(EmbeddedVorbisCodecRecord);
    if (f.vorbis->fields.decoderAllocation != nullptr)
      bytes += EmbeddedVorbisCodec::DecoderBlockBytes(f.vorbis->fields.info.channels) + 16;
  }
  bytes += static_cast<uint64_t>(SharedBankTables::Count(kSharedKind)) * sizeof(SharedBankRecord);
  // The report takes 32 bits, so a larger sum is held at the maximum instead of wrapping.
  MemoryReport::Add(report, false, 0x80, static_cast<uint32_t>(bytes > UINT32_MAX ? UINT32_MAX : bytes));
  f.memoryReported = true;
  return kAudioOk;
}

uint64_t SoundBankCodec::GetContainerValue(CodecState* state) { return FieldsOf(state).header.containerValue; }

// Hands out a row's first setup chunk in place. The pointer leads into tables that other opens may
// share, so the caller must not write through it or use it after the bank is closed.
int32_t SoundBankCodec::FindCodecSetup(CodecState* state, int32_t row, void** out, uint32_t* size) {
  SoundBankFields& f = FieldsOf(state);
  if (out == nullptr || f.headers == nullptr || row < 0 || static_cast<uint32_t>(row) >= f.loadCount)
    return kAudioInvalidArgument;
  *out = nullptr;
  if ((BankLoad64(f.headers[row]) & 1) == 0) return kAudioUnsupported;
  uint32_t type = 0, bytes = 0;
  const unsigned char* data = nullptr;
  const int32_t result = FirstSetupChunk(f, f.headers[row], &type, &data, &bytes);
  if (result != kAudioOk) return result;
  *out = const_cast<unsigned char*>(data);
  if (size != nullptr) *size = bytes;
  return kAudioOk;
}

// Gives the key and packet sizes needed to decode a row's stored packets. The result is a field of
// the bank, so another call for a different row overwrites it.
int32_t SoundBankCodec::FindPacketSetup(CodecState* state, int32_t row, void** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  SoundBankFields& f = FieldsOf(state);
  if (f.vorbis == nullptr) return kAudioUnsupported;
  void* data = nullptr;
  uint32_t size = 0;
  int32_t result = FindCodecSetup(state, row, &data, &size);
  if (result != kAudioOk) return result;
  VorbisSetupChunk chunk;
  result = ParseVorbisChunk(f.header.setupMode, static_cast<const unsigned char*>(data), size, &chunk);
  if (result != kAudioOk) return result;
  f.packetSetup.key = chunk.key;
  f.packetSetup.prefixBytes = f.vorbis->fields.prefixBytes;
  f.packetSetup.headerBytes = f.vorbis->fields.headerBytes;
  *out = &f.packetSetup;
  return kAudioOk;
}

int32_t SoundBankCodec::Close(CodecState* state) { return ReleaseBank(state); }

const CodecDescriptor* SoundBankCodec::GetDescriptor() {
  // One static object that is filled again on each call, so callers receive the same address.
  static CodecDescriptor d;
  FillFileCodecDescriptor(&d, "sound bank", kAudioUnitSamples | kAudioUnitFileBytes,
                          kCodecKindSoundBank, sizeof(SoundBankCodecRecord), {Open, Close, Read, SetPosition});
  // Set after the fill call, so that it can't overwrite them.
  d.getPosition = GetPosition;
  d.soundCreated = SoundCreated;
  // Asks for the byte length as well, which the checks inside Open leave out.
  d.getWaveFormat = [](CodecState* state, int32_t row, WaveFormatRecord* out) { return GetSubsoundFormat(state, row, out, false); };
  d.reset = ResetDecoders;
  // Decoded data cannot serve as the sound's memory in place.
  d.isReady = [](CodecState* state) {
    const SoundBankFields& f = FieldsOf(state);
    const int32_t format = static_cast<int32_t>(f.header.format);
    // These formats are reported with the layout they are stored in, unlike IMA, ADPCM, Vorbis and
    // MPEG, which are decoded or kept as packets or blocks.
    return format == kSampleFormatPcm8 || format == kSampleFormatPcm16 || format == kSampleFormatFloat ? kAudioOk
                                                                                                       : kAudioUnrecognisedFormat;
  };
  d.reportMemory = ReportMemory;
  d.getContainerValue = GetContainerValue;
  // Callers get the key and packet sizes from FindPacketSetup here, not the raw chunk that
  // FindCodecSetup returns.
  d.getSubsoundCodecSetup = FindPacketSetup;
  return &d;
}
