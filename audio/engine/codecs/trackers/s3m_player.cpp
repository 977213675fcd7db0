// The S3M player: rows and ticks, the effect letters with their memories and the voice update.
#include <algorithm>

#include "audio/engine/codecs/trackers/mod_module.h"
#include "audio/engine/codecs/trackers/s3m_module.h"
#include "audio/engine/core/audio_result.h"

namespace {

// Effect numbers as the cells hold them, counted from A = 1: H is 8, X is 24.
constexpr int32_t kA = 1, kB = 2, kC = 3, kD = 4, kE = 5, kF = 6, kG = 7, kH = 8, kI = 9, kJ = 10, kK = 11, kL = 12,
                  kO = 15, kQ = 17, kR = 18, kS = 19, kT = 20, kU = 21, kV = 22, kX = 24;

void Clear(MusicVoice* voice, uint8_t flags) { voice->updateFlags &= static_cast<uint8_t>(~flags); }

}  // namespace

// A period runs against frequency, so a sample with a higher C2 speed gets a smaller one: note 48
// has period 1712, and with a c2Speed of 16726 it becomes 1712 x 8363 / 16726 = 856, an octave up.
// The zero test also keeps the division defined.
int32_t S3mModule::NotePeriod(int32_t noteIndex, uint32_t c2Speed) {
  const int32_t period = AmigaNotePeriodTable(noteIndex);
  if (c2Speed == 0) return period;
  return static_cast<int32_t>(static_cast<uint64_t>(period) * kTrackerC5Speed / c2Speed);
}

// Cells lie row after row, channelCount to a row: with 8 channels, row 2, channel 3 is cell 19, at
// byte 95. Null comes back for an order, pattern or row out of range and for a pattern without
// data. The channel is not checked, so callers keep it below channelCount.
const S3mCell* S3mModule::CellAt(int32_t rowIndex, int32_t channel) const {
  if (order < 0 || order >= kTrackerOrderSlots || patterns == nullptr) return nullptr;
  const int32_t pattern = orders[order];
  if (pattern >= patternCount || patterns[pattern].data == nullptr || rowIndex < 0 || rowIndex >= kS3mRows) return nullptr;
  return reinterpret_cast<const S3mCell*>(
      patterns[pattern].data +
      (static_cast<size_t>(rowIndex) * static_cast<size_t>(channelCount) + static_cast<size_t>(channel)) * kS3mCellBytes);
}

// fx.instrument counts from 0, one less than the cell's number. Null means a number beyond the
// loaded samples; callers then fall back to EmptySample(), volume 0 and kTrackerC5Speed.
S3mSample* S3mModule::SampleOf(const ChannelEffects& fx) {
  return fx.instrument < sampleCount ? &samples[fx.instrument] : nullptr;
}

// Tick 0 plays the row and later ticks run the continuing effects. The order and row change at
// tick 0, so every tick of a row reads the same cells; jumps go to nextOrder and nextRow instead.
// An inaudible call still walks the rows and advances the position but skips the tick effects.
int32_t S3mModule::Tick(bool audible) {
  if (tick == 0) {
    if (finished != 0 && keepVoicesAtEnd == 0) {
      StopAllVoices();
    } else {
      if (nextOrder >= 0) order = nextOrder < orderCount ? nextOrder : restartOrder;
      if (nextRow >= 0) row = nextRow;
      // -1 means no jump. Both are cleared before ProcessRow, so what ScheduleFollowingRow finds
      // afterwards comes from this row's effects.
      nextOrder = nextRow = -1;
      ProcessRow(audible);
      ScheduleFollowingRow(kS3mRows);
    }
  } else if (audible) {
    ProcessTick();
  }
  // With speed 6, SE2 sets patternDelay to 12 and the row lasts 18 ticks, without being processed
  // again. The test follows ProcessRow, so an A effect already sets the length of its own row.
  if (++tick >= speed + patternDelay) {
    tick = 0;
    patternDelay = 0;
  }
  AddTickToPosition();
  volumeRefresh = 0;
  return kAudioOk;
}

// Returns the pan to the channel's initial one, dropping earlier S8, SA or X settings. On a row
// this runs before RowEffect, so a pan effect in the same cell still wins.
void S3mModule::NoteStart(MusicChannel* channel, MusicVoice* voice, int32_t c) {
  (void)channel;
  voice->pan = initialPans[c];
}

