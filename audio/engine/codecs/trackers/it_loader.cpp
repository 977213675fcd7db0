// The IT codec's descriptor, open and close: header, optional blocks and plug-in chunks, message,
// instruments, samples (raw or compressed), packed patterns, and the units and voices of the module.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/trackers/it_module.h"
#include "audio/engine/codecs/trackers/tracker_file_reader.h"
#include "audio/engine/codecs/trackers/tracker_module_channel.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/filter_effects.h"
#include "foundation/reporting/report.h"

namespace {

// Builds a playable IT module from its file and takes it apart again. Open reads and bounds the
// header, gathers the order and offset tables, then follows the offsets to instruments, sample
// headers, patterns and sample data, and ends by wiring the mixing units. Sample headers must come
// before sample data, because they create the sounds that the data is then locked into. What is
// read lands in the module's own members, so a failed Open leaves its pieces there, and Close
// tests the pointers for null as it releases them.
constexpr char kItCodecName[] = "IT module";
constexpr char kItUnitName[] = "IT module mix";
constexpr char kItMusicUnitName[] = "IT module output";
constexpr char kMessageTag[] = "Song message";
constexpr char kSampleNameTagFormat[] = "Sample %03d";
// The 26 name bytes of the file plus two that stay zero, so the copied name has an end even when
// the file fills its field.
constexpr uint32_t kSampleNameBytes = 28;
// The last of the three envelopes starts at byte 468 and takes 82 bytes, which ends exactly at
// 550.
constexpr uint32_t kInstrumentHeaderBytes = 550;
constexpr uint32_t kSampleHeaderBytes = 80;
// The description fills the bytes up to 128, and the parameter byte count takes the four after it:
// 132 bytes before the first parameter.
constexpr uint32_t kPluginChunkMinimum = 132;
constexpr uint32_t kChannelPluginBytes = 256;
// Counted for one channel. The buffer in ReadSampleData is twice this many bytes, so a full piece
// of 16-bit values just fits.
constexpr uint32_t kStereoPieceFrames = 512;

// The module's place is raw bytes with the size and alignment of ItModule, so creating the record
// does not run the module's constructor.
struct ItCodecRecord : TrackerCodecRecord {
  alignas(ItModule) unsigned char storage[sizeof(ItModule)];
};

// The integer is put together in the file's byte order first and its bits are then copied, which
// needs no alignment of p. The bytes 00 00 80 3F give 0x3F800000, which is 1.0.
float F32(const uint8_t* p) {
  const uint32_t bits = TrackerLoad32Le(p);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The translated flags of one envelope of the file (82 bytes) and its nodes.
int32_t ReadEnvelope(const uint8_t* p, bool pitch, ItEnvelope* envelope) {
  const uint8_t file = p[0];
  uint8_t flags = 0;
  if ((file & 1) != 0) flags |= kItEnvelopeOn;
  if ((file & 2) != 0) flags |= kItEnvelopeLoop;
  if ((file & 4) != 0) flags |= kItEnvelopeSustain;
  if ((file & 8) != 0) flags |= kItEnvelopeCarry;
  if (pitch && (file & 0x80) != 0) flags |= kItEnvelopeFilter;
  // The count is checked before anything is stored, since it later bounds the walk over a fixed
  // array of nodes.
  if (p[1] > kItEnvelopeNodes) return TrackerCodec::RefuseModule("IT module refused: an envelope of more than 25 nodes");
  envelope->count = p[1];
  envelope->loopBegin = p[2];
  envelope->loopEnd = p[3];
  envelope->sustainBegin = p[4];
  envelope->sustainEnd = p[5];
  // The file holds room for 25 nodes whatever the count says, so all of them are read, three bytes
  // apiece: a signed value, then a 16-bit tick. Node 24 has its value at byte 78 and its tick at
  // 79 and 80, still inside the 82 bytes.
  for (int32_t k = 0; k < kItEnvelopeNodes; ++k) {
    envelope->nodes[k].value = static_cast<int8_t>(p[6 + k * 3]);
    // The tick is raised to the one before it in the next step: ticks 0, 20, 10 are kept as 0, 20,
    // 20.
    envelope->nodes[k].tick = TrackerLoad16Le(p + 7 + k * 3);
    // Ticks never go back, so the walk always reaches the next node.
    if (k > 0) envelope->nodes[k].tick = std::max(envelope->nodes[k].tick, envelope->nodes[k - 1].tick);
  }
  // One node or none gives nothing to move between, so such an envelope loses its flags, the on
  // flag included.
  if (envelope->count < 2) flags = 0;
  // Loop and sustain nodes beyond the envelope are held at its last node, and their begin never
  // passes their end.
  const uint8_t last = envelope->count > 0 ? static_cast<uint8_t>(envelope->count - 1) : 0;
  // The ends are limited first because the begins are then limited by them. With 4 nodes the last
  // is 3: a loop from 5 to 9 becomes 3 to 3. With no nodes everything becomes 0.
  envelope->loopEnd = std::min(envelope->loopEnd, last);
  envelope->loopBegin = std::min(envelope->loopBegin, envelope->loopEnd);
  envelope->sustainEnd = std::min(envelope->sustainEnd, last);
  envelope->sustainBegin = std::min(envelope->sustainBegin, envelope->sustainEnd);
  envelope->flags = flags;
  return kAudioOk;
}

}  // namespace

// Flags and Routing are decoded from the stored copy of the chunk on every call. CreateUnits takes
// bit 0 of the flags as "placed in front of the output", bit 1 as "bypassed", and the low seven
// bits of the routing as the target slot.
uint32_t ItPluginSlot::Flags() const { return TrackerLoad32Le(description + 8); }
uint32_t ItPluginSlot::Routing() const { return TrackerLoad32Le(description + 12); }

// The descriptor is built on the first call and lives until the program ends, so the returned
// pointer may be kept and must not be freed.
const CodecDescriptor* GetItCodecDescriptor() {
  static const CodecDescriptor descriptor =
      TrackerCodec::MakeModuleDescriptor<ItCodecRecord, ItModule>(kItCodecName, kItSoundType, true);
  return &descriptor;
}

// Both locks belong to the engine, so a module without an engine answers null here and in
// SecondReadLock.
AudioLock* ItModule::ReadLock() const { return engine != nullptr ? engine->changes.lock : nullptr; }
AudioLock* ItModule::SecondReadLock() const { return engine != nullptr ? engine->graphLock : nullptr; }

// The order of the steps matters: counts are bounded before they size a read or an index, and the
// units are wired last, when plug-ins and filter needs are known. A failing step returns at once
// without undoing earlier ones; their results stay reachable through the members for Close.
int32_t ItModule::Open(uint32_t mode, const void* createInfo) {
  TrackerFileReader file(instance->file);
  int32_t result = BeginOpen(file, kItSoundType);
  if (result != kAudioOk) return result;
  uint8_t header[192];
  result = file.Read(header, sizeof header);
  // A file too short for the header is answered like one with the wrong signature: unsupported,
  // not a read error.
  if (result != kAudioOk) return result == kAudioEndOfData ? kAudioUnsupported : result;
  if (std::memcmp(header, kItSignature, 4) != 0) return kAudioUnsupported;
  if (engine == nullptr) return kAudioNotInitialised;
  const uint32_t fileSize = file.Size();
  // Starting values. The header overwrites speed, tempo, global volume and mix volume further
  // down; the others keep what is set here.
  speedFactor = 1.0f;
  initialSpeed = 6;
  initialTempo = 125;
  initialGlobalVolume = 64;
  mixVolume = 128;
  restartOrder = 0;
  keepVoicesAtEnd = 0;
  channelCount = kItChannels;
  std::memcpy(songName, header + 4, 26);
  // Three of the counts are taken as signed, so a field of 0xFFFF becomes -1 and is refused by the
  // test below zero. The pattern count stays unsigned and needs the upper bound alone.
  const int16_t orderField = static_cast<int16_t>(TrackerLoad16Le(header + 32));
  const int16_t instrumentField = static_cast<int16_t>(TrackerLoad16Le(header + 34));
  const int16_t sampleField = static_cast<int16_t>(TrackerLoad16Le(header + 36));
  const uint16_t patternField = TrackerLoad16Le(header + 38);
  compatibleVersion = static_cast<int16_t>(TrackerLoad16Le(header + 42));
  songFlags = TrackerLoad16Le(header + 44);
  // This must stand before the reads that follow: the order bytes and the three offset tables go
  // into arrays of fixed size, indexed by these counts.
  if (orderField < 0 || orderField > kItMaxRecords || instrumentField < 0 || instrumentField > kItMaxRecords ||
      sampleField < 0 || sampleField > kItMaxRecords || patternField > kItMaxRecords)
    return TrackerCodec::RefuseModule("IT module refused: more than 256 orders, instruments, samples or patterns");
  initialGlobalVolume = std::min<uint8_t>(header[48], 128);
  mixVolume = std::min<int32_t>(header[49], 128);
  initialSpeed = header[50];
  initialTempo = header[51];
  const uint16_t messageLength = TrackerLoad16Le(header + 54);
  const uint32_t messageOffset = TrackerLoad32Le(header + 56);
  for (int32_t c = 0; c < kItChannels; ++c) {
    initialPans[c] = header[64 + c];
    initialVolumes[c] = std::min<uint8_t>(header[128 + c], 64);
  }
  instrumentCount = instrumentField;
  sampleCount = sampleField;
  // Filling the list with end marks first makes the entries behind the file's own orders read as
  // the end of the song.
  std::memset(orders, kTrackerOrderEnd, sizeof orders);
  result = file.Read(orders, static_cast<uint32_t>(orderField));
  if (result != kAudioOk) return result;
  // The count ends after the last entry that is not an end mark and is at least 1. The list 0, 1,
  // end, 2, end, end gives 4: the mark in the middle stays part of the list, the trailing ones do
  // not.
  orderCount = 1;
  for (int32_t i = 0; i < orderField; ++i)
    if (orders[i] != kTrackerOrderEnd) orderCount = i + 1;

  uint32_t instrumentOffsets[kItMaxRecords] = {}, sampleOffsets[kItMaxRecords] = {},
           patternOffsets[kItMaxRecords] = {};
  // The three tables follow each other directly in the file, so they must be read in this order. A
  // failure stops the loops through result and is returned after the last read.
  for (int32_t i = 0; i < instrumentCount && result == kAudioOk; ++i) result = file.U32Le(&instrumentOffsets[i]);
  for (int32_t i = 0; i < sampleCount && result == kAudioOk; ++i) result = file.U32Le(&sampleOffsets[i]);
  for (int32_t i = 0; i < patternField && result == kAudioOk; ++i) result = file.U32Le(&patternOffsets[i]);
  uint16_t history = 0;
  if (result == kAudioOk) result = file.U16Le(&history);
  uint32_t at = 0;
  if (result == kAudioOk) result = file.Tell(&at);
  if (result != kAudioOk) return result;
  // The optional blocks lie before everything the offsets name.
  uint32_t limit = fileSize;
  if (messageOffset != 0) limit = std::min(limit, messageOffset);
  if (instrumentCount > 0 && instrumentOffsets[0] != 0) limit = std::min(limit, instrumentOffsets[0]);
  if (sampleCount > 0) limit = std::min(limit, sampleOffsets[0]);
  if (patternField > 0) limit = std::min(limit, patternOffsets[0]);
  // The 16-bit count just read is followed by that many entries of eight bytes, which are stepped
  // over: at position 1000 with a count of 3 the optional blocks start at 1024.
  result = file.Seek(at + history * 8u);
  if (result == kAudioOk) result = ReadHeaderChunks(file, limit);
  if (result != kAudioOk) return result;
  if (messageLength != 0) {
    result = ReadMessage(file, messageOffset, messageLength);
    if (result != kAudioOk) return result;
  }

  const int32_t count = kItChannels;
  result = TagChannelCount(count);
  if (result != kAudioOk) return result;
  result = MakeChannels();
  if (result != kAudioOk) return result;

  bool filters = false;
  if (instrumentCount > 0) {
    instruments = static_cast<ItInstrument*>(GetAudioMemory().AllocateZeroed(
        sizeof(ItInstrument) * static_cast<size_t>(instrumentCount), __FILE__, __LINE__, 0));
    if (instruments == nullptr) return kAudioOutOfMemory;
    // All instruments are constructed before the first one is read, because Close runs the
    // destructor on instrumentCount of them even if reading stopped at the first.
    for (int32_t i = 0; i < instrumentCount; ++i) new (&instruments[i]) ItInstrument();
    for (int32_t i = 0; i < instrumentCount; ++i) {
      result = ReadInstrument(file, instrumentOffsets[i], &instruments[i], &filters);
      if (result != kAudioOk) return result;
    }
  }
  // At least one entry is allocated, so a module without samples does not ask for zero bytes. The
  // entries point into sampleRecords and own nothing; Close frees just the table.
  sampleTable = static_cast<ItSampleRecord**>(GetAudioMemory().AllocateZeroed(
      sizeof(ItSampleRecord*) * static_cast<size_t>(std::max(sampleCount, 1)), __FILE__, __LINE__, 0));
  if (sampleTable == nullptr) return kAudioOutOfMemory;
  uint8_t convert[kItMaxRecords] = {};
  // One entry more than there can be samples, because ReadSampleData finds the end of a sample's
  // data from the offset of the next one. For the last sample that neighbour is the file size,
  // stored after the headers are read.
  uint32_t dataOffsets[kItMaxRecords + 1];
  std::fill(std::begin(dataOffsets), std::end(dataOffsets), 0xFFFFFFFFu);
  for (int32_t i = 0; i < sampleCount; ++i) {
    result = ReadSampleHeader(file, i, sampleOffsets[i], &convert[i], &dataOffsets[i]);
    if (result != kAudioOk) return result;
  }
  dataOffsets[sampleCount] = fileSize;
  result = ReadPatterns(file, patternOffsets, patternField);
  if (result == kAudioOk) result = ReadSampleData(file, convert, dataOffsets);
  if (result != kAudioOk) return result;

  ChooseOutput(mode, createInfo);
  // With plug-ins the module unit is an inner unit and a music unit is the module's output.
  for (ItPluginSlot* slot : pluginSlots)
    if (slot != nullptr && slot->unit != nullptr) moduleUnitKind = kTrackerInnerUnitKind;
  result = FinishOpen(kItUnitName, fileSize, mode);
  if (result == kAudioOk) result = CreateUnits(filters);
  if (result != kAudioOk) return result;
  instance->state.subsoundCount = 0;
  // Playback state is reset last, once orders, patterns, samples and units are in place.
  Restart(true);
  return kAudioOk;
}

// Walks the blocks between the tables and the first offset by keeping the position in "at" and
// seeking to it after each block, so a block read partly or not at all does not disturb the next.
// The limit is tested on entry; from then on an unknown tag, a short read or a failed seek ends
// the walk with success. Errors from a plug-in chunk other than a short read are passed on.
int32_t ItModule::ReadHeaderChunks(TrackerFileReader& file, uint32_t limit) {
  uint32_t at = 0;
  int32_t result = file.Tell(&at);
  if (result != kAudioOk || at >= limit) return result;
  if ((songFlags & kItSongMidiMacros) != 0) {
    result = file.Seek(at + kItMidiMacroBytes);
    if (result != kAudioOk) return result;
    at += kItMidiMacroBytes;
  }
  // A file that ends among the optional blocks simply has no more of them.
  for (const char* name : {"PNAM", "CNAM"}) {
    // The two blocks are optional but expected in this order. When the tag is another one, the
    // eight bytes just read are given back by seeking to "at", so the next comparison sees the
    // same tag.
    uint8_t tag[8];
    if (file.Read(tag, 8) != kAudioOk) return kAudioOk;
    if (std::memcmp(tag, name, 4) != 0) {
      result = file.Seek(at);
      if (result != kAudioOk) return result;
      continue;
    }
    at += 8 + TrackerLoad32Le(tag + 4);
    result = file.Seek(at);
    if (result != kAudioOk) return kAudioOk;
  }
  for (;;) {
    uint8_t tag[8];
    if (file.Read(tag, 8) != kAudioOk) return kAudioOk;
    const uint32_t size = TrackerLoad32Le(tag + 4);
    const uint32_t body = at + 8;
    if (std::memcmp(tag, "CHFX", 4) == 0) {
      // Sizes above 256 are cut to 64 values, and the channel count bounds the index as well. What
      // remains of a longer block is skipped by the seek at the end of the round.
      const uint32_t values = std::min<uint32_t>(size, kChannelPluginBytes) / 4;
      for (uint32_t k = 0; k < values && k < static_cast<uint32_t>(kItChannels); ++k)
        if (file.U32Le(&channelPlugins[k]) != kAudioOk) return kAudioOk;
    } else if (std::memcmp(tag, "EQFX", 4) == 0) {
      // Equaliser settings: not used.
    } else if (tag[0] == 'F' && tag[1] == 'X' && tag[2] >= '0' && tag[3] >= '0') {
      // The two characters are a decimal slot number: "FX07" is slot 7 and "FX12" slot 12. Both
      // were tested to be at least '0', so the number cannot be negative, and the slot count
      // bounds it from above.
      const int32_t slot = 10 * (tag[2] - '0') + (tag[3] - '0');
      if (slot < kItPluginSlots && size >= kPluginChunkMinimum) {
        result = ReadPluginChunk(file, slot, size);
        if (result != kAudioOk) return result;
      }
    } else {
      return kAudioOk;
    }
    at = body + size;
    // Catches a size that wraps the 32-bit position. With the body at 1000 and a size of
    // 0xFFFFFFFF the sum is 999, and without this test the walk would go back over blocks it has
    // already handled.
    if (at < body) return kAudioOk;
    if (file.Seek(at) != kAudioOk) return kAudioOk;
  }
}

// Turns one chunk into a slot record and, for the three known plug-ins, a unit with translated
// settings. A chunk that ends early or names another plug-in is not an error, so the module still
// opens; missing memory and a failing unit call are. The file position may be anywhere on return,
// since the caller seeks again.
int32_t ItModule::ReadPluginChunk(TrackerFileReader& file, int32_t slot, uint32_t size) {
  uint8_t head[kPluginChunkMinimum];
  if (file.Read(head, sizeof head) != kAudioOk) return kAudioOk;
  const char* library = reinterpret_cast<const char*>(head + 64);
  const uint32_t parameterBytes = TrackerLoad32Le(head + 128);
  struct Match {
    const char* name;
    uint32_t parameters;
    int32_t kind;
  };
  static const Match kMatches[] = {{kItPluginNameHall, kItPluginParametersHall, kItPluginKindHall},
                                   {kItPluginNameChorale, kItPluginParametersChorale, kItPluginKindChorale},
                                   {kItPluginNameSwirls, kItPluginParametersSwirls, kItPluginKindSwirls}};
  const Match* match = nullptr;
  // Both the parameter byte count and the start of the library name must fit. The comparison stops
  // at the length of the known name, so the field in the chunk needs no terminator and may carry
  // more text after it.
  for (const Match& m : kMatches)
    if (parameterBytes == m.parameters && std::strncmp(library, m.name, std::strlen(m.name)) == 0) match = &m;
  // A plug-in this engine has no unit for is dropped.
  if (match == nullptr) return kAudioOk;
  if (pluginSlots[slot] == nullptr) {
    void* block = GetAudioMemory().AllocateZeroed(sizeof(ItPluginSlot), __FILE__, __LINE__, 0);
    if (block == nullptr) return kAudioOutOfMemory;
    pluginSlots[slot] = new (block) ItPluginSlot();
  }
  ItPluginSlot* record = pluginSlots[slot];
  std::memcpy(record->description, head, kItPluginDescriptionBytes);
  if (size < kPluginChunkMinimum + parameterBytes) return kAudioOk;
  uint8_t data[32] = {};
  if (file.Read(data, parameterBytes) != kAudioOk) return kAudioOk;
  // The parameters are numbered from 1 and p[0] stays unused. Those the chunk does not hold stay
  // 0, so the formulas below may name them regardless of the plug-in.
  float p[9] = {};
  for (uint32_t k = 0; k < parameterBytes / 4 && k < 8; ++k) p[k + 1] = F32(data + 4 * k);
  // A second chunk for the same slot replaces the first one's unit, which would otherwise lose its
  // owner.
  if (record->unit != nullptr) {
    record->unit->Release(false);
    record->unit = nullptr;
  }
  EffectUnit* unit = nullptr;
  int32_t result = engine->CreateEffectUnitByType(match->kind, &unit);
  // An engine without that kind of unit keeps the slot's description only.
  if (result == kAudioNotFound) return kAudioOk;
  if (result != kAudioOk) return result;
  // The slot takes the unit before any setting is made, so a setting that fails leaves it where
  // Close finds and releases it.
  record->unit = unit;
  struct Setting {
    int32_t index;
    float value;
  };
  // Seven entries are what the longest branch, the last one, fills. A further setting there needs
  // a larger array.
  Setting settings[7] = {};
  int32_t settingCount = 0;
  if (match->kind == kItPluginKindHall) {
    settings[settingCount++] = {0, p[1] * kItPluginK1};
    settings[settingCount++] = {1, p[2] * kItPluginK1};
    settings[settingCount++] = {2, p[3] * kItPluginK2};
    settings[settingCount++] = {3, p[4] * kItPluginK2};
    settings[settingCount++] = {4, p[5]};
  } else if (match->kind == kItPluginKindChorale) {
    // Settings 0 and 1 share out a total of 1: a parameter of 0.25 gives 0.75 and 0.25.
    settings[settingCount++] = {0, 1.0f - p[1]};
    settings[settingCount++] = {1, p[1]};
    settings[settingCount++] = {2, p[7] * p[4] * kItPluginK3};
    settings[settingCount++] = {3, p[3] * kItPluginK4};
  } else {
    settings[settingCount++] = {0, 1.0f - p[1]};
    settings[settingCount++] = {1, p[1]};
    settings[settingCount++] = {2, p[1]};
    settings[settingCount++] = {3, 0.0f};
    settings[settingCount++] = {6, p[2]};
    settings[settingCount++] = {4, p[7] * kItPluginK5};
    settings[settingCount++] = {5, p[3] * kItPluginK4};
  }
  for (int32_t k = 0; k < settingCount; ++k) {
    result = unit->SetParameterFloat(settings[k].index, settings[k].value);
    if (result != kAudioOk) return result;
  }
  if (match->kind == kItPluginKindHall) engine->ApplyGraphChanges(true, nullptr);
  return kAudioOk;
}

int32_t ItModule::ReadMessage(TrackerFileReader& file, uint32_t offset, uint32_t length) {
  // One zeroed byte beyond the length ends the text, even if the read fills it. The length comes
  // from a 16-bit field, so the buffer is at most 65,536 bytes.
  char* text = static_cast<char*>(GetAudioMemory().AllocateZeroed(length + 1u, __FILE__, __LINE__, 0));
  if (text == nullptr) return kAudioOutOfMemory;
  uint32_t got = 0;
  int32_t result = file.Seek(offset);
  // The byte count is not used: after a short read the rest of the buffer is still zero. An offset
  // beyond the file therefore adds an empty text instead of failing the open.
  if (result == kAudioOk) result = file.Read(text, length, &got);
  // A message cut short by the file's end keeps what was there.
  if (result == kAudioOk || result == kAudioEndOfData || result == kAudioSeekOutOfRange) {
    for (uint32_t k = 0; k < length; ++k)
      if (text[k] == '\r') text[k] = '\n';
    result = AddTextTag(kMessageTag, text, length, true);
  }
  GetAudioMemory().Free(text, __FILE__, __LINE__);
  return result;
}

// The whole header is read in one go and taken apart by fixed offsets, with the envelopes 82 bytes
// apart at 304, 386 and 468. A header cut off by the file's end counts as unsupported.
int32_t ItModule::ReadInstrument(TrackerFileReader& file, uint32_t offset, ItInstrument* instrument, bool* filter) {
  uint8_t h[kInstrumentHeaderBytes];
  int32_t result = file.Seek(offset);
  if (result == kAudioOk) result = file.Read(h, sizeof h);
  if (result != kAudioOk) return result == kAudioEndOfData ? kAudioUnsupported : result;
  if (std::memcmp(h, kItInstrumentSignature, 4) != 0) return kAudioUnsupported;
  instrument->newNoteAction = h[17];
  instrument->duplicateCheckType = h[18];
  instrument->duplicateCheckAction = h[19];
  instrument->fadeout = TrackerLoad16Le(h + 20);
  instrument->pitchPanSeparation = static_cast<int8_t>(h[22]);
  instrument->pitchPanCentre = h[23];
  instrument->globalVolume = std::min<uint8_t>(h[24], 128);
  instrument->defaultPan = h[25];
  instrument->randomVolume = h[26];
  instrument->randomPan = h[27];
  instrument->sampleCount = static_cast<int8_t>(h[30]);
  std::memcpy(instrument->name, h + 32, 26);
  instrument->filterCutoff = h[58];
  instrument->filterResonance = h[59];
  instrument->midiChannel = h[60];
  std::memcpy(instrument->keyboard, h + 64, sizeof instrument->keyboard);
  // The note is limited to the last key, so it can index a table of kItKeyboardNotes entries.
  for (auto& key : instrument->keyboard) key[0] = std::min<uint8_t>(key[0], kItKeyboardNotes - 1);
  result = ReadEnvelope(h + 304, false, &instrument->volumeEnvelope);
  if (result == kAudioOk) result = ReadEnvelope(h + 386, false, &instrument->panningEnvelope);
  if (result == kAudioOk) result = ReadEnvelope(h + 468, true, &instrument->pitchEnvelope);
  // The flag is set and never cleared here, so one instrument with the top bit of its cutoff is
  // enough for CreateUnits to build the filters.
  if ((instrument->filterCutoff & 0x80) != 0) *filter = true;
  return result;
}

int32_t ItModule::ReadSampleHeader(TrackerFileReader& file, int32_t index, uint32_t offset, uint8_t* convert,
                                   uint32_t* dataOffset) {
  uint8_t h[kSampleHeaderBytes];
  int32_t result = file.Seek(offset);
  if (result == kAudioOk) result = file.Read(h, sizeof h);
  if (result != kAudioOk) return result == kAudioEndOfData ? kAudioUnsupported : result;
  if (std::memcmp(h, kItSampleSignature, 4) != 0) return kAudioUnsupported;
  ItSampleRecord& record = sampleRecords[index];
  record = ItSampleRecord{};
  // The table entry is made before the steps that can end early, so an empty sample has a record
  // too, though without a sound.
  sampleTable[index] = &record;
  record.globalVolume = std::min<uint8_t>(h[17], 64);
  record.flags = h[18];
  record.defaultVolume = std::min<uint8_t>(h[19], 64);
  *convert = h[46];
  record.defaultPan = h[47];
  const uint32_t length = TrackerLoad32Le(h + 48), loopBegin = TrackerLoad32Le(h + 52), loopEnd = TrackerLoad32Le(h + 56);
  // Limited to the largest signed value, as a greater one would turn negative in the record.
  record.c5Speed = static_cast<int32_t>(std::min<uint32_t>(TrackerLoad32Le(h + 60), 0x7FFFFFFF));
  record.sustainStart = static_cast<int32_t>(std::min<uint32_t>(TrackerLoad32Le(h + 64), 0x7FFFFFFF));
  record.sustainEnd = static_cast<int32_t>(std::min<uint32_t>(TrackerLoad32Le(h + 68), 0x7FFFFFFF));
  *dataOffset = TrackerLoad32Le(h + 72);
  record.vibratoSpeed = h[76];
  record.vibratoDepth = h[77];
  record.vibratoRate = h[78];
  record.vibratoWaveform = h[79];
  const bool wide = (record.flags & 2) != 0;
  const int32_t channelsOfSample = (record.flags & 4) != 0 ? 2 : 1;
  // Flag 0x40 is asked first, so a sample that carries both loop flags gets the mode of 0x40.
  uint32_t soundMode = (record.flags & 0x40) != 0 ? 0x4C : (record.flags & 0x10) != 0 ? 0x4A : 0x49;
  char tagName[32];
  std::snprintf(tagName, sizeof tagName, kSampleNameTagFormat, index);
  char name[kSampleNameBytes] = {};
  std::memcpy(name, h + 20, 26);
  result = AddTextTag(tagName, name, kSampleNameBytes, false);
  if (result != kAudioOk) return result;
  const bool looped = (soundMode & (kSoundLoopNormal | kSoundLoopBidirectional)) != 0;
  // Tested on the file's own values, before they are limited to the frames. A begin equal to the
  // end passes and is treated below as no loop.
  if (looped && loopEnd < loopBegin) return TrackerCodec::RefuseModule("IT module refused: a sample loop that ends before it begins");
  if (record.c5Speed == 0) record.c5Speed = kTrackerC5Speed;
  // A sample never holds more frames than its data could give: raw data as many as the file's bytes,
  // compressed data eight per byte (one bit each). The frames bound the loop.
  const uint32_t fileSize = file.Size();
  const uint32_t elementBytes = (wide ? 2u : 1u) * static_cast<uint32_t>(channelsOfSample);
  // The product is formed in 64 bits because eight times the file size can pass 32. For a file of
  // 10,000 bytes a raw 16-bit stereo sample may have 2,500 frames, a compressed one 80,000.
  const uint64_t most = (record.flags & 8) != 0 ? uint64_t{fileSize} * 8u : fileSize / elementBytes;
  // The third bound keeps the byte count computed below in range: 536,870,911 frames of 4 bytes
  // are 2,147,483,644 bytes, still a positive signed 32-bit number.
  const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>({length, most, 0x7FFFFFFFu / 4u}));
  // With 1,000 frames a loop from 200 to 1,500 becomes 200 to 1,000, a length of 800. One from
  // 1,200 to 1,500 shrinks to nothing and is dropped by the next test.
  const uint32_t begin = std::min(loopBegin, frames), end = std::min(loopEnd, frames);
  record.loopStart = static_cast<int32_t>(begin);
  record.loopLength = static_cast<int32_t>(end - begin);
  if (loopBegin == loopEnd || !looped || end <= begin) {
    record.loopStart = 0;
    record.loopLength = static_cast<int32_t>(frames);
    soundMode = (soundMode & ~(kSoundLoopNormal | kSoundLoopBidirectional)) | kSoundLoopOff;
  }
  // An empty sample succeeds without a sound, and ReadSampleData passes over records whose sound
  // is null.
  if (frames == 0) return kAudioOk;
  const uint32_t bytes = frames * (wide ? 2u : 1u) * static_cast<uint32_t>(channelsOfSample);
  SoundResource* sound = nullptr;
  result = CreateSampleSound(soundMode, bytes, wide ? kSampleFormatPcm16 : kSampleFormatPcm8, record.c5Speed, &sound,
                             channelsOfSample);
  if (result != kAudioOk) return result;
  record.sound = sound;
  if ((soundMode & kSoundLoopOff) == 0)
    result = SetSampleLoop(sound, static_cast<uint32_t>(record.loopStart), static_cast<uint32_t>(record.loopLength));
  return result;
}

