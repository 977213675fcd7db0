/*
 * Plays MPEG audio, bare or inside a RIFF WAVE file, as 16-bit PCM, or hands out the stored frames
 * undecoded. Opening looks for a container, searches for the first confirmed frame, passes over a
 * VBR information frame and works out the length and the size of a decoded frame. Read goes on
 * from the file position, so SetPosition turns a sample position into a byte offset, resets the
 * decoder, then decodes and drops output up to the target. These steps share the record's decoder
 * states, with current naming the one in use; without states, reads pass stored bytes through.
 */
#include "audio/engine/codecs/mpeg/mpeg_audio_codec.h"

#include <cstring>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/riff_chunks.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_trial.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"

namespace {

constexpr uint32_t kFrameBytesMax = 4 + kMpegMaxFrameData;
// One decoded frame at its widest: two channels of 16-bit samples.
constexpr uint32_t kFramePcmBytes = kMpegSamplesPerFrame * 2 * 2;
constexpr uint32_t kIndexGrowth = 1000;
constexpr uint32_t kPreRollPiece = 4608;
// What follows the 4 bytes of an ID3v1 block already read.
constexpr int64_t kId3v1Skip = 124;

MpegCodecRecord* RecordOf(CodecState* state) { return CodecRecordOf<MpegCodecRecord>(state); }

// Exactly length bytes or an error (22 at the end of the data).
int32_t ReadExact(AudioFile* file, void* buffer, uint32_t length) {
  uint32_t got = 0;
  const int32_t result = file->Read(buffer, 1, length, &got);
  // A full count is success even if the file reports its end along with the last bytes; a short
  // count without an error becomes the end of the data.
  if (got == length) return kAudioOk;
  return result == kAudioOk ? kAudioEndOfData : result;
}

void FreeIndex(MpegCodecRecord* record) {
  MpegCodecFields& own = record->fields;
  if (own.decoderStates == nullptr) return;
  GetAudioMemory().Free(own.decoderStates[0].frameIndex, __FILE__, __LINE__);
  own.decoderStates[0].frameIndex = nullptr;
  own.decoderStates[0].frameIndexCount = 0;
}

// The cue list the RIFF walk made, kept until the sound has its sync points.
void ReleaseCues(MpegCodecFields& own) {
  // The list is wrapped in an otherwise empty RiffChunks so that the RIFF code's own release
  // routine frees it. Clearing the fields keeps Close from releasing it again after SoundCreated
  // has done so.
  RiffChunks chunks{};
  chunks.cues = own.cuePoints;
  chunks.cueCount = own.cuePointCount;
  ReleaseRiffCues(&chunks);
  own.cuePoints = nullptr;
  own.cuePointCount = 0;
}

// Also cleans up after an open that failed part way, so it copes with fields that were never
// filled. decodeBuffer points into decodeAllocation and waveFormats at the ownedFormat block, so
// each is cleared along with the memory behind it.
int32_t Close(CodecState* state) {
  MpegCodecRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  MpegCodecFields& own = record->fields;
  GetAudioMemory().Free(own.decodeAllocation, __FILE__, __LINE__);
  own.decodeAllocation = nullptr;
  instance.decodeBuffer = nullptr;
  instance.decodeBufferBytes = 0;
  GetAudioMemory().Free(instance.ownedFormat, __FILE__, __LINE__);
  instance.ownedFormat = nullptr;
  state->waveFormats = nullptr;
  MpegDecoder::FreeStates(record);
  ReleaseCues(own);
  return kAudioOk;
}

// The RIFF container: 25 for a WAVE file of another format tag; a walk that fails leaves a bare stream.
int32_t ReadRiffHeader(MpegCodecRecord* record, uint32_t* dataLength, bool* fromRiff) {
  CodecInstance& instance = record->instance;
  AudioFile* file = instance.file;
  unsigned char magic[12];
  // A file too short for these bytes is no error here: fromRiff stays false and the caller
  // searches the data as a bare stream from offset 0.
  if (ReadExact(file, magic, 8) != kAudioOk || std::memcmp(magic, "RIFF", 4) != 0) return kAudioOk;
  if (ReadExact(file, magic + 8, 4) != kAudioOk || std::memcmp(magic + 8, "WAVE", 4) != 0) return kAudioOk;
  RiffChunks chunks;
  RiffWalkOptions options;
  options.randomAccess = (file->Flags() & kAudioFileSeekable) != 0;
  options.collectCues = true;
  const int32_t walked = ParseRiffChunks(&instance, file->Length(), &chunks, options);
  if (walked == kAudioOutOfMemory) return walked;
  if (walked != kAudioOk || !chunks.formatFound || !chunks.dataFound) {
    ReleaseRiffCues(&chunks);
    return kAudioOk;
  }
  const uint16_t tag = chunks.FormatTag();
  if (tag != kWaveTagMpeg && tag != kWaveTagMpegLayer3) {
    ReleaseRiffCues(&chunks);
    return kAudioUnsupported;
  }
  instance.dataOffset = chunks.dataOffset;
  *dataLength = chunks.dataSize;
  *fromRiff = true;
  if (chunks.loopFound) {
    instance.codecWords[0] = chunks.loopStart;
    instance.codecWords[1] = chunks.loopEnd;
  }
  // The record takes over the cue list here; on the refusals above it is released on the spot.
  record->fields.cuePoints = chunks.cues;
  record->fields.cuePointCount = chunks.cueCount;
  return kAudioOk;
}

// The first offset (from dataOffset on) where a header is followed by one of the same rate and
// channels, or by the end of the data.
int32_t FindFirstFrame(MpegCodecRecord* record, uint32_t mode, uint32_t dataLength, int32_t* rate,
                       int32_t* channels, int32_t* dataSize) {
  CodecInstance& instance = record->instance;
  AudioFile* file = instance.file;
  MpegDecoderState& state = *record->fields.current;
  uint64_t limit = dataLength;
  if ((mode & kMpegModeUnlimitedSearch) == 0 && limit > kMpegSearchLimit) limit = kMpegSearchLimit;
  // The bytes from one read serve the candidates at the following offsets: a seek and a read per
  // byte of the search cost more than the header checks.
  unsigned char window[kMpegSearchWindowBytes];
  uint64_t windowStart = 0;
  uint32_t windowBytes = 0;
  // i counts the candidates against the limit while dataOffset moves with it, so on success
  // dataOffset already stands at the accepted frame.
  for (uint64_t i = 0;; ++i) {
    if (i >= limit) return kAudioUnsupported;
    const uint64_t at = instance.dataOffset;
    int32_t result = kAudioOk;
    unsigned char header[4];
    // The header must lie whole inside the window: with 100 bytes read, offsets 0 to 96 are served
    // and 97 causes a new read. Testing for 4 bytes first keeps the unsigned subtraction from
    // wrapping.
    if (windowBytes >= 4 && at >= windowStart && at - windowStart <= windowBytes - 4) {
      std::memcpy(header, window + (at - windowStart), 4);
    } else {
      result = file->Seek(instance.dataOffset, 0);
      if (result == kAudioSeekOutOfRange) {
        ++instance.dataOffset;
        continue;
      }
      if (result != kAudioOk) return result;
      uint32_t got = 0;
      result = file->Read(window, 1, sizeof window, &got);
      // Four bytes are all a candidate needs; a shorter read ends the search as a short header read does.
      if (got < 4) return result == kAudioOk || result == kAudioEndOfData ? kAudioUnsupported : result;
      windowStart = at;
      windowBytes = got;
      std::memcpy(header, window, 4);
    }
    state.pendingFrameSize = 0;
    // A candidate is judged on its own; the layer it would lock is the stream's only once accepted.
    state.lockedLayer = 0;
    if (MpegDecoder::DecodeHeader(record, header, rate, channels, dataSize) != kAudioOk) {
      ++instance.dataOffset;
      continue;
    }
    // The next header follows the candidate's frame, counted from the end of its header.
    result = file->Seek(instance.dataOffset + 4, 0);
    if (result == kAudioOk) result = file->Seek(*dataSize, 1);
    if (result == kAudioOk) result = ReadExact(file, header, 4);
    if (result == kAudioEndOfData) return kAudioOk;
    if (result != kAudioOk) return result;
    int32_t nextRate = 0;
    int32_t nextChannels = 0;
    int32_t nextSize = 0;
    // lockedLayer is left as the candidate set it, unlike at the top of the loop, so the following
    // header is judged with that layer in place.
    state.pendingFrameSize = 0;
    if (MpegDecoder::DecodeHeader(record, header, &nextRate, &nextChannels, &nextSize) == kAudioOk &&
        nextRate == *rate && nextChannels == *channels) {
      // The candidate's own header is the one the state keeps.
      return kAudioOk;
    }
    // The pair disagrees, so the candidate was probably a chance match; the search goes on one
    // byte further, not behind the supposed frame, which could hide the real start.
    ++instance.dataOffset;
  }
}

int32_t OpenStream(CodecState* state, uint32_t mode) {
  MpegCodecRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  MpegCodecFields& own = record->fields;
  // Cleared before the first return, because Open runs Close on every failure and Close frees the
  // pointers it finds here.
  std::memset(static_cast<void*>(&own), 0, sizeof own);
  instance.StartOpen(kCodecKindMpeg);
  instance.dataOffset = 0;
  AudioFile* file = instance.file;
  if (file == nullptr) return kAudioUnsupported;
  int32_t result = file->Seek(0, 0);
  if (result != kAudioOk) return result;
  uint32_t dataLength = 0;
  bool fromRiff = false;
  result = ReadRiffHeader(record, &dataLength, &fromRiff);
  if (result != kAudioOk) return result;
  const bool lengthFromFile = !fromRiff;
  if (lengthFromFile) dataLength = file->Length();
  // Must come before the search, which works on the current decoder state.
  result = MpegDecoder::AllocateStates(record, 0);
  if (result != kAudioOk) return result;
  // The tables before the first header (its layer II table choice reads them).
  MpegDecoder::InitTables();
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t dataSize = 0;
  result = FindFirstFrame(record, mode, dataLength, &rate, &channels, &dataSize);
  if (result != kAudioOk) return result;
  MpegDecoder::Reset(record);
  WaveFormatRecord* format = static_cast<WaveFormatRecord*>(
      GetAudioMemory().AllocateZeroed(sizeof(WaveFormatRecord), __FILE__, __LINE__, 0));
  if (format == nullptr) return kAudioOutOfMemory;
  instance.ownedFormat = format;
  state->waveFormats = format;
  format->rate = rate;
  format->channels = channels;
  format->lengthBytes = dataLength;
  // dataSize leaves out the 4 header bytes, so they are added to get the whole frame.
  uint32_t frameSize = static_cast<uint32_t>(dataSize) + 4;
  result = file->Seek(instance.dataOffset, 0);
  if (result != kAudioOk) return result;
  const bool compressed = (mode & kMpegModeCompressed) != 0;
  format->format = kSampleFormatPcm16;
  if (compressed && (mode & (0x20 | 0x40)) == 0) format->mode |= 0x40;

  // The first frame: a VBR information frame is passed over. Both buffers belong to this open.
  unsigned char frame[kFrameBytesMax];
  int16_t pcm[kFramePcmBytes / 2];
  uint32_t frameCount = 0;
  uint32_t got = 0;
  file->Read(frame, 1, frameSize < kFrameBytesMax ? frameSize : kFrameBytesMax, &got);
  MpegDecoderState& decoder = *own.current;
  if (MpegDecoder::ReadVbrHeader(record, frame, got, decoder.toc, &frameCount) == kAudioOk) {
    // The information frame describes the stream and holds no sound. Moving dataOffset past it
    // makes reads, seeks and the frame index start at the frame after it.
    instance.dataOffset += frameSize;
    got = 0;
    file->Read(frame, 1, frameSize < kFrameBytesMax ? frameSize : kFrameBytesMax, &got);
  }
  uint32_t decoded = 0;
  decoder.pendingFrameSize = 0;
  if (got >= 4) MpegDecoder::DecodeFrame(record, frame, got, pcm, &decoded);
  // The trial decode is done for this size. If it gave nothing, 1152 samples of 2 bytes per
  // channel are assumed, which is 4608 bytes for stereo.
  own.frameOutputBytes = decoded != 0 ? decoded : static_cast<uint32_t>(channels) * 2304u;
  if (compressed) format->format = kSampleFormatMpeg;
  // BuildFrameIndex and the first Read both start from the file position, so it must be back at
  // the first frame after the trial read.
  result = file->Seek(instance.dataOffset, 0);
  if (result != kAudioOk) return result;
  frameSize = (frameSize + 1) & ~1u;
  MpegDecoder::Reset(record);

  // The file's length also counts what lies before the first frame, so that part is taken off. The
  // unknown-length mark is no real count and must stay unchanged.
  if (lengthFromFile && dataLength != kAudioFileUnknownLength) format->lengthBytes -= instance.dataOffset;
  const uint32_t samplesPerFrame = own.frameOutputBytes / 2 / static_cast<uint32_t>(channels);
  // Counting by the index walks the whole stream and then returns, so the file has to be seekable.
  if ((mode & kMpegModeFrameIndex) != 0 && (file->Flags() & kAudioFileSeekable) != 0) {
    result = MpegAudioCodec::BuildFrameIndex(record);
    if (result != kAudioOk) return result;
    format->lengthSamples = decoder.frameIndexCount * samplesPerFrame;
  } else if (dataLength == kAudioFileUnknownLength) {
    format->lengthSamples = 0xFFFFFFFFu;
  } else if (decoder.hasFrameCount != 0) {
    // Frames of every version by what one frame decodes to (MPEG-2 layer III frames hold 576).
    const uint64_t samples = static_cast<uint64_t>(frameCount) * samplesPerFrame;
    // 0xFFFFFFFF marks an unknown length in the branch above, so a very long known length stops
    // one below it.
    format->lengthSamples = samples > 0xFFFFFFFEull ? 0xFFFFFFFEu : static_cast<uint32_t>(samples);
  } else {
    // An estimate that takes all frames to be as large as the first, rounded up with one to spare.
    // For 41800 bytes and 418-byte frames it gives 100 + 1 = 101 frames, or 116352 samples when a
    // stereo frame decodes to 4608 bytes.
    const uint64_t frames = (static_cast<uint64_t>(dataLength) + frameSize - 1) / frameSize + 1;
    const uint64_t samples = frames * own.frameOutputBytes / 2 / static_cast<uint32_t>(channels);
    format->lengthSamples = samples > 0xFFFFFFFEull ? 0xFFFFFFFEu : static_cast<uint32_t>(samples);
    instance.flags &= ~1u;
  }
  if (!compressed) {
    instance.decodeBlockSamples = kMpegSamplesPerFrame;
    // The 16 spare bytes leave room to round the address up to a multiple of 16. The unrounded
    // pointer is kept because that is the one to free.
    own.decodeAllocation = GetAudioMemory().AllocateZeroed(kFramePcmBytes + 16, __FILE__, __LINE__, 0);
    if (own.decodeAllocation == nullptr) return kAudioOutOfMemory;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(own.decodeAllocation) + 15) & ~static_cast<uintptr_t>(15);
    instance.decodeBuffer = reinterpret_cast<void*>(aligned);
  } else {
    // The engine's pooled decoders decode compressed samples; this instance keeps none.
    MpegDecoder::FreeStates(record);
  }
  format->blockAlign = static_cast<uint32_t>(channels) * 2304u;
  instance.decodeBufferBytes = compressed ? 0 : kMpegSamplesPerFrame * static_cast<uint32_t>(channels) * 2u;
  state->subsoundCount = 0;
  MpegDecoder::Reset(record);
  return kAudioOk;
}

