/*
 * Loads an Amiga-layout module into the shared tracker state and plays it one tick at a time. Open
 * reads the file in stages: the signature first, then title, sample headers, orders and patterns,
 * and LoadSamples last, since sample data follows the patterns. In playback, Tick calls ProcessRow
 * at tick 0 to decode a row and TickEffects on later audible ticks to continue its effects. Both
 * change the period, volume, pan and flags of a voice, and UpdateVoice turns these into one voice
 * update. Jumps wait in nextOrder and nextRow until the next tick 0 picks them up.
 */
#include "audio/engine/codecs/trackers/mod_module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/trackers/tracker_file_reader.h"
#include "audio/engine/codecs/trackers/tracker_module_channel.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"

namespace {

constexpr char kModCodecName[] = "MOD module";
constexpr char kModUnitName[] = "MOD module mix";
constexpr char kSampleNameTagFormat[] = "Sample name %02d";
constexpr uint32_t kModSampleMode = 0x448;
// Name 22 bytes, length 2, finetune 1, volume 1, loop start 2 and loop length 2 make 30.
constexpr int32_t kModHeaderSampleBytes = 30;

// The shared head (engine part and module pointer), then the module's storage.
struct ModCodecRecord : TrackerCodecRecord {
  // Raw aligned bytes, so making the record does not by itself construct a ModModule in it.
  alignas(ModModule) unsigned char storage[sizeof(ModModule)];
};

// Tries the fixed signatures first, then one digit with a three-byte suffix, then two digits with
// a two-byte suffix. Digits 1 and 6 give 1 * 10 + 6 = 16 channels. An unknown signature gives -1,
// and a zero count such as "00" can also come back, so the caller must check the range.
int32_t ParseChannels(const unsigned char* signature) {
  for (int32_t i = 0; i < 5; ++i)
    if (std::memcmp(signature, kModSignatures[i], 4) == 0) return kModSignatureChannels[i];
  auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  if (digit(signature[0]) && std::memcmp(signature + 1, kModChannelSuffix3, 3) == 0) return signature[0] - '0';
  if (digit(signature[0]) && digit(signature[1]) && std::memcmp(signature + 2, kModChannelSuffix2, 2) == 0)
    return (signature[0] - '0') * 10 + (signature[1] - '0');
  return -1;
}

}  // namespace

const CodecDescriptor* GetModCodecDescriptor() {
  // Built on the first call; later calls return the same address.
  static const CodecDescriptor descriptor =
      TrackerCodec::MakeModuleDescriptor<ModCodecRecord, ModModule>(kModCodecName, kModSoundType, false);
  return &descriptor;
}

AudioLock* ModModule::ReadLock() const { return engine != nullptr ? engine->changes.lock : nullptr; }

// A higher sample speed needs a smaller period for the same note: twice kTrackerC5Speed halves the
// table value. A speed of 0 counts as kTrackerC5Speed, which leaves the table value as it is and
// avoids a division by zero. The product is taken in 64 bits so that it cannot overflow before the
// division.
int32_t ModModule::NotePeriod(int32_t note, uint32_t c5Speed) {
  return static_cast<int32_t>(static_cast<int64_t>(NotePeriodTable(note)) * kTrackerC5Speed /
                              static_cast<int64_t>(c5Speed != 0 ? c5Speed : kTrackerC5Speed));
}

// Null means there is no cell at this position; the row and tick loops pass the result through
// CellOrEmpty. The channel is not checked here, so it must lie below channelCount.
const ModCell* ModModule::CellAt(int32_t rowIndex, int32_t channel) const {
  if (order < 0 || order >= kTrackerOrderSlots || patterns == nullptr) return nullptr;
  const int32_t pattern = orders[order];
  if (pattern >= patternCount || patterns[pattern].data == nullptr || rowIndex < 0 || rowIndex >= patterns[pattern].rows)
    return nullptr;
  // Cells lie row by row. With 4 channels, row 2 and channel 1 give cell 2 * 4 + 1 = 9, at byte
  // 45. ModCell is made of five single bytes, so it has no padding and can overlay the data at any
  // address.
  return reinterpret_cast<const ModCell*>(patterns[pattern].data +
                                          (static_cast<size_t>(rowIndex) * static_cast<size_t>(channelCount) +
                                           static_cast<size_t>(channel)) *
                                              kModCellBytes);
}

