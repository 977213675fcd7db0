/*
 * Decodes Ogg Vorbis, bare or inside a RIFF WAVE wrapper, into 16-bit PCM through the vorbisfile
 * library. Open finds where the Ogg data lies, hands the library a set of callbacks and fills in
 * the format that the engine reads; Read and SetPosition then work on the opened stream. The
 * callbacks go through the engine's own read and seek functions and shift positions, so the
 * library sees the Ogg data as if it began at 0. Comments in the stream become tags, and
 * multichannel frames are put into WAVE speaker order before they are delivered.
 */
#include "audio/engine/codecs/ogg_vorbis_codec.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/riff_chunks.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/dsp/effect_descriptor.h"

namespace {

struct OggFields {
  OggVorbis_File file;
  bool opened;
  // Where the Ogg data starts and ends in the file (the wrapper's data chunk, or the whole file).
  uint32_t dataStart;
  // 0xFFFFFFFF when the file size is unknown; ReadCallback then sets no bound of its own.
  uint32_t dataEnd;
  // The file position as the library sees it (from dataStart).
  uint32_t position;
  // Needs a known size as well as a seek function, since seeks from the end are computed from
  // dataEnd. While it is false SeekCallback refuses, and the library treats the source as a plain
  // stream.
  bool seekable;
  WaveFormatRecord format;
  // A wrapped file's chunks (its loop kept for the sound).
  RiffChunks chunks;
  bool reported;
  uint32_t allocated;
};
// Open clears the whole struct with memset, so no member may need a constructor or a default
// initialiser.
static_assert(std::is_trivially_default_constructible_v<OggFields>);

struct OggRecord {
  CodecInstance instance;
  OggFields fields;
};

OggRecord* RecordOf(CodecState* state) { return CodecRecordOf<OggRecord>(state); }

constexpr int32_t kVorbisBadArgument = -131;
constexpr int32_t kVorbisOutOfMemory = -139;
constexpr int32_t kVorbisHole = -3;

int32_t ReadRaw(CodecState* state, void* buffer, uint32_t bytes, uint32_t* read) {
  *read = 0;
  if (state->readFile == nullptr) return kAudioReadFailed;
  return state->readFile(state->fileHandle, buffer, bytes, read);
}

int32_t SeekRaw(CodecState* state, uint32_t position) {
  if (state->seekFile == nullptr) return kAudioSeekOutOfRange;
  return state->seekFile(state->fileHandle, position);
}

size_t ReadCallback(void* destination, size_t size, size_t count, void* source) {
  OggRecord* record = static_cast<OggRecord*>(source);
  OggFields& own = record->fields;
  if (size == 0 || count == 0) return 0;
  uint64_t wanted = static_cast<uint64_t>(size) * count;
  // Stops the library from reading wrapper chunks that follow the Ogg data. With dataStart 44,
  // dataEnd 1044 and position 900, at most 100 bytes are asked for.
  if (own.dataEnd != 0xFFFFFFFFu) wanted = std::min<uint64_t>(wanted, own.dataEnd - own.dataStart - own.position);
  if (wanted > UINT32_MAX) wanted = UINT32_MAX;
  uint32_t read = 0;
  const int32_t result = ReadRaw(&record->instance.state, destination, static_cast<uint32_t>(wanted), &read);
  own.position += read;
  // The library takes 0 as the end of the data, so a failed read has to return something else.
  // Reaching the end is no failure: the bytes that did arrive are still handed over.
  if (result != kAudioOk && result != kAudioEndOfData) return static_cast<size_t>(-1);
  return read / size;
}

// 0 on success, -1 on any failure: the library counts only -1 as a refused seek.
int SeekCallback(void* source, ogg_int64_t offset, int origin) {
  OggRecord* record = static_cast<OggRecord*>(source);
  OggFields& own = record->fields;
  if (!own.seekable) return -1;
  int64_t target = offset;
  // The target is relative to dataStart, and only the raw seek adds the start back. With data from
  // 44 to 1044, an offset of -10 from the end gives target 990 and a raw seek to 1034.
  if (origin == SEEK_CUR) target += own.position;
  else if (origin == SEEK_END) target += static_cast<int64_t>(own.dataEnd - own.dataStart);
  else if (origin != SEEK_SET) return -1;
  // Positions are 32-bit: offsets past 4 GiB are refused, never cut.
  if (target < 0 || target + own.dataStart > static_cast<int64_t>(UINT32_MAX)) return -1;
  if (SeekRaw(&record->instance.state, static_cast<uint32_t>(target) + own.dataStart) != kAudioOk) return -1;
  own.position = static_cast<uint32_t>(target);
  return 0;
}

long TellCallback(void* source) { return static_cast<long>(static_cast<OggRecord*>(source)->fields.position); }

// A RIFF WAVE wrapper: 25 for a format tag other than Vorbis's; 0 with the data chunk found (or
// when the file is no WAVE file at all, which leaves the data start at 0).
int32_t CheckWrapper(CodecState* state, OggRecord* record) {
  OggFields& own = record->fields;
  unsigned char header[12];
  uint32_t read = 0;
  if (SeekRaw(state, 0) != kAudioOk) return kAudioUnsupported;
  if (ReadRaw(state, header, 12, &read) != kAudioOk || read < 12) return kAudioOk;
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return kAudioOk;
  // A chunk list that cannot be used leaves dataStart at 0, so Open then meets "RIFF" where it
  // expects "OggS" and refuses the file.
  if (ParseRiffChunks(&record->instance, state->fileSize, &own.chunks) != kAudioOk || !own.chunks.formatFound)
    return kAudioOk;
  if (own.chunks.FormatTag() != kOggWaveFormatTag) return kAudioUnsupported;
  own.dataStart = own.chunks.dataOffset;
  own.dataEnd = own.chunks.dataOffset + own.chunks.dataSize;
  return kAudioOk;
}

// Open passes false for both flags, Read true for both. Tags from Read therefore go out marked
// unique, and each set of comments is emptied once it has been reported.
void ReportComments(CodecState* state, vorbis_comment* comments, bool unique, bool clear) {
  if (comments == nullptr || state->addTag == nullptr) return;
  for (int i = 0; i < comments->comments; ++i) {
    const char* text = comments->user_comments[i];
    if (text == nullptr) continue;
    const char* equals = std::strchr(text, '=');
    // At Open a comment without '=' is passed over; the first Read that delivers audio reports it
    // under the default name.
    if (equals == nullptr && !unique) continue;
    char name[64];
    const char* value = text;
    if (equals != nullptr) {
      // Names longer than 63 characters are cut to fit. "TITLE=Song" gives the name "TITLE" and
      // the value "Song" with size 5, the terminating zero included.
      const size_t length = std::min<size_t>(static_cast<size_t>(equals - text), sizeof name - 1);
      std::memcpy(name, text, length);
      name[length] = '\0';
      value = equals + 1;
    } else {
      std::snprintf(name, sizeof name, "%s", kOggDefaultTagName);
    }
    state->addTag(state, kOggTagKind, name, value, static_cast<uint32_t>(std::strlen(value) + 1), kOggTagDataType,
                  unique ? 1 : 0);
  }
  if (clear) {
    // This is the library's own structure for the link. Emptying it keeps later Reads from sending
    // the same tags again, and the init leaves it valid for ov_clear.
    vorbis_comment_clear(comments);
    vorbis_comment_init(comments);
  }
}

// May be called repeatedly: only a stream that opened successfully is given to ov_clear.
int32_t Close(CodecState* state) {
  OggFields& own = RecordOf(state)->fields;
  if (own.opened) ov_clear(&own.file);
  own.opened = false;
  return kAudioOk;
}

int32_t Open(CodecState* state, uint32_t, void*) {
  OggRecord* record = RecordOf(state);
  OggFields& own = record->fields;
  // Must come before the memset, which would otherwise drop the library's pointers from an earlier
  // open and leak their memory. It reads the opened flag, so a fresh record has to arrive with
  // that flag false.
  Close(state);
  std::memset(static_cast<void*>(&own), 0, sizeof own);
  record->instance.codecKind = kCodecKindOggVorbis;
  own.dataEnd = state->fileSize;
  own.seekable = state->seekFile != nullptr && state->fileSize != 0xFFFFFFFFu;
  unsigned char capture[4];
  uint32_t read = 0;
  if (state->seekFile != nullptr) {
    // Only a file that can seek is looked at for a wrapper (its chunks are walked by seeking).
    const int32_t result = CheckWrapper(state, record);
    if (result != kAudioOk) return result;
    if (SeekRaw(state, own.dataStart) != kAudioOk) return kAudioUnsupported;
  }
  if (ReadRaw(state, capture, 4, &read) != kAudioOk || read < 4 || std::memcmp(capture, "OggS", 4) != 0)
    return kAudioUnsupported;
  if (state->seekFile != nullptr) {
    // The wrapper check and the capture read moved the file through ReadRaw, which does not touch
    // own.position. This seek brings the file and the position back into step.
    if (SeekRaw(state, own.dataStart) != kAudioOk) return kAudioUnsupported;
    own.position = 0;
  } else {
    // A stream that cannot seek hands the capture pattern to the library as initial data.
    own.position = 4;
  }
  // The close callback is null, so ov_clear leaves the engine's file handle open.
  const ov_callbacks callbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};
  const int opened = state->seekFile != nullptr
                         ? ov_open_callbacks(record, &own.file, nullptr, 0, callbacks)
                         : ov_open_callbacks(record, &own.file, reinterpret_cast<const char*>(capture), 4, callbacks);
  if (opened < 0) return opened == kVorbisOutOfMemory ? kAudioOutOfMemory : kAudioUnsupported;
  own.opened = true;
  // The library's scan of a chained file can leave it past the first link: start at sample 0.
  if (ov_seekable(&own.file) && ov_pcm_seek(&own.file, 0) != 0) {
    Close(state);
    return kAudioUnsupported;
  }
  vorbis_info* info = ov_info(&own.file, -1);
  // Eight is also the size of the frame buffer in ReorderVorbisFrames.
  if (info == nullptr || info->channels <= 0 || info->channels > 8) {
    Close(state);
    return kAudioUnsupported;
  }
  ReportComments(state, ov_comment(&own.file, -1), false, false);
  WaveFormatRecord& format = own.format;
  format.format = kSampleFormatPcm16;
  format.channels = info->channels;
  format.rate = static_cast<int32_t>(info->rate);
  format.blockAlign = static_cast<uint32_t>(info->channels) * 2u;
  if (ov_seekable(&own.file)) {
    const ogg_int64_t total = ov_pcm_total(&own.file, -1);
    // Lengths are kept in 32 bits, so a longer total is refused rather than cut.
    if (total <= 0 || total > UINT32_MAX) {
      Close(state);
      return kAudioUnsupported;
    }
    format.lengthSamples = static_cast<uint32_t>(total);
  } else {
    format.lengthSamples = kOggUnknownLength;
  }
  format.lengthBytes = state->fileSize;
  // The loop end is inclusive: 1000 samples give 999.
  format.loopEnd = format.lengthSamples - 1;
  // The wrapper's loop replaces the whole-sound loop only when it is ordered and lies inside the
  // sound. In 1000 samples, 100 to 999 is taken, while 100 to 1000 is ignored.
  if (own.chunks.loopFound && own.chunks.loopStart <= own.chunks.loopEnd && own.chunks.loopEnd < format.lengthSamples) {
    format.loopStart = own.chunks.loopStart;
    format.loopEnd = own.chunks.loopEnd;
  }
  state->waveFormats = &own.format;
  state->subsoundCount = 0;
  return kAudioOk;
}