// A refused open keeps nothing.
int32_t Open(CodecState* state, uint32_t mode, void*) {
  const int32_t result = OpenStream(state, mode);
  if (result != kAudioOk) Close(state);
  return result;
}

// The frame of the header just read, checked against the header after it when asked: 0, 19 (the
// next one does not follow) or a file error. data receives the frame data.
int32_t ReadFrameBody(MpegCodecRecord* record, const MpegDecoderState& decoder, int32_t size, bool checkNext,
                      unsigned char* data) {
  AudioFile* file = record->instance.file;
  if (checkNext) {
    uint32_t at = 0;
    file->Tell(&at);
    unsigned char next[4];
    int32_t result = file->Seek(size, 1);
    if (result == kAudioOk) result = ReadExact(file, next, 4);
    if (result == kAudioOk) {
      const uint32_t word = static_cast<uint32_t>(next[0]) << 24 | next[1] << 16 | next[2] << 8 | next[3];
      // The next header needs its 11 sync bits set and the same layer. In FF FB the two layer bits
      // are 01, and 4 - 1 gives layer III.
      if ((word & 0xFFE00000u) != 0xFFE00000u || 4 - static_cast<int32_t>((word >> 17) & 3) != decoder.lockedLayer)
        result = kAudioReadFailed;
    } else if (result == kAudioEndOfData) {
      // The last frame has nothing after it.
      result = kAudioOk;
    }
    // The body is read from here, so the look ahead has to be undone whether or not it succeeded.
    if (file->Seek(at, 0) != kAudioOk && result == kAudioOk) result = kAudioReadFailed;
    if (result != kAudioOk) return result;
  }
  // size may be at most kMpegMaxFrameData, the room the caller's buffer has behind the 4 header
  // bytes.
  return ReadExact(file, data, static_cast<uint32_t>(size));
}

