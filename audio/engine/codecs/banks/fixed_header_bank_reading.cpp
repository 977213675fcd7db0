// The fixed-header bank's callbacks after the open: wave formats, sound defaults and sync points,
// reads with decoding and widening, seeks, and the release of the tables.
#include <cstring>

#include "audio/engine/codecs/banks/fixed_header_bank_codec.h"
#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/codecs/vag_codec.h"
#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"

namespace {

constexpr uint32_t kModeStream = 0x80;

FixedHeaderBankRecord* RecordOf(CodecState* state) { return CodecRecordOf<FixedHeaderBankRecord>(state); }
FixedHeaderBankFields& FieldsOf(CodecState* state) { return RecordOf(state)->fields; }

// Copies the bits rather than casting the pointer, which avoids aliasing and alignment trouble
// inside the header bytes.
float LoadFloat(const unsigned char* p) {
  const uint32_t bits = BankLoad32(p);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Bytes of one channel's sample once decoded. Formats other than 8-bit and float count as 2, the
// size the IMA, ADPCM and MPEG paths of Read produce.
int32_t ElementBytes(int32_t format) { return format == kSampleFormatPcm8 ? 1 : format == kSampleFormatFloat ? 4 : 2; }

}  // namespace

// Makes no range check: the tables must be loaded and sound must be below effectiveCount, which
// GetWaveFormat checks before SetPosition gets here.
uint32_t FixedHeaderBankCodec::SoundFlags(const FixedHeaderBankFields& f, int32_t sound) {
  return BankLoad32(f.soundHeaders[sound] + 48);
}

// Rebuilds the record from the header bytes on each call and keeps nothing in the fields.
// SetPosition stores the result as currentFormat, which Read then relies on.
int32_t FixedHeaderBankCodec::GetWaveFormat(CodecState* state, int32_t sound, WaveFormatRecord* out) {
  FixedHeaderBankFields& f = FieldsOf(state);
  if (out == nullptr || f.soundHeaders == nullptr || sound < 0 || static_cast<uint32_t>(sound) >= f.effectiveCount)
    return kAudioInvalidArgument;
  std::memset(out, 0, sizeof *out);
  const unsigned char* h = f.soundHeaders[sound];
  const unsigned char* entry = f.basicEntries[sound];
  const uint32_t flags = BankLoad32(h + 48);
  out->mode = 0x40;
  // The name field may fill its 30 bytes without a terminator, so the source end is passed along
  // with a destination size of 31.
  BankCopyName(out->name, kFixedHeaderNameBytes + 1, h + 2, h + 2 + kFixedHeaderNameBytes);
  out->channels = static_cast<int32_t>(BankLoad16(h + 62));
  out->rate = static_cast<int32_t>(BankLoad32(h + 52) & 0x7FFFFFFF);
  // A later sound of a basic bank has only its two lengths of its own; name, rate, channels and
  // flags come from sound 0's header.
  if (entry != nullptr) {
    out->lengthSamples = BankLoad32(entry);
    out->lengthBytes = BankLoad32(entry + 4);
  } else {
    out->lengthSamples = BankLoad32(h + 32);
    out->lengthBytes = BankLoad32(h + 36);
    // Loop flags and points are taken from full headers only. In a basic bank both points stay 0
    // and the fallback below makes the range the whole sound.
    if (!f.basic) {
      out->mode |= (flags & kFixedSoundLoop) != 0 ? 2u : (flags & kFixedSoundBidirectional) != 0 ? 4u : 0u;
      out->loopStart = BankLoad32(h + 40);
      out->loopEnd = BankLoad32(h + 44);
    }
  }
  // An empty or reversed range becomes the whole sound with an inclusive end: 1000 samples give 0
  // to 999, and a length of 0 gives 0 to 0 instead of wrapping.
  if (out->loopStart >= out->loopEnd) {
    out->loopStart = 0;
    out->loopEnd = out->lengthSamples > 0 ? out->lengthSamples - 1 : 0;
  }
  // The 8-bit flag wins over the float flag. Everything else is reported as 16-bit, including the
  // compressed kinds, because that is what Read delivers after decoding them.
  out->format = (flags & kFixedSoundPcm8) != 0    ? kSampleFormatPcm8
                : (flags & kFixedSoundFloat) != 0 ? kSampleFormatFloat
                                                  : kSampleFormatPcm16;
  const uint32_t c = static_cast<uint32_t>(out->channels);
  out->blockAlign = c * static_cast<uint32_t>(ElementBytes(out->format));
  // Must come after the PCM choice, since it replaces both format and blockAlign when the blocks
  // are handed out undecoded.
  if (KeepsCompressed(f, flags, out->channels)) {
    out->format = kSampleFormatImaAdpcm;
    out->blockAlign = kImaAdpcmBlockBytes * c;
  }
  // An explicit layout flag wins over the channel count, tested in the order A, B, C. Without one,
  // only four and six channels get a non-zero value.
  out->channelOrder = (flags & kFixedSoundLayoutA) != 0   ? 0x10000000u
                      : (flags & kFixedSoundLayoutB) != 0 ? 0x20000000u
                      : (flags & kFixedSoundLayoutC) != 0 ? 0x40000000u
                      : c == 4                            ? 0x33u
                      : c == 6                            ? 0x3Fu
                                                          : 0u;
  return kAudioOk;
}

// Applies the header's defaults, 3D distances and sync points to the new sound. The first failing
// step ends the call, and what was already set on the sound stays.
int32_t FixedHeaderBankCodec::SoundCreated(CodecState* state, int32_t sound, void* made) {
  FixedHeaderBankFields& f = FieldsOf(state);
  WaveFormatRecord wave{};
  int32_t result = GetWaveFormat(state, sound, &wave);
  if (result != kAudioOk) return result;
  // Without the stream bit, reads come at the sound's own channel count and are not widened. This
  // is done before the null test below, so it also holds when no sound object is passed.
  if ((f.mode & kModeStream) == 0) f.readWidth = wave.channels;
  auto* target = static_cast<SoundResource*>(made);
  if (target == nullptr) return kAudioOk;
  const unsigned char* h = f.soundHeaders[sound];
  const int32_t pan = static_cast<int16_t>(BankLoad16(h + 58));
  // Maps 0..255 to -1..1. The middle needs its own case because the formula would give about 0.004
  // for 128 rather than exactly 0; a pan of 64 gives about -0.5.
  const float panValue = pan == 0 ? -1.0f : pan == 128 ? 0.0f : pan == 255 ? 1.0f : static_cast<float>(pan) / 255.0f * 2.0f - 1.0f;
  result = target->SetDefaults(static_cast<float>(BankLoad32(h + 52)), static_cast<float>(BankLoad16(h + 56)) / 255.0f,
                               panValue, static_cast<int32_t>(BankLoad16(h + 60)));
  if (result != kAudioOk) return result;
  float minimum = LoadFloat(h + 64), maximum = LoadFloat(h + 68);
  // Equal distances, such as two zeros, leave no range to fade over, so the default pair is used.
  if (minimum == maximum) {
    minimum = 1.0f;
    maximum = kFixedHeaderDefaultMaxDistance;
  }
  result = target->Set3DDistanceRange(minimum, maximum);
  // A sound that is not 3D refuses the distances; that is accepted so that its sync points are
  // still added.
  if (result != kAudioOk && result != kAudioNeeds3D) return result;
  const unsigned char* block = f.syncBlocks != nullptr ? f.syncBlocks[sound] : nullptr;
  if (block == nullptr) return kAudioOk;
  const bool unnamed = (BankLoad32(h + 48) & kFixedSoundUnnamedSyncPoints) != 0;
  // An unnamed point is just a 4-byte sample offset; a named one adds 256 bytes of name. Points
  // start 8 bytes into the block, so named point 2 lies at 8 + 2 * 260 = 528.
  const uint32_t stride = unnamed ? 4 : 260;
  const uint32_t count = BankLoad32(block + 4);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* point = block + 8 + static_cast<size_t>(i) * stride;
    char name[256];
    if (!unnamed) BankCopyName(name, sizeof name, point + 4, point + stride);
    result = target->AddMarker(BankLoad32(point), kAudioUnitSamples, unnamed ? nullptr : name, nullptr);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

// Delivers samples of the selected sound from the current file position. IMA and ADPCM sounds
// yield one block per call, the other kinds as many whole frames as fit. Needs currentFormat and
// selected to be set, as SetPosition does.
int32_t FixedHeaderBankCodec::Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  // Cleared before the argument checks, so a refused or failed read reports 0 bytes.
  if (delivered != nullptr) *delivered = 0;
  FixedHeaderBankFields& f = FieldsOf(state);
  const WaveFormatRecord& wave = f.currentFormat;
  const int32_t c = wave.channels;
  // c is the channel count stored in the bank, w the one the caller receives. A readWidth below c
  // is ignored: channels are added, never dropped.
  const int32_t w = f.readWidth > c ? f.readWidth : c;
  if (buffer == nullptr || delivered == nullptr || f.soundHeaders == nullptr || c < 1 || c > kBankMaxChannels)
    return kAudioInvalidArgument;
  const uint32_t flags = SoundFlags(f, f.selected);
  auto* out = static_cast<unsigned char*>(buffer);
  uint32_t got = 0;
  int32_t result = kAudioOk;
  // Reads end with the sub-sound, never in the data of the next one.
  if (f.framesRead >= wave.lengthSamples) return kAudioEndOfData;
  const uint32_t left = wave.lengthSamples - f.framesRead;
  const uint32_t element = static_cast<uint32_t>(ElementBytes(wave.format));
  if (KeepsCompressed(f, flags, c)) {
    // Whole blocks as stored, for a decoder of the engine's.
    const uint32_t blockBytes = kImaAdpcmBlockBytes * static_cast<uint32_t>(c);
    const uint32_t blocks = bytes / blockBytes;
    // Rounded up, because the last block is stored whole even when only some of its samples belong
    // to the sound.
    const uint32_t leftBlocks = (left + kImaAdpcmBlockSamples - 1) / kImaAdpcmBlockSamples;
    result = state->readFile(state->fileHandle, out, (blocks < leftBlocks ? blocks : leftBlocks) * blockBytes, &got);
    if (result != kAudioOk && result != kAudioEndOfData) return result;
    // A block cut short by the end of the file is not handed out. framesRead then advances by full
    // blocks and may pass lengthSamples, which the end test above allows for.
    got -= got % blockBytes;
    f.framesRead += got / blockBytes * kImaAdpcmBlockSamples;
    *delivered = got;
    // End of data is held back while there are bytes to deliver; the caller meets it on a later
    // read that yields nothing.
    return got > 0 && result == kAudioEndOfData ? kAudioOk : result;
  }
  if ((flags & kFixedSoundIma) != 0) {
    // The decoder writes a full block straight into the caller's buffer, so room for all of it is
    // needed even near the end: 128 bytes are 64 16-bit samples per channel, times the widened
    // count.
    if (bytes < 128u * static_cast<uint32_t>(w)) return kAudioInvalidArgument;
    unsigned char block[kImaAdpcmBlockBytes * kBankMaxChannels];
    const uint32_t blockBytes = kImaAdpcmBlockBytes * static_cast<uint32_t>(c);
    result = state->readFile(state->fileHandle, block, blockBytes, &got);
    // A partial block cannot be decoded, so it ends the sound and nothing is delivered.
    if (got < blockBytes) return result == kAudioOk ? kAudioEndOfData : result;
    result = BankDecodeImaBlock(block, c, (flags & kFixedSoundStereoIma) != 0, reinterpret_cast<int16_t*>(out));
    if (result != kAudioOk) return result;
    // The block was decoded whole, but only the samples still inside the sound are counted as
    // delivered.
    got = 2u * static_cast<uint32_t>(c) * (left < kImaAdpcmBlockSamples ? left : kImaAdpcmBlockSamples);
  } else if ((flags & kFixedSoundMpeg) != 0 && f.mpeg != nullptr) {
    // Frames are counted at the output width but read at the stored width, leaving room to widen
    // in place. With 4096 bytes, w = 6 and c = 2, 341 frames are read as 1364 bytes and grow to
    // 4092.
    const uint32_t whole = bytes / (2u * static_cast<uint32_t>(w));
    result = BankMpegFrames::Read(f.mpeg, out, (whole < left ? whole : left) * 2u * static_cast<uint32_t>(c), &got);
    if (result != kAudioOk && result != kAudioEndOfData) return result;
  } else if ((flags & (kFixedSoundAdpcm | kFixedSoundAdpcmAlt)) != 0) {
    // One ADPCM block decodes to 28 samples of 2 bytes, hence 56 bytes per output channel.
    if (bytes < 56u * static_cast<uint32_t>(w)) return kAudioInvalidArgument;
    unsigned char frames[kVagFrameBytes * kBankMaxChannels];
    const uint32_t frameBytes = kVagFrameBytes * static_cast<uint32_t>(c);
    result = state->readFile(state->fileHandle, frames, frameBytes, &got);
    if (got < frameBytes) return result == kAudioOk ? kAudioEndOfData : result;
    // adpcmHistory carries each channel's predictor state from one block to the next, so blocks
    // must be decoded in order and the history cleared on a seek.
    BankDecodeAdpcmFrames(frames, c, f.adpcmHistory, reinterpret_cast<int16_t*>(out));
    got = 2u * static_cast<uint32_t>(c) * (left < kVagFrameSamples ? left : kVagFrameSamples);
  } else {
    const uint32_t whole = bytes / (element * static_cast<uint32_t>(w));
    const uint32_t wanted = (whole < left ? whole : left) * element * static_cast<uint32_t>(c);
    result = state->readFile(state->fileHandle, out, wanted, &got);
    if (result != kAudioOk && result != kAudioEndOfData) return result;
    // Drops a trailing partial frame, so that conversion and widening see complete frames.
    got -= got % (element * static_cast<uint32_t>(c));
    BankConvertPcm(out, got, wave.format, (f.bankFlags & kFixedBankBigEndian) != 0);
  }
  // Counted before widening, while got is still in stored channels; afterwards the division would
  // give too many frames.
  f.framesRead += got / (element * static_cast<uint32_t>(c));
  if (c < w) {
    BankWidenFrames(out, got / (element * static_cast<uint32_t>(c)), c, w, element);
    got = got / static_cast<uint32_t>(c) * static_cast<uint32_t>(w);
  }
  *delivered = got;
  return got > 0 && result == kAudioEndOfData ? kAudioOk : result;
}

// Selects the sound, resets the decoding state and moves the file. The selection changes before
// the seek, so a failed seek still leaves the new sound selected.
int32_t FixedHeaderBankCodec::SetPosition(CodecState* state, int32_t sound, uint32_t position, uint32_t unit) {
  FixedHeaderBankFields& f = FieldsOf(state);
  CodecInstance& instance = RecordOf(state)->instance;
  if (sound < 0 || (state->subsoundCount != 0 && sound >= state->subsoundCount)) return kAudioPastEnd;
  // Without a seek callback nothing is changed, not even the selected sound, and the call
  // succeeds.
  if (state->seekFile == nullptr) return kAudioOk;
  WaveFormatRecord wave{};
  int32_t result = GetWaveFormat(state, sound, &wave);
  if (result != kAudioOk) return result;
  f.selected = sound;
  f.currentFormat = wave;
  f.framesRead = unit == kAudioUnitFileBytes ? 0 : position;
  // History and buffered output belong to the old position and would otherwise leak into the
  // samples after the seek.
  std::memset(f.adpcmHistory, 0, sizeof f.adpcmHistory);
  instance.decodeBufferFill = 0;
  const uint64_t start = f.dataOffsets[sound];
  const uint64_t c = static_cast<uint64_t>(wave.channels);
  const uint32_t flags = SoundFlags(f, sound);
  // Offsets are summed in 64 bits and refused beyond 32 bits, so a large position cannot wrap
  // round to an earlier place in the file.
  auto seek = [&](uint64_t at) { return at > UINT32_MAX ? kAudioSeekOutOfRange : state->seekFile(state->fileHandle, static_cast<uint32_t>(at)); };
  if (unit == kAudioUnitFileBytes) return seek(start + position);
  if ((flags & kFixedSoundMpeg) != 0) {
    if (f.mpeg == nullptr) return kAudioInternal;
    return BankMpegFrames::Select(f.mpeg, instance.file, static_cast<uint32_t>(start), wave, position);
  }
  if ((flags & kFixedSoundIma) != 0) {
    // Goes to the start of the block holding the target. With 64 samples per block, position 150
    // lies in block 2, which starts at 128, and 22 frames remain to be dropped.
    result = seek(start + position / kImaAdpcmBlockSamples * kImaAdpcmBlockBytes * c);
    if (result != kAudioOk) return result;
    // Set back to the block start, because the block is read again from there and Read counts its
    // samples itself.
    f.framesRead = position / kImaAdpcmBlockSamples * kImaAdpcmBlockSamples;
    // Kept blocks are decoded by the engine's decoder, which drops the frames before the target itself.
    if (KeepsCompressed(f, flags, wave.channels)) return kAudioOk;
    // The block's samples before the target are decoded and dropped.
    const int32_t w = f.readWidth > wave.channels ? f.readWidth : wave.channels;
    // Read delivers 16-bit samples at the widened channel count, so the bytes to drop are measured
    // at that width: 22 frames of a mono sound read as stereo are 88 bytes.
    uint32_t drop = position % kImaAdpcmBlockSamples * 2u * static_cast<uint32_t>(w);
    unsigned char scratch[1000];
    while (drop > 0) {
      uint32_t got = 0;
      result = instance.Read(scratch, drop < sizeof scratch ? drop : static_cast<uint32_t>(sizeof scratch), &got);
      // A read that yields nothing must end the loop, since drop would never reach 0.
      if (result != kAudioOk || got == 0) return result == kAudioOk ? kAudioEndOfData : result;
      drop -= got;
    }
    return kAudioOk;
  }
  if ((flags & (kFixedSoundAdpcm | kFixedSoundAdpcmAlt)) != 0) {
    // Rounds up to a block boundary, so decoding resumes at or after the target: position 30 gives
    // block 2, sample 56, and 64 bytes into the data of a stereo sound. framesRead records that
    // rounded position.
    const uint64_t frames = (static_cast<uint64_t>(position) + kVagFrameSamples - 1) / kVagFrameSamples;
    f.framesRead = static_cast<uint32_t>(frames * kVagFrameSamples > UINT32_MAX ? UINT32_MAX : frames * kVagFrameSamples);
    return seek(start + frames * kVagFrameBytes * c);
  }
  // PCM frames have a fixed size, so the target is reached exactly: position 100 of a 16-bit
  // stereo sound is 400 bytes in.
  return seek(start + static_cast<uint64_t>(position) * c * static_cast<uint64_t>(ElementBytes(wave.format)));
}

// Refuses every query and leaves the output unwritten.
int32_t FixedHeaderBankCodec::GetPosition(CodecState*, uint32_t*, uint32_t) { return kAudioInvalidArgument; }

// Forgets decoding state only; the file position, framesRead and the selected sound stay as they
// are.
int32_t FixedHeaderBankCodec::Reset(CodecState* state) {
  FixedHeaderBankFields& f = FieldsOf(state);
  std::memset(f.adpcmHistory, 0, sizeof f.adpcmHistory);
  RecordOf(state)->instance.decodeBufferFill = 0;
  return f.mpeg != nullptr ? BankMpegFrames::Reset(f.mpeg) : kAudioOk;
}

// A null report starts a new round by clearing the mark. After that the first real report adds
// this instance's bytes and later ones add nothing until the mark is cleared again.
int32_t FixedHeaderBankCodec::ReportMemory(CodecState* state, MemoryReport* report) {
  FixedHeaderBankFields& f = FieldsOf(state);
  if (report == nullptr) {
    f.memoryReported = false;
    return kAudioOk;
  }
  if (f.memoryReported) return kAudioOk;
  const uint64_t n = f.effectiveCount;
  // Per sound, the two pointer tables and the data offset; the sync-point table is added only if
  // it exists.
  uint64_t bytes = n * (2 * sizeof(void*) + sizeof(uint32_t)) + f.headerBlockBytes;
  if (f.syncBlocks != nullptr) bytes += n * sizeof(void*);
  if (f.mpeg != nullptr) bytes += sizeof(MpegCodecRecord) + sizeof(WaveFormatRecord) + f.mpeg->instance.decodeBufferBytes + 16;
  if (RecordOf(state)->instance.decodeBuffer != nullptr) bytes += RecordOf(state)->instance.decodeBufferBytes + 16;
  bytes += static_cast<uint64_t>(SharedBankTables::Count(2)) * sizeof(SharedBankRecord);
  // The sum is kept in 64 bits and capped, so an oversized total does not wrap to a small one.
  MemoryReport::Add(report, false, 0x80, static_cast<uint32_t>(bytes > UINT32_MAX ? UINT32_MAX : bytes));
  f.memoryReported = true;
  return kAudioOk;
}

uint64_t FixedHeaderBankCodec::GetContainerValue(CodecState* state) { return FieldsOf(state).containerValue; }

int32_t FixedHeaderBankCodec::Close(CodecState* state) {
  ReleaseTables(FieldsOf(state));
  state->waveFormats = nullptr;
  return kAudioOk;
}

// Returns one static descriptor, filled with the same values on every call; callers share it and
// must not free it.
const CodecDescriptor* FixedHeaderBankCodec::GetDescriptor() {
  static CodecDescriptor d;
  FillFileCodecDescriptor(&d, "fixed-header sound bank", kAudioUnitSamples | kAudioUnitFileBytes,
                          kCodecKindFixedHeaderBank, sizeof(FixedHeaderBankRecord), {Open, Close, Read, SetPosition});
  d.getPosition = GetPosition;
  d.soundCreated = SoundCreated;
  d.getWaveFormat = GetWaveFormat;
  d.reset = Reset;
  // Decoded data cannot serve as the sound's memory in place.
  d.isReady = [](CodecState* state) { return FieldsOf(state).decodes ? kAudioUnrecognisedFormat : kAudioOk; };
  d.reportMemory = ReportMemory;
  d.getContainerValue = GetContainerValue;
  return &d;
}