// The channel remembers its sample counted from 0, while cells count from 1. A number past the
// table gives null, and callers then fall back to kTrackerC5Speed and EmptySample().
ModSample* ModModule::ChannelSample(const MusicChannel* channel) {
  const uint8_t number = channel->effects.sampleNumber;
  return number < kModSampleCount ? &samples[number] : nullptr;
}

// ---- Open and close --------------------------------------------------------------------------------

int32_t ModModule::Open(uint32_t mode, const void* createInfo) {
  TrackerFileReader file(instance->file);
  int32_t result = BeginOpen(file, kModSoundType);
  if (result != kAudioOk) return result;
  const uint32_t fileLength = file.Size();
  unsigned char signature[4];
  result = file.Seek(kModSignatureOffset);
  if (result == kAudioOk) result = file.Read(signature, 4);
  // A file too short to hold a signature is not this format, so end of data is reported as
  // unsupported; other read errors pass through unchanged.
  if (result != kAudioOk) return result == kAudioEndOfData ? kAudioUnsupported : result;
  const int32_t count = ParseChannels(signature);
  // Also catches the -1 of an unknown signature and a count of 0.
  if (count < 1 || count > kModMaxChannels) return kAudioUnsupported;
  if (engine == nullptr) return kAudioNotInitialised;
  channelCount = count;
  result = TagChannelCount(count);
  if (result != kAudioOk) return result;

  // The signature lies behind the fields read next, so reading goes back to the title.
  result = file.Seek(0);
  if (result != kAudioOk) return result;
  sampleCount = kModSampleCount;
  // Speed is the number of ticks in a row. Neither speed nor tempo is taken from the header;
  // effect 15 changes them during play.
  initialSpeed = 6;
  initialTempo = 125;
  restartOrder = 0;
  // With this set, Tick does not take its stopping branch and goes on processing rows after
  // finished is set.
  keepVoicesAtEnd = 1;
  speedFactor = 1.0f;
  initialGlobalVolume = kModInitialGlobalVolume;
  for (int32_t i = 0; i < kTrackerMaxChannels; ++i) {
    // Gives 0, 255, 255, 0 for channels 0 to 3 and repeats every four: for i = 1, (1 + 1) & 2 is
    // 2, so 255; for i = 3, 4 & 2 is 0.
    initialPans[i] = ((i + 1) & 2) != 0 ? 255 : 0;
    initialVolumes[i] = 64;
  }
  char title[21] = {};
  result = file.Read(title, 20);
  if (result != kAudioOk) return result;
  std::memcpy(songName, title, 20);

  for (int32_t i = 0; i < kModSampleCount; ++i) {
    unsigned char header[kModHeaderSampleBytes];
    result = file.Read(header, kModHeaderSampleBytes);
    if (result != kAudioOk) return result;
    ModSample& sample = samples[i];
    sample = ModSample{};
    char name[22];
    // Control bytes below 32 become zeros; bytes above 127 are kept, as the test is made on the
    // unsigned value.
    for (int32_t k = 0; k < 22; ++k) name[k] = static_cast<unsigned char>(header[k]) < 32 ? '\0' : static_cast<char>(header[k]);
    char tagName[32];
    // The tag number counts from 0, so the sample that cells call 1 is tagged 00.
    std::snprintf(tagName, sizeof tagName, kSampleNameTagFormat, i);
    result = AddTextTag(tagName, name, 22, true);
    if (result != kAudioOk) return result;
    // A big-endian count of two-byte words: 0x1000 gives 8192 bytes, and the largest field gives
    // 131070.
    sample.length = static_cast<uint32_t>(header[22] << 8 | header[23]) * 2u;
    TrackerFinetuneToC5Speed(this, header[24] & 0x0F, &sample.c5Speed);
    sample.defaultVolume = header[25];
    const uint32_t loopWords = static_cast<uint32_t>(header[26] << 8 | header[27]);
    // The loop start is normally in words, but a value whose double reaches the sample's end is
    // taken as bytes. With a length of 1000, a field of 300 gives 600, while 600 would give 1200
    // and so stays 600.
    sample.loopStart = loopWords * 2u < sample.length ? loopWords * 2u : loopWords;
    uint32_t loopLength = static_cast<uint32_t>(header[28] << 8 | header[29]) * 2u;
    // Keeps loopStart + loopLength within the sample: length 1000, start 600 and a loop of 500
    // leave 400. A start at or past the end leaves no loop, and the test also keeps the unsigned
    // subtraction from wrapping.
    if (sample.loopStart >= sample.length) loopLength = 0;
    else loopLength = std::min(loopLength, sample.length - sample.loopStart);
    sample.loopLength = loopLength;
  }
  uint8_t countByte = 0, restartByte = 0;
  result = file.U8(&countByte);
  // Reading this byte moves the file on to the order table; restartOrder keeps its 0.
  if (result == kAudioOk) result = file.U8(&restartByte);
  if (result != kAudioOk) return result;
  // The order list holds 128 entries; a count of 0 still plays the first.
  orderCount = std::clamp<int32_t>(countByte, 1, 128);
  result = file.Read(orders, 128);
  if (result != kAudioOk) return result;
  int32_t highest = 0;
  // Looks at all 128 entries, including those past orderCount. The result decides how many
  // patterns are read, and so where LoadSamples starts; stopping at orderCount could leave stored
  // patterns to be read as sample data.
  for (int32_t i = 0; i < 128; ++i) highest = std::max<int32_t>(highest, orders[i]);
  patternCount = highest + 1;
  // Counts just the patterns that the played part of the order list can reach.
  usedPatternCount = 0;
  for (int32_t i = 0; i < orderCount; ++i)
    if (orders[i] < kTrackerOrderSkip) usedPatternCount = std::max<int32_t>(usedPatternCount, orders[i] + 1);

  result = MakeChannels();
  if (result != kAudioOk) return result;
  // Zeroed, so an entry not yet filled has null data, which CellAt reports as no cell.
  patterns = static_cast<PatternEntry*>(
      GetAudioMemory().AllocateZeroed(sizeof(PatternEntry) * static_cast<size_t>(patternCount), __FILE__, __LINE__, 0));
  if (patterns == nullptr) return kAudioOutOfMemory;
  // Patterns start right after the four signature bytes: 1080 + 4.
  result = file.Seek(1084);
  if (result != kAudioOk) return result;
  // A packed cell takes 4 bytes, so 4 channels make 16 bytes a row and 1024 a pattern of 64 rows.
  const uint32_t rowBytes = static_cast<uint32_t>(channelCount) * 4u;
  unsigned char* packed = static_cast<unsigned char*>(GetAudioMemory().Allocate(rowBytes * kModRows, __FILE__, __LINE__, 0, false));
  if (packed == nullptr) return kAudioOutOfMemory;
  // Errors inside this loop leave it instead of returning, so that packed is freed below in either
  // case.
  for (int32_t p = 0; p < patternCount && result == kAudioOk; ++p) {
    const size_t cells = static_cast<size_t>(kModRows) * static_cast<size_t>(channelCount);
    patterns[p].data = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(cells * kModCellBytes, __FILE__, __LINE__, 0));
    if (patterns[p].data == nullptr) {
      result = kAudioOutOfMemory;
      break;
    }
    patterns[p].rows = kModRows;
    result = file.Read(packed, rowBytes * kModRows);
    if (result != kAudioOk) break;
    for (size_t k = 0; k < cells; ++k) {
      const unsigned char* in = packed + k * 4;
      ModCell* cell = reinterpret_cast<ModCell*>(patterns[p].data + k * kModCellBytes);
      // The sample number is split over the high nibbles of bytes 0 and 2. The cell 10 D6 2C 03
      // (hex) gives sample 16 + 2 = 18, period 0 * 256 + 214 = 214, effect 12 and parameter 3.
      cell->sample = static_cast<uint8_t>((in[0] & 0xF0) + (in[2] >> 4));
      const int32_t period = (in[0] & 0x0F) * 256 + in[1];
      cell->note = 0;
      if (period != 0) {
        // Takes the first table entry that is not above the period and stores its index plus one.
        // Note 0 is kept for "no note", which is also what a period below all entries becomes.
        for (int32_t i = 0; i < kModPeriodCount; ++i) {
          if (period >= ModPeriodTable(i)) {
            cell->note = static_cast<uint8_t>(i + 1);
            break;
          }
        }
      }
      cell->volume = 0;
      cell->effect = in[2] & 0x0F;
      cell->parameter = in[3];
    }
  }
  GetAudioMemory().Free(packed, __FILE__, __LINE__);
  if (result != kAudioOk) return result;

  // Needs the file position left by the last pattern read.
  result = LoadSamples(file, fileLength);
  if (result != kAudioOk) return result;

  ChooseOutput(mode, createInfo);
  return FinishOpen(kModUnitName, fileLength, mode);
}

