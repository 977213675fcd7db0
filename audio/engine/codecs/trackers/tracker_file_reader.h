// Byte reads of a module file for the tracker loaders: whole fields or a failure code, multi-byte
// fields assembled from bytes in the order the format stores them.
#pragma once

#include <cstdint>

class AudioFile;

// Little-endian fields of a header already in memory.
inline uint16_t TrackerLoad16Le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t TrackerLoad32Le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

class TrackerFileReader {
 public:
  explicit TrackerFileReader(AudioFile* file) : file_(file) {}
  // Random access and a known size, which every tracker loader needs.
  bool Seekable() const;
  uint32_t Size() const;
  int32_t Seek(uint32_t position);
  int32_t Tell(uint32_t* out) const;
  // Exactly length bytes, else the file's failure (22 at its end); *got what did arrive.
  int32_t Read(void* destination, uint32_t length, uint32_t* got = nullptr);
  int32_t U8(uint8_t* out);
  int32_t U16Le(uint16_t* out);
  int32_t U16Be(uint16_t* out);
  int32_t U32Le(uint32_t* out);

 private:
  AudioFile* file_;
};