// Compressed samples: the stored frames pass as they are.
int32_t ReadStored(CodecInstance& instance, void* buffer, uint32_t bytes, uint32_t* delivered) {
  return instance.file->Read(buffer, 1, bytes, delivered);
}

int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  MpegCodecRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  MpegCodecFields& own = record->fields;
  if (delivered == nullptr || buffer == nullptr || state->waveFormats == nullptr || instance.file == nullptr)
    return kAudioInvalidArgument;
  *delivered = 0;
  // An open for compressed samples frees its states at the end, and their absence selects the
  // pass-through here.
  if (own.decoderStates == nullptr) return ReadStored(instance, buffer, bytes, delivered);
  AudioFile* file = instance.file;
  WaveFormatRecord* format = state->waveFormats;
  const int32_t formatChannels = format->channels > 0 ? format->channels : 1;
  const uint32_t frameOut = own.frameOutputBytes != 0 ? own.frameOutputBytes : static_cast<uint32_t>(formatChannels) * 2304u;
  // A frame is decoded straight into the caller's buffer and cannot be split over two reads, so a
  // smaller buffer is refused.
  if (bytes < frameOut) return kAudioInvalidArgument;
  int16_t* pcm = static_cast<int16_t*>(buffer);
  int32_t decodedChannels = 0;
  int32_t result = kAudioOk;
  // Runs until the decoded streams together fill the format's channels. One stereo stream takes a
  // single pass; six channels stored as three stereo streams take three, using states 0, 2 and 4
  // and writing from pcm + 0, + 2 and + 4.
  while (decodedChannels < formatChannels && result == kAudioOk) {
    // Streams of more than two channels each have a state of their own.
    own.current = formatChannels > 2 ? &own.decoderStates[decodedChannels] : &own.decoderStates[0];
    unsigned char frame[kFrameBytesMax];
    bool retry = false;
    int32_t size = 0;
    int32_t rate = 0;
    for (;;) {
      result = ReadExact(file, frame, 4);
      if (result != kAudioOk) break;
      if (retry) own.current->pendingFrameSize = 0;
      if (MpegDecoder::DecodeHeader(record, frame, &rate, nullptr, &size) == kAudioOk) {
        // In steady playback a header stands where the last frame ended, so the extra seeks are
        // spared. After lost sync or a seek, sync-like bytes inside a frame could pass for a
        // header, so the following one must agree.
        const bool check = retry || (instance.flags & kMpegFlagSeekDecoding) != 0;
        result = ReadFrameBody(record, *own.current, size, check, frame + 4);
        if (result == kAudioOk) break;
        // Only a frame whose follower disagrees leads to another try; the end of the data or a
        // file error ends the read.
        if (result != kAudioReadFailed) break;
        result = kAudioOk;
      }
      retry = true;
      // An ID3v1 block inside the stream is passed over whole.
      if (std::memcmp(frame, "TAG", 3) == 0) result = file->Seek(kId3v1Skip, 1);
      else result = file->Seek(-3, 1);
      if (result != kAudioOk) break;
    }
    if (result != kAudioOk) break;
    uint32_t byteCount = 0;
    // A corrupt frame ends this read without an error.
    if (MpegDecoder::DecodeFrame(record, frame, static_cast<uint32_t>(size) + 4, pcm + decodedChannels, &byteCount) !=
        kAudioOk)
      break;
    *delivered += byteCount;
    decodedChannels += own.current->channels;
    // The format takes over the new rate below, so a change within the stream is announced by one
    // tag and not again for each later frame.
    if (rate != format->rate) {
      const float value = static_cast<float>(rate);
      result = instance.AddTag(kTagKindSampleRate, kMpegSampleRateTag, &value, 4, kTagDataFloat, true);
      format->rate = rate;
    }
  }
  // Reached on errors as well, because BuildFrameIndex frees the index of the first state but
  // fills that of current, so the two must be the same.
  own.current = &own.decoderStates[0];
  return result;
}

