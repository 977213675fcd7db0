/*
 * Writes the engine's mix to a WAVE file through the callbacks of one output descriptor. Init
 * checks the name and allocates the block; Start opens the file, writes a header with size zero
 * and moves to the first sample byte. Update pulls a block through readMix and appends it, adding
 * what was written to dataBytes, and Stop rewrites the header from that sum before closing. The
 * callbacks share the WavWriterFields behind the output state, where a zero fileSlot means that no
 * file is open.
 */
#include "audio/engine/output/wav_writer_output.h"

#include <cstdio>
#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/output/sample_format_size.h"
#include "audio/engine/output/single_driver.h"
#include "foundation/reporting/report.h"
#include "platform/files/os_files.h"
#include "platform/os/little_endian_store.h"

namespace {

using WavRecord = OutputRecord<WavWriterFields>;

// Also the file written when the engine's start names none.
constexpr char kWavWriterName[] = "mix.wav";

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kFormatChunkBytes = 40;
constexpr uint16_t kExtensionBytes = 22;
// The IEEE float subformat identifier as stored.
constexpr uint8_t kFloatSubformat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

WavWriterFields& Own(OutputState* state) { return WavRecord::FromState(state)->fields; }

// Writes at offset 0 from the current fields, so Start and Stop can share it: the first call
// carries dataBytes 0, the last the real sum. A short write counts as a failure.
int32_t WriteHeader(WavWriterFields& own) {
  if (own.fileSlot == 0) return kAudioInvalidArgument;
  uint8_t header[kWavWriterHeaderBytes];
  BuildWavWriterHeader(header, own.format, own.channels, own.rate, own.dataBytes);
  if (OsWriteFileAt(own.fileSlot - 1, 0, header, sizeof(header), nullptr) != static_cast<int64_t>(sizeof(header)))
    return kAudioReadFailed;
  return kAudioOk;
}

int32_t DriverInfo(OutputState*, int32_t, char* name, int32_t size) {
  return CopySingleDriverName(kWavWriterName, name, size);
}

int32_t Init(OutputState* state, int32_t, uint32_t, int32_t* rate, int32_t channels, int32_t* format,
             uint32_t blockLength, int32_t, void* extra) {
  if (rate == nullptr || format == nullptr || channels <= 0) return kAudioInvalidArgument;
  WavWriterFields& own = Own(state);
  const char* name = extra != nullptr ? static_cast<const char*>(extra) : kWavWriterName;
  const size_t nameLength = std::strlen(name);
  // A cut name would write some other file: refused instead.
  if (nameLength == 0 || nameLength >= static_cast<size_t>(kWavWriterNameLength)) {
    ENGINE_ERROR("The mix file name is empty or longer than %d characters", kWavWriterNameLength - 1);
    return kAudioInvalidArgument;
  }
  // The fields below are set only after this succeeds, so a refused call leaves the stored name
  // and format as they were. The file itself is not opened before Start.
  const int32_t result = AllocateOutputBuffer(*format, blockLength, channels, &own.block, &own.blockBytes);
  if (result != kAudioOk) return result;
  std::memcpy(own.fileName, name, nameLength + 1);
  own.blockLength = blockLength;
  own.channels = channels;
  own.rate = *rate;
  own.format = *format;
  own.bits = SampleFormatBits(*format);
  own.dataBytes = 0;
  return kAudioOk;
}

int32_t Start(OutputState* state) {
  WavWriterFields& own = Own(state);
  // A file left open by an earlier start is closed first, or its descriptor would be lost when
  // fileSlot is overwritten.
  if (own.fileSlot != 0) OsCloseFile(own.fileSlot - 1, nullptr);
  own.fileSlot = 0;
  int32_t error = 0;
  int file = OsOpenFile(own.fileName, kOsOpenWrite, &error);
  if (file < 0) {
    ENGINE_ERROR("The mix file %s cannot be created", own.fileName);
    return kAudioFileNotFound;
  }
  // Descriptor 0 is stored as 1. The slot is set before the header is written, so that Stop can
  // still close the file if that write fails.
  own.fileSlot = file + 1;
  own.dataBytes = 0;
  int32_t result = WriteHeader(own);
  // The header is written in place; the samples follow it.
  if (result == kAudioOk && !OsSeekFile(file, kWavWriterHeaderBytes, SEEK_SET, nullptr, nullptr)) result = kAudioReadFailed;
  return result;
}

int32_t Update(OutputState* state) {
  WavWriterFields& own = Own(state);
  if (own.block == nullptr || own.fileSlot == 0 || state->readMix == nullptr) return kAudioOk;
  // A failed mix is skipped without an error: nothing is appended and dataBytes stays as it was.
  if (state->readMix(state, own.block, own.blockLength) != kAudioOk) return kAudioOk;
  // WAVE stores 8-bit samples unsigned around 128, so flipping the top bit moves signed ones
  // there: 0x00 becomes 0x80, and 0x80 (-128) becomes 0x00.
  if (own.format == kSampleFormatPcm8) {
    uint8_t* bytes = static_cast<uint8_t*>(own.block);
    for (uint32_t i = 0; i < own.blockBytes; ++i) bytes[i] ^= 0x80;
  }
  const int64_t written = OsWriteFile(own.fileSlot - 1, own.block, own.blockBytes, nullptr);
  if (written > 0) own.dataBytes += static_cast<uint32_t>(written);
  return kAudioOk;
}

// The file is closed even when the header cannot be written; that failure is still returned. A
// second call finds no slot and returns success.
int32_t Stop(OutputState* state) {
  WavWriterFields& own = Own(state);
  if (own.fileSlot == 0) return kAudioOk;
  const int32_t result = WriteHeader(own);
  OsCloseFile(own.fileSlot - 1, nullptr);
  own.fileSlot = 0;
  return result;
}

int32_t Close(OutputState* state) {
  WavWriterFields& own = Own(state);
  if (own.block != nullptr) GetAudioMemory().Free(own.block, __FILE__, __LINE__);
  own.block = nullptr;
  return kAudioOk;
}

int32_t GetHandle(OutputState* state, void** handle) {
  if (handle == nullptr) return kAudioInvalidArgument;
  WavWriterFields& own = Own(state);
  // The descriptor itself, through the field that holds it.
  *handle = own.fileSlot != 0 ? static_cast<void*>(&own.fileSlot) : nullptr;
  return kAudioOk;
}

OutputDescriptor gDescriptor;

}  // namespace

