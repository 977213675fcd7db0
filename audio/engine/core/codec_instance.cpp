/*
 * Drives one codec through the callbacks of its descriptor and buffers data on both sides of it.
 * ReadFile serves file bytes through an optional read-ahead buffer, Read serves decoded bytes
 * through an optional decode buffer, and tags gather in a list made on first use. Callbacks
 * receive just the embedded CodecState, from which the instance is found again. Seek and
 * ResetDecode empty both buffers, so that bytes of an old position are not served at a new one.
 * Release ends the instance, closing the codec before its file and memory go.
 */
#include "audio/engine/core/codec_instance.h"

#include <cstring>
#include <new>

#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/tag_list.h"

namespace {

// Where the state lies in the instance (the instance has a virtual table, so offsetof does not apply).
CodecInstance* InstanceOf(CodecState* state) {
  // The distance is measured once on a throwaway instance and kept. It holds just for a state that
  // is the member of a CodecInstance; a free-standing CodecState would yield a pointer into
  // unrelated memory.
  static const ptrdiff_t offset = [] {
    CodecInstance probe;
    return reinterpret_cast<char*>(&probe.state) - reinterpret_cast<char*>(&probe);
  }();
  return reinterpret_cast<CodecInstance*>(reinterpret_cast<char*>(state) - offset);
}

int32_t AddTagThroughState(CodecState* state, int32_t kind, const char* name, const void* value, uint32_t length,
                           int32_t dataType, int32_t unique) {
  if (state == nullptr) return kAudioInvalidArgument;
  return InstanceOf(state)->AddTag(kind, name, value, length, dataType, unique != 0);
}

// Frames of a byte count by the format's block rule (0 for format 0, bytes for byte-counted formats).
uint64_t BytesToFrames(const WaveFormatRecord& format, uint64_t bytes) {
  // A missing channel count is taken as 1, which keeps the divisions below from dividing by zero.
  const uint64_t c = format.channels > 0 ? static_cast<uint64_t>(format.channels) : 1;
  switch (format.format) {
    case 0: return 0;
    case 1: case 2: case 3: case 4: case 5: {
      // Formats 1 to 4 hold 8, 16, 24 and 32 bits a sample, and 5 holds 32. So 4096 bytes of
      // format 2 in stereo are 4096 * 8 / 16 / 2 = 1024 frames.
      const uint64_t bits = format.format == 5 ? 32 : static_cast<uint64_t>(format.format) * 8;
      return bytes * 8 / bits / c;
    }
    case 6: return bytes * 14 / 8 / c;
    case 7: return bytes * 64 / 36 / c;
    case 8: case 9: return bytes * 28 / 16 / c;
    default: return bytes;
  }
}

uint64_t FramesToBytes(const WaveFormatRecord& format, uint64_t frames) {
  const uint64_t c = format.channels > 0 ? static_cast<uint64_t>(format.channels) : 1;
  switch (format.format) {
    case 0: return 0;
    case 1: case 2: case 3: case 4: case 5: {
      const uint64_t bits = format.format == 5 ? 32 : static_cast<uint64_t>(format.format) * 8;
      return frames * bits / 8 * c;
    }
    // Block formats round up to whole blocks, so this is no exact inverse of BytesToFrames: 15
    // stereo frames of format 6 need 2 blocks, 2 * 8 * 2 = 32 bytes, and 32 bytes convert back to
    // 28 frames.
    case 6: return (frames + 13) / 14 * 8 * c;
    case 7: return (frames + 63) / 64 * 36 * c;
    case 8: case 9: return (frames + 27) / 28 * 16 * c;
    default: return frames;
  }
}

}  // namespace