// The orders may name patterns beyond the header's count, and those must exist too. With 3
// patterns in the header and 5 as the highest order, six are made, and patterns 3 to 5 are empty
// ones of 64 rows. Order values from kTrackerOrderSkip upward are marks and do not count.
int32_t ItModule::ReadPatterns(TrackerFileReader& file, const uint32_t* offsets, int32_t headerCount) {
  int32_t highest = -1;
  for (int32_t i = 0; i < orderCount; ++i)
    if (orders[i] < kTrackerOrderSkip) highest = std::max<int32_t>(highest, orders[i]);
  usedPatternCount = highest + 1;
  patternCount = std::max(headerCount, usedPatternCount);
  const size_t entries = static_cast<size_t>(std::max(patternCount, 1));
  patterns = static_cast<PatternEntry*>(GetAudioMemory().AllocateZeroed(sizeof(PatternEntry) * entries, __FILE__, __LINE__, 0));
  patternBytes = static_cast<uint32_t*>(GetAudioMemory().AllocateZeroed(sizeof(uint32_t) * entries, __FILE__, __LINE__, 0));
  if (patterns == nullptr || patternBytes == nullptr) return kAudioOutOfMemory;
  for (int32_t p = 0; p < patternCount; ++p) {
    PatternEntry& entry = patterns[p];
    uint16_t packed = 0, rows = 64;
    if (p < headerCount && offsets[p] != 0) {
      uint8_t head[8];
      int32_t result = file.Seek(offsets[p]);
      if (result == kAudioOk) result = file.Read(head, sizeof head);
      if (result != kAudioOk) return result;
      packed = TrackerLoad16Le(head);
      rows = TrackerLoad16Le(head + 2);
      if (rows > kItMaxRows) return TrackerCodec::RefuseModule("IT module refused: a pattern of more than 256 rows");
    }
    // An empty pattern is one terminator per row.
    const uint32_t bytes = packed != 0 ? packed : rows;
    entry.rows = rows;
    entry.data = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(std::max<uint32_t>(bytes, 1), __FILE__, __LINE__, 0));
    if (entry.data == nullptr) return kAudioOutOfMemory;
    patternBytes[p] = bytes;
    if (packed != 0) {
      const int32_t result = file.Read(entry.data, packed);
      if (result != kAudioOk) return result;
    }
  }
  return kAudioOk;
}

