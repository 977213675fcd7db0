// The S3M codec's descriptor, open and close.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/trackers/s3m_module.h"
#include "audio/engine/codecs/trackers/tracker_file_reader.h"
#include "audio/engine/codecs/trackers/tracker_module_channel.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "foundation/reporting/report.h"

namespace {

constexpr char kS3mCodecName[] = "S3M module";
constexpr char kS3mUnitName[] = "S3M module mix";
constexpr char kSampleNameTagFormat[] = "Instrument %02d";
constexpr uint32_t kSampleNameBytes = 28;
constexpr uint32_t kInstrumentHeaderBytes = 80;
constexpr uint32_t kS3mSampleMode = 0x48;
// Values moved at a time when ReadSampleData interleaves a stereo sample.
constexpr uint32_t kPieceValues = 512;

struct S3mCodecRecord : TrackerCodecRecord {
  alignas(S3mModule) unsigned char storage[sizeof(S3mModule)];
};


}  // namespace

const CodecDescriptor* GetS3mCodecDescriptor() {
  static const CodecDescriptor descriptor =
      TrackerCodec::MakeModuleDescriptor<S3mCodecRecord, S3mModule>(kS3mCodecName, kS3mSoundType, true);
  return &descriptor;
}

AudioLock* S3mModule::ReadLock() const { return engine != nullptr ? engine->graphLock : nullptr; }

int32_t S3mModule::Open(uint32_t mode, const void* createInfo) {
  // Reads the header, then the tables behind it in file order: orders, instrument and pattern
  // pointers, and pans. ReadSamples then creates the sounds, ReadPatterns unpacks the cells, and
  // ReadSampleData fills the sounds from the positions noted by ReadSamples.
  TrackerFileReader file(instance->file);
  uint8_t header[96];
  int32_t result = BeginOpen(file, kS3mSoundType);
  if (result == kAudioOk) result = file.Read(header, sizeof header);
  if (result != kAudioOk) return result == kAudioEndOfData ? kAudioUnsupported : result;
  if (std::memcmp(header + kS3mSignatureOffset, kS3mSignature, 4) != 0) return kAudioUnsupported;
  if (engine == nullptr) return kAudioNotInitialised;
  const uint32_t fileSize = file.Size();
  panWidth = kS3mPanWidth;
  speedFactor = 1.0f;
  initialSpeed = 6;
  initialTempo = 125;
  initialGlobalVolume = 64;
  restartOrder = 0;
  keepVoicesAtEnd = 0;
  std::memcpy(songName, header, 28);
  const uint16_t orderField = TrackerLoad16Le(header + 32);
  // Read as signed, so a field of 0x8000 or more turns negative and is refused below.
  const int16_t instrumentField = static_cast<int16_t>(TrackerLoad16Le(header + 34));
  const uint16_t patternField = TrackerLoad16Le(header + 36);
  const uint16_t flags = TrackerLoad16Le(header + 38);
  const uint16_t version = TrackerLoad16Le(header + 40);
  // Either the header flag or one particular tracker version turns this on; the top nibble of the
  // version field is ignored.
  songFlags = ((flags & 0x40) != 0 || (version & 0x0FFF) == kS3mFastSlideVersion) ? 1 : 0;
  if (instrumentField < 0 || instrumentField > kS3mMaxSamples)
    return TrackerCodec::RefuseModule("S3M module refused: more than 99 instruments");
  // Also ensures that both pointer lists fit in the parapointers array.
  if (instrumentField + patternField > kS3mMaxParapointers)
    return TrackerCodec::RefuseModule("S3M module refused: more than 512 parapointers");
  initialGlobalVolume = header[48];
  // The byte is taken as signed, so 0x80 and above end up as 0 rather than as a large speed.
  initialSpeed = std::max<int32_t>(0, static_cast<int8_t>(header[49]));
  initialTempo = header[50];
  const uint8_t masterVolume = header[51];
  const uint8_t panMarker = header[53];
  channelCount = 0;
  // Marks file channels that are not played; ReadPatterns drops their cells.
  std::fill(std::begin(channelMap), std::end(channelMap), static_cast<int8_t>(-1));
  for (int32_t f = 0; f < kS3mFileChannels; ++f) {
    const uint8_t setting = header[64 + f];
    // Channels in use are packed without gaps. Settings 0, 255 and 8 give the map 0, -1, 1, with
    // pans 0 and 255 for the two channels kept.
    if (setting >= 16) continue;
    channelMap[f] = static_cast<int8_t>(channelCount);
    initialPans[channelCount] = setting <= 7 ? 0 : 255;
    initialVolumes[channelCount] = 64;
    ++channelCount;
  }
  result = TagChannelCount(channelCount);
  if (result != kAudioOk) return result;
  result = MakeChannels();
  if (result != kAudioOk) return result;
  // Orders without the skip and end marks play back to back.
  uint8_t fileOrders[65536 / 256];
  const uint32_t readable = std::min<uint32_t>(orderField, sizeof fileOrders);
  result = file.Seek(96);
  if (result == kAudioOk) result = file.Read(fileOrders, readable);
  // Steps over orders beyond the buffer, so that the pointers are read from behind the complete
  // order table.
  if (result == kAudioOk && orderField > readable) result = file.Seek(96u + orderField);
  if (result != kAudioOk) return result;
  int32_t kept = 0, highest = -1;
  for (uint32_t i = 0; i < readable && kept < kTrackerOrderSlots; ++i) {
    if (fileOrders[i] >= kTrackerOrderSkip) continue;
    orders[kept++] = fileOrders[i];
    highest = std::max<int32_t>(highest, fileOrders[i]);
  }
  // A song without orders plays one empty pattern.
  if (kept == 0) {
    orders[0] = 0;
    kept = 1;
    highest = 0;
  }
  orderCount = kept;
  // ReadPatterns makes at least this many patterns, so each order kept has an entry.
  usedPatternCount = highest + 1;
  instrumentCount = sampleCount = instrumentField;
  uint16_t parapointers[kS3mMaxParapointers] = {};
  // Instrument pointers come first and pattern pointers directly after them, which is why
  // ReadPatterns is handed the array advanced by instrumentField.
  for (int32_t i = 0; i < instrumentField + patternField && result == kAudioOk; ++i) result = file.U16Le(&parapointers[i]);
  if (result != kAudioOk) return result;
  if (panMarker == kS3mDefaultPanMarker) {
    uint8_t pans[kS3mFileChannels];
    result = file.Read(pans, sizeof pans);
    if (result != kAudioOk) return result;
    // An entry counts only when bit 0x10 is set; its low nibble is scaled by 16, so 0x1C gives
    // 192. Other channels keep the pan from their setting.
    for (int32_t f = 0; f < kS3mFileChannels; ++f)
      if (channelMap[f] >= 0 && (pans[f] & 0x10) != 0) initialPans[channelMap[f]] = static_cast<uint8_t>((pans[f] & 0x0F) * 16);
  }
  // A mono song plays every channel in the centre, whatever its pan table says.
  if ((masterVolume & 0x80) == 0)
    for (int32_t c = 0; c < kS3mFileChannels; ++c) initialPans[c] = 128;
  uint32_t dataPositions[kS3mMaxSamples] = {};
  result = ReadSamples(file, parapointers, dataPositions);
  if (result == kAudioOk) result = ReadPatterns(file, parapointers + instrumentField, patternField);
  if (result == kAudioOk) result = ReadSampleData(file, dataPositions);
  if (result != kAudioOk) return result;
  ChooseOutput(mode, createInfo);
  return FinishOpen(kS3mUnitName, fileSize, mode);
}

