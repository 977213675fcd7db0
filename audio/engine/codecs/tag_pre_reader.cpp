/*
 * Reads the ID3 tags at both ends of a file into the instance's tags and then moves the file's
 * base offset behind the leading ones. It takes the form of a codec whose Open never succeeds:
 * what remains is the tags and the moved base, and the sound is left to other codecs. ReadTags
 * first walks back from the end, then forward from the start. The readers of single tags expect
 * the file just behind the three-byte identifier, which their callers have already consumed.
 */
#include "audio/engine/codecs/tag_pre_reader.h"

#include <cstdio>
#include <cstring>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/codec_trial.h"
#include "audio/engine/core/tag_list.h"

namespace {

constexpr uint32_t kId3v1FieldBytes = 30;
constexpr uint32_t kId3v2MaxFrameBytes = 1048575;
constexpr uint32_t kSniffBytes = 16;

// Exactly length bytes, or 19 for a short read; other read errors pass on.
int32_t ReadExact(AudioFile* file, void* buffer, uint32_t length) {
  uint32_t got = 0;
  const int32_t result = file->Read(buffer, 1, length, &got);
  if (got == length) return kAudioOk;
  return result == kAudioOk || result == kAudioEndOfData ? kAudioReadFailed : result;
}

int32_t Here(AudioFile* file, uint32_t* at) { return file->Tell(at); }

int32_t AddText(CodecInstance* instance, const char* name, const char* text) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  // An empty field gives no tag. For the others the size passed on includes the closing zero.
  if (length == 0) return kAudioOk;
  return instance->AddTag(kTagKindId3v1, name, text, length + 1, kTagDataText, false);
}

// This, Read and SetPosition only fill the descriptor: Open never returns kAudioOk, so they have
// no opened sound to serve.
int32_t Close(CodecState*) { return kAudioOk; }
int32_t Read(CodecState*, void*, uint32_t, uint32_t* delivered) {
  if (delivered != nullptr) *delivered = 0;
  return kAudioOk;
}
int32_t SetPosition(CodecState*, int32_t, uint32_t, uint32_t) { return kAudioOk; }

int32_t Open(CodecState* state, uint32_t mode, void*) {
  CodecInstance* instance = CodecRecordOf<CodecInstance>(state);
  instance->StartOpen(kCodecKindTagReader);
  // Returns before the file is touched, so its base offset stays where it was.
  if ((mode & kTagPreReaderSkipMode) != 0) return kAudioUnsupported;
  AudioFile* file = instance->file;
  if (file == nullptr) return kAudioUnsupported;
  int32_t result = file->Seek(0, 0);
  if (result != kAudioOk) return result;
  // A failure is not passed on: the base offset stays unmoved, and nothing here takes back the
  // tags already added.
  if (TagPreReader::ReadTags(instance) == kAudioOk) {
    // Every later codec sees the audio data at position 0.
    uint32_t end = 0;
    uint32_t base = 0;
    result = file->Tell(&end);
    if (result == kAudioOk) result = file->GetBaseOffset(&base);
    // The file stands behind the leading tags, counted from the current base, so the two add up:
    // base 0 and 2,058 bytes of tags give 2,058.
    if (result == kAudioOk) result = file->SetBaseOffset(base + end);
    if (result != kAudioOk) return result;
  }
  result = file->Seek(0, 0);
  // Also the answer when the tags were read well, since this codec does not claim the sound.
  return result != kAudioOk ? result : kAudioUnsupported;
}