int32_t SetPosition(CodecState* state, int32_t, uint32_t position, uint32_t unit) {
  MpegCodecRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  MpegCodecFields& own = record->fields;
  const WaveFormatRecord* format = state->waveFormats;
  AudioFile* file = instance.file;
  if (format == nullptr || file == nullptr) return kAudioInvalidArgument;
  // A byte position counts from the first frame and is taken as it is, with no output decoded and
  // dropped.
  if (unit == kAudioUnitFileBytes) {
    const int32_t result = file->Seek(static_cast<int64_t>(instance.dataOffset) + position, 0);
    MpegDecoder::Reset(record);
    return result;
  }
  const uint64_t s = 2ull * static_cast<uint64_t>(format->channels > 0 ? format->channels : 1);
  const uint64_t frameBytes = own.frameOutputBytes != 0 ? own.frameOutputBytes : 2304ull * s / 2;
  const uint64_t e = s * position;
  // With stereo frames of 4608 decoded bytes, position 44100 is byte 176400: frame 38 and 1296
  // bytes into it.
  uint64_t h = e / frameBytes;
  uint64_t skip = 0;
  if (e != 0) {
    // Decoding starts some frames early, since a layer III frame can use bits stored in earlier
    // ones. In the example r is 9, so h becomes 29 and skip 1296 + 41472 = 42768 bytes. Near the
    // start r shrinks to h, so h never goes below 0.
    uint64_t r = (instance.flags & kMpegFlagContainerFraming) != 0 ? 3 : 9;
    if (r > h) r = h;
    skip = (e - h * frameBytes) + r * frameBytes;
    h -= r;
  }
  const MpegDecoderState* decoder = own.decoderStates;
  uint64_t t = 0;
  const uint64_t lengthBytes = format->lengthBytes;
  // The index exists only when the open was asked for it (mode 0x4000).
  if (decoder != nullptr && decoder->frameIndex != nullptr) {
    // An index of no frames seeks to the start.
    if (decoder->frameIndexCount != 0) {
      // A position past the end lands on the last indexed frame.
      if (h >= decoder->frameIndexCount) h = decoder->frameIndexCount - 1;
      t = decoder->frameIndex[h];
    }
  } else if (decoder != nullptr && decoder->hasToc != 0) {
    // The table is looked up for the sample where decoding starts, not for the target: 44100 -
    // 10692 = 33408 in the example, which is frame 29.
    const double skipped = static_cast<double>(skip / s);
    double p = 0.0;
    if (format->lengthSamples != 0 && position > skipped)
      p = (position - skipped) / static_cast<double>(format->lengthSamples) * 100.0;
    if (p < 0.0) p = 0.0;
    if (p > 100.0) p = 100.0;
    int32_t i = static_cast<int32_t>(p);
    if (i > 99) i = 99;
    const double a = decoder->toc[i];
    const double b = i == 99 ? 256.0 : decoder->toc[i + 1];
    // Table entries are 256ths of the data length, and the position between two of them is
    // interpolated. With p = 1.5 and entries 4 and 8 around it, t is 6/256 of the length. After
    // the last entry 256 stands for the end.
    t = static_cast<uint64_t>(static_cast<double>(lengthBytes) * (a + (p - i) * (b - a)) / 256.0);
    if (i >= 1) t += frameBytes;
  } else if (position > skip / s) {
    const uint64_t frames = static_cast<uint64_t>(format->lengthSamples) * s / frameBytes;
    // Too short a length for one frame seeks to the start.
    if (frames != 0) {
      // Without an index or a table, frames are taken as equally long. 41750 bytes in 100 frames
      // give 417 per frame with container framing and 418 otherwise.
      const uint64_t size = (instance.flags & kMpegFlagContainerFraming) != 0 ? lengthBytes / frames
                                                                               : (lengthBytes + frames - 1) / frames;
      t = size * h;
    }
  }
  // Up to here t counted from the first frame, as the index entries do.
  t += instance.dataOffset;
  if (t > lengthBytes + instance.dataOffset) t = instance.dataOffset;
  int32_t result = file->Seek(static_cast<int64_t>(t), 0);
  if (result != kAudioOk) return result;
  // The decoder still holds state from the old position, so it is reset before the frames ahead of
  // the target are decoded.
  MpegDecoder::Reset(record);
  // The offset may be an estimate that falls inside a frame, so Read is told to check each header
  // against the next one until the flag is cleared below.
  if ((instance.flags & kMpegFlagContainerFraming) == 0) instance.flags |= kMpegFlagSeekDecoding;
  unsigned char scratch[kPreRollPiece];
  while (skip > 0) {
    const uint32_t piece = skip < kPreRollPiece ? static_cast<uint32_t>(skip) : kPreRollPiece;
    uint32_t got = 0;
    // The last piece can be shorter than a frame, 1296 bytes in the example, which this codec's
    // own Read would refuse, so the pieces are asked from the instance.
    result = instance.Read(scratch, piece, &got);
    // Stopping on an empty read keeps the loop from running forever at the end of the data.
    if (result != kAudioOk || got == 0) break;
    skip -= got;
  }
  instance.flags &= ~kMpegFlagSeekDecoding;
  return result;
}