// Within a channel, later steps override earlier ones: the volume column beats the sample's
// default volume, a note cut beats both, and the effect works on the result. The jumped flag is
// shared by all channels of the row.
void S3mModule::ProcessRow(bool audible) {
  if (FinishAtVisitedRow()) return;
  bool jumped = false;
  for (int32_t c = 0; c < channelCount; ++c) {
    MusicChannel* channel = channels[c];
    ChannelEffects& fx = channel->effects;
    MusicVoice* voice = HeadVoice(channel);
    const S3mCell& cell = CellOrEmpty(CellAt(row, c));
    const bool hasNote = cell.note != 0 && cell.note != kS3mNoteCut;
    if (cell.instrument != 0) fx.instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (hasNote) fx.noteIndex = static_cast<uint8_t>(cell.note - 1);
    S3mSample* sample = SampleOf(fx);
    // Taken before the cell changes anything, so that SDx can keep the old volume and period until
    // its delay is over.
    const int32_t savedVolume = voice->noteVolume, savedPeriod = voice->period;
    // When a tremolo ends, its last offset is folded into the note volume. This has to come before
    // lastEffect is overwritten and volumeDelta cleared.
    if (fx.lastEffect == kR && cell.effect != kR) voice->noteVolume += voice->volumeDelta;
    fx.lastEffect = cell.effect;
    voice->volumeDelta = 0;
    voice->updateFlags = 0;
    if (hasNote) {
      TakeFreeVoice(channel, &voice);
      voice->sample = sample != nullptr && voice != EmptyVoice() ? static_cast<TrackerSample*>(sample) : EmptySample();
      fx.notePeriod = NotePeriod(fx.noteIndex, sample != nullptr ? sample->c2Speed : kTrackerC5Speed);
      NoteStart(channel, voice, c);
      // G and L leave the voice's period alone, because they slide it towards notePeriod.
      if (cell.effect != kG && cell.effect != kL) voice->period = fx.notePeriod;
      voice->updateFlags = StartNote;
    }
    if (cell.instrument != 0) {
      voice->noteVolume = sample != nullptr ? sample->defaultVolume : 0;
      fx.tremorCounter = 0;
      // Bit 2 of a waveform nibble lets the wave run on across notes: after S34 the vibrato
      // position survives, after S30 it restarts at 0. Bit 6 does the same for tremolo.
      if ((fx.waveformControl & 0x04) == 0) fx.vibratoPosition = 0;
      if ((fx.waveformControl & 0x40) == 0) fx.tremoloPosition = 0;
    }
    voice->frequencyDelta = 0;
    voice->updateFlags |= FrequencyChanged | VolumeChanged | PanChanged;
    // The column holds the volume plus one, leaving 0 for an empty field: 1 is silence, 65 is full
    // volume 64.
    if (cell.volume != 0) voice->noteVolume = std::min(64, cell.volume - 1);
    if (cell.note == kS3mNoteCut) voice->noteVolume = 0;
    RowEffect(c, channel, voice, cell, sample, &jumped, savedVolume, savedPeriod);
    if (audible && channel->FirstVoice() != nullptr) UpdateVoice(c, channel->FirstVoice());
  }
}