// Phase 1: ID3v1 blocks and an appended ID3v2 tag, walking back from the end.
int32_t ReadTrailingTags(CodecInstance* instance) {
  AudioFile* file = instance->file;
  const uint32_t length = file->Length();
  if (length == kAudioFileUnknownLength || length < kId3v1BlockBytes) return kAudioOk;
  // Where the earliest ID3v1 block found so far begins, counted from the file's end, so it is 0 or
  // negative.
  int64_t distance = 0;
  if (file->Seek(-static_cast<int64_t>(kId3v1BlockBytes), 2) != kAudioOk) return kAudioOk;
  for (;;) {
    unsigned char marker[3];
    int32_t result = ReadExact(file, marker, 3);
    if (result != kAudioOk) return result;
    if (std::memcmp(marker, "TAG", 3) == 0) {
      result = TagPreReader::ReadId3v1(instance);
      if (result != kAudioOk) return result;
      // The first block gives -128, and the next candidate is then sought at -256.
      distance -= kId3v1BlockBytes;
      uint32_t after = 0;
      // At 128 or less the block just read began at the start of the file, so nothing can precede
      // it.
      if (Here(file, &after) != kAudioOk || after <= kId3v1BlockBytes) return kAudioOk;
      // The seek clamps at the start, so a block that would begin before it ends the walk.
      if (-(distance - kId3v1BlockBytes) > static_cast<int64_t>(length)) return kAudioOk;
      if (file->Seek(distance - kId3v1BlockBytes, 2) != kAudioOk) return kAudioOk;
      continue;
    }
    // No block here, so the 10 bytes in front of the blocks already found may be the footer of an
    // ID3v2 tag: at -10 without any block, at -138 with one.
    distance -= kId3v2HeaderBytes;
    if (-distance > static_cast<int64_t>(length)) return kAudioOk;
    result = file->Seek(distance, 2);
    if (result == kAudioSeekOutOfRange) return kAudioOk;
    if (result != kAudioOk) return result;
    result = ReadExact(file, marker, 3);
    if (result != kAudioOk) return result;
    if (std::memcmp(marker, "3DI", 3) != 0) return kAudioOk;
    return TagPreReader::ReadAppendedId3v2(instance);
  }
}

}  // namespace

namespace TagPreReader {

uint32_t SyncSafe(const unsigned char* bytes) {
  // Seven bits count in each byte: 00 00 02 01 is 2 * 128 + 1 = 257. The top bits are masked off,
  // not checked.
  return static_cast<uint32_t>(bytes[0] & 0x7F) << 21 | static_cast<uint32_t>(bytes[1] & 0x7F) << 14 |
         static_cast<uint32_t>(bytes[2] & 0x7F) << 7 | static_cast<uint32_t>(bytes[3] & 0x7F);
}

int32_t ReadTags(CodecInstance* instance) {
  AudioFile* file = instance->file;
  if (file == nullptr) return kAudioInvalidArgument;
  // An error at the end of the file returns before the leading tags are looked at.
  int32_t result = ReadTrailingTags(instance);
  if (result != kAudioOk) return result;
  // Phase 2: the tags in front of the audio data, one after the other.
  result = file->Seek(0, 0);
  if (result != kAudioOk) return result;
  unsigned char sniff[kSniffBytes];
  // A file of fewer than 16 bytes fails here, and so does one with fewer than 16 bytes behind its
  // last tag, further down. Open then leaves the base offset alone.
  result = ReadExact(file, sniff, kSniffBytes);
  if (result != kAudioOk) return result;
  // The end of the last leading tag read. It stays 0 without one, and the file is left there for
  // Open to ask with Tell.
  uint32_t end = 0;
  for (;;) {
    if (std::memcmp(sniff, "TAG", 3) == 0) {
      // 16 bytes were read and 3 of them are the identifier, so going back 13 puts the file right
      // behind it, where both readers start.
      result = file->Seek(-static_cast<int64_t>(kSniffBytes - 3), 1);
      if (result == kAudioOk) result = ReadId3v1(instance);
    } else if (std::memcmp(sniff, "ID3", 3) == 0) {
      result = file->Seek(-static_cast<int64_t>(kSniffBytes - 3), 1);
      if (result == kAudioOk) result = ReadId3v2(instance);
    } else {
      return file->Seek(end, 0);
    }
    if (result != kAudioOk) return result;
    result = Here(file, &end);
    if (result == kAudioOk) result = ReadExact(file, sniff, kSniffBytes);
    if (result != kAudioOk) return result;
  }
}

int32_t ReadId3v1(CodecInstance* instance) {
  AudioFile* file = instance->file;
  static const char* const kNames[] = {kTagNameTitle, kTagNameArtist, "ALBUM", "YEAR", "COMMENT"};
  static const uint32_t kLengths[] = {kId3v1FieldBytes, kId3v1FieldBytes, kId3v1FieldBytes, 4, kId3v1FieldBytes};
  char comment[kId3v1FieldBytes + 1] = {};
  for (int i = 0; i < 5; ++i) {
    // One byte longer than the longest field and zeroed, so a field filled to its last byte still
    // ends.
    char field[kId3v1FieldBytes + 1] = {};
    int32_t result = ReadExact(file, field, kLengths[i]);
    if (result != kAudioOk) return result;
    if (i == 4) std::memcpy(comment, field, sizeof comment);
    result = AddText(instance, kNames[i], field);
    if (result != kAudioOk) return result;
  }
  char number[8];
  // A zero at 28 with a non-zero byte behind it marks a track number: a last byte of 5 gives the
  // text 5. The comment's own text has ended at that zero at the latest.
  if (comment[28] == 0 && comment[29] != 0) {
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(static_cast<unsigned char>(comment[29])));
    const int32_t result = AddText(instance, "TRACK", number);
    if (result != kAudioOk) return result;
  }
  // The last byte of the block: 3 + 4 * 30 + 4 + 1 = 128. Reading it leaves the file behind the
  // block, where both walks go on from. Genre 0 is reported like any other.
  unsigned char genre = 0;
  const int32_t result = ReadExact(file, &genre, 1);
  if (result != kAudioOk) return result;
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(genre));
  return AddText(instance, "GENRE", number);
}