// Turns the cues into markers, stopping at the first that fails. The list is released in every
// case, even without a sound, so a second call adds nothing.
int32_t SoundCreated(CodecState* state, int32_t, void* sound) {
  MpegCodecFields& own = RecordOf(state)->fields;
  SoundResource* target = static_cast<SoundResource*>(sound);
  int32_t result = kAudioOk;
  if (target != nullptr) {
    for (int32_t i = 0; i < own.cuePointCount && result == kAudioOk; ++i)
      result = target->AddMarker(own.cuePoints[i].sampleOffset, kAudioUnitSamples, own.cuePoints[i].name, nullptr);
  }
  ReleaseCues(own);
  return result;
}

int32_t ResetDecoder(CodecState* state) { return MpegDecoder::Reset(RecordOf(state)); }

}  // namespace

namespace MpegAudioCodec {

// Walks the headers from the present file position, which must be the first frame, and needs the
// format's lengthBytes set. Entries are offsets from that start: frames of 417 bytes are stored as
// 0, 417 and 834. The file position is put back afterwards.
int32_t BuildFrameIndex(MpegCodecRecord* record) {
  CodecInstance& instance = record->instance;
  AudioFile* file = instance.file;
  MpegCodecFields& own = record->fields;
  MpegDecoderState& decoder = *own.current;
  const WaveFormatRecord* format = instance.state.waveFormats;
  uint32_t remembered = 0;
  int32_t result = file->Tell(&remembered);
  if (result != kAudioOk) return result;
  // An earlier index is dropped first; the null pointer it leaves lets the first growth below
  // start a new block.
  FreeIndex(record);
  uint32_t capacity = 0;
  uint32_t count = 0;
  uint64_t sum = 0;
  const uint64_t lengthBytes = format->lengthBytes;
  while (sum < lengthBytes) {
    unsigned char header[4];
    if (ReadExact(file, header, 4) != kAudioOk) break;
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t size = 0;
    decoder.pendingFrameSize = 0;
    // Bytes that are no header, and a frame that would run past the length, are stepped over one
    // byte at a time, so junk between frames does not end the walk.
    if (MpegDecoder::DecodeHeader(record, header, &rate, &channels, &size) != kAudioOk ||
        sum + static_cast<uint64_t>(size) >= lengthBytes) {
      if (file->Seek(-3, 1) != kAudioOk) break;
      sum += 1;
      continue;
    }
    if (count == capacity) {
      void* grown = GetAudioMemory().Reallocate(decoder.frameIndex, (capacity + kIndexGrowth) * sizeof(uint32_t),
                                                __FILE__, __LINE__);
      // frameIndex is replaced only after the growth succeeded, so on failure the state still
      // holds its earlier block.
      if (grown == nullptr) {
        file->Seek(remembered, 0);
        return kAudioOutOfMemory;
      }
      decoder.frameIndex = static_cast<uint32_t*>(grown);
      capacity += kIndexGrowth;
    }
    decoder.frameIndex[count] = static_cast<uint32_t>(sum);
    if (file->Seek(size, 1) != kAudioOk) break;
    ++count;
    sum += static_cast<uint64_t>(size) + 4;
  }
  decoder.pendingFrameSize = 0;
  result = file->Seek(remembered, 0);
  // The count is set only once the file is back in place. Until then the index counts as empty,
  // and SetPosition would go to the start.
  if (result == kAudioOk) decoder.frameIndexCount = count;
  return result;
}

}  // namespace MpegAudioCodec

const CodecDescriptor* GetMpegAudioCodecDescriptor() {
  // Built on the first call and shared by later ones.
  static CodecDescriptor descriptor = [] {
    CodecDescriptor d;
    FillFileCodecDescriptor(&d, "MPEG audio", kAudioUnitSamples | kAudioUnitFileBytes,
                            kCodecKindMpeg, sizeof(MpegCodecRecord), {Open, Close, Read, SetPosition});
    d.soundCreated = SoundCreated;
    d.reset = ResetDecoder;
    return d;
  }();
  return &descriptor;
}