int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  OggFields& own = RecordOf(state)->fields;
  if (delivered != nullptr) *delivered = 0;
  if (!own.opened || buffer == nullptr) return kAudioInvalidArgument;
  int link = 0;
  // Asks for little-endian, 16-bit, signed samples. One call may return far less than requested,
  // so callers must go by the delivered count. The clamp keeps the size within the int the library
  // takes.
  const long got = ov_read(&own.file, static_cast<char*>(buffer), static_cast<int>(std::min<uint32_t>(bytes, 1u << 30)),
                           0, 2, 1, &link);
  if (got < 1) {
    if (got == kVorbisBadArgument) return kAudioInvalidArgument;
    if (got == kVorbisOutOfMemory) return kAudioOutOfMemory;
    // A gap in the data is no end: the result is success with 0 bytes delivered, and the next Read
    // goes on after it.
    if (got == kVorbisHole) return kAudioOk;
    return kAudioEndOfData;
  }
  const int32_t channels = own.format.channels;
  ReorderVorbisFrames(static_cast<int16_t*>(buffer), static_cast<uint32_t>(got) / (2u * static_cast<uint32_t>(channels)),
                      channels);
  ReportComments(state, ov_comment(&own.file, link), true, true);
  if (delivered != nullptr) *delivered = static_cast<uint32_t>(got);
  return kAudioOk;
}