int32_t ReadId3v2(CodecInstance* instance) {
  AudioFile* file = instance->file;
  uint32_t start = 0;
  int32_t result = Here(file, &start);
  if (result != kAudioOk) return result;
  unsigned char header[7];
  result = ReadExact(file, header, sizeof header);
  if (result != kAudioOk) return result;
  const uint32_t version = static_cast<uint32_t>(header[0] | header[1] << 8);
  // Bit 0x10 says that a 10-byte footer follows, which the stored size leaves out.
  const uint32_t size = SyncSafe(header + 3) + ((header[2] & 0x10) != 0 ? kId3v2HeaderBytes : 0);
  // start lies 3 bytes into the tag, so 7 more bytes complete the 10-byte header.
  const uint64_t tagEnd = static_cast<uint64_t>(start) + 7 + size;
  const bool shortFrames = version <= 2;
  const uint32_t frameHeaderBytes = shortFrames ? 6 : 10;
  for (uint64_t count = kId3v2HeaderBytes; count < size;) {
    unsigned char frameHeader[10];
    result = ReadExact(file, frameHeader, frameHeaderBytes);
    if (result != kAudioOk) return result;
    char name[5] = {};
    uint32_t frameSize = 0;
    if (shortFrames) {
      std::memcpy(name, frameHeader, 3);
      frameSize = static_cast<uint32_t>(frameHeader[3]) << 16 | frameHeader[4] << 8 | frameHeader[5];
    } else {
      std::memcpy(name, frameHeader, 4);
      // Only version 4 stores the frame size with seven bits a byte: 00 00 02 01 means 257 there
      // and 513 in version 3.
      frameSize = header[0] == 4 ? SyncSafe(frameHeader + 4)
                                 : static_cast<uint32_t>(frameHeader[4]) << 24 | frameHeader[5] << 16 |
                                       frameHeader[6] << 8 | frameHeader[7];
    }
    // The upper limit bounds the allocation below, and the lower one guarantees the data[0] that
    // text frames read.
    bool readable = frameSize >= 1 && frameSize <= kId3v2MaxFrameBytes;
    for (uint32_t i = 0; i < (shortFrames ? 3u : 4u); ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      if (c != 0 && (c < 32 || c > 127)) readable = false;
    }
    if (!readable) {
      // Zero padding comes through here too: its size is 0, so nothing is skipped and count still
      // grows by the frame header, which keeps the loop moving.
      result = file->Seek(frameSize, 1);
      if (result != kAudioOk) return result;
    } else {
      unsigned char* data =
          static_cast<unsigned char*>(GetAudioMemory().Allocate(frameSize, __FILE__, __LINE__, 0, false));
      if (data == nullptr) {
        file->Seek(static_cast<int64_t>(tagEnd), 0);
        return kAudioOutOfMemory;
      }
      uint32_t got = 0;
      result = file->Read(data, 1, frameSize, &got);
      if (got < frameSize) {
        GetAudioMemory().Free(data, __FILE__, __LINE__);
        // A frame cut off by the file's end is dropped and ends the tag without an error.
        return result == kAudioOk || result == kAudioEndOfData ? kAudioOk : result;
      }
      if (name[0] == 'T') {
        static const int32_t kTextTypes[] = {kTagDataText, kTagDataText16, kTagDataText16BigEndian, kTagDataTextUtf8};
        // The first byte of a text frame names its encoding; values above 3 are passed on as type
        // 0.
        const int32_t type = data[0] < 4 ? kTextTypes[data[0]] : 0;
        // Moving the text over the encoding byte frees the last byte for a closing zero: an
        // encoding byte and five characters become five characters and a zero, passed on with size
        // 5.
        std::memmove(data, data + 1, frameSize - 1);
        data[frameSize - 1] = 0;
        result = instance->AddTag(kTagKindId3v2, name, data, frameSize - 1, type, false);
      } else {
        result = instance->AddTag(kTagKindId3v2, name, data, frameSize, 0, false);
      }
      // Freed on success and failure alike, so the tag list must not hold on to this pointer.
      GetAudioMemory().Free(data, __FILE__, __LINE__);
      if (result != kAudioOk) return result;
    }
    count += static_cast<uint64_t>(frameSize) + frameHeaderBytes;
  }
  // An absolute seek, so padding or frame sizes that do not add up cannot shift where the next tag
  // is looked for.
  return file->Seek(static_cast<int64_t>(tagEnd), 0);
}