int32_t ModModule::LoadSamples(TrackerFileReader& file, uint32_t fileLength) {
  uint32_t p = 0;
  int32_t result = file.Tell(&p);
  if (result != kAudioOk) return result;
  uint64_t total = 0;
  // Summed in 64 bits, so the comparisons with the file length cannot wrap.
  for (const ModSample& sample : samples) total += sample.length;
  // A file short of its sample data keeps the data at its end: each sample gets its last bytes.
  if (total < fileLength && fileLength - total > static_cast<uint64_t>(kModSignatureOffset) &&
      fileLength < p + total) {
    // Two 4-channel patterns end at byte 3132. With 50000 sample bytes in a 52000-byte file,
    // reading starts at 2000 instead. A start at or before the signature offset is not accepted,
    // and reading then goes on from the current position.
    result = file.Seek(static_cast<uint32_t>(fileLength - total));
    if (result != kAudioOk) return result;
  }
  // Once the file has run out, later samples still get their sounds and loops, but nothing more is
  // read.
  bool ended = false;
  for (ModSample& sample : samples) {
    if (sample.length == 0) continue;
    // A loop of one word, 2 bytes, or less marks a sample that plays once.
    const bool loops = sample.loopLength > 2;
    if (!loops) {
      // The range then covers the whole sample, because effect 9 in ProcessRow takes loopStart +
      // loopLength as the end it must stay below.
      sample.loopStart = 0;
      sample.loopLength = sample.length;
    }
    result = CreateSampleSound(kModSampleMode | (loops ? kSoundLoopNormal : kSoundLoopOff), sample.length,
                               kSampleFormatPcm8, static_cast<int32_t>(sample.c5Speed), &sample.sound);
    if (result != kAudioOk) return result;
    if (loops) {
      result = SetSampleLoop(sample.sound, sample.loopStart, sample.loopLength);
      if (result != kAudioOk) return result;
    }
    if (ended) continue;
    void* region = nullptr;
    uint32_t got = 0;
    result = sample.sound->Lock(0, sample.length, &region, nullptr, &got, nullptr);
    if (result != kAudioOk) return result;
    uint32_t read = 0;
    // The status is held back until the region is unlocked, so a failed read does not leave the
    // sound locked.
    const int32_t status = file.Read(region, got, &read);
    result = sample.sound->Unlock(region, nullptr, got, 0);
    if (result != kAudioOk) return result;
    // The end of the file inside sample data leaves the rest silent.
    if (status == kAudioEndOfData) ended = true;
    else if (status != kAudioOk) return status;
  }
  return kAudioOk;
}

