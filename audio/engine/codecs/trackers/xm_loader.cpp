// The XM codec's descriptor, open and close.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/trackers/tracker_file_reader.h"
#include "audio/engine/codecs/trackers/tracker_module_channel.h"
#include "audio/engine/codecs/trackers/xm_module.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "foundation/reporting/report.h"

namespace {

constexpr char kXmCodecName[] = "XM module";
constexpr char kXmUnitName[] = "XM module mix";
constexpr char kSampleNameTagFormat[] = "Instrument %03d sample";
constexpr uint32_t kTagTextLength = 28;
constexpr uint32_t kXmSampleMode = 0x48;
constexpr uint32_t kXmHeaderStart = 60;
constexpr uint32_t kXmSampleHeaderBytes = 40;
// Room after a sample's data for the embedded sound's read from offset 4.
constexpr uint32_t kXmWorkSlack = 72;
constexpr int32_t kXmMaxInstruments = 255;

// The shared head (engine part and module pointer), then the module's storage.
struct XmCodecRecord : TrackerCodecRecord {
  // Raw bytes, so that making a record does not construct a module. OpenModule builds it here and
  // CloseModule destroys it.
  alignas(XmModule) unsigned char storage[sizeof(XmModule)];
};

// Makes header fields of 0x8000 and above negative, so that the clamps in Open see 0xFFFF as -1
// and raise it to their lower bound rather than take it as 65535.
int16_t Signed16(uint16_t value) { return static_cast<int16_t>(value); }


}  // namespace

const CodecDescriptor* GetXmCodecDescriptor() {
  // Built once, on the first call, and shared by every later caller. The last argument turns on
  // the music operations, so the engine can also drive the song tick by tick through the module
  // channel.
  static const CodecDescriptor descriptor =
      TrackerCodec::MakeModuleDescriptor<XmCodecRecord, XmModule>(kXmCodecName, kXmSoundType, true);
  return &descriptor;
}

AudioLock* XmModule::ReadLock() const { return engine != nullptr ? engine->graphLock : nullptr; }