// Fills the sounds made by ReadSampleHeader in one of three ways: a direct read for signed mono
// data, an interleaving copy for other raw data, and decompression. Raw data that ends early is
// accepted and leaves the rest of the sound as it was; a compressed block that is cut off fails
// the open.
int32_t ItModule::ReadSampleData(TrackerFileReader& file, const uint8_t* convert, const uint32_t* dataOffsets) {
  uint8_t* work = nullptr;
  uint32_t workSize = 0;
  int32_t result = kAudioOk;
  for (int32_t i = 0; i < sampleCount && result == kAudioOk; ++i) {
    ItSampleRecord& record = sampleRecords[i];
    if (record.sound == nullptr) continue;
    uint32_t byteLength = 0;
    int32_t kind = 0, format = 0, soundChannels = 1, bits = 0;
    result = record.sound->GetLength(&byteLength, kAudioUnitSampleBytes);
    if (result == kAudioOk) result = record.sound->GetFormat(&kind, &format, &soundChannels, &bits);
    if (result != kAudioOk) break;
    soundChannels = std::max(1, soundChannels);
    const uint32_t next = dataOffsets[i + 1] != 0xFFFFFFFFu ? dataOffsets[i + 1] : file.Size();
    // The distance to the next sample's data is how much is read for a compressed sample: offsets
    // 1000 and 1600 give 600 bytes. If the next offset is not larger, the samples are out of order
    // and the unpacked size serves as the estimate.
    const uint32_t available = next > dataOffsets[i] ? next - dataOffsets[i] : byteLength;
    const bool compressed = (record.flags & 8) != 0;
    const bool it215 = compressed && compatibleVersion >= kItCompatible215 && (convert[i] & 4) != 0;
    const bool wide = format == kSampleFormatPcm16;
    // A sample whose data lies past the file stays silent.
    if (file.Seek(dataOffsets[i]) != kAudioOk) continue;
    void* region = nullptr;
    uint32_t got = 0;
    // Once a region is locked, errors are kept in result instead of returned, so that the code
    // reaches Unlock below.
    result = record.sound->Lock(0, byteLength, &region, nullptr, &got, nullptr);
    if (result != kAudioOk) break;
    if (got == 0 || region == nullptr) continue;
    if (!compressed && (convert[i] & 1) != 0 && soundChannels == 1) {
      uint32_t read = 0;
      const int32_t status = file.Read(region, got, &read);
      if (status != kAudioOk && status != kAudioEndOfData) result = status;
    } else if (!compressed) {
      // Planar channels (all left frames, then all right) interleaved through a small buffer;
      // unsigned data has its top bit turned.
      const uint32_t elementBytes = wide ? 2u : 1u;
      const uint32_t perChannel = got / elementBytes / static_cast<uint32_t>(soundChannels);
      uint8_t piece[kStereoPieceFrames * 2];
      uint8_t* out = static_cast<uint8_t*>(region);
      for (int32_t c = 0; c < soundChannels && result == kAudioOk; ++c) {
        for (uint32_t done = 0; done < perChannel;) {
          const uint32_t n = std::min(perChannel - done, kStereoPieceFrames);
          uint32_t read = 0;
          const int32_t status = file.Read(piece, n * elementBytes, &read);
          if (status != kAudioOk && status != kAudioEndOfData) {
            result = status;
            break;
          }
          const uint32_t frames = read / elementBytes;
          for (uint32_t k = 0; k < frames; ++k) {
            // Frame and channel choose the place: for 16-bit stereo, frame 3 of the right channel
            // goes to byte (3 * 2 + 1) * 2 = 14.
            uint8_t* to = out + ((done + k) * static_cast<uint32_t>(soundChannels) + static_cast<uint32_t>(c)) * elementBytes;
            std::memcpy(to, piece + k * elementBytes, elementBytes);
            // The last byte of an element holds its top bit, as the data is little-endian. The
            // unsigned middle 0x80 becomes 0, and 0x8000, stored as 00 80, becomes 00 00.
            if ((convert[i] & 1) == 0) to[elementBytes - 1] ^= 0x80;
          }
          if (frames < n) break;
          done += n;
        }
      }
    } else {
      // The buffer is shared by the samples and grows only when one needs more. Its size is set to
      // 0 when the allocation fails, so size and pointer never disagree.
      if (available > workSize) {
        GetAudioMemory().Free(work, __FILE__, __LINE__);
        work = static_cast<uint8_t*>(GetAudioMemory().Allocate(available, __FILE__, __LINE__, 0, false));
        workSize = work != nullptr ? available : 0;
        if (work == nullptr) result = kAudioOutOfMemory;
      }
      uint32_t read = 0;
      if (result == kAudioOk) {
        const int32_t status = file.Read(work, available, &read);
        if (status != kAudioOk && status != kAudioEndOfData) result = status;
      }
      if (result == kAudioOk) {
        // Each channel is its own series of blocks, one after the other.
        ItBitReader reader(work, work + read);
        // The one reader is kept for both channels, so the right channel starts at the block after
        // the left one's last. The destination starts at the channel's number and steps over the
        // other channel by the stride.
        for (int32_t c = 0; c < soundChannels && result == kAudioOk; ++c) {
          if (wide)
            result = ItDecompress16(&reader, static_cast<int16_t*>(region) + c, got / 2u / static_cast<uint32_t>(soundChannels),
                                    it215, static_cast<uint32_t>(soundChannels));
          else
            result = ItDecompress8(&reader, static_cast<int8_t*>(region) + c, got / static_cast<uint32_t>(soundChannels),
                                   it215, static_cast<uint32_t>(soundChannels));
        }
      }
    }
    // An earlier error takes precedence over one from unlocking, and either of them ends the loop.
    const int32_t unlocked = record.sound->Unlock(region, nullptr, got, 0);
    if (result == kAudioOk) result = unlocked;
  }
  GetAudioMemory().Free(work, __FILE__, __LINE__);
  return result;
}