void S3mModule::RowEffect(int32_t c, MusicChannel* channel, MusicVoice* voice, const S3mCell& cell, S3mSample* sample,
                          bool* jumped, int32_t savedVolume, int32_t savedPeriod) {
  ChannelEffects& fx = channel->effects;
  const uint8_t p = cell.parameter;
  const int32_t x = p >> 4, y = p & 0x0F;
  switch (cell.effect) {
    case kA:
      if (p != 0) speed = p;
      break;
    case kB:
      nextOrder = p >= orderCount ? 0 : p;
      nextRow = 0;
      *jumped = true;
      break;
    case kC:
      // The parameter is read as two decimal digits: C32 gives row 3 x 10 + 2 = 32. If a B in an
      // earlier channel has set jumped, its order stays and only the row changes.
      nextRow = x * 10 + y;
      if (nextRow > 63) nextRow = 0;
      if (!*jumped) nextOrder = order + 1 >= orderCount ? 0 : order + 1;
      break;
    case kD: {
      Store(&fx.volumeSlideMemory, p);
      const int32_t hi = fx.volumeSlideMemory >> 4, lo = fx.volumeSlideMemory & 0x0F;
      int32_t& volume = voice->noteVolume;
      // Fine slides act once, here: 3F adds 3, F3 subtracts 3. With FastSlides() the plain slides
      // 30 and 03 also act on the row, on top of their steps in TickEffect.
      if (lo == 0x0F) volume += hi;
      else if (hi == 0x0F) volume -= lo;
      if (FastSlides()) {
        if (lo == 0) volume += hi;
        else if (hi == 0) volume -= lo;
      }
      volume = std::clamp(volume, 0, 64);
      break;
    }
    case kE:
    case kF: {
      // E and F share one memory. A larger period is a lower pitch, hence the plus sign for E.
      // Values from E0 up act only here, F3 by 12 period units and E3 by 3; smaller ones act in
      // TickEffect.
      Store(&fx.portamentoDownMemory, p);
      const uint8_t m = fx.portamentoDownMemory;
      const int32_t sign = cell.effect == kE ? 1 : -1;
      if ((m >> 4) == 0x0F) voice->period += sign * (m & 0x0F) * 4;
      else if ((m >> 4) == 0x0E) voice->period += sign * (m & 0x0F);
      break;
    }
    case kG:
      if (p != 0) fx.portamentoSpeed = p;
      fx.portamentoTarget = fx.notePeriod;
      // Without StartNote the sounding sample carries on, and its period is left for
      // TonePortamento on the later ticks.
      Clear(voice, StartNote | FrequencyChanged);
      break;
    case kH:
    case kU:
      if (x != 0) fx.vibratoSpeed = static_cast<uint8_t>(x);
      if (y != 0) fx.vibratoDepth = static_cast<uint8_t>(y);
      break;
    case kI:
      if (p != 0) {
        // I21 gives 3 ticks on and 2 off. Stored lengths are at least 1, which lets TremorStep
        // take a sum of 0 as no tremor set.
        fx.tremorOn = static_cast<uint8_t>(x + 1);
        fx.tremorOff = static_cast<uint8_t>(y + 1);
      }
      TremorStep(voice, &fx);
      break;
    case kJ: Store(&arpeggioMemory[c], p); break;
    case kK: Store(&fx.volumeSlideMemory, p); break;
    case kL:
      Store(&fx.volumeSlideMemory, p);
      fx.portamentoTarget = fx.notePeriod;
      Clear(voice, StartNote | FrequencyChanged);
      break;
    case kO: {
      const uint32_t offset = p * 256u;
      // Offsets count 256 frames a unit, so O10 starts at frame 4096. One at or past the loop end
      // stops the voice instead; without a sample the end is 0, so the voice stops for any offset.
      const uint32_t end = sample != nullptr ? static_cast<uint32_t>(sample->loopStart + sample->loopLength) : 0;
      if (offset < end) {
        voice->startOffset = static_cast<int32_t>(offset);
      } else {
        Clear(voice, StartNote);
        voice->updateFlags |= StopVoice;
      }
      break;
    }
    case kQ:
      if (p != 0) {
        fx.retriggerVolume = static_cast<uint8_t>(x);
        fx.retriggerInterval = static_cast<uint8_t>(y);
      }
      break;
    case kR:
      if (x != 0) fx.tremoloSpeed = static_cast<uint8_t>(x);
      if (y != 0) fx.tremoloDepth = static_cast<uint8_t>(y);
      break;
    case kS:
      switch (x) {
        case 2:
          // The c2Speed passed here belongs to the sample, which all channels share. This cell's
          // notePeriod has already been computed from the earlier value.
          if (sample != nullptr) TrackerFinetuneToC5Speed(this, y, &sample->c2Speed);
          break;
        case 3: fx.waveformControl = static_cast<uint8_t>((fx.waveformControl & 0xF0) | y); break;
        case 4: fx.waveformControl = static_cast<uint8_t>((fx.waveformControl & 0x0F) | y << 4); break;
        case 8:
          voice->pan = y * 16;
          voice->updateFlags |= PanChanged;
          break;
        case 0xA:
          // Swaps the two halves of the range: 0 to 7 give pans 128 to 240, 8 to 15 give 0 to 112.
          voice->pan = (y <= 7 ? y + 8 : y - 8) * 16;
          voice->updateFlags |= PanChanged;
          break;
        case 0xB: StepPatternLoop(fx, order, row, y, &nextRow); break;
        case 0xD:
          // Puts back the values from before this cell and withdraws the start; TickEffect starts
          // the note when tick reaches y.
          voice->noteVolume = savedVolume;
          voice->period = savedPeriod;
          Clear(voice, FrequencyChanged | PanChanged | VolumeChanged | StartNote);
          break;
        // Uses the speed of this moment; an A in a later channel does not rescale the delay.
        case 0xE: patternDelay = y * speed; break;
        default: break;
      }
      break;
    case kT:
      if (p >= 32) SetTempo(p);
      break;
    case kV: globalVolume = std::min<int32_t>(p, 64); break;
    case kX:
      voice->pan = p * 2;
      voice->updateFlags |= PanChanged;
      break;
    default: break;
  }
}

