// The IT player: the clock over packed rows, the trigger decision with note delays, new notes with
// their new-note and duplicate actions, the volume column, the effect letters, envelopes and the
// voice update with its filter and plug-in routing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "audio/engine/codecs/trackers/it_module.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_unit.h"

namespace {

constexpr uint8_t kNoteCut = 254;
constexpr uint8_t kNoteOff = 255;
constexpr int32_t kRawNoteLimit = 120;
// Command letters.
constexpr int32_t kA = 1, kB = 2, kC = 3, kD = 4, kE = 5, kF = 6, kG = 7, kH = 8, kI = 9, kJ = 10, kK = 11, kL = 12,
                  kM = 13, kN = 14, kO = 15, kP = 16, kQ = 17, kR = 18, kS = 19, kT = 20, kU = 21, kV = 22, kW = 23,
                  kX = 24, kY = 25;
constexpr uint8_t kVibratoNormal = 8;
constexpr uint8_t kVibratoFine = 21;
constexpr int32_t kFullFadeout = 1024;
constexpr int32_t kMaxTempo = 255;

// A tick-0 fine slide: y = F moves up by x, else x = F moves down by y.
int32_t FineSlide(int32_t value, uint8_t memory) {
  const int32_t x = memory >> 4, y = memory & 0x0F;
  if (y == 0x0F) return value + x;
  if (x == 0x0F) return value - y;
  return value;
}

// A per-tick slide: y = 0 moves up by x, a memory below 16 down by y.
int32_t TickSlide(int32_t value, uint8_t memory) {
  const int32_t x = memory >> 4, y = memory & 0x0F;
  if (y == 0) value += x;
  else if (memory < 16) value -= y;
  return value;
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------------

const ItInstrument* ItModule::InstrumentOf(int32_t number) const {
  if (instruments != nullptr && number >= 0 && number < instrumentCount) return &instruments[number];
  return &emptyInstrument_;
}

ItSampleRecord* ItModule::ItSample(const MusicVoice* voice) {
  const TrackerSample* sample = voice != nullptr ? voice->sample : nullptr;
  const std::less<const TrackerSample*> before;
  if (sample != nullptr && !before(sample, &sampleRecords[0]) && before(sample, &sampleRecords[kItMaxRecords]))
    return static_cast<ItSampleRecord*>(const_cast<TrackerSample*>(sample));
  return &emptyRecord_;
}

const ItSampleRecord* ItModule::SampleOfNumber(int32_t number) const {
  if (sampleTable != nullptr && number >= 1 && number <= sampleCount && sampleTable[number - 1] != nullptr)
    return sampleTable[number - 1];
  return &emptyRecord_;
}

EffectUnit* ItModule::FilterUnitOf(const MusicVoice* voice) const {
  const int32_t index = CurrentRealVoice(voice);
  if (filterUnits == nullptr || index < 0 || index >= realVoiceCount) return nullptr;
  return filterUnits[index];
}

int32_t ItModule::AmigaNotePeriod(int32_t note, uint32_t c5Speed) const {
  if (c5Speed == 0) c5Speed = kTrackerC5Speed;
  return static_cast<int32_t>(static_cast<uint64_t>(NotePeriodTable(note)) * kTrackerC5Speed / c5Speed);
}

int32_t ItModule::NotePeriod(int32_t realNote, uint32_t c5Speed) const {
  if (c5Speed == 0) c5Speed = kTrackerC5Speed;
  if ((songFlags & kItSongLinear) != 0)
    return (120 - realNote) * 64 -
           static_cast<int32_t>(kItLinearPeriodsPerOctave * std::log2(static_cast<double>(c5Speed) / kTrackerC5Speed));
  return AmigaNotePeriod(realNote, c5Speed);
}

int32_t ItModule::PeriodFrequency(int32_t period) const {
  if (period == 0) return 0;
  if ((songFlags & kItSongLinear) != 0) {
    const double hz = kTrackerC5Speed * std::exp2((kItLinearC5Period - period) / kItLinearPeriodsPerOctave);
    return static_cast<int32_t>(std::min(hz, 2.0e9));
  }
  return AmigaFrequency(period);
}

// ---- Clock and rows -------------------------------------------------------------------------------

void ItModule::ResetFormat(bool) {
  for (ItChannelState& state : channelStates) state = ItChannelState{};
  std::memset(unpackedRow, 0, sizeof unpackedRow);
  rowData = rowEnd = nullptr;
  // The song starts at the first position that names a pattern the module holds.
  int32_t start = order;
  while (start < orderCount && start < kTrackerOrderEnd && orders[start] >= patternCount) ++start;
  if (start < orderCount && start < kTrackerOrderEnd) {
    order = nextOrder = start;
    nextRow = 0;
  } else {
    playing = 0;
    finished = 1;
  }
}

int32_t ItModule::Restart(bool full) {
  Reset(full);
  if (finished != 0) return kAudioUnsupported;
  RestartPatternData();
  return UnpackRow();
}

void ItModule::RestartPatternData() {
  rowData = rowEnd = nullptr;
  if (order < 0 || order >= kTrackerOrderSlots || patterns == nullptr) return;
  const int32_t pattern = orders[order];
  if (pattern >= patternCount || patterns[pattern].data == nullptr) return;
  rowData = patterns[pattern].data;
  rowEnd = rowData + patternBytes[pattern];
}

int32_t ItModule::UnpackRow() {
  std::memset(unpackedRow, 0, sizeof unpackedRow);
  if (rowData == nullptr) return kAudioInternal;
  // Packed data that ends without a row's terminator ends the row there.
  while (rowData < rowEnd) {
    const uint8_t c = *rowData++;
    if (c == 0) return kAudioOk;
    const int32_t channel = (c - 1) & 63;
    uint8_t mask = lastMask[channel];
    if ((c & 0x80) != 0) {
      if (rowData >= rowEnd) break;
      mask = lastMask[channel] = *rowData++;
    }
    uint8_t* cell = unpackedRow[channel];
    if ((mask & 1) != 0) {
      if (rowData >= rowEnd) break;
      const uint8_t n = *rowData++;
      // Notes above the keyboard's 120 are no notes.
      cell[0] = n < kRawNoteLimit ? static_cast<uint8_t>(n + 1) : n >= kNoteCut ? n : 0;
      lastNote[channel] = cell[0];
    }
    if ((mask & 2) != 0) {
      if (rowData >= rowEnd) break;
      cell[1] = lastInstrument[channel] = *rowData++;
    }
    if ((mask & 4) != 0) {
      if (rowData >= rowEnd) break;
      cell[2] = lastVolume[channel] = static_cast<uint8_t>(*rowData++ + 1);
    }
    if ((mask & 8) != 0) {
      if (rowEnd - rowData < 2) {
        rowData = rowEnd;
        break;
      }
      cell[3] = lastCommand[channel] = *rowData++;
      cell[4] = lastParameter[channel] = *rowData++;
    }
    if ((mask & 0x10) != 0) cell[0] = lastNote[channel];
    if ((mask & 0x20) != 0) cell[1] = lastInstrument[channel];
    if ((mask & 0x40) != 0) cell[2] = lastVolume[channel];
    if ((mask & 0x80) != 0) {
      cell[3] = lastCommand[channel];
      cell[4] = lastParameter[channel];
    }
  }
  return kAudioOk;
}

int32_t ItModule::Tick(bool audible) {
  if (tick == 0) {
    if (finished != 0 && keepVoicesAtEnd == 0) {
      StopAllVoices();
    } else {
      const bool orderPending = nextOrder >= 0;
      if (orderPending) EnterPendingOrder();
      if ((nextRow >= 0 && nextRow != row + 1) || orderPending) {
        RestartPatternData();
        for (int32_t r = 0; r < nextRow; ++r) UnpackRow();
      }
      if (nextRow >= 0) {
        row = nextRow;
        UnpackRow();
      }
      nextOrder = nextRow = -1;
      ProcessRow(audible);
      ScheduleFollowingRow(PatternRows(order));
    }
  } else {
    ProcessRow(audible);
  }
  if (++tick >= speed + finePatternDelay + patternDelay) {
    tick = 0;
    patternDelay = finePatternDelay = 0;
  }
  AddTickToPosition();
  volumeRefresh = 0;
  return kAudioOk;
}

void ItModule::ProcessRow(bool render) {
  if (tick == 0 && VisitRow(order, row)) {
    finished = 1;
    return;
  }
  bool jumped = false;
  for (int32_t c = 0; c < kItChannels; ++c) {
    MusicChannel* channel = channels[c];
    if (channel == nullptr) continue;
    ChannelEffects& fx = channel->effects;
    ItChannelState& it = channelStates[c];
    const uint8_t* cell = unpackedRow[c];
    const uint8_t note = cell[0], instrumentByte = cell[1], volume = cell[2], command = cell[3], parameter = cell[4];
    int32_t triggerTick = 0;
    if (command == kS && (parameter >> 4) == 0xD) {
      triggerTick = (parameter & 0x0F) == 0 ? 1 : parameter & 0x0F;
      if (tick < triggerTick) continue;
    }
    MusicVoice* voice = HeadVoice(channel);
    const bool trigger = tick == triggerTick;
    if (trigger) {
      if (it.lastCommand == kR && command != kR) it.noteVolume += it.volumeDelta;
      it.lastCommand = command;
      it.volumeDelta = 0;
      voice->panDelta = 0;
      voice->updateFlags = 0;
      bool newNote = false;
      if (note != 0 && note < kNoteCut) {
        fx.note = static_cast<uint8_t>(note - 1);
        newNote = true;
      }
      if (instrumentByte != 0) {
        fx.instrument = static_cast<uint8_t>(instrumentByte - 1);
        if (voice == EmptyVoice()) newNote = true;
      }
      if (InstrumentMode() && fx.instrument >= instrumentCount) newNote = false;
      if ((initialPans[c] & 0x80) != 0) newNote = false;
      const int32_t columnValue = volume - 1;
      const bool portamento =
          (command == kG || command == kL || (volume != 0 && columnValue >= 193 && columnValue <= 202)) &&
          voice != EmptyVoice();
      if (newNote) NewNote(channel, it, &voice, portamento);
      if (ItSample(voice) != &emptyRecord_ && instrumentByte != 0) it.noteVolume = ItSample(voice)->defaultVolume;
    }
    for (MusicVoice* v = channel->head.next; v != &channel->head; v = v->next) v->frequencyDelta = 0;
    voice->frequencyDelta = 0;
    voice->updateFlags |= FrequencyChanged | VolumeChanged;
    if (volume != 0) ApplyVolumeColumn(channel, it, voice, cell, trigger);
    if (note == kNoteOff && InstrumentMode()) KeyOffVoice(voice);
    else if (note == kNoteCut) voice->updateFlags |= StopVoice;
    Command(c, channel, it, voice, cell, &jumped);
  }
  if (!render) return;
  for (int32_t c = 0; c < kItChannels; ++c)
    if (channels[c] != nullptr && (initialPans[c] & 0x80) == 0) UpdateVoices(c);
}

void ItModule::KeyOffVoice(MusicVoice* voice) {
  voice->keyOff = 1;
  if ((voice->envelopeSwitches & kItEnvelopeOn) == 0 ||
      (InstrumentOf(voice->instrument)->volumeEnvelope.flags & kItEnvelopeLoop) != 0)
    voice->fading = 1;
}

void ItModule::DuplicateCheck(MusicChannel* channel, const ItInstrument* instrument) {
  const ChannelEffects& fx = channel->effects;
  for (MusicVoice* v = channel->head.next; v != &channel->head; v = v->next) {
    bool match = false;
    switch (instrument->duplicateCheckType) {
      case 1: match = v->note == fx.note; break;
      case 2: match = v->sampleNumber == fx.sampleNumber; break;
      case 3: match = v->instrument == fx.instrument; break;
      default: break;
    }
    if (!match) continue;
    switch (instrument->duplicateCheckAction) {
      case 0: v->updateFlags |= StopVoice; break;
      case 1: KeyOffVoice(v); break;
      case 2: v->fading = 1; break;
      default: break;
    }
  }
}

void ItModule::NewNote(MusicChannel* channel, ItChannelState& it, MusicVoice** voicePointer, bool portamento) {
  ChannelEffects& fx = channel->effects;
  const bool instrumentMode = InstrumentMode();
  const ItInstrument* instrument = instrumentMode ? InstrumentOf(fx.instrument) : &emptyInstrument_;
  const int32_t number = instrumentMode ? instrument->keyboard[fx.note % kItKeyboardNotes][1] : fx.instrument + 1;
  if (number == 0) return;
  fx.sampleNumber = static_cast<uint8_t>(number - 1);
  if (instrumentMode && instrument->duplicateCheckType != 0) DuplicateCheck(channel, instrument);
  MusicVoice* voice = *voicePointer;
  if (!portamento) {
    MusicVoice* current = channel->FirstVoice();
    MusicVoice* chosen = current;
    if (current == nullptr) {
      if (AllocateVoice(channel, &chosen) != kAudioOk) chosen = EmptyVoice();
    } else if (instrumentMode && current->newNoteAction >= 1 && current->newNoteAction <= 3) {
      current->background = 1;
      if (current->newNoteAction == 2) KeyOffVoice(current);
      if (current->newNoteAction == 3) current->fading = 1;
      // A silent channel lets the old note go instead of keeping it in the background.
      if (it.noteVolume == 0) current->updateFlags |= StopVoice;
      if (AllocateVoice(channel, &chosen) == kAudioOk) chosen->noteVolume = it.noteVolume;
      else chosen = EmptyVoice();
    }
    voice = chosen;
    if (instrumentMode) {
      voice->background = 0;
      voice->newNoteAction = instrument->newNoteAction;
      voice->envelopeSwitches = instrument->volumeEnvelope.flags;
    }
    voice->sampleNumber = fx.sampleNumber;
    voice->instrument = fx.instrument;
    voice->note = fx.note;
    const ItSampleRecord* record = SampleOfNumber(number);
    voice->sample = const_cast<ItSampleRecord*>(record);
  }
  const ItSampleRecord* sample = SampleOfNumber(number);
  fx.realNote = instrumentMode ? instrument->keyboard[fx.note % kItKeyboardNotes][0] : fx.note;
  fx.notePeriod = NotePeriod(fx.realNote, static_cast<uint32_t>(sample->c5Speed));
  if (!portamento) {
    fx.vibratoPosition = fx.tremoloPosition = 0;
    it.panbrelloPosition = 0;
    fx.tremorCounter = 0;
    it.retriggerCounter = 0;
    voice->period = fx.notePeriod;
    voice->pan = channel->pan;
    voice->direction = 1;
    if (instrumentMode && (instrument->defaultPan & 0x80) == 0) voice->pan = instrument->defaultPan * 64 / 63;
    if ((sample->defaultPan & 0x80) != 0) voice->pan = sample->defaultPan & 0x7F;
    if (instrumentMode)
      voice->pan += (fx.realNote - instrument->pitchPanCentre) * instrument->pitchPanSeparation / 8;
    voice->sampleVolume =
        instrumentMode ? sample->globalVolume * instrument->globalVolume / 128 : sample->globalVolume;
    voice->updateFlags = PanChanged | StartNote;
  }
  if (instrumentMode && (!portamento || (songFlags & kItSongSeparateG) != 0)) {
    voice->keyOff = 0;
    const ItEnvelope* envelopes[3] = {&instrument->volumeEnvelope, &instrument->panningEnvelope,
                                      &instrument->pitchEnvelope};
    EnvelopeState* states[3] = {&voice->volumeEnvelope, &voice->panningEnvelope, &voice->pitchEnvelope};
    for (int32_t e = 0; e < 3; ++e) {
      if ((envelopes[e]->flags & kItEnvelopeCarry) == 0 || voice->newNoteAction == 0) {
        states[e]->tick = states[e]->node = states[e]->step = 0;
        states[e]->current = e == 0 ? 64 : 0;
      }
      states[e]->done = 0;
    }
    voice->fading = 0;
    voice->fadeoutVolume = kFullFadeout;
    voice->autoVibratoPosition = voice->autoVibratoRamp = 0;
  }
  *voicePointer = voice;
}

void ItModule::ApplyVolumeColumn(MusicChannel* channel, ItChannelState& it, MusicVoice* voice, const uint8_t* cell,
                                 bool triggerTick) {
  ChannelEffects& fx = channel->effects;
  const int32_t v = cell[2] - 1;
  const bool background = voice->background != 0;
  uint8_t& memory = it.volumeColumnMemory;
  if (v <= 64) {
    if (triggerTick) it.noteVolume = v;
  } else if (v <= 84) {
    if (!triggerTick) return;
    const bool up = v <= 74;
    Store(&memory, static_cast<uint8_t>(v - (up ? 65 : 75)));
    it.noteVolume = up ? std::min(64, it.noteVolume + memory) : std::max(0, it.noteVolume - memory);
  } else if (v <= 104) {
    const bool up = v <= 94;
    if (triggerTick) Store(&memory, static_cast<uint8_t>(v - (up ? 85 : 95)));
    else it.noteVolume = up ? std::min(64, it.noteVolume + memory) : std::max(0, it.noteVolume - memory);
  } else if (v <= 114) {
    Store(&it.portamentoMemory, static_cast<uint8_t>(v - 105));
    voice->period += it.portamentoMemory * 16;
  } else if (v <= 124) {
    Store(&it.portamentoMemory, static_cast<uint8_t>(v - 115));
    voice->period -= it.portamentoMemory * 16;
    if (voice->period > 0) voice->updateFlags |= FrequencyChanged;
    else voice->updateFlags |= StopVoice;
  } else if (v >= 128 && v <= 192) {
    if (!triggerTick) return;
    channel->pan = voice->pan = v - 128;
    voice->updateFlags |= PanChanged;
  } else if (v >= 193 && v <= 202) {
    if (triggerTick) {
      const uint8_t x = static_cast<uint8_t>(v - 193);
      if (x != 0) ((songFlags & kItSongSeparateG) != 0 ? it.gMemory : it.portamentoMemory) = static_cast<uint8_t>(x * 16);
      fx.portamentoTarget = fx.notePeriod;
      if (cell[0] != 0) it.portamentoDone = 0;
    } else {
      TonePortamento(fx, it, voice);
    }
  } else if (v >= 203 && v <= 212) {
    if (triggerTick) {
      const uint8_t x = static_cast<uint8_t>(v - 203);
      if (x != 0) {
        fx.vibratoDepth = x;
        it.vibratoKind = kVibratoNormal;
      }
      if (!background && (songFlags & kItSongOldEffects) == 0) Vibrato(fx, it, voice);
    } else if (!background) {
      if (it.vibratoKind == kVibratoFine) FineVibrato(fx, it, voice);
      else Vibrato(fx, it, voice);
    }
  }
}

// ---- Commands -------------------------------------------------------------------------------------

void ItModule::Command(int32_t c, MusicChannel* channel, ItChannelState& it, MusicVoice* voice, const uint8_t* cell,
                       bool* jumped) {
  (void)c;
  ChannelEffects& fx = channel->effects;
  const uint8_t command = cell[3], p = cell[4];
  const int32_t x = p >> 4, y = p & 0x0F;
  const bool first = tick == 0;
  const bool fg = voice->background == 0;
  const bool old = (songFlags & kItSongOldEffects) != 0;
  const bool hasNote = cell[0] != 0;
  switch (command) {
    case kA:
      if (first && p != 0) speed = p;
      break;
    case kB:
      if (!first) break;
      nextOrder = p < orderCount ? p : 0;
      nextRow = 0;
      *jumped = true;
      break;
    case kC: {
      if (!first) break;
      if (!*jumped) {
        nextOrder = order + 1;
        if (restartOrder == 0 && nextOrder < kTrackerOrderSlots && orders[nextOrder] == kTrackerOrderEnd) {
          int32_t start = 0;
          for (int32_t k = order - 1; k >= 0; --k)
            if (orders[k] == kTrackerOrderEnd) {
              start = k + 1;
              break;
            }
          nextOrder = start;
        }
        if (nextOrder >= orderCount) nextOrder = 0;
      }
      nextRow = p < PatternRows(nextOrder) ? p : 0;
      break;
    }
    case kD:
      if (first) {
        Store(&fx.volumeSlideMemory, p);
        if (fg) it.noteVolume = std::clamp(FineSlide(it.noteVolume, fx.volumeSlideMemory), 0, 64);
      } else if (fg) {
        VolumeSlide(it, voice, fx.volumeSlideMemory);
      }
      break;
    case kE:
    case kF: {
      const int32_t sign = command == kE ? 1 : -1;
      const uint8_t m = it.portamentoMemory;
      if (first) {
        Store(&it.portamentoMemory, p);
        const uint8_t stored = it.portamentoMemory;
        if (fg && stored >= 0xF0) voice->period += sign * (stored & 0x0F) * 4;
        else if (fg && stored >= 0xE0) voice->period += sign * (stored & 0x0F);
      } else if (fg && m < 0xE0) {
        voice->period += sign * m * 4;
        if (command == kF) {
          if (voice->period > 0) voice->updateFlags |= FrequencyChanged;
          else voice->updateFlags |= StopVoice;
        }
      }
      break;
    }
    case kG:
      if (first) {
        if (p != 0) ((songFlags & kItSongSeparateG) != 0 ? it.gMemory : it.portamentoMemory) = p;
        fx.portamentoTarget = fx.notePeriod;
        if (hasNote) it.portamentoDone = 0;
      } else if (fg) {
        TonePortamento(fx, it, voice);
      }
      break;
    case kH:
    case kU:
      if (first) {
        if (x != 0) fx.vibratoSpeed = static_cast<uint8_t>(x);
        if (y != 0) {
          fx.vibratoDepth = static_cast<uint8_t>(y);
          it.vibratoKind = command == kH ? kVibratoNormal : kVibratoFine;
        }
        if (!fg || old) break;
      } else if (!fg) {
        break;
      }
      if (it.vibratoKind == kVibratoFine) FineVibrato(fx, it, voice);
      else Vibrato(fx, it, voice);
      break;
    case kI:
      if (first && p != 0) {
        fx.tremorOn = static_cast<uint8_t>(x + 1);
        fx.tremorOff = static_cast<uint8_t>(y + 1);
      }
      if (fg && fx.tremorOn + fx.tremorOff > 0) {
        if (fx.tremorCounter >= fx.tremorOn) it.volumeDelta = -it.noteVolume;
        if (++fx.tremorCounter >= fx.tremorOn + fx.tremorOff) fx.tremorCounter = 0;
        voice->updateFlags |= VolumeChanged;
      }
      break;
    case kJ: {
      if (first) Store(&it.arpeggioMemory, p);
      const uint8_t m = it.arpeggioMemory;
      if (!fg || m == 0) break;
      const int32_t phase = tick % 3;
      const int32_t offset = phase == 0 ? 0 : phase == 1 ? m >> 4 : m & 0x0F;
      voice->updateFlags |= FrequencyChanged;
      if (offset == 0) break;
      if ((songFlags & kItSongLinear) != 0) {
        voice->frequencyDelta -= offset * 64;
      } else {
        const uint32_t c5 = static_cast<uint32_t>(ItSample(voice)->c5Speed);
        voice->frequencyDelta += AmigaNotePeriod(fx.note + offset, c5) - AmigaNotePeriod(fx.note, c5);
      }
      break;
    }
    case kK:
      if (first) {
        Store(&fx.volumeSlideMemory, p);
        if (fg) it.noteVolume = std::clamp(FineSlide(it.noteVolume, fx.volumeSlideMemory), 0, 64);
        if (fg && !old) Vibrato(fx, it, voice);
      } else if (fg) {
        if (it.vibratoKind == kVibratoFine) FineVibrato(fx, it, voice);
        else Vibrato(fx, it, voice);
        VolumeSlide(it, voice, fx.volumeSlideMemory);
      }
      break;
    case kL:
      if (first) {
        Store(&fx.volumeSlideMemory, p);
        fx.portamentoTarget = fx.notePeriod;
        if (hasNote) it.portamentoDone = 0;
        if (fg) it.noteVolume = std::clamp(FineSlide(it.noteVolume, fx.volumeSlideMemory), 0, 64);
      } else if (fg) {
        TonePortamento(fx, it, voice);
        VolumeSlide(it, voice, fx.volumeSlideMemory);
      }
      break;
    case kM:
      if (first) channel->volume = std::min<int32_t>(p, 64);
      break;
    case kN:
      if (first) {
        Store(&it.channelVolumeSlideMemory, p);
        if (fg) channel->volume = std::clamp(FineSlide(channel->volume, it.channelVolumeSlideMemory), 0, 64);
      } else if (fg) {
        channel->volume = std::clamp(TickSlide(channel->volume, it.channelVolumeSlideMemory), 0, 64);
      }
      break;
    case kO: {
      const ItSampleRecord* sample = ItSample(voice);
      if (!first || sample == &emptyRecord_) break;
      if (p != 0) fx.sampleOffsetMemory = p;
      const int64_t offset = (int64_t{it.highOffset} * 256 + fx.sampleOffsetMemory) * 256;
      const int64_t last = std::max<int64_t>(0, int64_t{sample->loopStart} + sample->loopLength - 1);
      voice->startOffset = static_cast<int32_t>(std::min(offset, last));
      break;
    }
    case kP:
      if (first) {
        Store(&fx.panSlideMemory, p);
        const int32_t mx = fx.panSlideMemory >> 4, my = fx.panSlideMemory & 0x0F;
        if (fg) {
          if (my == 0x0F) channel->pan -= mx;
          else if (mx == 0x0F) channel->pan += my;
          channel->pan = std::clamp(channel->pan, 0, 64);
        }
      } else if (fg) {
        PanSlide(channel, voice, fx.panSlideMemory);
      }
      break;
    case kQ: {
      if (first && p != 0) {
        fx.retriggerVolume = static_cast<uint8_t>(x);
        fx.retriggerInterval = static_cast<uint8_t>(y);
      }
      if (it.retriggerCounter == 0) {
        it.retriggerCounter = 1;
        break;
      }
      if (!fg || fx.retriggerInterval == 0) break;
      if (it.retriggerCounter % fx.retriggerInterval == 0) {
        int32_t& nv = it.noteVolume;
        switch (fx.retriggerVolume) {
          case 1: nv -= 1; break;
          case 2: nv -= 2; break;
          case 3: nv -= 4; break;
          case 4: nv -= 8; break;
          case 5: nv -= 16; break;
          case 6: nv = 0; break;
          case 7: nv /= 2; break;
          case 9: nv += 1; break;
          case 10: nv += 2; break;
          case 11: nv += 4; break;
          case 12: nv += 8; break;
          case 13: nv += 16; break;
          case 15: nv *= 2; break;
          default: break;
        }
        nv = std::clamp(nv, 0, 64);
        if (fx.retriggerVolume != 0) voice->updateFlags |= VolumeChanged;
        voice->updateFlags |= PanChanged | StartNote;
      }
      ++it.retriggerCounter;
      break;
    }
    case kR:
      if (first) {
        if (x != 0) fx.tremoloSpeed = static_cast<uint8_t>(x);
        if (y != 0) fx.tremoloDepth = static_cast<uint8_t>(y);
      }
      if (fg) Tremolo(fx, it, voice);
      break;
    case kS:
      if (first) {
        Store(&it.sMemory, p);
        ExtendedCommand(channel, it, voice, it.sMemory);
      } else if ((it.sMemory >> 4) == 0xC) {
        const int32_t at = (it.sMemory & 0x0F) == 0 ? 1 : it.sMemory & 0x0F;
        if (tick == at) {
          it.noteVolume = 0;
          voice->updateFlags |= StopVoice;
        }
      }
      break;
    case kT:
      if (first && p > 0x1F) SetTempo(p);
      else if (p <= 0x1F && x == 0) SetTempo(std::max(1, tempo - y));
      else if (p <= 0x1F && x == 1) SetTempo(std::min(kMaxTempo, tempo + y));
      break;
    case kV:
      if (first) globalVolume = std::min<int32_t>(p, 128);
      break;
    case kW:
      if (first) {
        Store(&globalVolumeSlideMemory, p);
        globalVolume = std::clamp(FineSlide(globalVolume, globalVolumeSlideMemory), 0, 128);
      } else {
        globalVolume = std::clamp(TickSlide(globalVolume, globalVolumeSlideMemory), 0, 128);
      }
      break;
    case kX:
      if (!first) break;
      channel->pan = p / 4;
      if (fg) {
        voice->pan = channel->pan;
        voice->updateFlags |= PanChanged;
      }
      break;
    case kY:
      if (first) {
        if (x != 0) it.panbrelloSpeed = static_cast<uint8_t>(x);
        if (y != 0) it.panbrelloDepth = static_cast<uint8_t>(y);
      }
      if (fg) Panbrello(it, voice);
      break;
    default: break;
  }
}

void ItModule::ExtendedCommand(MusicChannel* channel, ItChannelState& it, MusicVoice* voice, uint8_t memory) {
  const int32_t x = memory >> 4, y = memory & 0x0F;
  const bool fg = voice->background == 0;
  switch (x) {
    case 3: it.vibratoWaveform = static_cast<uint8_t>(y & 3); break;
    case 4: it.tremoloWaveform = static_cast<uint8_t>(y & 3); break;
    case 5: it.panbrelloWaveform = static_cast<uint8_t>(y & 3); break;
    case 6: finePatternDelay = y; break;
    case 7:
      if (!InstrumentMode()) break;
      if (y <= 2) {
        for (MusicVoice* v = channel->head.next; v != &channel->head; v = v->next) {
          if (v->background == 0) continue;
          if (y == 0) v->updateFlags |= StopVoice;
          else if (y == 1) KeyOffVoice(v);
          else v->fading = 1;
        }
      } else if (y <= 6) {
        voice->newNoteAction = static_cast<uint8_t>(y - 3);
      } else if (y == 7) {
        voice->envelopeSwitches &= static_cast<uint8_t>(~kItEnvelopeOn);
      } else if (y == 8) {
        voice->envelopeSwitches |= kItEnvelopeOn;
      }
      break;
    case 8:
      channel->pan = y * 4;
      if (fg) {
        voice->pan = channel->pan;
        voice->updateFlags |= PanChanged;
      }
      break;
    case 9:
      if (!fg || (y != 0xE && y != 0xF)) break;
      voice->direction = y == 0xE ? 1 : -1;
      voice->updateFlags |= FrequencyChanged;
      break;
    case 0xA: it.highOffset = static_cast<uint8_t>(y); break;
    case 0xB: StepPatternLoop(channel->effects, order, row, y, &nextRow); break;
    case 0xE: patternDelay = y * speed; break;
    default: break;
  }
}

// ---- Effect steps ---------------------------------------------------------------------------------

void ItModule::VolumeSlide(ItChannelState& it, MusicVoice* voice, uint8_t memory) {
  it.noteVolume = std::clamp(TickSlide(it.noteVolume, memory), 0, 64);
  voice->updateFlags |= VolumeChanged;
}

void ItModule::PanSlide(MusicChannel* channel, MusicVoice* voice, uint8_t memory) {
  const int32_t x = memory >> 4, y = memory & 0x0F;
  if (y == 0) channel->pan -= x;
  else if (x == 0) channel->pan += y;
  channel->pan = std::clamp(channel->pan, 0, 64);
  voice->updateFlags |= PanChanged;
}

void ItModule::TonePortamento(ChannelEffects& fx, ItChannelState& it, MusicVoice* voice) {
  if (it.portamentoDone != 0) return;
  const int32_t step = ((songFlags & kItSongSeparateG) != 0 ? it.gMemory : it.portamentoMemory) * 4;
  if (voice->period < fx.portamentoTarget) {
    voice->period += step;
    if (voice->period >= fx.portamentoTarget) {
      voice->period = fx.portamentoTarget;
      it.portamentoDone = 1;
    }
  } else if (voice->period > fx.portamentoTarget) {
    voice->period -= step;
    if (voice->period <= fx.portamentoTarget) {
      voice->period = fx.portamentoTarget;
      it.portamentoDone = 1;
    }
  }
  voice->updateFlags |= FrequencyChanged;
}

void ItModule::Vibrato(ChannelEffects& fx, ItChannelState& it, MusicVoice* voice) {
  const int32_t w = Wave(it.vibratoWaveform, fx.vibratoPosition);
  int32_t d = ((fx.vibratoDepth * w) >> 6) & ~1;
  if ((songFlags & kItSongOldEffects) != 0) d *= 2;
  fx.vibratoPosition = AdvancePosition(fx.vibratoPosition, fx.vibratoSpeed);
  voice->frequencyDelta += fx.vibratoPosition >= 0 ? -d : d;
  voice->updateFlags |= FrequencyChanged;
}

void ItModule::FineVibrato(ChannelEffects& fx, ItChannelState& it, MusicVoice* voice) {
  const int32_t w = Wave(it.vibratoWaveform, fx.vibratoPosition);
  int32_t d = (fx.vibratoDepth * w) >> 7;
  if ((songFlags & kItSongOldEffects) != 0) d *= 2;
  voice->frequencyDelta += fx.vibratoPosition >= 0 ? d : -d;
  fx.vibratoPosition = AdvancePosition(fx.vibratoPosition, fx.vibratoSpeed);
  voice->updateFlags |= FrequencyChanged;
}

void ItModule::Tremolo(ChannelEffects& fx, ItChannelState& it, MusicVoice* voice) {
  const int32_t position = fx.tremoloPosition;
  int32_t delta = it.tremoloDelta;
  bool fresh = true;
  switch (it.tremoloWaveform) {
    case 0:
    case 3: delta = (fx.tremoloDepth * VibratoSineTable[position & 31]) >> 6; break;
    case 1: delta = (fx.tremoloDepth * RampWave(position)) >> 6; break;
    case 2: delta = (fx.tremoloDepth * 255) >> 6; break;
    default: fresh = false; break;
  }
  if (fresh) {
    if (position >= 0) delta = std::min(delta, 64 - it.noteVolume);
    else delta = -std::min(delta, it.noteVolume);
  }
  it.volumeDelta = it.tremoloDelta = delta;
  fx.tremoloPosition = AdvancePosition(position, fx.tremoloSpeed);
  voice->updateFlags |= VolumeChanged;
}

void ItModule::Panbrello(ItChannelState& it, MusicVoice* voice) {
  const int32_t position = it.panbrelloPosition;
  int32_t w = 0;
  switch (it.panbrelloWaveform) {
    case 0:
    case 3: w = ItSineTable(position); break;
    case 1: w = (128 - position) >> 1; break;
    case 2: w = position < 128 ? 64 : -64; break;
    default: w = 0; break;
  }
  if (it.panbrelloWaveform <= 3) voice->panDelta = std::min((it.panbrelloDepth * w) >> 5, 64 - voice->pan);
  it.panbrelloPosition = (position + it.panbrelloSpeed) & 255;
  voice->updateFlags |= PanChanged;
}

void ItModule::AutoVibrato(MusicVoice* voice) {
  const ItSampleRecord* sample = ItSample(voice);
  const int32_t q = voice->autoVibratoPosition;
  int32_t w = 0;
  switch (sample->vibratoWaveform) {
    case 0:
    case 3: w = ItSineTable(q); break;
    case 1: w = (128 - ((q + 128) & 255)) >> 1; break;
    case 2: w = q < 128 ? 64 : -64; break;
    default: w = 0; break;
  }
  const int64_t amount = int64_t{sample->vibratoDepth} * w * voice->autoVibratoRamp;
  // Rounded up (a right shift rounds toward minus infinity).
  voice->frequencyDelta += static_cast<int32_t>((amount + (int64_t{1} << 22) - 1) >> 22);
  voice->autoVibratoRamp = std::min(65536, voice->autoVibratoRamp + sample->vibratoRate * 16);
  voice->autoVibratoPosition = (q + sample->vibratoSpeed) & 255;
  voice->updateFlags |= FrequencyChanged;
}

// ---- Envelopes ------------------------------------------------------------------------------------

void ItModule::ProcessEnvelope(EnvelopeState* state, MusicVoice* voice, const ItEnvelope& envelope,
                               const int32_t* values, uint8_t updateFlag) {
  const int32_t count = envelope.count;
  const ItEnvelopeNode* nodes = envelope.nodes;
  if (state->node < count && state->node >= 0) {
    if (nodes[state->node].tick != state->tick) {
      state->value += state->step;
    } else {
      // Each pass moves on by one node or jumps back once; the bound only guards the walk.
      for (int32_t pass = 0; pass < 4 * kItEnvelopeNodes; ++pass) {
        const int32_t m = state->node;
        if ((envelope.flags & kItEnvelopeSustain) != 0 && m >= envelope.sustainEnd && voice->keyOff == 0) {
          if (envelope.sustainBegin == envelope.sustainEnd) {
            state->current = values[m];
            return;
          }
          state->node = envelope.sustainBegin;
          state->tick = nodes[state->node].tick - 1;
          continue;
        }
        if ((envelope.flags & kItEnvelopeLoop) != 0 && m >= envelope.loopEnd) {
          if (envelope.loopBegin >= envelope.loopEnd) {
            state->current = values[envelope.loopBegin];
            return;
          }
          state->node = envelope.loopBegin;
          state->tick = nodes[state->node].tick - 1;
          continue;
        }
        if (m >= count - 1) {
          state->current = values[std::max(0, count - 1)];
          state->done = 1;
          return;
        }
        const int32_t span = nodes[m + 1].tick - nodes[m].tick;
        state->step = span != 0 ? static_cast<int32_t>((int64_t{values[m + 1]} - values[m]) * 65536 / span) : 0;
        state->node = m + 1;
        state->value = values[m] * 65536;
        if (nodes[m + 1].tick != state->tick) break;
      }
    }
  }
  state->current = state->value >> 16;
  ++state->tick;
  voice->updateFlags |= updateFlag;
}

void ItModule::ProcessPitchEnvelope(MusicVoice* voice, const ItEnvelope& envelope, int32_t note) {
  int32_t values[kItEnvelopeNodes];
  const bool filter = (envelope.flags & kItEnvelopeFilter) != 0;
  const uint32_t c5 = static_cast<uint32_t>(ItSample(voice)->c5Speed);
  for (int32_t k = 0; k < kItEnvelopeNodes; ++k) {
    const int32_t v = envelope.nodes[k].value;
    if (filter || (songFlags & kItSongLinear) != 0) {
      values[k] = v * 32;
    } else {
      const int32_t half = static_cast<int32_t>(std::floor(v / 2.0));
      const int32_t here = AmigaNotePeriod(note, c5);
      values[k] = (v & 1) == 0 ? here - AmigaNotePeriod(note + half, c5)
                               : here - (AmigaNotePeriod(note + half, c5) + AmigaNotePeriod(note + half + 1, c5)) / 2;
    }
    // Within what a 16.16 value holds.
    values[k] = std::clamp(values[k], -32767, 32767);
  }
  ProcessEnvelope(&voice->pitchEnvelope, voice, envelope, values, filter ? 0 : FrequencyChanged);
}

// ---- The voice update -----------------------------------------------------------------------------

void ItModule::UpdateVoices(int32_t c) {
  MusicChannel* channel = channels[c];
  for (MusicVoice* v = channel->head.next; v != &channel->head;) {
    MusicVoice* next = v->next;
    UpdateVoice(c, v);
    v = next;
  }
}

void ItModule::UpdateVoice(int32_t c, MusicVoice* voice) {
  MusicChannel* channel = channels[c];
  const ItChannelState& it = channelStates[c];
  const ItSampleRecord* sample = ItSample(voice);
  if (sample == &emptyRecord_ || sample->sound == nullptr) voice->updateFlags &= static_cast<uint8_t>(~StartNote);
  const bool instrumentMode = InstrumentMode();
  const ItInstrument* instrument = InstrumentOf(voice->instrument);
  const bool known = instrumentMode && instrument != &emptyInstrument_;
  if (instrumentMode) {
    int32_t values[kItEnvelopeNodes];
    if ((voice->envelopeSwitches & kItEnvelopeOn) != 0) {
      if (voice->volumeEnvelope.done == 0) {
        for (int32_t k = 0; k < kItEnvelopeNodes; ++k) values[k] = instrument->volumeEnvelope.nodes[k].value;
        ProcessEnvelope(&voice->volumeEnvelope, voice, instrument->volumeEnvelope, values, VolumeChanged);
      } else {
        voice->fading = 1;
        if (voice->volumeEnvelope.current == 0) voice->updateFlags |= StopVoice;
      }
    }
    if ((instrument->panningEnvelope.flags & kItEnvelopeOn) != 0 && voice->panningEnvelope.done == 0) {
      for (int32_t k = 0; k < kItEnvelopeNodes; ++k) values[k] = instrument->panningEnvelope.nodes[k].value;
      ProcessEnvelope(&voice->panningEnvelope, voice, instrument->panningEnvelope, values, PanChanged);
    }
    if ((instrument->pitchEnvelope.flags & kItEnvelopeOn) != 0 && voice->pitchEnvelope.done == 0)
      ProcessPitchEnvelope(voice, instrument->pitchEnvelope, channel->effects.note);
    if (voice->fading != 0) {
      voice->fadeoutVolume = std::max(0, voice->fadeoutVolume - instrument->fadeout);
      voice->updateFlags |= voice->fadeoutVolume != 0 ? VolumeChanged : StopVoice;
    }
  }
  AutoVibrato(voice);
  if (voice->background != 0) {
    voice->volumeDelta = 0;
  } else {
    voice->volumeDelta = it.volumeDelta;
    voice->noteVolume = it.noteVolume;
  }
  const bool filterEnvelope = (instrument->pitchEnvelope.flags & kItEnvelopeFilter) != 0;
  const bool filtered = known && (instrument->filterCutoff & 0x80) != 0 && (filterEnvelope || instrument->filterCutoff != 255);
  EffectUnit* target = nullptr;
  if ((voice->updateFlags & StartNote) != 0) {
    uint32_t slot = 0;
    if (known && (instrument->midiChannel & 0x80) != 0) slot = instrument->midiChannel & 0x7F;
    if (channelPlugins[c] != 0) slot = channelPlugins[c];
    if (slot >= 1 && slot <= static_cast<uint32_t>(kItPluginSlots) && pluginSlots[slot - 1] != nullptr &&
        (pluginSlots[slot - 1]->Flags() & 1) == 0)
      target = pluginSlots[slot - 1]->unit;
  }
  const int32_t v = std::max(0, voice->noteVolume + voice->volumeDelta);
  double level = 0.0;
  if (instrumentMode)
    level = static_cast<double>(v) * voice->volumeEnvelope.current * voice->fadeoutVolume * voice->sampleVolume *
            channel->volume * globalVolume * mixVolume * kItInstrumentVolumeScale;
  else
    level = static_cast<double>(v) * voice->sampleVolume * channel->volume * globalVolume * mixVolume * kItSampleVolumeScale;
  level *= channel->volumeFactor;
  const int32_t p = std::clamp((instrumentMode ? voice->panningEnvelope.current : 0) + voice->panDelta + voice->pan, 0, 64);
  const float pan = std::clamp(static_cast<float>(p) * kItPanScale - 1.0f, -1.0f, 1.0f);
  const int32_t period = voice->period - (instrumentMode && !filterEnvelope ? voice->pitchEnvelope.current : 0) +
                         voice->frequencyDelta;
  int32_t frequency = PeriodFrequency(period);
  if (voice->direction < 0) frequency = -frequency;
  if ((voice->updateFlags & StopVoice) != 0) {
    EffectUnit* unit = FilterUnitOf(voice);
    if (unit != nullptr) unit->Reset();
  }
  const bool starting = (voice->updateFlags & StartNote) != 0;
  SendVoiceUpdate(c, voice, frequency, static_cast<float>(std::clamp(level, 0.0, 1.0)), pan, filtered, target);
  if (starting && voice->direction < 0 && sample->sound != nullptr && voice->engineVoice.Bound()) {
    uint32_t frames = 0;
    if (sample->sound->GetLength(&frames, kAudioUnitSamples) == kAudioOk && frames > 0)
      voice->engineVoice.SetPosition(frames - 1, kAudioUnitSamples);
  }
  if (filtered && silentUpdates == 0) {
    EffectUnit* unit = FilterUnitOf(voice);
    if (unit != nullptr) {
      const int32_t e = filterEnvelope ? voice->pitchEnvelope.current / 4 : 256;
      const double cut = static_cast<double>(instrument->filterCutoff & 0x7F) * (256 + e);
      const double kr = (songFlags & kItSongExtendedFilter) != 0 ? kItFilterKrExtended : kItFilterKr;
      double f = std::clamp(kItFilterKf * std::exp2(cut * kr + kItFilterKo), kItFilterMin, kItFilterMax);
      if (2.0 * f > outputRate) f = outputRate / 2.0;
      unit->SetParameterFloat(0, static_cast<float>(f));
      unit->SetParameterFloat(1, static_cast<float>(instrument->filterResonance & 0x7F));
    }
  }
  voice->updateFlags = 0;
  ReleaseVoiceIfDone(voice);
}