int32_t S3mModule::ReadSamples(TrackerFileReader& file, const uint16_t* parapointers, uint32_t* dataPositions) {
  const uint32_t fileSize = file.Size();
  for (int32_t i = 0; i < sampleCount; ++i) {
    S3mSample& sample = samples[i];
    sample = S3mSample{};
    uint8_t h[kInstrumentHeaderBytes];
    // Pointers count in units of 16 bytes: 0x0123 means byte 0x1230.
    int32_t result = file.Seek(parapointers[i] * 16u);
    if (result == kAudioOk) result = file.Read(h, sizeof h);
    if (result != kAudioOk) return result;
    // A 24-bit position in units of 16 bytes, with its high byte stored first: 0x01 and 0x0002
    // give 0x10002 * 16 = 0x100020.
    dataPositions[i] = ((static_cast<uint32_t>(h[13]) << 16) + TrackerLoad16Le(h + 14)) * 16u;
    const uint32_t length = TrackerLoad32Le(h + 16), loopBegin = TrackerLoad32Le(h + 20), loopEnd = TrackerLoad32Le(h + 24);
    sample.defaultVolume = std::min<uint8_t>(h[28], 64);
    const uint8_t sampleFlags = h[31];
    sample.c2Speed = TrackerLoad32Le(h + 32) & 0xFFFF;
    // Wraps to a large value when the end lies before the start; the loopEnd > loopBegin test
    // below rejects that case.
    const uint32_t loopLength = loopEnd - loopBegin;
    const bool wide = (sampleFlags & 4) != 0;
    const int32_t channelsOfSample = (sampleFlags & 2) != 0 ? 2 : 1;
    // Bytes in one frame over all channels: 4 for 16-bit stereo, 1 for 8-bit mono.
    const uint32_t elementBytes = (wide ? 2u : 1u) * static_cast<uint32_t>(channelsOfSample);
    // Never more frames than the file holds bytes for.
    const uint32_t frames = std::min(length, fileSize / elementBytes);
    const bool loops = (sampleFlags & 1) != 0 && loopLength > 2 && loopEnd > loopBegin;
    uint32_t soundMode = kS3mSampleMode | kSoundLoopOff;
    if (loops) {
      soundMode = kS3mSampleMode | kSoundLoopNormal;
      sample.loopStart = static_cast<int32_t>(std::min(loopBegin, frames));
      // The start is limited first and the length then to what remains: 1000 frames, start 900 and
      // length 300 leave 100.
      sample.loopLength = static_cast<int32_t>(std::min(loopLength, frames - static_cast<uint32_t>(sample.loopStart)));
    } else {
      sample.loopStart = 0;
      sample.loopLength = static_cast<int32_t>(frames);
    }
    char tagName[32];
    std::snprintf(tagName, sizeof tagName, kSampleNameTagFormat, i);
    char name[kSampleNameBytes];
    std::memcpy(name, h + 48, kSampleNameBytes);
    result = AddTextTag(tagName, name, kSampleNameBytes, false);
    if (result != kAudioOk) return result;
    const uint32_t bytes = frames * elementBytes;
    // An empty instrument keeps its slot, so the numbering holds, but has no sound; ReadSampleData
    // passes over it.
    if (bytes == 0) continue;
    // A stored speed of 0 is raised to 1 for the sound's rate, while sample.c2Speed keeps the 0.
    result = CreateSampleSound(soundMode, bytes, wide ? kSampleFormatPcm16 : kSampleFormatPcm8,
                               static_cast<int32_t>(std::max<uint32_t>(1, sample.c2Speed)), &sample.sound, channelsOfSample);
    if (result == kAudioOk && loops)
      result = SetSampleLoop(sample.sound, static_cast<uint32_t>(sample.loopStart), static_cast<uint32_t>(sample.loopLength));
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

int32_t S3mModule::ReadPatterns(TrackerFileReader& file, const uint16_t* parapointers, int32_t headerCount) {
  // Covers both the patterns in the file and those named by the orders; the ones without data
  // become 64 empty rows.
  patternCount = std::max(usedPatternCount, headerCount);
  patterns = static_cast<PatternEntry*>(GetAudioMemory().AllocateZeroed(
      sizeof(PatternEntry) * static_cast<size_t>(std::max(patternCount, 1)), __FILE__, __LINE__, 0));
  if (patterns == nullptr) return kAudioOutOfMemory;
  const size_t rowBytes = static_cast<size_t>(std::max(channelCount, 1)) * kS3mCellBytes;
  for (int32_t p = 0; p < patternCount; ++p) {
    PatternEntry& entry = patterns[p];
    entry.rows = kS3mRows;
    entry.data = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(rowBytes * kS3mRows, __FILE__, __LINE__, 0));
    if (entry.data == nullptr) return kAudioOutOfMemory;
    // The zeroed cells already form the empty pattern.
    if (p >= headerCount || parapointers[p] == 0) continue;
    // Skips the two bytes ahead of the packed rows; decoding ends by counting rows instead.
    int32_t result = file.Seek(parapointers[p] * 16u + 2u);
    if (result != kAudioOk) return result;
    for (int32_t r = 0; r < kS3mRows;) {
      uint8_t what = 0;
      result = file.U8(&what);
      // A pattern cut short by the file's end keeps the rows read.
      if (result == kAudioEndOfData) break;
      if (result != kAudioOk) return result;
      // A zero byte ends the row, so r advances here and not in the loop header, as a row can hold
      // several cells.
      if (what == 0) {
        ++r;
        continue;
      }
      uint8_t fields[5] = {0, 0, 0, 0, 0};
      uint8_t bytes[5] = {};
      // The top three bits tell which fields follow and the low five name the file channel. 0xE3
      // means channel 3 with note, instrument, volume, effect and parameter: 2 + 1 + 2 = 5 bytes.
      uint32_t count = ((what & 0x20) != 0 ? 2u : 0u) + ((what & 0x40) != 0 ? 1u : 0u) + ((what & 0x80) != 0 ? 2u : 0u);
      if (count != 0) {
        result = file.Read(bytes, count);
        if (result == kAudioEndOfData) break;
        if (result != kAudioOk) return result;
      }
      uint32_t k = 0;
      if ((what & 0x20) != 0) {
        const uint8_t n = bytes[k++];
        // The high nibble is the octave and the low one the semitone: 0x45 gives 4 * 12 + 5 + 1 =
        // 54. The added one keeps 0 free for "no note", which 255 stands for in the file.
        fields[0] = n == 254 ? kS3mNoteCut : n == 255 ? 0 : static_cast<uint8_t>((n >> 4) * 12 + (n & 15) + 1);
        fields[1] = bytes[k++];
      }
      // Stored plus one, so that 0 means no volume was given: a volume of 0 becomes 1, and 64
      // becomes 65.
      if ((what & 0x40) != 0) fields[2] = static_cast<uint8_t>(bytes[k++] + 1);
      if ((what & 0x80) != 0) {
        fields[3] = bytes[k++];
        fields[4] = bytes[k++];
      }
      const int8_t channel = channelMap[what & 31];
      // Tested after the fields are read, so that a dropped channel does not put the byte stream
      // out of step.
      if (channel < 0) continue;
      std::memcpy(entry.data + static_cast<size_t>(r) * rowBytes + static_cast<size_t>(channel) * kS3mCellBytes, fields, 5);
    }
  }
  return kAudioOk;
}

int32_t S3mModule::ReadSampleData(TrackerFileReader& file, const uint32_t* dataPositions) {
  for (int32_t i = 0; i < sampleCount; ++i) {
    SoundResource* sound = samples[i].sound;
    if (sound == nullptr) continue;
    int32_t kind = 0, format = 0, soundChannels = 1, bits = 0;
    uint32_t byteLength = 0;
    int32_t result = sound->GetLength(&byteLength, kAudioUnitSampleBytes);
    if (result == kAudioOk) result = sound->GetFormat(&kind, &format, &soundChannels, &bits);
    if (result == kAudioOk) result = file.Seek(dataPositions[i]);
    const bool wide = format == kSampleFormatPcm16;
    // Only 8-bit mono samples must be complete; for 16-bit or stereo ones, data missing at the
    // file's end does not fail the open.
    const bool strict = !wide && soundChannels == 1;
    if (result != kAudioOk) {
      if (strict || (result != kAudioEndOfData && result != kAudioSeekOutOfRange)) return result;
      continue;
    }
    void* region = nullptr;
    uint32_t got = 0;
    result = sound->Lock(0, byteLength, &region, nullptr, &got, nullptr);
    if (result != kAudioOk) return result;
    uint8_t* out = static_cast<uint8_t*>(region);
    const uint32_t elementBytes = wide ? 2u : 1u;
    int32_t status = kAudioOk;
    if (soundChannels <= 1) {
      uint32_t read = 0;
      status = file.Read(out, got, &read);
    } else {
      // Left frames, then right frames: interleaved into pairs through a small buffer.
      const uint32_t perChannel = got / elementBytes / 2u;
      // Two bytes for each value, enough for the 16-bit case.
      uint8_t piece[kPieceValues * 2];
      for (uint32_t c = 0; c < 2 && (status == kAudioOk); ++c) {
        for (uint32_t done = 0; done < perChannel;) {
          const uint32_t n = std::min(perChannel - done, kPieceValues);
          uint32_t read = 0;
          status = file.Read(piece, n * elementBytes, &read);
          // Values read before an error are still placed. The right value of frame 5 in 16-bit
          // goes to byte (5 * 2 + 1) * 2 = 22.
          for (uint32_t k = 0; k < read / elementBytes; ++k)
            std::memcpy(out + ((done + k) * 2u + c) * elementBytes, piece + k * elementBytes, elementBytes);
          if (status != kAudioOk) break;
          done += n;
        }
      }
    }
    // Unsigned values to signed: the top bit of each value turned.
    for (uint32_t k = elementBytes - 1; k < got; k += elementBytes) out[k] ^= 0x80;
    // Must follow the sign change, which writes to the locked region, and comes before the read
    // status is judged, so that an error return leaves nothing locked.
    result = sound->Unlock(region, nullptr, got, 0);
    if (result != kAudioOk) return result;
    if (strict ? status != kAudioOk : (status != kAudioOk && status != kAudioEndOfData)) return status;
  }
  return kAudioOk;
}

void S3mModule::Close() {
  // The voices must let go of the sample sounds before these are released.
  StopAllVoices();
  ReleaseSampleSounds(samples);
  ReleaseShared();
  if (instance != nullptr) instance->state.waveFormats = nullptr;
}