void ModModule::Close() {
  // Voices stop first, since they may still be playing the sounds released next.
  StopAllVoices();
  ReleaseSampleSounds(samples);
  ReleaseShared();
  if (instance != nullptr) instance->state.waveFormats = nullptr;
}

// ---- Playback --------------------------------------------------------------------------------------

int32_t ModModule::Tick(bool audible) {
  // At speed 6 with no delay, tick 0 decodes the row and ticks 1 to 5 continue its effects. Silent
  // runs, such as LengthTick, skip the effects between rows but still follow jumps, speed and
  // tempo.
  if (tick == 0) {
    if (finished != 0 && keepVoicesAtEnd == 0) {
      StopAllVoices();
    } else {
      if (nextOrder >= 0) EnterPendingOrder();
      if (nextRow >= 0) row = nextRow;
      // Uses -1 for "no jump", because 0 is a valid order and a valid row.
      nextOrder = nextRow = -1;
      ProcessRow(audible);
      // Comes after ProcessRow, whose effects may already have chosen the next order or row.
      ScheduleFollowingRow(kModRows);
    }
  } else if (audible) {
    TickEffects();
  }
  if (speed == 0) {
    finished = 1;
    // Keeps tick away from 0, so no further row is processed while speed stays 0.
    tick = -1;
  } else if (++tick >= speed + patternDelay) {
    tick = 0;
    // The delay belongs to one row and must not lengthen the next.
    patternDelay = 0;
  }
  AddTickToPosition();
  volumeRefresh = 0;
  return kAudioOk;
}

