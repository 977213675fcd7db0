// The output that appends one mix block to a RIFF WAVE file on every engine update
// (kOutputKindWavWriter). The file is named by the extra driver data of the engine's start (a
// zero-terminated path), else by the output's name text. start creates the file with a provisional
// header; stop writes the header again with the final data size and closes it.
#pragma once

#include <cstdint>

struct OutputDescriptor;

constexpr int32_t kWavWriterNameLength = 256;
// The header: RIFF head and form type, a 40-byte fmt chunk, the data chunk head.
constexpr uint32_t kWavWriterHeaderBytes = 68;

struct WavWriterFields {
  char fileName[kWavWriterNameLength];
  void* block;
  uint32_t blockLength;
  uint32_t blockBytes;
  int32_t channels;
  int32_t rate;
  int32_t bits;
  uint32_t dataBytes;
  int32_t format;
  // The open file's descriptor plus one (0 when none), so that zero-filled fields mean no file.
  int fileSlot;
};

const OutputDescriptor* GetWavWriterOutputDescriptor();

// The 68-byte header for the format (kSampleFormat code), channels, rate and data size.
void BuildWavWriterHeader(uint8_t* header, int32_t format, int32_t channels, int32_t rate, uint32_t dataBytes);