// Reads the file front to back: signature, header, patterns, instruments, then the shared output
// setup. Every failure returns at once and frees nothing here; what was already made stays in the
// module's fields, where Close finds it, so new allocations must be stored in a field before the
// next step that can fail.
int32_t XmModule::Open(uint32_t mode, const void* createInfo) {
  TrackerFileReader file(instance->file);
  int32_t result = BeginOpen(file, kXmSoundType);
  if (result != kAudioOk) return result;
  const uint32_t fileSize = file.Size();
  char id[kXmSignatureLength];
  result = file.Read(id, kXmSignatureLength);
  // A file too short for the signature is simply not an XM, so running out of data is reported as
  // unsupported. The title and marker below are treated the same way, while later read errors are
  // returned as they are.
  if (result != kAudioOk) return result == kAudioEndOfData ? kAudioUnsupported : result;
  if (std::memcmp(id, kXmSignature, kXmSignatureLength) != 0) return kAudioUnsupported;
  if (engine == nullptr) return kAudioNotInitialised;
  panWidth = 1.0f;
  speedFactor = 1.0f;
  initialSpeed = 6;
  initialTempo = 125;
  initialGlobalVolume = 64;
  keepVoicesAtEnd = 0;
  char name[20];
  uint8_t marker = 0;
  result = file.Read(name, 20);
  if (result == kAudioOk) result = file.U8(&marker);
  if (result != kAudioOk) return result == kAudioEndOfData ? kAudioUnsupported : result;
  if (marker != 0x1A) return kAudioUnsupported;
  // The title has no terminator of its own. It fills 20 of the 256 zeroed bytes of songName, so
  // the text still ends in a zero.
  std::memcpy(songName, name, 20);
  uint32_t headerSize = 0;
  uint16_t songLength = 0, restart = 0, channelsField = 0, patternsField = 0, instrumentsField = 0, flags = 0,
           speedField = 0, tempoField = 0;
  // Jumps over the bytes between the marker and the header size field, which are not used. The
  // fields in the loop below are listed in file order, and the first failed read skips the rest.
  result = file.Seek(kXmHeaderStart);
  if (result == kAudioOk) result = file.U32Le(&headerSize);
  for (uint16_t* field : {&songLength, &restart, &channelsField, &patternsField, &instrumentsField, &flags, &speedField,
                          &tempoField})
    if (result == kAudioOk) result = file.U16Le(field);
  if (result == kAudioOk) result = file.Read(orders, kTrackerOrderSlots);
  if (result != kAudioOk) return result;
  // More channels than the module's 64 pointers, or none: not a module this codec plays.
  const int32_t count = Signed16(channelsField);
  if (count < 1 || count > kTrackerMaxChannels) return TrackerCodec::RefuseModule("XM module refused: channel count outside 1..64");
  channelCount = count;
  // The song has at least one order and never more than the order table holds: a length of 0 or a
  // negative one becomes 1. The restart check below relies on this, as order 0 then exists as a
  // fallback.
  orderCount = std::clamp<int32_t>(Signed16(songLength), 1, kTrackerOrderSlots);
  restartOrder = Signed16(restart);
  if (restartOrder < 0 || restartOrder >= orderCount) restartOrder = 0;
  songFlags = flags;
  instrumentCount = std::clamp<int32_t>(Signed16(instrumentsField), 0, kXmMaxInstruments);
  // A negative speed becomes 0, while the tempo is taken unsigned as it stands.
  initialSpeed = std::max<int32_t>(0, Signed16(speedField));
  initialTempo = tempoField;
  // The header fields read here carry no pan or volume per channel, so every slot gets the same
  // starting values, including slots beyond the song's channel count.
  for (int32_t i = 0; i < kTrackerMaxChannels; ++i) {
    initialPans[i] = 32;
    initialVolumes[i] = 64;
  }
  result = TagChannelCount(count);
  if (result != kAudioOk) return result;
  // Needs channelCount, set above, because it makes exactly that many channels.
  result = MakeChannels();
  if (result != kAudioOk) return result;
  // The highest pattern number among the orders in use decides how many patterns must exist; order
  // slots past the song's length are ignored.
  int32_t highest = 0;
  for (int32_t i = 0; i < orderCount; ++i) highest = std::max<int32_t>(highest, orders[i]);
  usedPatternCount = highest + 1;
  headerPatternCount = patternsField;
  // Covers both the patterns in the file and those the orders name. With 8 patterns in the file
  // and a highest order entry of 9, usedPatternCount is 10, and LoadPatterns makes patterns 8 and
  // 9 empty.
  patternCount = std::max(usedPatternCount, headerPatternCount);
  // The header size counts from its own field at byte 60, so a size of 276 puts the first pattern
  // at byte 336.
  result = LoadPatterns(file, kXmHeaderStart + headerSize);
  if (result != kAudioOk) return result;
  result = LoadInstruments(file);
  if (result != kAudioOk) return result;

  // Must come before FinishOpen, which sets up the output format, the unit and the voices and may
  // measure the song, all of which depend on the chosen output.
  ChooseOutput(mode, createInfo);
  return FinishOpen(kXmUnitName, fileSize, mode);
}