// Decodes the current row for all channels. For each one it settles the sample, then the note,
// then the sample's default volume, and last the effect, which can override what came before. The
// flags gathered in updateFlags tell the final UpdateVoice what changed. The order of channels
// matters for jumps, speed and tempo, as these are shared and a later channel can replace them.
void ModModule::ProcessRow(bool audible) {
  if (FinishAtVisitedRow()) return;
  // Lets effect 13 keep an order already chosen by effect 11 in an earlier channel: 11 with 5,
  // then 13 with 0x10, goes to order 5, row 10. In the reverse order effect 11 replaces both, and
  // play goes to row 0.
  bool jumped = false;
  for (int32_t c = 0; c < channelCount; ++c) {
    MusicChannel* channel = channels[c];
    ChannelEffects& fx = channel->effects;
    MusicVoice* voice = HeadVoice(channel);
    const ModCell& cell = CellOrEmpty(CellAt(row, c));
    // Taken before the note and sample change them, so that a delayed note (effect 14, x = 13) can
    // put them back.
    const int32_t savedVolume = voice->noteVolume, savedPeriod = voice->period;
    if (cell.sample != 0) fx.sampleNumber = static_cast<uint8_t>(cell.sample - 1);
    // A valid number selects its sample, a number past the table selects none, and a cell without
    // a number uses the channel's last one.
    ModSample* sample = cell.sample != 0 && cell.sample <= kModSampleCount ? &samples[cell.sample - 1]
                        : cell.sample != 0                                  ? nullptr
                                                                            : ChannelSample(channel);
    const uint32_t c5 = sample != nullptr ? sample->c5Speed : kTrackerC5Speed;
    // When effect 7 ends, its last offset becomes part of the note volume: 40 with an offset of 10
    // goes on at 50. This must come before volumeDelta is cleared.
    if (fx.lastEffect == 7 && cell.effect != 7) voice->noteVolume += voice->volumeDelta;
    fx.lastEffect = cell.effect;
    voice->volumeDelta = 0;
    voice->updateFlags = 0;
    if (cell.note != 0) {
      // The stop mark goes on the old head voice before TakeFreeVoice, which can change what voice
      // points to; later writes go to the voice it leaves there.
      voice->updateFlags |= StopVoice;
      TakeFreeVoice(channel, &voice);
      fx.note = cell.note;
      fx.notePeriod = NotePeriod(cell.note, c5);
      voice->pan = channel->pan;
      // The low nibble controls vibrato and the high nibble tremolo; values 0 to 3 restart the
      // wave at a new note.
      if ((fx.waveformControl & 0x0F) < 4) fx.vibratoPosition = 0;
      if ((fx.waveformControl >> 4) < 4) fx.tremoloPosition = 0;
      // Effects 3 and 5 slide to the new note, so its period becomes their target and the voice's
      // own period stays.
      if (cell.effect != 3 && cell.effect != 5) voice->period = fx.notePeriod;
      voice->updateFlags = StartNote;
      voice->sample = sample != nullptr ? static_cast<TrackerSample*>(sample) : EmptySample();
    }
    // A sample number resets the volume even without a note.
    if (cell.sample != 0 && sample != nullptr) voice->noteVolume = sample->defaultVolume;
    voice->frequencyDelta = 0;
    voice->updateFlags |= FrequencyChanged | VolumeChanged | PanChanged;
    const int32_t x = cell.parameter >> 4, y = cell.parameter & 0x0F;
    switch (cell.effect) {
      case 3:
        if (cell.parameter != 0) fx.portamentoSpeed = cell.parameter;
        fx.portamentoTarget = fx.notePeriod;
        // The slide must not restart the note, and the period first moves in TonePortamento on a
        // later tick.
        voice->updateFlags &= static_cast<uint8_t>(~(StartNote | FrequencyChanged));
        break;
      case 4:
        if (x != 0) fx.vibratoSpeed = static_cast<uint8_t>(x);
        if (y != 0) fx.vibratoDepth = static_cast<uint8_t>(y);
        break;
      case 5:
        fx.portamentoTarget = fx.notePeriod;
        voice->updateFlags &= static_cast<uint8_t>(~(StartNote | FrequencyChanged));
        break;
      case 7:
        if (x != 0) fx.tremoloSpeed = static_cast<uint8_t>(x);
        if (y != 0) fx.tremoloDepth = static_cast<uint8_t>(y);
        voice->updateFlags &= static_cast<uint8_t>(~VolumeChanged);
        break;
      case 8:
        // 0x40 gives 128; a value beyond the pan range is limited by the clamp in UpdateVoice.
        voice->pan = cell.parameter * 2;
        voice->updateFlags |= PanChanged;
        break;
      case 9: {
        if (cell.parameter != 0) fx.sampleOffsetMemory = cell.parameter;
        // The offset counts in steps of 256 bytes, 0x10 giving 4096, and a parameter of 0 repeats
        // the last one. An offset at or past the end starts on the last byte; without a sample it
        // is 0.
        const uint32_t offset = fx.sampleOffsetMemory * 256u;
        const uint32_t end = sample != nullptr ? sample->loopStart + sample->loopLength : 0;
        voice->startOffset = static_cast<int32_t>(offset < end ? offset : (end > 0 ? end - 1 : 0));
        break;
      }
      case 11:
        nextOrder = cell.parameter < orderCount ? cell.parameter : 0;
        nextRow = 0;
        jumped = true;
        break;
      case 12:
        voice->noteVolume = cell.parameter;
        break;
      case 13:
        // The two nibbles are decimal digits: 0x32 means row 32, not 50. Rows past 63 become 0.
        nextRow = x * 10 + y;
        if (nextRow > 63) nextRow = 0;
        if (!jumped) nextOrder = order + 1 >= orderCount ? 0 : order + 1;
        break;
      case 14:
        switch (x) {
          // Fine slides act once, on the row itself, in the same steps of four as the tick slides.
          // A smaller period is a higher pitch.
          case 1: voice->period -= y * 4; break;
          case 2: voice->period += y * 4; break;
          case 4: fx.waveformControl = static_cast<uint8_t>((fx.waveformControl & 0xF0) | y); break;
          case 5:
            // Changes the sample itself, so later notes that use it in any channel follow; c5 and
            // the note period of this row were worked out before.
            if (sample != nullptr) TrackerFinetuneToC5Speed(this, y, &sample->c5Speed);
            break;
          case 6:
            StepPatternLoop(fx, order, row, y, &nextRow);
            break;
          case 7: fx.waveformControl = static_cast<uint8_t>((fx.waveformControl & 0x0F) | y << 4); break;
          case 8:
            voice->pan = y * 16;
            voice->updateFlags |= PanChanged;
            break;
          case 10: voice->noteVolume = std::min(64, voice->noteVolume + y); break;
          case 11: voice->noteVolume = std::max(0, voice->noteVolume - y); break;
          case 13:
            // Withdraws the row's changes and clears the flags; TickEffects starts the note when
            // tick reaches y.
            voice->noteVolume = savedVolume;
            voice->period = savedPeriod;
            voice->updateFlags = 0;
            break;
          // Extra ticks on top of the normal row: y = 2 at speed 6 adds 12, so the row lasts 18.
          // The speed used is the one set so far in this row.
          case 14: patternDelay = y * speed; break;
          default: break;
        }
        break;
      case 15:
        if (cell.parameter >= 32) SetTempo(cell.parameter);
        else speed = cell.parameter;  // 0 ends the song
        break;
      default: break;
    }
    // A silent run keeps the channel and voice state up to date but sends nothing out.
    if (audible) UpdateVoice(c, voice);
  }
}