void BuildWavWriterHeader(uint8_t* header, int32_t format, int32_t channels, int32_t rate, uint32_t dataBytes) {
  std::memset(header, 0, kWavWriterHeaderBytes);
  const uint32_t bits = static_cast<uint32_t>(SampleFormatBits(format));
  const uint32_t count = static_cast<uint32_t>(channels);
  uint16_t tag = kTagPcm;
  // Only float with more than two channels gets the extensible tag and its extension fields. For
  // other streams the rest of the 40-byte format chunk stays zero.
  if (format == kSampleFormatFloat) tag = channels > 2 ? kTagExtensible : kTagFloat;
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: with 1000 data bytes it is 1000 + 60 = 1060.
  StoreLittleEndian32(header + 4, dataBytes + (kWavWriterHeaderBytes - 8));
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  StoreLittleEndian32(header + 16, kFormatChunkBytes);
  StoreLittleEndian16(header + 20, tag);
  StoreLittleEndian16(header + 22, count);
  StoreLittleEndian32(header + 24, static_cast<uint32_t>(rate));
  // Two channels of 16 bits at 48000 Hz give 192000 bytes a second here and 4 bytes a frame below.
  StoreLittleEndian32(header + 28, count * bits * static_cast<uint32_t>(rate) / 8);
  StoreLittleEndian16(header + 32, count * bits / 8);
  StoreLittleEndian16(header + 34, bits);
  if (tag == kTagExtensible) {
    StoreLittleEndian16(header + 36, kExtensionBytes);
    StoreLittleEndian16(header + 38, bits);
    std::memcpy(header + 44, kFloatSubformat, sizeof(kFloatSubformat));
  }
  std::memcpy(header + 60, "data", 4);
  StoreLittleEndian32(header + 64, dataBytes);
}

const OutputDescriptor* GetWavWriterOutputDescriptor() {
  FillDevicelessDescriptor(&gDescriptor, kWavWriterName, 0, DriverInfo, Init, Close, kOutputKindWavWriter,
                           sizeof(WavRecord));
  gDescriptor.update = Update;
  gDescriptor.getHandle = GetHandle;
  gDescriptor.start = Start;
  gDescriptor.stop = Stop;
  return &gDescriptor;
}