// Unpacks every pattern into a plain grid of fixed-size cells, row after row with one cell per
// channel, so that a cell is found at row times channelCount plus channel. The grids start zeroed,
// and a zero field means nothing was given there. The module owns the table and each grid from the
// moment they are allocated, also when a later pattern fails.
int32_t XmModule::LoadPatterns(TrackerFileReader& file, uint32_t start) {
  patterns = static_cast<PatternEntry*>(GetAudioMemory().AllocateZeroed(
      sizeof(PatternEntry) * static_cast<size_t>(std::max(patternCount, 1)), __FILE__, __LINE__, 0));
  if (patterns == nullptr) return kAudioOutOfMemory;
  int32_t result = file.Seek(start);
  if (result != kAudioOk) return result;
  const size_t rowBytes = static_cast<size_t>(channelCount) * kXmCellBytes;
  for (int32_t p = 0; p < patternCount; ++p) {
    PatternEntry& entry = patterns[p];
    if (p >= headerPatternCount) {
      // Named by the orders, not held by the file: 64 empty rows.
      entry.rows = 64;
      entry.data = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(64 * rowBytes, __FILE__, __LINE__, 0));
      if (entry.data == nullptr) return kAudioOutOfMemory;
      continue;
    }
    uint32_t headerLength = 0;
    uint8_t packing = 0;
    uint16_t rows = 0, packedSize = 0;
    uint32_t at = 0;
    result = file.Tell(&at);
    if (result == kAudioOk) result = file.U32Le(&headerLength);
    if (result == kAudioOk) result = file.U8(&packing);
    if (result == kAudioOk) result = file.U16Le(&rows);
    if (result == kAudioOk) result = file.U16Le(&packedSize);
    if (result != kAudioOk) return result;
    // The visited-row table holds 256 rows per order.
    if (rows > kXmMaxRows) return TrackerCodec::RefuseModule("XM module refused: a pattern of more than 256 rows");
    entry.rows = rows;
    // A pattern of 0 rows still gets one byte, so its data pointer is not null.
    entry.data = static_cast<uint8_t*>(
        GetAudioMemory().AllocateZeroed(std::max<size_t>(1, rows * rowBytes), __FILE__, __LINE__, 0));
    if (entry.data == nullptr) return kAudioOutOfMemory;
    // Without packed bytes the pattern keeps its row count and plays as empty rows.
    if (packedSize == 0) continue;
    uint8_t* packed = static_cast<uint8_t*>(GetAudioMemory().Allocate(packedSize, __FILE__, __LINE__, 0, false));
    if (packed == nullptr) return kAudioOutOfMemory;
    // The packed buffer belongs to this loop pass alone, so the failure path must free it before
    // returning.
    result = file.Read(packed, packedSize);
    if (result != kAudioOk) {
      GetAudioMemory().Free(packed, __FILE__, __LINE__);
      return result;
    }
    // Cells are decoded only while the packed bytes last.
    uint32_t k = 0;
    const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(channelCount);
    for (size_t cellIndex = 0; cellIndex < cells && k < packedSize; ++cellIndex) {
      uint8_t* cell = entry.data + cellIndex * kXmCellBytes;
      const uint8_t first = packed[k++];
      // A first byte without the top bit is itself the first field, and the other four follow.
      // With the top bit set, bits 0 to 4 tell which fields follow: 0x83 has bits 0 and 1, so two
      // bytes go to cell[0] and cell[1] and the other fields stay zero. The checks on k stop a
      // cell cut off by the end of the data from reading past the buffer.
      if ((first & 0x80) == 0) {
        cell[0] = first;
        for (int32_t f = 1; f < 5 && k < packedSize; ++f) cell[f] = packed[k++];
      } else {
        for (int32_t f = 0; f < 5; ++f)
          if ((first & (1 << f)) != 0 && k < packedSize) cell[f] = packed[k++];
      }
      // The file's key-off note is replaced by the module's own key-off value once here, for
      // packed and unpacked cells alike. Instrument numbers from 129 up become 0, the same as no
      // instrument.
      if (cell[0] == 97) cell[0] = kXmKeyOff;
      if (cell[1] >= 129) cell[1] = 0;
    }
    GetAudioMemory().Free(packed, __FILE__, __LINE__);
  }
  return kAudioOk;
}

