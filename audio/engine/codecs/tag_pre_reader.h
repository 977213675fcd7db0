// The tag pre-reader: the codec the trial asks first. It never takes a file; it reads the ID3v1
// blocks and ID3v2 tags at the end and at the start into the instance's tags (the trial hands them
// to the codec that takes the file), moves the file's base past the tags in front of the audio data
// and answers 25 so that the real codecs are asked next.
#pragma once

#include <cstdint>

#include "audio/engine/core/codec_descriptor.h"

class CodecInstance;

constexpr uint32_t kTagPreReaderPriority = 100;
// Opened with this mode bit, the pre-reader reads nothing.
constexpr uint32_t kTagPreReaderSkipMode = 0x2000000;
// Tag kinds: ID3v1 fields and ID3v2 frames.
constexpr int32_t kTagKindId3v1 = 1;
constexpr int32_t kTagKindId3v2 = 2;
constexpr uint32_t kId3v1BlockBytes = 128;
constexpr uint32_t kId3v2HeaderBytes = 10;
// The names of the title and artist fields, which network streams use for their titles too.
constexpr char kTagNameTitle[] = "TITLE";
constexpr char kTagNameArtist[] = "ARTIST";

const CodecDescriptor* GetTagPreReaderDescriptor();

namespace TagPreReader {
// Phase 1 the tags at the end, phase 2 the tags at the start; afterwards the file stands at the end of
// the leading tags. 19 for truncated tags or frame headers, 43 for a frame without memory, file errors.
int32_t ReadTags(CodecInstance* instance);
// Entered just after the "TAG" marker.
int32_t ReadId3v1(CodecInstance* instance);
// Entered just after the "ID3" marker; ends at the tag's end.
int32_t ReadId3v2(CodecInstance* instance);
// Entered just after a footer's "3DI" marker; ends at the start of the tag.
int32_t ReadAppendedId3v2(CodecInstance* instance);
// The value of four 7-bit groups, most significant first.
uint32_t SyncSafe(const unsigned char* bytes);
}  // namespace TagPreReader