void ModModule::TonePortamento(MusicVoice* voice, ChannelEffects* fx) {
  const int32_t step = fx->portamentoSpeed * 4;
  // Stops exactly at the target: period 400, target 430 and speed 10 would reach 440 and give 430.
  if (voice->period < fx->portamentoTarget) voice->period = std::min(voice->period + step, fx->portamentoTarget);
  else if (voice->period > fx->portamentoTarget) voice->period = std::max(voice->period - step, fx->portamentoTarget);
  voice->updateFlags |= FrequencyChanged;
}

void ModModule::Vibrato(MusicVoice* voice, ChannelEffects* fx) {
  const int32_t value = TrackerModule::Wave(fx->waveformControl & 3, fx->vibratoPosition);
  // The shift comes before the multiplication, so the result moves in steps of four: depth 8 with
  // a wave value of 255 gives 2040 >> 7 = 15, then 60.
  const int32_t amount = ((fx->vibratoDepth * value) >> 7) * 4;
  // The sign of the position selects the half of the wave. The swing goes into frequencyDelta, so
  // the note's own period is not disturbed.
  voice->frequencyDelta = fx->vibratoPosition < 0 ? -amount : amount;
  fx->vibratoPosition = TrackerModule::AdvancePosition(fx->vibratoPosition, fx->vibratoSpeed);
  voice->updateFlags |= FrequencyChanged;
}

