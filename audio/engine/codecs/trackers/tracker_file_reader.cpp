/*
 * Wraps an audio file so that loaders get whole fields or a failure code. The multi-byte readers
 * go through Read, which turns a short read into a failure, and each read moves the file's
 * position on.
 */
#include "audio/engine/codecs/trackers/tracker_file_reader.h"

#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_result.h"

bool TrackerFileReader::Seekable() const { return file_ != nullptr && (file_->Flags() & kAudioFileSeekable) != 0; }

uint32_t TrackerFileReader::Size() const { return file_ != nullptr ? file_->Length() : 0; }

int32_t TrackerFileReader::Seek(uint32_t position) {
  if (file_ == nullptr) return kAudioInvalidArgument;
  return file_->Seek(position, 0);
}

int32_t TrackerFileReader::Tell(uint32_t* out) const {
  if (file_ == nullptr || out == nullptr) return kAudioInvalidArgument;
  return file_->Tell(out);
}

int32_t TrackerFileReader::Read(void* destination, uint32_t length, uint32_t* got) {
  if (got != nullptr) *got = 0;
  if (length == 0) return kAudioOk;
  if (file_ == nullptr) return kAudioInvalidArgument;
  uint32_t elements = 0;
  const int32_t result = file_->Read(destination, 1, length, &elements);
  if (got != nullptr) *got = elements;
  // The byte count decides: a complete read succeeds whatever code the file returned, and a short
  // one that the file reported as fine becomes kAudioEndOfData.
  if (elements == length) return kAudioOk;
  return result != kAudioOk ? result : kAudioEndOfData;
}

int32_t TrackerFileReader::U8(uint8_t* out) { return Read(out, 1); }

int32_t TrackerFileReader::U16Le(uint16_t* out) {
  // Zeroed so that *out gets a defined value even when the read fails; callers still have to check
  // the result.
  uint8_t b[2] = {};
  const int32_t result = Read(b, 2);
  *out = static_cast<uint16_t>(b[0] | b[1] << 8);
  return result;
}

int32_t TrackerFileReader::U16Be(uint16_t* out) {
  uint8_t b[2] = {};
  const int32_t result = Read(b, 2);
  *out = static_cast<uint16_t>(b[0] << 8 | b[1]);
  return result;
}

int32_t TrackerFileReader::U32Le(uint32_t* out) {
  uint8_t b[4] = {};
  const int32_t result = Read(b, 4);
  *out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
  return result;
}