// Each instrument is read in three steps: its own header, the headers of all its samples, then the
// data of all its samples in the same order. The steps find their places by stored positions
// rather than by where the last read stopped. At the end the samples of all instruments are
// gathered in one flat list.
int32_t XmModule::LoadInstruments(TrackerFileReader& file) {
  if (instrumentCount == 0) return kAudioOk;
  instruments = static_cast<XmInstrument*>(GetAudioMemory().AllocateZeroed(
      sizeof(XmInstrument) * static_cast<size_t>(instrumentCount), __FILE__, __LINE__, 0));
  if (instruments == nullptr) return kAudioOutOfMemory;
  // All instruments are constructed before the first read, so after a failure halfway Close can
  // run the destructor on every one of them.
  for (int32_t i = 0; i < instrumentCount; ++i) new (&instruments[i]) XmInstrument();
  int32_t result = kAudioOk;
  for (int32_t i = 0; i < instrumentCount; ++i) {
    XmInstrument& instrument = instruments[i];
    uint32_t start = 0, headerSize = 0;
    result = file.Tell(&start);
    if (result == kAudioOk) result = file.U32Le(&headerSize);
    // A file that ends before an instrument keeps what was loaded.
    if (result != kAudioOk) break;
    uint8_t type = 0;
    uint16_t samplesField = 0;
    result = file.Read(instrument.name, 22);
    if (result == kAudioOk) result = file.U8(&type);
    if (result == kAudioOk) result = file.U16Le(&samplesField);
    if (result != kAudioOk) return result;
    // Sixteen sample slots per instrument.
    if (samplesField > kXmMaxSamplesPerInstrument)
      return TrackerCodec::RefuseModule("XM module refused: an instrument of more than 16 samples");
    instrument.sampleCount = samplesField;
    if (instrument.sampleCount > 0) {
      uint32_t sampleHeaderSize = 0;
      // The sample map takes bytes 0 to 95, the volume envelope 96 to 143, the panning envelope
      // 144 to 191, and the single settings the last 16. An envelope point is two little-endian
      // words, tick then value, so volume point 2 lies at bytes 104 to 107.
      unsigned char block[96 + 48 + 48 + 16];
      result = file.U32Le(&sampleHeaderSize);
      if (result == kAudioOk) result = file.Read(block, sizeof block);
      if (result != kAudioOk) return result;
      std::memcpy(instrument.sampleMap, block, 96);
      auto point = [&block](int32_t offset) { return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8); };
      for (int32_t k = 0; k < kXmEnvelopePointsInFile; ++k) {
        instrument.volumeEnvelope.points[k][0] = point(96 + k * 4);
        instrument.volumeEnvelope.points[k][1] = point(96 + k * 4 + 2);
        instrument.panningEnvelope.points[k][0] = point(144 + k * 4);
        instrument.panningEnvelope.points[k][1] = point(144 + k * 4 + 2);
      }
      const unsigned char* tail = block + 192;
      instrument.volumeEnvelope.count = tail[0];
      instrument.panningEnvelope.count = tail[1];
      instrument.volumeEnvelope.sustain = tail[2];
      instrument.volumeEnvelope.loopStart = tail[3];
      instrument.volumeEnvelope.loopEnd = tail[4];
      instrument.panningEnvelope.sustain = tail[5];
      instrument.panningEnvelope.loopStart = tail[6];
      instrument.panningEnvelope.loopEnd = tail[7];
      instrument.volumeEnvelope.flags = tail[8];
      instrument.panningEnvelope.flags = tail[9];
      instrument.vibratoType = tail[10];
      instrument.vibratoSweep = tail[11];
      instrument.vibratoDepth = tail[12];
      instrument.vibratoRate = tail[13];
      // The stored fadeout is twice the file's value, so 1024 becomes 2048.
      instrument.fadeout = static_cast<uint16_t>(static_cast<uint32_t>(tail[14] | tail[15] << 8) * 2u);
      for (XmEnvelope* envelope : {&instrument.volumeEnvelope, &instrument.panningEnvelope}) {
        // Twelve points in the file; sustain and loop points within them.
        envelope->count = std::min<uint8_t>(envelope->count, kXmEnvelopePointsInFile);
        // Values within 0..64 and ticks that never go back keep the 16.16 steps in range.
        for (int32_t k = 0; k < kXmEnvelopePointsInFile; ++k) {
          envelope->points[k][1] = std::min<uint16_t>(envelope->points[k][1], kXmEnvelopeMaxValue);
          // Each tick is raised to at least the one before it, so ticks 0, 10, 5 become 0, 10, 10.
          // This works front to back and relies on the previous point being corrected already.
          if (k > 0) envelope->points[k][0] = std::max(envelope->points[k][0], envelope->points[k - 1][0]);
        }
        // Fewer than two points leave no line to follow, so the envelope is switched off entirely.
        // Otherwise only the part with a bad index is dropped: bit 2 for the sustain point, bit 4
        // for the loop.
        if (envelope->count < 2) envelope->flags = 0;
        if (envelope->sustain >= envelope->count) envelope->flags &= static_cast<uint8_t>(~2);
        if (envelope->loopStart >= envelope->count || envelope->loopEnd >= envelope->count ||
            envelope->loopStart > envelope->loopEnd)
          envelope->flags &= static_cast<uint8_t>(~4);
      }
    }
    // Goes to the end the header itself declares, whatever was read of it. An instrument starting
    // at byte 1000 with a size of 263 has its sample headers at 1263; one without samples ends
    // there.
    result = file.Seek(start + headerSize);
    if (result != kAudioOk) return result;
    for (int32_t s = 0; s < instrument.sampleCount; ++s) {
      unsigned char header[kXmSampleHeaderBytes];
      result = file.Read(header, kXmSampleHeaderBytes);
      if (result != kAudioOk) return result;
      XmSample& sample = instrument.samples[s];
      // Starts from default values, so the sound pointer is null until LoadSampleData makes a
      // sound. Close relies on that for samples whose data was never loaded.
      sample = XmSample{};
      auto word = [&header](int32_t offset) {
        return static_cast<uint32_t>(header[offset]) | static_cast<uint32_t>(header[offset + 1]) << 8 |
               static_cast<uint32_t>(header[offset + 2]) << 16 | static_cast<uint32_t>(header[offset + 3]) << 24;
      };
      uint32_t length = word(0), loopStart = word(4), loopLength = word(8);
      sample.defaultVolume = header[12];
      sample.finetune = static_cast<int8_t>(header[13]);
      const uint8_t sampleType = header[14];
      sample.defaultPan = header[15];
      sample.relativeNote = static_cast<int8_t>(header[16]);
      sample.format = (sampleType & 0x10) != 0 ? 2 : 1;
      // The two-way loop wins when both loop bits are set. A loop of length zero counts as no loop
      // and is stored as the whole sample with looping off.
      uint32_t loopMode = (sampleType & 2) != 0 ? kSoundLoopBidirectional : (sampleType & 1) != 0 ? kSoundLoopNormal : 0;
      if (loopMode == 0 || loopLength == 0) {
        loopMode = kSoundLoopOff;
        loopStart = 0;
        loopLength = length;
      }
      const uint32_t bytesPerSample = static_cast<uint32_t>(sample.format);
      // The file gives loop points in bytes, while SetSampleLoop takes frames: a 16-bit loop of
      // 400 bytes becomes 200.
      loopStart /= bytesPerSample;
      loopLength /= bytesPerSample;
      if ((sampleType & 0x20) != 0) {
        loopStart /= 2;
        loopLength /= 2;
      }
      // The fields are signed, so larger file values are cut to the highest positive number
      // instead of turning negative. The length stays in bytes, as LoadSampleData needs it.
      sample.loopStart = static_cast<int32_t>(std::min<uint32_t>(loopStart, 0x7FFFFFFF));
      sample.loopLength = static_cast<int32_t>(std::min<uint32_t>(loopLength, 0x7FFFFFFF));
      sample.length = static_cast<int32_t>(std::min<uint32_t>(length, 0x7FFFFFFF));
      sample.loopMode = loopMode;
      char tagName[32];
      // Named by the instrument's index, counted from 0, so all samples of instrument 3 add a tag
      // called "Instrument 003 sample". The tags are added as not unique for that reason.
      std::snprintf(tagName, sizeof tagName, kSampleNameTagFormat, i);
      char text[kTagTextLength] = {};
      // Copies 22 bytes into 28 zeroed ones, so the name always ends in a zero.
      std::memcpy(text, header + 18, 22);
      result = AddTextTag(tagName, text, kTagTextLength, false);
      if (result != kAudioOk) return result;
    }
    // The first sample's data begins right after the last sample header. LoadSampleData moves this
    // position on by each sample's declared length.
    uint32_t dataPosition = 0;
    result = file.Tell(&dataPosition);
    if (result != kAudioOk) return result;
    for (int32_t s = 0; s < instrument.sampleCount; ++s) {
      result = LoadSampleData(file, instrument.samples[s], &dataPosition);
      if (result != kAudioOk) return result;
    }
    result = file.Seek(dataPosition);
    // The last sample may claim more data than the file has, which puts this position past the
    // end; that alone does not fail the load.
    if (result != kAudioOk && result != kAudioEndOfData && result != kAudioSeekOutOfRange) return result;
  }
  // Counted first so that the list can be allocated in one piece. With 2 samples in instrument 0
  // and 3 in instrument 1, flat index 2 is the first sample of instrument 1. The entries point
  // into the instruments array and own nothing, so that array must neither move nor be freed
  // before the list.
  for (int32_t i = 0; i < instrumentCount; ++i) flatSampleCount += instruments[i].sampleCount;
  if (flatSampleCount > 0) {
    flatSamples = static_cast<XmSample**>(GetAudioMemory().AllocateZeroed(
        sizeof(XmSample*) * static_cast<size_t>(flatSampleCount), __FILE__, __LINE__, 0));
    if (flatSamples == nullptr) return kAudioOutOfMemory;
    int32_t k = 0;
    for (int32_t i = 0; i < instrumentCount; ++i)
      for (int32_t s = 0; s < instruments[i].sampleCount; ++s) flatSamples[k++] = &instruments[i].samples[s];
  }
  sampleCount = flatSampleCount;
  return kAudioOk;
}