void S3mModule::ProcessTick() {
  for (int32_t c = 0; c < channelCount; ++c) {
    MusicChannel* channel = channels[c];
    MusicVoice* voice = HeadVoice(channel);
    const S3mCell& cell = CellOrEmpty(CellAt(row, c));
    voice->StartTick();
    // The voice goes in by address because SDx may switch to another one, which is then the one to
    // update.
    TickEffect(c, channel, &voice, cell, SampleOf(channel->effects));
    if (voice != EmptyVoice()) UpdateVoice(c, voice);
  }
}

void S3mModule::TickEffect(int32_t c, MusicChannel* channel, MusicVoice** voicePointer, const S3mCell& cell,
                           S3mSample* sample) {
  ChannelEffects& fx = channel->effects;
  MusicVoice* voice = *voicePointer;
  const int32_t x = cell.parameter >> 4, y = cell.parameter & 0x0F;
  switch (cell.effect) {
    case kD: VolumeSlide(voice, fx.volumeSlideMemory); break;
    case kE: {
      const uint8_t m = fx.portamentoDownMemory;
      if (m < 0xE0) voice->period += m * 4;
      voice->updateFlags |= FrequencyChanged;
      break;
    }
    case kF: {
      const uint8_t m = fx.portamentoDownMemory;
      if (m >= 0xE0) break;
      voice->period -= m * 4;
      // A slide up that takes the period below 1 stops the voice: period 10 with memory 03 would
      // reach -2.
      if (voice->period >= 1) voice->updateFlags |= FrequencyChanged;
      else voice->updateFlags |= StopVoice;
      break;
    }
    case kG: ModModule::TonePortamento(voice, &fx); break;
    case kH: ModModule::Vibrato(voice, &fx); break;
    case kI: TremorStep(voice, &fx); break;
    case kJ: {
      const uint8_t m = arpeggioMemory[c];
      if (m == 0) break;
      // The ticks cycle through the note, the high nibble and the low nibble in semitones. Only
      // frequencyDelta changes, so the base period survives: for note 48 at 8363 Hz, an offset of
      // 12 gives 856 - 1712 = -856.
      const int32_t phase = tick % 3;
      const int32_t offset = phase == 0 ? 0 : phase == 1 ? m >> 4 : m & 0x0F;
      const uint32_t c2 = sample != nullptr ? sample->c2Speed : kTrackerC5Speed;
      voice->frequencyDelta = NotePeriod(fx.noteIndex + offset, c2) - NotePeriod(fx.noteIndex, c2);
      voice->updateFlags |= FrequencyChanged;
      break;
    }
    case kK:
      ModModule::Vibrato(voice, &fx);
      VolumeSlide(voice, fx.volumeSlideMemory);
      break;
    case kL:
      ModModule::TonePortamento(voice, &fx);
      VolumeSlide(voice, fx.volumeSlideMemory);
      break;
    case kQ: {
      const int32_t interval = fx.retriggerInterval;
      // Counted from the row's start: interval 3 at speed 7 retriggers on ticks 3 and 6. The zero
      // test must come first, as it guards the remainder.
      if (interval == 0 || tick % interval != 0) break;
      int32_t& v = voice->noteVolume;
      ApplyRetriggerVolume(v, fx.retriggerVolume);
      v = std::clamp(v, 0, 64);
      NoteStart(channel, voice, c);
      voice->period = fx.notePeriod;
      voice->frequencyDelta = 0;
      voice->updateFlags |= VolumeChanged | PanChanged | FrequencyChanged | StartNote;
      break;
    }
    case kR: Tremolo(voice, &fx); break;
    case kU: FineVibrato(voice, &fx); break;
    case kS:
      if (x == 0xC) {
        if (tick == y) {
          voice->noteVolume = 0;
          voice->updateFlags |= VolumeChanged;
        }
      } else if (x == 0xD) {
        if (tick != y) {
          Clear(voice, VolumeChanged | FrequencyChanged | PanChanged | StartNote);
          break;
        }
        // From here the delayed cell goes through the note, instrument and volume steps that
        // ProcessRow takes on a row, with the volume column again after the default volume.
        if (TakeFreeVoice(channel, &voice)) {
          voice->sample = sample != nullptr ? static_cast<TrackerSample*>(sample) : EmptySample();
        }
        if (cell.instrument != 0) {
          voice->noteVolume = sample != nullptr ? sample->defaultVolume : 0;
          if ((fx.waveformControl & 0x04) == 0) fx.vibratoPosition = 0;
          if ((fx.waveformControl & 0x40) == 0) fx.tremoloPosition = 0;
          fx.tremorCounter = 0;
          voice->updateFlags |= VolumeChanged;
        }
        NoteStart(channel, voice, c);
        voice->period = fx.notePeriod;
        voice->frequencyDelta = 0;
        voice->updateFlags |= FrequencyChanged | PanChanged;
        if (cell.volume != 0) {
          voice->noteVolume = std::min(64, cell.volume - 1);
          voice->updateFlags |= VolumeChanged;
        }
        voice->updateFlags |= StartNote;
      }
      break;
    default: break;
  }
  *voicePointer = voice;
}