// Turns a position into a unit the codec accepts, trying samples first, then bytes, then
// milliseconds, and writes the chosen unit back through unit. At a rate of 44100, 1500 ms become
// 66150 samples; a codec that takes just bytes gets 264600 for format 2 in stereo. If the codec
// accepts none of the three, position and unit stay as given.
uint32_t ConvertSeekPosition(const WaveFormatRecord& format, uint32_t units, uint32_t position, uint32_t* unit) {
  // Milliseconds count as their unsigned 32-bit value; products are taken in 64 bits.
  const uint64_t rate = format.rate > 0 ? static_cast<uint64_t>(format.rate) : 0;
  const uint32_t given = *unit;
  auto framesOf = [&]() -> uint64_t {
    if (given == kAudioUnitSampleBytes) return BytesToFrames(format, position);
    if (given == kAudioUnitMilliseconds) return static_cast<uint64_t>(position) * rate / 1000;
    return position;
  };
  const bool known = given == kAudioUnitMilliseconds || given == kAudioUnitSamples || given == kAudioUnitSampleBytes;
  // Other units pass through untouched, and Seek then checks them against the codec's own units.
  if (!known) return position;
  uint64_t value = position;
  if ((units & kAudioUnitSamples) != 0) {
    value = framesOf();
    *unit = kAudioUnitSamples;
  } else if ((units & kAudioUnitSampleBytes) != 0) {
    // A byte position is kept as it is, because the way through frames would move it: byte 20 of
    // mono format 6 is frame 35, which rounds up to 3 blocks, or byte 24.
    value = given == kAudioUnitSampleBytes ? position : FramesToBytes(format, framesOf());
    *unit = kAudioUnitSampleBytes;
  } else if ((units & kAudioUnitMilliseconds) != 0) {
    value = given == kAudioUnitMilliseconds ? position : (rate != 0 ? framesOf() * 1000 / rate : 0);
    *unit = kAudioUnitMilliseconds;
  }
  return static_cast<uint32_t>(value);
}

CodecInstance::CodecInstance() {
  node.owner = this;
  processState = &GetAudioProcessState();
  // Null callbacks mean that the codec lacks the operation, and the methods below test for that
  // before calling. The clear also nulls the registry link, so it is made a ring of one
  // afterwards.
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  descriptor.registryLink.next = descriptor.registryLink.prev = &descriptor.registryLink;
  descriptor.registryLink.key = kAudioListNoKey;
  // The tag callback is the instance's own; AttachFile installs the file's read and seek.
  state.addTag = AddTagThroughState;
}

CodecInstance::~CodecInstance() {
  // The attached file, the private buffer and the read-ahead buffer are not freed here; Release
  // does that.
  AudioList::Unlink(&node);
  DestroyTagList(tags);
}

int32_t CodecInstance::AddTag(int32_t kind, const char* name, const void* data, uint32_t length, int32_t dataType,
                              bool unique) {
  if (tags == nullptr) tags = CreateTagList();
  if (tags == nullptr) return kAudioOutOfMemory;
  return tags->Add(kind, name, data, length, dataType, unique);
}

// Once attached, the file belongs to the instance, and Release destroys it. Passing null detaches
// without destroying the earlier file, and ReadFile then fails with kAudioInvalidArgument.
void CodecInstance::AttachFile(AudioFile* opened) {
  file = opened;
  state.fileHandle = opened;
  state.fileSize = opened != nullptr ? opened->Length() : 0;
  state.readFile = opened != nullptr ? AudioFileCodecRead : nullptr;
  state.seekFile = opened != nullptr ? AudioFileCodecSeek : nullptr;
  state.addTag = AddTagThroughState;
}

int32_t CodecInstance::ReadFile(void* buffer, uint32_t length, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (buffer == nullptr || state.readFile == nullptr) return kAudioInvalidArgument;
  uint32_t got = 0;
  int32_t result = kAudioOk;
  if (readAhead == nullptr || readAheadSize == 0) {
    result = state.readFile(state.fileHandle, buffer, length, &got);
  } else {
    unsigned char* out = static_cast<unsigned char*>(buffer);
    // With a 2048-byte buffer that starts empty, a request for 3000 bytes fills it, copies 2048,
    // fills it again and copies 952, which leaves 1096 bytes for the next call.
    while (got < length) {
      if (readAheadPosition >= readAheadLevel) {
        readAheadPosition = 0;
        readAheadLevel = 0;
        result = state.readFile(state.fileHandle, readAhead, readAheadSize, &readAheadLevel);
        // Stopping on an empty fill, even one that reports success, keeps the loop from spinning
        // forever.
        if (readAheadLevel == 0) break;
      }
      uint32_t piece = readAheadLevel - readAheadPosition;
      if (piece > length - got) piece = length - got;
      std::memcpy(out + got, readAhead + readAheadPosition, piece);
      readAheadPosition += piece;
      got += piece;
      // A fill can deliver bytes and a failure or end together; the bytes go out first, and no new
      // fill is tried after that.
      if (result != kAudioOk && readAheadPosition >= readAheadLevel) break;
    }
    // The end of the file shows once the buffer's bytes are handed out.
    if (got == length && result == kAudioEndOfData && readAheadPosition < readAheadLevel) result = kAudioOk;
  }
  if (read != nullptr) *read = got;
  // Reading may have left tags pending on the file. A failure to collect them is reported just
  // when the read itself succeeded, so it cannot hide a read result.
  if (got > 0) {
    const int32_t collected = CollectFileTags();
    if (collected != kAudioOk && result == kAudioOk) result = collected;
  }
  return result;
}

