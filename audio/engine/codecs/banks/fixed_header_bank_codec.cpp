/*
 * Opens a sound bank whose header block describes each sound, and turns it into per-sound tables
 * that later calls can index by row. Open checks the bank header, obtains the header block either
 * from a table shared between opens or by reading it, then walks the headers while adding up where
 * each sound's data begins. The tables hold pointers into that block, so it has to outlive them.
 * After the tables come the helpers that playback needs: the decoder pool, the MPEG instance and
 * the decode buffer. Failures from the table stage on go through one function that releases what
 * was built so far.
 */
#include "audio/engine/codecs/banks/fixed_header_bank_codec.h"

#include <cstring>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/decoder_pool.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/sound_create_info.h"

namespace {

constexpr uint32_t kSharedKind = 2;
constexpr uint32_t kModeHardwareBits = 0x60;
constexpr uint32_t kModeHardwareKind = 0x20;
constexpr uint32_t kModeStream = 0x80;
constexpr uint32_t kModeCompressed = 0x200;
// Instance flags: container framing; MPEG frames padded to 2 or 4 bytes.
constexpr uint32_t kContainerFraming = 0x2;
constexpr uint32_t kFramePadding = 0x80;
constexpr uint32_t kExtendedSize = 0xFFFF;
constexpr int32_t kResultExtendedSize = 80;

FixedHeaderBankRecord* RecordOf(CodecState* state) { return CodecRecordOf<FixedHeaderBankRecord>(state); }

void* Allocate(size_t bytes) { return GetAudioMemory().Allocate(bytes, __FILE__, __LINE__, 0, true); }
void Free(void* block) { GetAudioMemory().Free(block, __FILE__, __LINE__); }

// Swaps the nibbles, then the bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally
// 0x80.
unsigned char ReverseBits(unsigned char b) {
  b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

int32_t ReadExactly(CodecState* state, void* buffer, uint32_t bytes) {
  uint32_t got = 0;
  const int32_t result = state->readFile(state->fileHandle, buffer, bytes, &got);
  if (got == bytes) return kAudioOk;
  // Too few bytes is an error even when the file reports success or a plain end of data, because
  // the caller needs the whole block.
  return result == kAudioOk || result == kAudioEndOfData ? kAudioReadFailed : result;
}

bool IsSignature(const unsigned char* bytes, const unsigned char* signature) { return std::memcmp(bytes, signature, 4) == 0; }

uint32_t RoundedSize(uint32_t bytes) {
  // The sum is made in 64 bits so that adding the alignment cannot wrap. A size that is already a
  // multiple stays unchanged, and 0 stays 0.
  return static_cast<uint32_t>((static_cast<uint64_t>(bytes) + kFixedHeaderDataAlignment - 1) / kFixedHeaderDataAlignment *
                               kFixedHeaderDataAlignment);
}

// The size of the full header at at, checked against the block (F12: a size below 80 would stall
// the walk, one past the block would overread it).
int32_t FullHeaderSize(const unsigned char* at, const unsigned char* end, uint32_t* size) {
  // The fixed part has to be present before any field is read, including the extended size at 72.
  if (end - at < static_cast<ptrdiff_t>(kFixedHeaderSoundHeaderBytes)) return kAudioReadFailed;
  uint32_t s = BankLoad16(at);
  if (s == kExtendedSize) {
    s = BankLoad32(at + 72);
    // An extended size below 0xFFFF would have fitted the 16-bit field, so such a header is
    // refused as inconsistent.
    if (s < kExtendedSize) return kResultExtendedSize;
  }
  if (s < kFixedHeaderSoundHeaderBytes || static_cast<uint64_t>(end - at) < s) return kAudioReadFailed;
  *size = s;
  return kAudioOk;
}

// The sync-point block behind a full header, when its flag asks for one and it fits the header.
const unsigned char* SyncBlockOf(const unsigned char* header, uint32_t size) {
  // The 8 bytes are the signature and the point count. Requiring them here also keeps the
  // subtraction for room below from going under zero.
  if ((BankLoad32(header + 48) & kFixedSoundSyncBlock) == 0 || size < kFixedHeaderSoundHeaderBytes + 8) return nullptr;
  const unsigned char* block = header + kFixedHeaderSoundHeaderBytes;
  if (!IsSignature(block, kFixedHeaderSyncSignature)) return nullptr;
  const uint64_t stride = (BankLoad32(header + 48) & kFixedSoundUnnamedSyncPoints) != 0 ? 4 : 260;
  const uint64_t room = size - kFixedHeaderSoundHeaderBytes - 8;
  // The 64-bit stride keeps a huge count from wrapping into a small product. Ten unnamed points
  // need 40 bytes behind the 8-byte start, ten named ones 2600.
  return BankLoad32(block + 4) * stride <= room ? block : nullptr;
}

// Puts the state back to having no sounds and passes the result through, so callers can return it
// directly. waveFormats is cleared because it may point into the record's fields.
int32_t Fail(CodecState* state, int32_t result) {
  FixedHeaderBankCodec::ReleaseTables(RecordOf(state)->fields);
  state->subsoundCount = 0;
  state->waveFormats = nullptr;
  return result;
}

// The checks every used sound passes, on its own flags and channel count.
int32_t CheckSound(const FixedHeaderBankFields& f, uint32_t flags, int32_t channels, uint32_t mode) {
  if (channels < 1) return kAudioReadFailed;
  // Later code keeps one decoder history per channel, so the limit has to hold before any sound is
  // accepted.
  if (channels > kBankMaxChannels) return kAudioTooManyChannels;
  if ((flags & kFixedSoundRefused) != 0) return kAudioUnsupported;
  if ((flags & kFixedSoundHardwareOnly) != 0 && (f.basic || (mode & kModeHardwareKind) == 0)) return kAudioUnsupported;
  // The foreign kind is not decoded by this codec; MPEG of more than two channels only streams.
  if ((flags & kFixedSoundForeign) != 0) return kAudioUnsupported;
  if ((flags & kFixedSoundMpeg) != 0 && channels > 2 && (mode & kModeStream) == 0) return kAudioTooManyChannels;
  return kAudioOk;
}

}  // namespace

// The header block sits either in the shared entry or in ownBlock, and block is just a view of it
// that is never freed itself. The pointers are cleared afterwards so that nothing refers to the
// released memory.
void FixedHeaderBankCodec::ReleaseTables(FixedHeaderBankFields& f) {
  SharedBankTables::Leave(f.shared);
  f.shared = nullptr;
  BankMpegFrames::Destroy(f.mpeg);
  f.mpeg = nullptr;
  // Frees the arrays of pointers; the headers they point at are part of the block.
  Free(f.soundHeaders);
  Free(f.basicEntries);
  Free(f.dataOffsets);
  Free(f.syncBlocks);
  Free(f.ownBlock);
  f.soundHeaders = f.basicEntries = f.syncBlocks = nullptr;
  f.dataOffsets = nullptr;
  f.ownBlock = nullptr;
  f.block = f.blockEnd = f.firstHeader = nullptr;
}

bool FixedHeaderBankCodec::KeepsCompressed(const FixedHeaderBankFields& f, uint32_t flags, int32_t channels) {
  if (!f.keepsIma || (flags & kFixedSoundIma) == 0) return false;
  // Mono always qualifies, stereo only in the interleaved layout. Other layouts have to be decoded
  // by this codec.
  return channels == 1 || (channels == 2 && (flags & kFixedSoundStereoIma) != 0);
}

int32_t FixedHeaderBankCodec::Open(CodecState* state, uint32_t mode, void* createInfo) {
  FixedHeaderBankRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  FixedHeaderBankFields& f = record->fields;
  // All table pointers must be null before the first step that can fail, since releasing the
  // tables looks at every one of them.
  std::memset(static_cast<void*>(&f), 0, sizeof f);
  instance.StartOpen(kCodecKindFixedHeaderBank);
  if (state->readFile == nullptr || state->seekFile == nullptr || state->seekFile(state->fileHandle, 0) != kAudioOk)
    return kAudioUnsupported;
  unsigned char* h = f.header;
  uint32_t got = 0;
  int32_t result = state->readFile(state->fileHandle, h, kFixedHeaderBankHeaderBytes, &got);
  // Too short for a bank: another codec's file.
  if (got < kFixedHeaderBankHeaderBytes) return result == kAudioOk || result == kAudioEndOfData ? kAudioUnsupported : result;
  auto* info = static_cast<SoundCreateInfo*>(createInfo);
  const char* key = info != nullptr ? info->codecText : nullptr;
  const size_t keyLength = key != nullptr ? std::strlen(key) : 0;
  // Bytes that already carry one of the two signatures are left alone even when a key is given.
  if (keyLength > 0 && !IsSignature(h, kFixedHeaderBankSignature) && !IsSignature(h, kFixedHeaderBankOtherSignature)) {
    // The file gave the bytes through its plain descrambling; undo it and apply the bank's own, which
    // the file then applies to every further read.
    for (uint32_t i = 0; i < kFixedHeaderBankHeaderBytes; ++i) {
      // The key repeats along the header: with 5 characters, byte 7 uses character 2.
      const unsigned char k = static_cast<unsigned char>(key[i % keyLength]);
      // The plain way reverses a byte and then applies the key, the bank's way applies the key and
      // then reverses. With key 0x01 and the stored byte 0x80 the file gave 0x00; the inner step
      // restores 0x80, and the outer one makes 0x81 and reverses it to 0x81.
      h[i] = ReverseBits(static_cast<unsigned char>(ReverseBits(static_cast<unsigned char>(h[i] ^ k)) ^ k));
    }
    if (instance.file != nullptr) instance.file->SetFlags(kAudioFileDescrambleFirst, 0);
  }
  if (!IsSignature(h, kFixedHeaderBankSignature)) return kAudioUnsupported;
  f.soundCount = BankLoad32(h + 4);
  f.headerBlockBytes = BankLoad32(h + 8);
  f.dataBytes = BankLoad32(h + 12);
  f.version = BankLoad32(h + 16);
  f.bankFlags = BankLoad32(h + 20);
  f.containerValue = BankLoad64(h + 24);
  if (f.version < kFixedHeaderFirstVersion) return kAudioUnsupportedVersion;
  instance.flags |= kContainerFraming;
  if ((f.bankFlags & 0x60) != 0) instance.flags |= kFramePadding;
  if (f.soundCount < 1) return kAudioReadFailed;
  // The list counts only if it is not empty and both counts in the create info agree; otherwise
  // the whole bank is opened.
  const bool listed = info != nullptr && info->subsoundList != nullptr && info->subsoundListCount > 0 &&
                      info->subsoundListCount == info->subsoundCount;
  f.effectiveCount = listed ? static_cast<uint32_t>(info->subsoundListCount) : f.soundCount;
  if ((f.bankFlags & kFixedBankRefused) != 0) return kAudioUnsupported;
  if ((f.bankFlags & kFixedBankAskOutput) != 0 && (mode & (kModeStream | 0x40)) != 0) return kAudioUnsupported;
  f.basic = (f.bankFlags & kFixedBankBasicHeaders) != 0;
  // Even a basic bank begins with one full header, so the block can never be smaller than that. A
  // file size of all ones skips the comparison with the file.
  if (f.headerBlockBytes < kFixedHeaderSoundHeaderBytes ||
      (state->fileSize != 0xFFFFFFFFu && f.headerBlockBytes > state->fileSize))
    return kAudioReadFailed;

  // Every sound takes a full header or (in a basic bank, after the first) an 8-byte entry.
  const uint64_t room = f.basic ? 1 + (f.headerBlockBytes - kFixedHeaderSoundHeaderBytes) / kFixedHeaderBasicEntryBytes
                                : f.headerBlockBytes / kFixedHeaderSoundHeaderBytes;
  // Bounds the count from the file before it sizes the tables or drives the walk. With 80-byte
  // headers a block of 800 bytes holds at most 10 sounds; a basic bank with 120 bytes holds 1 + 40
  // / 8 = 6.
  if (f.soundCount > room) return kAudioReadFailed;

  // The header block, shared by the opens of a hashed bank.
  bool hashed = false;
  // If all of these bytes are zero, the bank is not shared and the open reads a block of its own.
  for (uint32_t i = 32; i < kFixedHeaderBankHeaderBytes; ++i) hashed = hashed || h[i] != 0;
  bool created = false;
  if (f.version >= kFixedHeaderFullHeaderVersion && hashed) {
    unsigned char cacheKey[kFixedHeaderBankHeaderBytes];
    std::memcpy(cacheKey, h, sizeof cacheKey);
    // Replaces the sound count in the key with the number of sounds opened, so opens that select
    // different numbers of sounds get separate entries.
    for (int i = 0; i < 4; ++i) cacheKey[4 + i] = static_cast<unsigned char>(f.effectiveCount >> (8 * i));
    result = SharedBankTables::Join(kSharedKind, cacheKey, sizeof cacheKey, &f.shared, &created);
    if (result != kAudioOk) return Fail(state, result);
    // When the open that was to load the block did not manage it, this one leaves the entry and
    // falls back to a private block.
    if (!created && !SharedBankTables::WaitUntilLoaded(f.shared)) {
      SharedBankTables::Leave(f.shared);
      f.shared = nullptr;
    }
  }
  if (f.shared != nullptr && !created) {
    f.block = static_cast<const unsigned char*>(f.shared->tables[0]);
  } else {
    void* block = Allocate(f.headerBlockBytes);
    if (block == nullptr) return Fail(state, kAudioOutOfMemory);
    // A block placed in the shared entry is released through that entry, so it must not be stored
    // in ownBlock as well.
    if (f.shared != nullptr) f.shared->blocks[0] = f.shared->tables[0] = block;
    else f.ownBlock = block;
    result = state->seekFile(state->fileHandle, kFixedHeaderBankHeaderBytes);
    if (result == kAudioOk) result = ReadExactly(state, block, f.headerBlockBytes);
    if (result != kAudioOk) return Fail(state, result);
    f.block = static_cast<const unsigned char*>(block);
  }
  f.blockEnd = f.block + f.headerBlockBytes;
  const size_t n = f.effectiveCount;
  f.soundHeaders = static_cast<const unsigned char**>(Allocate(sizeof(void*) * n));
  f.basicEntries = static_cast<const unsigned char**>(Allocate(sizeof(void*) * n));
  f.dataOffsets = static_cast<uint32_t*>(Allocate(sizeof(uint32_t) * n));
  if (f.soundHeaders == nullptr || f.basicEntries == nullptr || f.dataOffsets == nullptr)
    return Fail(state, kAudioOutOfMemory);
  // Data from 48 + the header block in newer banks, from 24 + it before.
  uint64_t dataOffset = static_cast<uint64_t>(f.version < kFixedHeaderFullHeaderVersion ? 24 : 48) + f.headerBlockBytes;
  // Cleared in the local copy and in the instance so the two agree; the checks below see the
  // cleared value too.
  mode &= ~kModeHardwareBits;
  instance.mode &= ~kModeHardwareBits;
  f.mode = mode;
  // A stream decodes as it plays; only samples keep their blocks.
  f.keepsIma = (mode & kModeCompressed) != 0 && (mode & kModeStream) == 0;
  // Indexes are checked up front, so the walk can compare them with sound numbers without minding
  // negative values.
  if (listed)
    for (int32_t k = 0; k < info->subsoundListCount; ++k)
      if (info->subsoundList[k] < 0 || static_cast<uint32_t>(info->subsoundList[k]) >= f.soundCount)
        return Fail(state, kAudioInvalidArgument);

  const unsigned char* at = f.block;
  uint32_t row = 0;
  bool mpegSounds = false;
  bool imaSounds = false, keptIma = false;
  uint64_t previousOffset = dataOffset;
  // All sounds are walked, listed or not, because each header's place and each data offset follow
  // from the ones before. Rows come out in bank order: the list 5, 2 puts sound 2 in row 0 and
  // sound 5 in row 1.
  for (uint32_t s = 0; s < f.soundCount; ++s) {
    bool included = !listed;
    for (int32_t k = 0; listed && k < info->subsoundListCount && !included; ++k)
      included = static_cast<uint32_t>(info->subsoundList[k]) == s;
    if (included && row >= f.effectiveCount) included = false;
    const unsigned char* header = nullptr;
    uint32_t compressed = 0;
    if (f.basic && s > 0) {
      if (f.blockEnd - at < static_cast<ptrdiff_t>(kFixedHeaderBasicEntryBytes)) return Fail(state, kAudioReadFailed);
      compressed = BankLoad32(at + 4);
      // A basic entry carries no flags or channel count, so the checks further down read them from
      // the first sound's header.
      header = f.firstHeader;
      if (included) {
        f.basicEntries[row] = at;
        f.soundHeaders[row] = f.firstHeader;
      }
      previousOffset = dataOffset;
      at += kFixedHeaderBasicEntryBytes;
      // Stored before the offset moves on, as dataOffset is the start of this sound until the next
      // line adds its rounded size.
      if (included) f.dataOffsets[row] = static_cast<uint32_t>(dataOffset);
      dataOffset += RoundedSize(compressed);
    } else {
      uint32_t size = 0;
      result = FullHeaderSize(at, f.blockEnd, &size);
      if (result != kAudioOk) return Fail(state, result);
      header = at;
      if (s == 0) f.firstHeader = at;
      compressed = BankLoad32(at + 36);
      // A header whose byte 2 is zero brings no data of its own: it reuses the offset of the last
      // sound that had some and does not advance the running one. The first sound has nothing to
      // fall back on, so there it is an error.
      const bool empty = at[2] == 0;
      if (empty && s == 0) return Fail(state, kAudioReadFailed);
      if (included) {
        f.soundHeaders[row] = at;
        f.dataOffsets[row] = static_cast<uint32_t>(empty ? previousOffset : dataOffset);
        const unsigned char* sync = SyncBlockOf(at, size);
        if (sync != nullptr) {
          // The array is made when the first sync block turns up, so banks without any leave the
          // pointer null.
          if (f.syncBlocks == nullptr) {
            f.syncBlocks = static_cast<const unsigned char**>(Allocate(sizeof(void*) * n));
            if (f.syncBlocks == nullptr) return Fail(state, kAudioOutOfMemory);
          }
          f.syncBlocks[row] = sync;
        }
      }
      if (!empty) {
        previousOffset = dataOffset;
        dataOffset += RoundedSize(compressed);
      }
      // FullHeaderSize has made sure that the size is not below a full header and stays inside the
      // block, so the walk always moves on and never passes the end.
      at += size;
    }
    // The table keeps 32-bit offsets. Checking after each sound means that the next one starts
    // from a value that fits.
    if (dataOffset > UINT32_MAX) return Fail(state, kAudioReadFailed);
    // Sounds that were not asked for skip the checks, so an unsupported one does not keep the rest
    // from opening.
    if (!included) continue;
    const int32_t channels = static_cast<int32_t>(BankLoad16(header + 62));
    const uint32_t flags = BankLoad32(header + 48);
    result = CheckSound(f, flags, channels, mode);
    if (result != kAudioOk) return Fail(state, result);
    if ((flags & kFixedSoundMpeg) != 0) mpegSounds = true;
    if ((flags & kFixedSoundIma) != 0) imaSounds = true;
    if (KeepsCompressed(f, flags, channels)) keptIma = true;
    // Plain PCM can be delivered as read; anything else, or any sound marked as MPEG, makes the
    // bank decode.
    if ((flags & (kFixedSoundPcm8 | kFixedSoundPcm16 | kFixedSoundFloat)) == 0 || (flags & kFixedSoundMpeg) != 0)
      f.decodes = true;
    if (BankLoad32(header + 52) == 0) return Fail(state, kAudioInternal);
    if (channels > f.widest) f.widest = channels;
    ++row;
  }
  // A list with a duplicate ends here: 3, 3 expects two rows, but sound 3 fills just one.
  if (row < f.effectiveCount) return Fail(state, kAudioInvalidArgument);
  if ((f.bankFlags & kFixedBankAskOutput) != 0 && instance.engine != nullptr && instance.engine->output != nullptr &&
      instance.engine->output->descriptor.getSampleMaxChannels != nullptr) {
    WaveFormatRecord first{};
    result = GetWaveFormat(state, 0, &first);
    if (result != kAudioOk) return Fail(state, result);
    if (instance.engine->output->descriptor.getSampleMaxChannels(instance.engine->output->PrepareState(), mode,
                                                                 first.format) > 1)
      return Fail(state, kAudioUnsupported);
  }
  // The engine's decoders play one or two channels; the first bank kept compressed makes them.
  if (f.keepsIma && imaSounds && f.widest > 2) return Fail(state, kAudioTooManyChannels);
  if (keptIma && instance.engine != nullptr) {
    result = EnsureDecoderPool(instance.engine, kDecoderPoolImaAdpcm);
    if (result != kAudioOk) return Fail(state, result);
  }
  if (mpegSounds) {
    // MPEG frames are read through the bank's file object by the MPEG codec.
    if (instance.file == nullptr) return Fail(state, kAudioUnsupported);
    // The width is that of the widest opened sound of any kind, so every MPEG sound among them
    // fits the instance.
    result = BankMpegFrames::Create(f.widest, &f.mpeg);
    if (result != kAudioOk) return Fail(state, result);
  }
  // The decode buffer holds one decoded block of the widest sound (IMA: 64 frames, ADPCM: 28).
  const uint32_t w = static_cast<uint32_t>(f.widest > 2 ? f.widest : 2);
  // 64 frames of 2 bytes make 128 bytes per channel: 256 for mono and stereo, 768 for six
  // channels. A 28-frame ADPCM block needs 56 per channel and fits as well.
  instance.decodeBufferBytes = 128 * w;
  instance.privateBuffer = Allocate(instance.decodeBufferBytes + 16);
  if (instance.privateBuffer == nullptr) return Fail(state, kAudioOutOfMemory);
  // Rounding up to 16 bytes uses at most 15 of the 16 spare ones. The unrounded address stays in
  // privateBuffer, because that is the one to free.
  instance.decodeBuffer = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(instance.privateBuffer) + 15) & ~uintptr_t{15});
  // Announced after the block has been read and walked without an error, so that other opens do
  // not pick up one that failed the checks.
  if (f.shared != nullptr && created) SharedBankTables::Publish(f.shared);
  f.readWidth = f.widest;
  state->subsoundCount = static_cast<int32_t>(f.effectiveCount);
  state->waveFormats = &f.currentFormat;
  // The selection is now built into the rows, and the caller's create info is changed to say so. A
  // caller that wants the list again has to set it again.
  if (listed) {
    info->subsoundList = nullptr;
    info->subsoundListCount = 0;
  }
  return GetWaveFormat(state, 0, &f.currentFormat);
}