// Turns one sample's data into a sound and moves *dataPosition past the declared length, held at
// the highest 32-bit value on overflow. The position moves even when no sound results, so the next
// sample is still found: in a file of 1000 bytes, a sample of 300 at byte 900 yields 100 bytes and
// the next position is 1200.
int32_t XmModule::LoadSampleData(TrackerFileReader& file, XmSample& sample, uint32_t* dataPosition) {
  const uint32_t fileSize = file.Size();
  const uint32_t at = *dataPosition;
  // The data never reaches past the file: what the file holds of it is read, the rest is silence.
  const uint32_t held = at < fileSize ? std::min<uint32_t>(static_cast<uint32_t>(sample.length), fileSize - at) : 0;
  *dataPosition = at + static_cast<uint32_t>(sample.length) < at ? 0xFFFFFFFFu : at + static_cast<uint32_t>(sample.length);
  const uint32_t bytesPerSample = static_cast<uint32_t>(sample.format);
  // Drops an incomplete last 16-bit value, so 7 held bytes give 6. An empty sample is no error and
  // simply keeps a null sound.
  const uint32_t soundBytes = held / bytesPerSample * bytesPerSample;
  if (soundBytes == 0) return kAudioOk;
  int32_t result = file.Seek(at);
  if (result != kAudioOk) return result;
  uint8_t* work = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(held + kXmWorkSlack, __FILE__, __LINE__, 0));
  if (work == nullptr) return kAudioOutOfMemory;
  uint32_t got = 0;
  result = file.Read(work, held, &got);
  // Running out of data is accepted, because the zeroed buffer already holds zeros for whatever
  // was not read.
  if (result != kAudioOk && result != kAudioEndOfData) {
    GetAudioMemory().Free(work, __FILE__, __LINE__);
    return result;
  }
  const uint32_t mode = kXmSampleMode | sample.loopMode;
  const bool loops = (sample.loopMode & (kSoundLoopNormal | kSoundLoopBidirectional)) != 0;
  if (held >= 8 && std::memcmp(work + 4, kXmEmbeddedSoundSignature, 4) == 0) {
    // A complete encoded sound from offset 4 on, opened through the codec trial from memory.
    SoundCreateInfo info;
    // The data handed over starts 4 bytes into the buffer but is given the full held length, so it
    // reaches 4 bytes past the sample data. The zeroed slack at the end of the buffer covers them.
    info.length = held;
    info.channels = 1;
    info.rate = 44100;
    info.format = sample.format;
    SoundResource* sound = nullptr;
    result = engine->CreateSoundResource(work + 4, mode | kSoundOpenMemory | kSoundSoftware | kSoundDecodeFull, &info,
                                         &sound);
    if (result == kAudioOk) {
      sample.sound = sound;
      if (loops) SetSampleLoop(sound, static_cast<uint32_t>(sample.loopStart), static_cast<uint32_t>(sample.loopLength));
    }
    GetAudioMemory().Free(work, __FILE__, __LINE__);
    // An embedded sound that cannot be created leaves the sample silent and the module still
    // loads.
    return kAudioOk;
  }
  // The file stores differences between neighbouring values, and the running sum restores them in
  // place: 5, 3, -2 become 5, 8, 6. The sum wraps at the sample width, so in 8 bits 250 plus 10
  // gives 4.
  if (sample.format == 2) {
    int16_t sum = 0;
    for (uint32_t k = 0; k + 1 < soundBytes; k += 2) {
      const int16_t delta = static_cast<int16_t>(work[k] | work[k + 1] << 8);
      sum = static_cast<int16_t>(sum + delta);
      std::memcpy(work + k, &sum, 2);
    }
  } else {
    uint8_t sum = 0;
    for (uint32_t k = 0; k < soundBytes; ++k) {
      sum = static_cast<uint8_t>(sum + work[k]);
      work[k] = sum;
    }
  }
  // The sound goes straight into the sample, so if filling it or setting its loop fails, Close
  // still releases it.
  result = CreateSampleSound(mode, soundBytes, sample.format, 44100, &sample.sound);
  if (result == kAudioOk) result = FillSampleSound(sample.sound, work, soundBytes);
  if (result == kAudioOk && loops)
    result = SetSampleLoop(sample.sound, static_cast<uint32_t>(sample.loopStart), static_cast<uint32_t>(sample.loopLength));
  GetAudioMemory().Free(work, __FILE__, __LINE__);
  return result;
}