int32_t CodecInstance::Read(void* buffer, uint32_t bytes, uint32_t* delivered) {
  if (delivered != nullptr) *delivered = 0;
  if (descriptor.read == nullptr) return kAudioNotSupported;
  if (decodeBuffer == nullptr || decodeBufferBytes == 0) {
    uint32_t got = 0;
    const int32_t result = descriptor.read(&state, buffer, bytes, &got);
    // The count is capped, so a codec that reports more than was asked for cannot make the caller
    // run past its buffer.
    if (delivered != nullptr) *delivered = got < bytes ? got : bytes;
    return result;
  }
  unsigned char* out = static_cast<unsigned char*>(buffer);
  const unsigned char* block = static_cast<const unsigned char*>(decodeBuffer);
  uint32_t done = 0;
  int32_t result = kAudioOk;
  while (done < bytes) {
    // Despite its name, decodeBufferFill is the offset of the next byte to hand out, and 0 asks
    // for a new block. With 4096-byte blocks, a read of 1000 decodes one block and leaves the
    // offset at 1000; the next read goes on from there without decoding.
    if (decodeBufferFill == 0) {
      uint32_t got = 0;
      result = descriptor.read(&state, decodeBuffer, decodeBufferBytes, &got);
      decodeBufferValid = got < decodeBufferBytes ? got : decodeBufferBytes;
      if (decodeBufferValid == 0) break;
    }
    uint32_t piece = decodeBufferValid - decodeBufferFill;
    if (piece > bytes - done) piece = bytes - done;
    std::memcpy(out + done, block + decodeBufferFill, piece);
    done += piece;
    decodeBufferFill += piece;
    if (decodeBufferFill >= decodeBufferValid) decodeBufferFill = 0;
    // The bytes that came with a failure or the end have been copied by now, but no further block
    // is decoded in this call.
    if (result != kAudioOk) break;
  }
  // The end shows once what the buffer holds is handed out.
  if (result == kAudioEndOfData && decodeBufferFill != 0) result = kAudioOk;
  if (delivered != nullptr) *delivered = done;
  return result;
}

int32_t CodecInstance::GetLength(uint32_t* out, uint32_t unit) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = 0;
  // The length in file bytes comes from the wave format of the current sub-sound, so it works
  // without a getLength callback.
  if (unit == kAudioUnitFileBytes) {
    if (descriptor.getWaveFormat == nullptr) return kAudioNotSupported;
    WaveFormatRecord format{};
    const int32_t result = descriptor.getWaveFormat(&state, currentSubsound, &format);
    if (result != kAudioOk) return result;
    *out = format.lengthBytes;
    return kAudioOk;
  }
  if (descriptor.getLength == nullptr) return kAudioNotSupported;
  return descriptor.getLength(&state, out, unit);
}

int32_t CodecInstance::GetPosition(uint32_t* out, uint32_t unit) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = 0;
  // File bytes count from the start of the sound data: with dataOffset 44, a file position of 5044
  // gives 5000. Without a file the answer is 0.
  if (unit == kAudioUnitFileBytes) {
    if (file == nullptr) return kAudioOk;
    uint32_t at = 0;
    const int32_t result = file->Tell(&at);
    if (result != kAudioOk) return result;
    *out = at - dataOffset;
    return kAudioOk;
  }
  if (descriptor.getPosition == nullptr) return kAudioNotSupported;
  // Unlike Seek, this converts nothing, so the unit must be one the codec itself counts in.
  if ((descriptor.positionUnits & unit) == 0) return kAudioUnsupported;
  return descriptor.getPosition(&state, out, unit);
}