// Wires the plug-ins, if any, and then the filters. Graph changes are applied before the loop and
// after each plug-in, because the next round asks the music unit for its current first input.
int32_t ItModule::CreateUnits(bool filters) {
  bool anyPlugin = false;
  for (ItPluginSlot* slot : pluginSlots) anyPlugin = anyPlugin || (slot != nullptr && slot->unit != nullptr);
  int32_t result = kAudioOk;
  if (anyPlugin) {
    // The plug-ins sit between the module unit and a music unit that the reads pull.
    EffectDescriptor description;
    std::memset(static_cast<void*>(&description), 0, sizeof description);
    std::strncpy(description.name, kItMusicUnitName, sizeof description.name - 1);
    description.version = 0x10100;
    description.channels = 2;
    description.sampleFormat = outputFormat;
    description.unitKind = kTrackerModuleUnitKind;
    result = CreateEffectUnitFromDescriptor(engine, &description, &musicUnit);
    if (result != kAudioOk) return result;
    musicUnit->flags |= kUnitActive;
    result = musicUnit->SetDepth(0);
    if (result == kAudioOk) result = moduleUnit->SetDepth(1);
    if (result == kAudioOk) result = musicUnit->AddInput(moduleUnit, nullptr);
    if (result == kAudioOk) result = engine->ApplyGraphChanges(true, nullptr);
    for (int32_t s = 0; s < kItPluginSlots && result == kAudioOk; ++s) {
      ItPluginSlot* slot = pluginSlots[s];
      if (slot == nullptr || slot->unit == nullptr) continue;
      EffectUnit* unit = slot->unit;
      // The plug-in is put between the output and whatever feeds it. With output O and module unit
      // M, plug-in A turns O-M into O-A-M, and a later B gives O-B-A-M, so higher slots sit nearer
      // the output.
      if ((slot->Flags() & 1) != 0) {
        EffectUnit* first = nullptr;
        Connection* connection = nullptr;
        result = musicUnit->GetInput(0, &first, &connection, true);
        if (result == kAudioOk) result = musicUnit->QueueDisconnect(first, connection);
        if (result == kAudioOk) result = musicUnit->AddInput(unit, nullptr);
        if (result == kAudioOk && first != nullptr) result = unit->AddInput(first, nullptr);
      } else {
        // The plug-in becomes an input of the unit its routing names. A slot that is out of range,
        // empty, without a unit or the plug-in's own falls back to the module unit: slot 3 with
        // routing 3 feeds the module unit.
        const uint32_t route = slot->Routing() & 0x7F;
        EffectUnit* to = moduleUnit;
        // Routing 0 is the module unit.
        if (route != 0 && route < static_cast<uint32_t>(kItPluginSlots) && static_cast<int32_t>(route) != s &&
            pluginSlots[route] != nullptr && pluginSlots[route]->unit != nullptr)
          to = pluginSlots[route]->unit;
        result = to->AddInput(unit, nullptr);
      }
      unit->flags |= kUnitActive;
      if ((slot->Flags() & 2) != 0) unit->flags |= kUnitBypassed;
      if (result == kAudioOk) result = engine->ApplyGraphChanges(true, nullptr);
    }
    if (result != kAudioOk) return result;
  }
  // Two real voices stand behind each voice, and the filters are made per real voice: 64 voices
  // need 128 filters.
  realVoiceCount = 2 * voiceCount;
  if (filters) {
    // The zeroed array lets Close tell created filters from missing ones when creation stops
    // halfway.
    filterUnits = static_cast<EffectUnit**>(GetAudioMemory().AllocateZeroed(
        sizeof(EffectUnit*) * static_cast<size_t>(std::max(realVoiceCount, 1)), __FILE__, __LINE__, 0));
    if (filterUnits == nullptr) return kAudioOutOfMemory;
    for (int32_t i = 0; i < realVoiceCount; ++i) {
      result = engine->CreateEffectUnitByType(kEffectTypeResonantLowPass, &filterUnits[i]);
      if (result != kAudioOk) return result;
      // Inactive (skipped by the mix) until a filtered note first plays through it.
      result = moduleUnit->AddInput(filterUnits[i], nullptr);
      if (result != kAudioOk) return result;
    }
    result = engine->ApplyGraphChanges(true, nullptr);
  }
  return result;
}