// The position counts samples per channel from the start of the whole file, across chained links.
// A stream that cannot seek gets kAudioSeekOutOfRange.
int32_t SetPosition(CodecState* state, int32_t, uint32_t position, uint32_t) {
  OggFields& own = RecordOf(state)->fields;
  if (!own.opened) return kAudioInvalidArgument;
  const int result = ov_pcm_seek(&own.file, static_cast<ogg_int64_t>(position));
  if (result < 0) return result == kVorbisOutOfMemory ? kAudioOutOfMemory : kAudioSeekOutOfRange;
  return kAudioOk;
}

int32_t ReportMemory(CodecState* state, MemoryReport* report) {
  OggRecord* record = RecordOf(state);
  OggFields& own = record->fields;
  // The record is counted once per round of reporting. A call with a null report clears the mark,
  // so that the next report counts it again.
  if (report != nullptr && own.reported) return kAudioOk;
  MemoryReport::Add(report, false, kMemoryCategoryCodecs,
                    static_cast<uint32_t>(sizeof(OggRecord) + sizeof(vorbis_info) + sizeof(vorbis_dsp_state) +
                                          sizeof(vorbis_block)) +
                        own.allocated);
  own.reported = report != nullptr;
  return kAudioOk;
}

}  // namespace

const CodecDescriptor* GetOggVorbisCodecDescriptor() {
  // Built on the first call and kept for the life of the program, so callers may hold the pointer.
  static CodecDescriptor descriptor = [] {
    CodecDescriptor d;
    FillFileCodecDescriptor(&d, "Ogg Vorbis", 2, kCodecKindOggVorbis, sizeof(OggRecord),
                            {Open, Close, Read, SetPosition});
    d.reportMemory = ReportMemory;
    return d;
  }();
  return &descriptor;
}