// Also handles a module whose open stopped partway, hence the null checks. The voices stop first
// because they may still be playing the sounds released next, and the instruments go last because
// the flat list points into them.
void XmModule::Close() {
  StopAllVoices();
  for (int32_t i = 0; i < flatSampleCount; ++i) {
    // The count can be above zero without a list, when allocating the list failed; the loop below
    // then releases those sounds.
    if (flatSamples != nullptr && flatSamples[i]->sound != nullptr) flatSamples[i]->sound->Release();
    // Cleared so that the loop over the instruments, which meets the same samples again, does not
    // release a sound twice.
    if (flatSamples != nullptr) flatSamples[i]->sound = nullptr;
  }
  // Sounds made for instruments the flat list does not cover yet (a failed open).
  for (int32_t i = 0; instruments != nullptr && i < instrumentCount; ++i)
    for (XmSample& sample : instruments[i].samples)
      if (sample.sound != nullptr) {
        sample.sound->Release();
        sample.sound = nullptr;
      }
  GetAudioMemory().Free(flatSamples, __FILE__, __LINE__);
  flatSamples = nullptr;
  if (instruments != nullptr) {
    // The instruments were built by placement new in raw memory, so their destructors must be
    // called by hand before the memory is freed.
    for (int32_t i = 0; i < instrumentCount; ++i) instruments[i].~XmInstrument();
    GetAudioMemory().Free(instruments, __FILE__, __LINE__);
    instruments = nullptr;
  }
  ReleaseShared();
  // The codec state outlives the module, which CloseModule destroys right after this call, so it
  // keeps no wave format pointer beyond it.
  if (instance != nullptr) instance->state.waveFormats = nullptr;
}