// Voices are stopped before the sounds, filters and plug-ins go. Pointers are set to null after
// release, so a second call finds nothing left to free in them. It also works on a module whose
// Open stopped early.
void ItModule::Close() {
  StopAllVoices();
  ReleaseSampleSounds(sampleRecords);
  if (filterUnits != nullptr) {
    for (int32_t i = 0; i < realVoiceCount; ++i)
      if (filterUnits[i] != nullptr) filterUnits[i]->Release(false);
    GetAudioMemory().Free(filterUnits, __FILE__, __LINE__);
    filterUnits = nullptr;
  }
  // The loop variable is a reference to the pointer, so setting it to null clears the module's own
  // entry. The unit is released before the record that holds it is destroyed.
  for (ItPluginSlot*& slot : pluginSlots) {
    if (slot == nullptr) continue;
    if (slot->unit != nullptr) slot->unit->Release(false);
    slot->~ItPluginSlot();
    GetAudioMemory().Free(slot, __FILE__, __LINE__);
    slot = nullptr;
  }
  if (musicUnit != nullptr) musicUnit->Release(false);
  musicUnit = nullptr;
  if (instruments != nullptr) {
    for (int32_t i = 0; i < instrumentCount; ++i) instruments[i].~ItInstrument();
    GetAudioMemory().Free(instruments, __FILE__, __LINE__);
    instruments = nullptr;
  }
  GetAudioMemory().Free(sampleTable, __FILE__, __LINE__);
  sampleTable = nullptr;
  GetAudioMemory().Free(patternBytes, __FILE__, __LINE__);
  patternBytes = nullptr;
  rowData = rowEnd = nullptr;
  ReleaseShared();
  if (instance != nullptr) instance->state.waveFormats = nullptr;
}