void ModModule::Tremolo(MusicVoice* voice, ChannelEffects* fx) {
  // Bit 2 of the nibble only keeps the position at a new note; the random kind is the sine here.
  const int32_t kind = (fx->waveformControl >> 4) & 3;
  const int32_t value = TrackerModule::Wave(kind == 3 ? 0 : kind, fx->tremoloPosition);
  const int32_t amount = (fx->tremoloDepth * value) >> 6;
  // Keeps the sum of note volume and offset between 0 and 64: at volume 60, an amount of 15
  // becomes 4.
  if (fx->tremoloPosition >= 0) voice->volumeDelta = std::min(amount, 64 - voice->noteVolume);
  else voice->volumeDelta = std::max(-amount, -voice->noteVolume);
  fx->tremoloPosition = TrackerModule::AdvancePosition(fx->tremoloPosition, fx->tremoloSpeed);
  voice->updateFlags |= VolumeChanged;
}

void ModModule::TickEffects() {
  for (int32_t c = 0; c < channelCount; ++c) {
    MusicChannel* channel = channels[c];
    ChannelEffects& fx = channel->effects;
    MusicVoice* voice = HeadVoice(channel);
    // The same cell ProcessRow decoded, since Tick does not change row before the next tick 0.
    const ModCell& cell = CellOrEmpty(CellAt(row, c));
    voice->StartTick();
    ModSample* sample = ChannelSample(channel);
    const uint32_t c5 = sample != nullptr ? sample->c5Speed : kTrackerC5Speed;
    const int32_t x = cell.parameter >> 4, y = cell.parameter & 0x0F;
    switch (cell.effect) {
      case 0:
        // Effect 0 with parameter 0 is an empty effect column, not an arpeggio.
        if (cell.parameter != 0) {
          // Parameter 0x47 adds 4 semitones on tick 1, 7 on tick 2 and sets no offset on tick 3.
          const int32_t phase = tick % 3;
          if (phase != 0) {
            const int32_t offset = phase == 1 ? x : y;
            // A difference of two periods rather than a new period, so earlier slides remain in
            // force.
            voice->frequencyDelta = NotePeriod(fx.note + offset, c5) - NotePeriod(fx.note, c5);
          }
          voice->updateFlags |= FrequencyChanged;
        }
        break;
      case 1:
        voice->period = std::max(kTrackerMinPeriod, voice->period - cell.parameter * 4);
        voice->updateFlags |= FrequencyChanged;
        break;
      case 2:
        voice->period += cell.parameter * 4;
        voice->updateFlags |= FrequencyChanged;
        break;
      case 3: TonePortamento(voice, &fx); break;
      case 4: Vibrato(voice, &fx); break;
      case 5:
        TonePortamento(voice, &fx);
        VolumeSlide(voice, cell.parameter);
        break;
      case 6:
        Vibrato(voice, &fx);
        VolumeSlide(voice, cell.parameter);
        break;
      case 7: Tremolo(voice, &fx); break;
      case 10: VolumeSlide(voice, cell.parameter); break;
      case 14:
        if (x == 9) {
          // With y = 3 and speed 6 the note restarts on tick 3. The zero test also guards the
          // remainder.
          if (y != 0 && tick % y == 0) voice->updateFlags |= StartNote | VolumeChanged | PanChanged;
        } else if (x == 12) {
          if (tick == y) {
            // Silences the note through its volume; the voice is not stopped.
            voice->noteVolume = 0;
            voice->updateFlags |= VolumeChanged;
          }
        } else if (x == 13) {
          // Does now what ProcessRow held back. If y is not reached within the row, as with 7 at
          // speed 6, the note does not sound.
          if (tick == y) {
            TakeFreeVoice(channel, &voice);
            if (cell.sample != 0 && sample != nullptr) {
              voice->noteVolume = sample->defaultVolume;
              voice->updateFlags |= VolumeChanged;
            }
            voice->pan = channel->pan;
            voice->period = fx.notePeriod;
            voice->sample = sample != nullptr ? static_cast<TrackerSample*>(sample) : EmptySample();
            voice->updateFlags |= FrequencyChanged | PanChanged | StartNote;
          } else {
            // Clears the flags so that no change is announced on the other ticks.
            voice->updateFlags = 0;
          }
        }
        break;
      default: break;
    }
    UpdateVoice(c, voice);
  }
}

void ModModule::UpdateVoice(int32_t c, MusicVoice* voice) {
  const MusicChannel* channel = channels[c];
  const int32_t volume = std::max(0, voice->noteVolume + voice->volumeDelta);
  // Note volume 32 with global volume 64 and a channel factor of 1 gives 0.5.
  const float level = static_cast<float>(volume) / 64.0f * static_cast<float>(globalVolume) / 64.0f *
                      (channel != nullptr ? channel->volumeFactor : 1.0f);
  const float pan = std::clamp(static_cast<float>(voice->pan - kTrackerPanCentre) * kTrackerPanScale, -1.0f, 1.0f);
  // The offset of vibrato or arpeggio is added just for this update and is not stored in the
  // period.
  SendVoiceUpdate(c, voice, AmigaFrequency(voice->period + voice->frequencyDelta), level, pan);
}