int32_t CodecInstance::Seek(int32_t subsound, uint32_t position, uint32_t unit) {
  if (state.subsoundCount > 0 && subsound >= state.subsoundCount) return kAudioPastEnd;
  if (descriptor.setPosition == nullptr) return kAudioNotSupported;
  // A file that is one sound ignores the given index and uses 0; otherwise a negative index means
  // the current sub-sound.
  if (state.subsoundCount <= 0) subsound = 0;
  else if (subsound < 0) subsound = currentSubsound;
  WaveFormatRecord format{};
  if (descriptor.getWaveFormat != nullptr) {
    const int32_t result = descriptor.getWaveFormat(&state, subsound, &format);
    if (result != kAudioOk) return result;
  }
  uint32_t target = unit;
  const uint32_t converted = ConvertSeekPosition(format, descriptor.positionUnits, position, &target);
  // This check comes before the buffers are emptied, so a refused unit leaves playback data as it
  // was.
  if ((descriptor.positionUnits & target) == 0) return kAudioUnsupported;
  // What was read ahead belongs to the old position.
  readAheadPosition = 0;
  readAheadLevel = 0;
  decodeBufferFill = 0;
  const int32_t result = descriptor.setPosition(&state, subsound, converted, target);
  // Reaching the end of data still counts as a move. After other failures currentSubsound keeps
  // its old value, although the buffers are already empty.
  if (result != kAudioOk && result != kAudioEndOfData) return result;
  currentSubsound = subsound;
  return result;
}

int32_t CodecInstance::ResetDecode() {
  readAheadPosition = 0;
  readAheadLevel = 0;
  if (readAhead != nullptr) std::memset(readAhead, 0, readAheadSize);
  decodeBufferFill = 0;
  if (decodeBuffer != nullptr) std::memset(decodeBuffer, 0, decodeBufferBytes);
  // A codec without a reset callback counts as reset here, whereas ForwardReset reports an error
  // for it and leaves the buffers alone.
  if (descriptor.reset != nullptr) return descriptor.reset(&state);
  return kAudioOk;
}

int32_t CodecInstance::ForwardReset() {
  if (descriptor.reset == nullptr) return kAudioUnrecognisedFormat;
  return descriptor.reset(&state);
}

int32_t CodecInstance::ForwardIsReady() {
  if (descriptor.isReady == nullptr) return kAudioInvalidHandle;
  return descriptor.isReady(&state);
}

int32_t CodecInstance::ReportMemory(MemoryReport* report) {
  // A codec may ask for an instance larger than the base class, so the larger of the two sizes is
  // counted.
  MemoryReport::Add(report, false, kMemoryCategoryCodecs,
                    descriptor.instanceSize > sizeof(CodecInstance) ? descriptor.instanceSize
                                                                    : static_cast<uint32_t>(sizeof(CodecInstance)));
  if (file != nullptr) file->ReportMemory(report);
  if (descriptor.reportMemory != nullptr) return descriptor.reportMemory(&state, report);
  return kAudioOk;
}

int32_t CodecInstance::CollectFileTags() {
  if (file == nullptr) return kAudioOk;
  TagList* pending = file->PendingTags();
  if (pending == nullptr) return kAudioOk;
  int32_t count = 0;
  pending->Count(&count, nullptr);
  // Leaving early avoids making a tag list for a file that has nothing pending.
  if (count == 0) return kAudioOk;
  if (tags == nullptr) tags = CreateTagList();
  if (tags == nullptr) return kAudioOutOfMemory;
  tags->Merge(pending);
  return kAudioOk;
}

int32_t CodecInstance::Release(CodecInstance* instance) {
  if (instance == nullptr) return kAudioInvalidArgument;
  // The codec closes first, while its file, buffers and tags still exist. Its result is dropped,
  // so a failing close does not stop the cleanup.
  if (instance->descriptor.close != nullptr) instance->descriptor.close(&instance->state);
  DestroyAudioFile(instance->file);
  instance->file = nullptr;
  GetAudioMemory().Free(instance->privateBuffer, __FILE__, __LINE__);
  instance->privateBuffer = nullptr;
  GetAudioMemory().Free(instance->readAhead, __FILE__, __LINE__);
  instance->readAhead = nullptr;
  DestroyTagList(instance->tags);
  // The destructor destroys tags as well, so the pointer must be null before the instance is
  // destroyed.
  instance->tags = nullptr;
  PluginRegistry::DestroyCodecInstance(instance);
  return kAudioOk;
}

int32_t GetDefaultWaveFormat(CodecState* codecState, int32_t index, WaveFormatRecord* out) {
  if (codecState == nullptr || out == nullptr) return kAudioInvalidArgument;
  if (codecState->waveFormats == nullptr) return kAudioInternal;
  // A file that is one sound has a count of 0 yet still keeps a record at index 0, hence the
  // separate test.
  if (index < 0 || (codecState->subsoundCount == 0 && index > 0) ||
      (codecState->subsoundCount > 0 && index >= codecState->subsoundCount))
    return kAudioInvalidArgument;
  *out = codecState->waveFormats[index];
  return kAudioOk;
}