// One tick of a plain slide: 40 adds 4 and 04 subtracts 4, so at speed 6 a row's five later ticks
// move the volume by 20. With both nibbles set the volume stays, which leaves fine slides such as
// 4F to the row.
void S3mModule::VolumeSlide(MusicVoice* voice, uint8_t m) {
  if ((m & 0x0F) == 0) voice->noteVolume += m >> 4;
  else if (m < 16) voice->noteVolume -= m & 0x0F;
  voice->noteVolume = std::clamp(voice->noteVolume, 0, 64);
  voice->updateFlags |= VolumeChanged;
}

// The sign of the position picks the half of the wave. With depth 4 and a wave value of 255 the
// period moves by 1020 >> 7 = 7 units.
void S3mModule::FineVibrato(MusicVoice* voice, ChannelEffects* fx) {
  const int32_t value = Wave(fx->waveformControl & 3, fx->vibratoPosition);
  const int32_t amount = (fx->vibratoDepth * value) >> 7;
  voice->frequencyDelta = fx->vibratoPosition < 0 ? -amount : amount;
  fx->vibratoPosition = AdvancePosition(fx->vibratoPosition, fx->vibratoSpeed);
  voice->updateFlags |= FrequencyChanged;
}

// The offset is limited so that note volume plus offset stays within 0 to 64: at volume 60, depth
// 4 and wave value 255 give 1020 >> 6 = 15, cut to 4.
void S3mModule::Tremolo(MusicVoice* voice, ChannelEffects* fx) {
  const int32_t value = Wave((fx->waveformControl >> 4) & 3, fx->tremoloPosition);
  const int32_t amount = (fx->tremoloDepth * value) >> 6;
  if (fx->tremoloPosition >= 0) voice->volumeDelta = std::min(amount, 64 - voice->noteVolume);
  else voice->volumeDelta = -std::min(amount, voice->noteVolume);
  fx->tremoloPosition = AdvancePosition(fx->tremoloPosition, fx->tremoloSpeed);
  voice->updateFlags |= VolumeChanged;
}

// Runs on the row and on each later tick, and the counter carries over from row to row. With 3 on
// and 2 off, counts 0 to 2 sound, 3 and 4 are muted through volumeDelta, and noteVolume itself is
// kept.
void S3mModule::TremorStep(MusicVoice* voice, ChannelEffects* fx) {
  if (fx->tremorOn + fx->tremorOff == 0) return;
  if (fx->tremorCounter >= fx->tremorOn) voice->volumeDelta = -voice->noteVolume;
  if (++fx->tremorCounter >= fx->tremorOn + fx->tremorOff) fx->tremorCounter = 0;
  voice->updateFlags |= VolumeChanged;
}

// Combines the stored note values with their temporary offsets. Volume 32 at global volume 64
// gives level 0.5, pan 192 at width 1 gives 0.5, and period 1712 gives 8362 Hz by integer
// division. The lower bound of 1 keeps an offset from causing a division by zero or a negative
// frequency.
void S3mModule::UpdateVoice(int32_t c, MusicVoice* voice) {
  const MusicChannel* channel = channels[c];
  const int32_t volume = std::max(0, voice->noteVolume + voice->volumeDelta);
  const float level = static_cast<float>(volume * globalVolume) * kS3mVolumeScale * kS3mGlobalScale *
                      (channel != nullptr ? channel->volumeFactor : 1.0f);
  const float pan = std::clamp(static_cast<float>(voice->pan - kTrackerPanCentre) * panWidth * kTrackerPanScale, -1.0f, 1.0f);
  SendVoiceUpdate(c, voice, kAmigaClock / std::max(1, voice->period + voice->frequencyDelta), std::min(level, 1.0f), pan);
}
