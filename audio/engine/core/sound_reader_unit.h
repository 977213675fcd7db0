// The unit that decodes a sound kept compressed in memory while a voice plays it: it pulls PCM from a
// codec instance of its own, carries out the channel's seek and loop-count requests, clips reads at
// the loop end, loops, steps through a sentence's entries and reports the end of the data. The
// channel talks to it through a shared record it writes without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/dsp/effect_unit.h"

class CodecInstance;
class SoundResource;
struct MemoryReport;
struct WaveFormatRecord;

constexpr int32_t kReaderUnitType = 1000;
// Requests of the shared record.
constexpr int32_t kReaderNoLoopRequest = -2;
constexpr int32_t kReaderNoSeek = -1;
// A graph change for the unit is pending: it reads silence.
constexpr uint32_t kReaderGraphChangePending = 0x100;
// The codec instance's flag: the sound's length bounds its reads.
constexpr uint32_t kCodecLengthBounded = 0x1;

// Written by the channel, read by the mixer thread: each request is a value stored before its
// change counter (seek) or limit (loop count) moves on, so a request is taken only once whole.
struct ReaderSharedRecord {
  std::atomic<uint32_t> mode{0};  // bit 0x2: loop
  std::atomic<uint32_t> loopStart{0};
  std::atomic<uint32_t> loopLength{0};
  std::atomic<int32_t> loopCountRequest{kReaderNoLoopRequest};
  std::atomic<int32_t> loopCountLimit{0};
  std::atomic<int32_t> seekRequest{kReaderNoSeek};
  std::atomic<uint32_t> seekCounter{0};

  void PostSeek(uint32_t frame);
  // -1 loops forever.
  void PostLoopCount(int32_t count);
};

// Decoders a sentence's entries are read through, made ready on the thread that starts the voice:
// the mixer moves from entry to entry by taking one of them, so it opens no file view and allocates
// nothing there. Entries of one sub-sound share a decoder; the first entry's is the reader's own.
struct EntryDecoderTable {
  // entryCount slots: the decoder of each entry (null: the entry cannot be read).
  CodecInstance** byEntry = nullptr;
  int32_t entryCount = 0;
  // The reader's own decoder, which it takes back when it is returned to its pool.
  CodecInstance* home = nullptr;
  // Decoders made for the other sub-sounds (partCount slots, null where none was made) and their
  // wave formats.
  CodecInstance** made = nullptr;
  WaveFormatRecord* formats = nullptr;
  int32_t partCount = 0;
};

class SoundReaderUnit : public EffectUnit {
 public:
  // The unit's descriptor (reader callbacks, type 1000, its own size).
  static const EffectDescriptor* GetDescriptor();
  // A unit of the engine (43), the position bookkeeping cleared; Release(true) frees it.
  static int32_t Create(AudioEngine* engine, ReaderSharedRecord* shared, SoundReaderUnit** out);
  // Clears the position bookkeeping and the record's seek request and counters.
  int32_t Reset();
  // Posted to the record; the seek happens at the next read.
  int32_t SetPosition(uint32_t frame, bool queued) override;
  // frames frames of the codec's format into out: 0, 22 at the end of the data (the rest zeroed) or
  // the codec's error. Allocates nothing.
  int32_t ReadFrames(void* out, uint32_t frames);
  // The entry's sub-sound provides the codec (33 without one), it must hold compressed data (25); the
  // reader takes its length and restarts at frame 0. With an entry table the reader takes the
  // entry's ready decoder (33 when the table has none); without one (a reader its caller steps
  // itself, off the mixer thread) it takes the sub-sound's format and its codec's view of the stored
  // bytes is reopened on the sub-sound's.
  int32_t SelectSentenceEntry(SoundResource* sentence, int32_t entry);
  // Closes the codec instance (the reader's own), then the unit's release.
  int32_t Release(bool queued) override;

  // The fixed parts of a pooled reader (the unit, its shared record, its codec instance and that
  // instance's wave format), each under category 0x8000.
  // entry point for tests' checks: the reader unit's fixed memory in a report; game has no reader.
  static void ReportFixedMemory(MemoryReport* report);

  // Bytes of one frame of the codec's output (0 for an unknown format).
  uint32_t FrameBytes() const;

  SoundResource* sound = nullptr;
  int32_t format = 0;
  int32_t channels = 1;
  float frequency = 0.0f;
  uint64_t framePosition = 0;
  int64_t pendingSeek = -1;
  uint32_t seenSeekCounter = 0;
  int32_t passesLeft = -1;
  int32_t seenLoopLimit = 0;
  int32_t entry = 0;
  int32_t entryCount = 0;
  // 1: a read that began at frame 0 ends the pass (the pooled unit's mode).
  int32_t endMode = 0;
  uint32_t length = 0xFFFFFFFFu;
  // The raw byte position its channel stored (unit 0x10), read back as stored.
  uint32_t rawBytePosition = 0;
  CodecInstance* codec = nullptr;
  // Made by the voice's start for a sentence (null otherwise), freed when the reader is returned.
  EntryDecoderTable* entryDecoders = nullptr;
  ReaderSharedRecord* shared = nullptr;
  // The unit the mixer pulls for a decoder whose PCM is played at the voice's rate (its pool's;
  // null: the mixer pulls the decoder itself).
  EffectUnit* player = nullptr;

 private:
  int32_t SeekCodec(uint64_t frame);
  // The codec's view of the stored bytes moved to the sub-sound's, the codec at its start.
  int32_t ReopenView(SoundResource* sub);
  // The entry holding frame (skipping empty ones) and the frame made relative to it; false past the
  // last entry.
  bool FindEntry(uint64_t* frame, int32_t* found) const;
  uint32_t EntryLength(int32_t index) const;
  // The next entry with frames, wrapping; false when it comes back to the current one.
  bool NextEntry(int32_t* next) const;
};
