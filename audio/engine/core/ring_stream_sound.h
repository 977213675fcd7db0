// The stream the sound creation makes: it decodes its codec's data into a ring sample of the software
// mixer piece by piece while it plays, and holds the stream channel that the real channels of a voice
// playing it are handed to (as its sub-voices, which loop over the ring).
#pragma once

#include <cstdint>

#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/stream_channel.h"

class VoiceChannel;
struct WaveFormatRecord;

// Frames of the smallest decode piece.
constexpr uint32_t kStreamMinPiece = 1024;

class RingStreamSound : public StreamSound {
 public:
  // An empty stream of the engine (43); SetUp gives it its codec.
  static int32_t Create(AudioEngine* engine, RingStreamSound** out);
  // Takes the codec (released with the stream from then on, also on failure) standing on sub-sound
  // index, makes the ring of two decode pieces (the whole sound when it fits) and fills it. A ring
  // of more channels than one sample holds is split into parts of the mixer's width: the stream
  // writes its interleaved frames into a staging copy of the ring that each unlock spreads over the
  // parts. The codec's, the mixer's codes and 43.
  int32_t SetUp(CodecInstance* source, int32_t index, uint32_t creationMode);
  // The ring's regions (the stream's buffer; of a split ring, its staging copy), 37 without a ring.
  int32_t Lock(uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
               uint32_t* secondLength) override;
  int32_t Unlock(void* first, void* second, uint32_t firstLength, uint32_t secondLength) override;
  // The base's report and the ring's.
  int32_t ReportMemory(MemoryReport* report) override;

  // Before a new play: a stream that decoded past its first fill starts again from 0 and refills.
  int32_t Rewind();

  StreamChannel channel;

 protected:
  // A split ring's interleaved frames, spread over its parts by Unlock.
  int32_t SpreadOverParts(const void* region, uint32_t length) const;
  unsigned char* staging = nullptr;

  RingStreamSound();
  ~RingStreamSound() override;
  uint32_t ObjectSize() const override { return sizeof(RingStreamSound); }
  friend class StreamSound;
};

// A stream that holds a channel record takes the real channels given: they become its sub-voices and
// the record the single channel (*count 1). Virtual channels, and sounds that are not such streams,
// are left as they are.
void HandChannelsToStream(SoundResource* sound, VoiceChannel** channels, int32_t* count);

// The channels a voice of the sound takes: one per part of a parent of parts, or of a stream whose
// ring is split; else 1.
int32_t ChannelPartCount(const SoundResource* sound);