void* OggAllocate(uint32_t* context, size_t size) {
  void* block = GetAudioMemory().Allocate(size, __FILE__, __LINE__, 0, false);
  if (block != nullptr && context != nullptr) *context += static_cast<uint32_t>(size);
  return block;
}

void* OggAllocateZeroed(uint32_t* context, size_t count, size_t size) {
  // Refuses a count whose product with size would wrap round to a small block; the test for 0
  // avoids dividing by it.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* block = GetAudioMemory().AllocateZeroed(count * size, __FILE__, __LINE__, 0);
  if (block != nullptr && context != nullptr) *context += static_cast<uint32_t>(count * size);
  return block;
}

void* OggReallocate(uint32_t* context, void* block, size_t size) {
  void* moved = GetAudioMemory().Reallocate(block, size, __FILE__, __LINE__);
  if (moved != nullptr && context != nullptr) *context += static_cast<uint32_t>(size);
  return moved;
}

void OggFree(uint32_t*, void* block) { GetAudioMemory().Free(block, __FILE__, __LINE__); }

// Vorbis orders six channels as left, centre, right, rear left, rear right, bass; WAVE wants left,
// right, centre, bass, rear left, rear right. Each map entry names the source channel for that
// output slot, so slot 3 takes input 5, the bass. Channel counts other than 6 and 8 are left as
// they are.
void ReorderVorbisFrames(int16_t* samples, uint32_t frames, int32_t channels) {
  static const int kSix[6] = {0, 2, 1, 5, 3, 4};
  static const int kEight[8] = {0, 2, 1, 7, 5, 6, 3, 4};
  const int* map = channels == 6 ? kSix : channels == 8 ? kEight : nullptr;
  if (map == nullptr || samples == nullptr) return;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    int16_t* at = samples + static_cast<size_t>(frame) * static_cast<size_t>(channels);
    int16_t in[8];
    // The frame is rewritten in place, so its samples are copied first; otherwise slot 2 would
    // read a slot 1 that has already been overwritten.
    std::memcpy(in, at, sizeof(int16_t) * static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) at[c] = in[map[c]];
  }
}