int32_t ReadAppendedId3v2(CodecInstance* instance) {
  AudioFile* file = instance->file;
  unsigned char footer[7];
  int32_t result = ReadExact(file, footer, sizeof footer);
  if (result != kAudioOk) return result;
  // The file stands at the end of the footer. Back to the tag's start it is the size plus header
  // and footer, less the 3 identifier bytes that ReadId3v2 expects to be consumed: a size of 257
  // gives 257 + 20 - 3 = 274.
  const int64_t back = static_cast<int64_t>(SyncSafe(footer + 3)) + 2 * kId3v2HeaderBytes - 3;
  uint32_t at = 0;
  result = Here(file, &at);
  if (result != kAudioOk) return result;
  // A size reaching before the file's start names no tag of this file.
  if (back > static_cast<int64_t>(at)) return kAudioReadFailed;
  result = file->Seek(-back, 1);
  if (result != kAudioOk) return result;
  result = ReadId3v2(instance);
  if (result != kAudioOk) return result;
  // at - back is 3 bytes into the tag, so this leaves the file at the tag's first byte.
  return file->Seek(static_cast<int64_t>(at) - back - 3, 0);
}

}  // namespace TagPreReader

const CodecDescriptor* GetTagPreReaderDescriptor() {
  static CodecDescriptor descriptor = [] {
    CodecDescriptor d;
    FillFileCodecDescriptor(&d, "ID3 tag pre-reader", kAudioUnitSamples, kCodecKindTagReader, sizeof(CodecInstance),
                            {Open, Close, Read, SetPosition});
    return d;
  }();
  return &descriptor;
}
