// The XM player: rows, ticks, the volume column, effects, envelopes and the voice update.
#include <algorithm>
#include <cmath>

#include "audio/engine/codecs/trackers/mod_module.h"
#include "audio/engine/codecs/trackers/xm_module.h"
#include "audio/engine/core/audio_result.h"

namespace {

// Values of the cell's effect byte. Those above 15 continue the hexadecimal digits through the
// alphabet, so G is 16 and X is 33.
constexpr int32_t kEffectArpeggio = 0;
constexpr int32_t kEffectPortamentoUp = 1;
constexpr int32_t kEffectPortamentoDown = 2;
constexpr int32_t kEffectTonePortamento = 3;
constexpr int32_t kEffectVibrato = 4;
constexpr int32_t kEffectTonePortamentoSlide = 5;
constexpr int32_t kEffectVibratoSlide = 6;
constexpr int32_t kEffectTremolo = 7;
constexpr int32_t kEffectPan = 8;
constexpr int32_t kEffectSampleOffset = 9;
constexpr int32_t kEffectVolumeSlide = 10;
constexpr int32_t kEffectPositionJump = 11;
constexpr int32_t kEffectSetVolume = 12;
constexpr int32_t kEffectPatternBreak = 13;
constexpr int32_t kEffectExtended = 14;
constexpr int32_t kEffectSpeed = 15;
constexpr int32_t kEffectGlobalVolume = 16;
constexpr int32_t kEffectGlobalSlide = 17;
constexpr int32_t kEffectKeyOff = 20;
constexpr int32_t kEffectEnvelopePosition = 21;
constexpr int32_t kEffectPanSlide = 25;
constexpr int32_t kEffectRetrigger = 27;
constexpr int32_t kEffectTremor = 29;
constexpr int32_t kEffectExtraFine = 33;
// The fade level a fresh instrument starts from. After key-off each processed tick takes the
// instrument's fadeout from it, so a fadeout of 512 reaches silence after 65536 / 512 = 128 ticks.
constexpr int32_t kFullFadeout = 65536;
// Envelope values carry 16 fraction bits, so the upper limit is shifted alike. It is 64-bit
// because it bounds a sum that EnvelopeStep forms in 64 bits.
constexpr int64_t kEnvelopeTop = int64_t{kXmEnvelopeMaxValue} << 16;

// Only the note delay in RowEffect reads the saved volume, period and pan, and LengthRow does not
// pass that effect on, so zeros will do there.
const int32_t kNoSaved[3] = {0, 0, 0};

// The volume column's slides, alike on a row and on its ticks: the note volume down to 0 or up to
// 64 (a louder set volume stays until a slide up), the pan by the amount.
void VolumeColumnDown(MusicVoice* voice, int32_t amount) {
  voice->noteVolume = std::max(0, voice->noteVolume - amount);
  voice->updateFlags |= VolumeChanged;
}
void VolumeColumnUp(MusicVoice* voice, int32_t amount) {
  voice->noteVolume = std::min(64, voice->noteVolume + amount);
  voice->updateFlags |= VolumeChanged;
}
// The sum is not held to a range here; UpdateVoice clamps the pan it derives from it.
void VolumeColumnPan(MusicVoice* voice, int32_t amount) {
  voice->pan += amount;
  voice->updateFlags |= PanChanged;
}

}  // namespace

// Interpolates between neighbouring table entries by finetune / 128. With entries 856 and 808, a
// finetune of 64 gives 856 + 64 * -48 / 128 = 832. A negative finetune uses the span to the note
// below, except at note 0, which has none. The upper clamp leaves room for reading entry n + 1.
int32_t XmModule::AmigaPeriod(int32_t note, int32_t finetune) {
  // Real notes beyond the table are held at its ends.
  const int32_t n = std::clamp(note, 0, kAmigaNotePeriodCount - 2);
  const int32_t here = AmigaNotePeriodTable(n);
  const int32_t span = finetune < 0 && n > 0 ? here - AmigaNotePeriodTable(n - 1) : AmigaNotePeriodTable(n + 1) - here;
  return here + finetune * span / 128;
}

int32_t XmModule::NotePeriodOf(int32_t realNote, int32_t finetune) const {
  // Bit 0 of the song flags selects linear periods: 64 units a semitone, falling as the note
  // rises. Note 48 with finetune 64 gives 72 * 64 - 32 = 4576.
  if ((songFlags & 1) != 0) return (120 - realNote) * 64 - finetune / 2;
  return AmigaPeriod(realNote, finetune);
}

// Null stands for a position without data, so callers must test the result or pass it through
// CellOrEmpty. The channel is not checked and must be below channelCount.
const XmCell* XmModule::CellAt(int32_t rowIndex, int32_t channel) const {
  if (order < 0 || order >= kTrackerOrderSlots || patterns == nullptr) return nullptr;
  const int32_t pattern = orders[order];
  if (pattern >= patternCount || patterns[pattern].data == nullptr || rowIndex < 0 || rowIndex >= patterns[pattern].rows)
    return nullptr;
  // Cells lie row by row without gaps, and XmCell is five single bytes, so the cast needs no
  // alignment. With 8 channels, row 2 and channel 3 start at byte (2 * 8 + 3) * 5 = 95.
  return reinterpret_cast<const XmCell*>(
      patterns[pattern].data +
      (static_cast<size_t>(rowIndex) * static_cast<size_t>(channelCount) + static_cast<size_t>(channel)) * kXmCellBytes);
}

// Both outputs are set on every path. An unknown instrument yields emptyInstrument_, whose address
// ProcessRow compares to recognise the case, and a null sample; the instrument pointer can
// therefore be used without a test, the sample pointer cannot.
void XmModule::Lookup(const ChannelEffects& fx, XmInstrument** instrument, XmSample** sample) {
  if (fx.instrument < instrumentCount && instruments != nullptr) {
    XmInstrument& found = instruments[fx.instrument];
    // The map is indexed by the written note, before the sample's relative note is added. Notes
    // beyond its 96 entries use sample 0.
    const int32_t number = fx.noteIndex < 96 ? found.sampleMap[fx.noteIndex] : 0;
    *instrument = &found;
    *sample = number < kXmMaxSamplesPerInstrument ? &found.samples[number] : nullptr;
    return;
  }
  *instrument = &emptyInstrument_;
  *sample = nullptr;
}

// ---- The tick driver -------------------------------------------------------------------------------

void XmModule::ClockStep() {
  // A row lasts speed + patternDelay ticks: at speed 6 with a delay of 12 the tick runs from 0 to
  // 17. The delay is cleared only when the row is over, since the comparison needs it on every
  // tick. A speed of 0 cannot advance the row, so it ends the song.
  if (speed != 0) {
    if (++tick >= speed + patternDelay) {
      tick = 0;
      patternDelay = 0;
    }
  } else {
    finished = 1;
  }
  AddTickToPosition();
  volumeRefresh = 0;
}

template <void (XmModule::*processRow)()>
void XmModule::PlayRow() {
  // A negative pending value means that no change was asked for, so order and row can be replaced
  // independently.
  if (nextOrder >= 0) order = nextOrder;
  if (nextRow >= 0) row = nextRow;
  // Cleared before the row runs, because its jump, break and loop effects write the next position
  // into these fields. Clearing them afterwards would lose the jump.
  nextOrder = nextRow = -1;
  (this->*processRow)();
  ScheduleFollowingRow(PatternRows(order));
}

// Tick 0 plays the row even when the tick is not audible, so that the song position and the effect
// memories stay right. Only the work between rows is skipped, and the clock moves in both cases.
int32_t XmModule::Tick(bool audible) {
  if (tick == 0) {
    if (finished != 0 && keepVoicesAtEnd == 0) {
      StopAllVoices();
    } else {
      PlayRow<&XmModule::ProcessRow>();
    }
  } else if (audible) {
    ProcessTick();
  }
  ClockStep();
  return kAudioOk;
}

// Reuses RowEffect, so that measured and played songs follow the same jump rules. The effects let
// through work on the song's fields or the channel's loop state, so the empty voice, null sample
// and empty instrument are enough.
void XmModule::LengthRow() {
  if (FinishAtVisitedRow()) return;
  const XmCell* cells = CellAt(row, 0);
  if (cells == nullptr) return;
  // Shared by all channels of the row: a pattern break must know whether a channel to its left has
  // already jumped.
  bool jumped = false;
  for (int32_t c = 0; c < channelCount; ++c) {
    const XmCell& cell = cells[c];
    const uint8_t p = cell.parameter;
    switch (cell.effect) {
      case kEffectPositionJump:
      case kEffectPatternBreak:
      case kEffectSpeed:
        RowEffect(c, channels[c], EmptyVoice(), cell, nullptr, &emptyInstrument_, false, &jumped, kNoSaved);
        break;
      case kEffectExtended:
        // Of the extended effects only the pattern loop (6) and the pattern delay (14) change how
        // long the song lasts.
        if ((p >> 4) == 0x6 || (p >> 4) == 0xE)
          RowEffect(c, channels[c], EmptyVoice(), cell, nullptr, &emptyInstrument_, false, &jumped, kNoSaved);
        break;
      default: break;
    }
  }
}

void XmModule::LengthTick() {
  // The other ticks still go through ClockStep, so speed and pattern delay count as they do in
  // playback.
  if (tick == 0) {
    PlayRow<&XmModule::LengthRow>();
  }
  ClockStep();
}

// ---- Rows ------------------------------------------------------------------------------------------

void XmModule::ProcessRow() {
  if (FinishAtVisitedRow()) return;
  bool jumped = false;
  for (int32_t c = 0; c < channelCount; ++c) {
    MusicChannel* channel = channels[c];
    ChannelEffects& fx = channel->effects;
    MusicVoice* voice = HeadVoice(channel);
    const XmCell& cell = CellOrEmpty(CellAt(row, c));
    // A slide needs a voice to slide. On a channel without one the row is treated as an ordinary
    // note: its instrument and note are taken and StartNote is kept.
    const bool portamentoRow =
        (cell.effect == kEffectTonePortamento || cell.effect == kEffectTonePortamentoSlide) && voice != EmptyVoice();
    const bool hasNote = cell.note != 0 && cell.note != kXmKeyOff;
    // Cell numbers start at 1 and 0 means none, so the channel keeps its earlier choice. A
    // portamento row leaves both indices alone, so Lookup still finds the sample that is sounding.
    if (cell.instrument != 0 && !portamentoRow) fx.instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (hasNote && !portamentoRow) fx.noteIndex = static_cast<uint8_t>(cell.note - 1);
    XmInstrument* instrument = nullptr;
    XmSample* sample = nullptr;
    Lookup(fx, &instrument, &sample);
    const bool knownInstrument = instrument != &emptyInstrument_;
    if (knownInstrument && !portamentoRow) voice->sample = sample != nullptr ? sample : static_cast<TrackerSample*>(EmptySample());
    // Taken before the row changes the voice; a note delay puts these values back until its tick
    // arrives.
    const int32_t saved[3] = {voice->noteVolume, voice->period, voice->pan};
    // When a tremolo ends, its last offset becomes part of the note volume. This has to happen
    // before volumeDelta is cleared below.
    if (fx.lastEffect == kEffectTremolo && cell.effect != kEffectTremolo) voice->noteVolume += voice->volumeDelta;
    fx.lastEffect = cell.effect;
    voice->volumeDelta = 0;
    voice->updateFlags = 0;
    XmSample* playing = sample;
    if (hasNote) {
      // The call can point voice at another voice, which does not have this channel's sample yet.
      // Everything below must use the updated pointer.
      if (TakeFreeVoice(channel, &voice)) {
        voice->sample = sample != nullptr ? sample : static_cast<TrackerSample*>(EmptySample());
      } else if (voice == EmptyVoice()) {
        voice->sample = EmptySample();
      }
      const int32_t relative = playing != nullptr ? playing->relativeNote : 0;
      const int32_t finetune = playing != nullptr ? playing->finetune : 0;
      // The note that sounds, counted from 0: a written note of 49 with a relative note of 12
      // gives 60. Arpeggio reads it again on later ticks.
      fx.realNote = static_cast<uint8_t>(relative + cell.note - 1);
      fx.notePeriod = NotePeriodOf(fx.realNote, finetune);
      // With a tone portamento the voice keeps its old period as the start of the slide, and
      // notePeriod becomes the target.
      if (cell.effect != kEffectTonePortamento && cell.effect != kEffectTonePortamentoSlide) voice->period = fx.notePeriod;
      // Assigned rather than added, which discards any flags left on a newly taken voice.
      voice->updateFlags = StartNote;
    }
    voice->frequencyDelta = 0;
    voice->updateFlags |= FrequencyChanged | VolumeChanged;
    // The order decides who wins. The instrument's defaults come first, then the volume column,
    // then the effect: volume column 0x30 sets 32, but effect 12 with 0x10 on the same row leaves
    // 16. Automatic vibrato adds to the frequency offset that the effect has set, so it follows,
    // and UpdateVoice sends the result.
    StartInstrument(channel, voice, cell, instrument, playing);
    RowEffect(c, channel, voice, cell, playing, instrument, portamentoRow, &jumped, saved);
    AutoVibrato(voice, instrument);
    UpdateVoice(c, voice);
  }
}

void XmModule::StartInstrument(MusicChannel* channel, MusicVoice* voice, const XmCell& cell, XmInstrument* instrument,
                               XmSample* sample) {
  ChannelEffects& fx = channel->effects;
  // An instrument number resets volume, pan, envelopes and fade even without a note, and on a
  // portamento row too, where the sample is still the sounding one.
  if (cell.instrument != 0) {
    voice->noteVolume = sample != nullptr ? sample->defaultVolume : 0;
    voice->pan = sample != nullptr ? sample->defaultPan : kTrackerPanCentre;
    // The volume envelope starts at full level, 64, and the panning envelope at its middle, 32. An
    // instrument whose volume envelope is off keeps that 64 as a constant factor in UpdateVoice.
    voice->volumeEnvelope = EnvelopeState{0, 0, 64 * 65536, 64, 0, 0};
    voice->panningEnvelope = EnvelopeState{0, 0, 32 * 65536, 32, 0, 0};
    voice->fadeoutVolume = kFullFadeout;
    voice->keyOff = 0;
    voice->autoVibratoPosition = 0;
    voice->autoVibratoRamp = 0;
    // Bit 2 of each waveform nibble keeps the wave running across notes: the low nibble is for
    // vibrato, the high one for tremolo. Control value 4 therefore leaves vibratoPosition as it
    // was.
    if ((fx.waveformControl & 0x04) == 0) fx.vibratoPosition = 0;
    if ((fx.waveformControl & 0x40) == 0) fx.tremoloPosition = 0;
    fx.tremorCounter = 0;
    voice->updateFlags |= VolumeChanged | PanChanged;
  }
  // Must follow the reset above, or the sample's default volume would overwrite the column's.
  if (cell.volume != 0) ApplyVolumeColumn(channel, voice, cell.volume);
  // Set before the envelopes step, so that a sustain point is released on this very tick.
  if (cell.note == kXmKeyOff || cell.effect == kEffectKeyOff) voice->keyOff = 1;
  if ((instrument->volumeEnvelope.flags & 1) != 0) {
    EnvelopeStep(instrument->volumeEnvelope, &voice->volumeEnvelope, voice->keyOff != 0);
    voice->updateFlags |= VolumeChanged;
  } else if (voice->keyOff != 0) {
    // Without a volume envelope there is no release to play, so key-off silences the note at once.
    // The zero stays until an instrument number resets the envelope state.
    voice->volumeEnvelope.current = 0;
  }
  if ((instrument->panningEnvelope.flags & 1) != 0) {
    EnvelopeStep(instrument->panningEnvelope, &voice->panningEnvelope, voice->keyOff != 0);
    voice->updateFlags |= PanChanged;
  }
  if (voice->keyOff != 0) {
    voice->fadeoutVolume = std::max(0, voice->fadeoutVolume - instrument->fadeout);
    voice->updateFlags |= VolumeChanged;
  }
}

void XmModule::ApplyVolumeColumn(MusicChannel* channel, MusicVoice* voice, uint8_t value) {
  ChannelEffects& fx = channel->effects;
  const int32_t v = value & 0x0F;
  // Volumes are stored with 16 added: 0x10 is 0 and 0x50 is 64. Values from 0x51 to 0x5F match no
  // case below and do nothing.
  if (value >= 0x10 && value <= 0x50) {
    voice->noteVolume = value - 16;
    voice->updateFlags |= VolumeChanged;
    return;
  }
  switch (value >> 4) {
    // High nibbles 6 and 7 slide here and again on each later tick in VolumeColumnTick; 8 and 9
    // act on the row only.
    case 0x6:
    case 0x8: VolumeColumnDown(voice, v); break;
    case 0x7:
    case 0x9: VolumeColumnUp(voice, v); break;
    case 0xA: fx.vibratoSpeed = static_cast<uint8_t>(v); break;
    case 0xB: fx.vibratoDepth = static_cast<uint8_t>(v); break;
    case 0xC:
      voice->pan = v * 16;
      voice->updateFlags |= PanChanged;
      break;
    case 0xD: VolumeColumnPan(voice, -v); break;
    case 0xE: VolumeColumnPan(voice, v); break;
    case 0xF:
      // The nibble is scaled to the range of the effect's parameter, so 0xF3 gives speed 48. A
      // zero nibble keeps the channel's earlier speed.
      if (v != 0) fx.portamentoSpeed = static_cast<uint8_t>(v * 16);
      fx.portamentoTarget = fx.notePeriod;
      voice->updateFlags &= static_cast<uint8_t>(~StartNote);
      break;
    default: break;
  }
}

// Holds only the commands that continue between rows. Set volume, fine slides, vibrato speed and
// set pan have done their work in ApplyVolumeColumn.
void XmModule::VolumeColumnTick(MusicChannel* channel, MusicVoice* voice, uint8_t value) {
  ChannelEffects& fx = channel->effects;
  const int32_t v = value & 0x0F;
  switch (value >> 4) {
    case 0x6: VolumeColumnDown(voice, v); break;
    case 0x7: VolumeColumnUp(voice, v); break;
    case 0xB:
      fx.vibratoDepth = static_cast<uint8_t>(v);
      Vibrato(voice, &fx);
      fx.vibratoPosition = AdvancePosition(fx.vibratoPosition, fx.vibratoSpeed);
      break;
    case 0xD: VolumeColumnPan(voice, -v); break;
    case 0xE: VolumeColumnPan(voice, v); break;
    case 0xF: ModModule::TonePortamento(voice, &fx); break;
    default: break;
  }
}

// Overwrites the frequency offset, so it must run before AutoVibrato, which adds to it. The
// masking leaves multiples of 4: depth 8 with a wave value of 255 gives 2040 >> 5 = 63, then 60.
// The sign of the position gives the direction. The position is advanced by the callers, on ticks
// only.
void XmModule::Vibrato(MusicVoice* voice, ChannelEffects* fx) {
  const int32_t p = fx->vibratoPosition;
  const int32_t a = Wave(fx->waveformControl & 3, p);
  const int32_t delta = ((fx->vibratoDepth * a) >> 5) & ~3;
  voice->frequencyDelta = p >= 0 ? -delta : delta;
  voice->updateFlags |= FrequencyChanged;
}

// Does what an effect does once per row and stores parameters for TickEffect. Slides such as
// portamento up move nothing here, so at speed 1, without a pattern delay, they have no effect.
void XmModule::RowEffect(int32_t, MusicChannel* channel, MusicVoice* voice, const XmCell& cell, XmSample* sample,
                         XmInstrument* instrument, bool portamentoRow, bool* jumped, const int32_t saved[3]) {
  ChannelEffects& fx = channel->effects;
  const uint8_t p = cell.parameter;
  const int32_t x = p >> 4, y = p & 0x0F;
  switch (cell.effect) {
    case kEffectPortamentoUp: Store(&fx.portamentoUpMemory, p); break;
    case kEffectPortamentoDown: Store(&fx.portamentoDownMemory, p); break;
    case kEffectTonePortamento:
      if (p != 0) fx.portamentoSpeed = p;
      fx.portamentoTarget = fx.notePeriod;
      if (portamentoRow) voice->updateFlags &= static_cast<uint8_t>(~StartNote);
      voice->updateFlags &= static_cast<uint8_t>(~FrequencyChanged);
      break;
    case kEffectVibrato:
      if (x != 0) fx.vibratoSpeed = static_cast<uint8_t>(x);
      if (y != 0) fx.vibratoDepth = static_cast<uint8_t>(y);
      Vibrato(voice, &fx);
      break;
    case kEffectTonePortamentoSlide:
      fx.portamentoTarget = fx.notePeriod;
      Store(&fx.volumeSlideMemory, p);
      if (portamentoRow) voice->updateFlags &= static_cast<uint8_t>(~StartNote);
      voice->updateFlags &= static_cast<uint8_t>(~FrequencyChanged);
      break;
    case kEffectVibratoSlide:
      Store(&fx.volumeSlideMemory, p);
      Vibrato(voice, &fx);
      break;
    case kEffectTremolo:
      if (x != 0) fx.tremoloSpeed = static_cast<uint8_t>(x);
      if (y != 0) fx.tremoloDepth = static_cast<uint8_t>(y);
      break;
    case kEffectPan:
      voice->pan = p;
      voice->updateFlags |= PanChanged;
      break;
    case kEffectSampleOffset: {
      if (p != 0) fx.sampleOffsetMemory = p;
      // The parameter counts blocks of 256 frames, so 0x10 starts at frame 4096. A parameter of 0
      // repeats the channel's last offset.
      const int32_t offset = static_cast<int32_t>(fx.sampleOffsetMemory) * 256;
      const int64_t end = sample != nullptr ? static_cast<int64_t>(sample->loopStart) + sample->loopLength : 0;
      // An offset at or past the loop's end leaves nothing to play, so the note is dropped and the
      // voice stopped. Without a sample the end is 0 and every offset takes that branch.
      if (offset < end) {
        voice->startOffset = offset;
      } else {
        voice->updateFlags &= static_cast<uint8_t>(~StartNote);
        voice->updateFlags |= StopVoice;
      }
      break;
    }
    case kEffectVolumeSlide: Store(&fx.volumeSlideMemory, p); break;
    case kEffectPositionJump:
      nextOrder = p;
      nextRow = 0;
      // A target beyond the song's last order restarts at order 0 and marks the song as finished.
      if (p >= orderCount) {
        nextOrder = 0;
        finished = 1;
      }
      *jumped = true;
      break;
    case kEffectSetVolume:
      voice->noteVolume = p;
      voice->updateFlags |= VolumeChanged;
      break;
    case kEffectPatternBreak:
      // The parameter is read as two decimal digits: 0x32 is row 32, not 50. Results above 63,
      // such as 0x64, go to row 0.
      nextRow = x * 10 + y;
      if (nextRow > 63) nextRow = 0;
      // An earlier jump in the row keeps its order: a jump to 5 followed by a break to row 16
      // continues at order 5, row 16. With the break in the earlier channel, the jump resets the
      // row to 0.
      if (!*jumped) nextOrder = order + 1 >= orderCount ? 0 : order + 1;
      break;
    case kEffectExtended:
      switch (x) {
        case 0x1:
          Store(&fx.finePortamentoUpMemory, static_cast<uint8_t>(y));
          // A fine slide moves once per row, in the same steps of 4 units that the ordinary
          // portamento uses on each tick.
          voice->period -= fx.finePortamentoUpMemory * 4;
          break;
        case 0x2:
          Store(&fx.finePortamentoDownMemory, static_cast<uint8_t>(y));
          voice->period += fx.finePortamentoDownMemory * 4;
          break;
        case 0x4: fx.waveformControl = static_cast<uint8_t>((fx.waveformControl & 0xF0) | y); break;
        case 0x5:
          // Written into the sample itself, so it reaches later notes of every channel that uses
          // this sample. The period of this row's note has already been computed.
          if (sample != nullptr) sample->finetune = y;
          break;
        case 0x6:
          StepPatternLoop(fx, order, row, y, &nextRow);
          break;
        case 0x7: fx.waveformControl = static_cast<uint8_t>((fx.waveformControl & 0x0F) | y << 4); break;
        case 0x8:
          voice->pan = y * 16;
          voice->updateFlags |= PanChanged;
          break;
        case 0xA:
          Store(&fx.fineVolumeMemory, static_cast<uint8_t>(y));
          voice->noteVolume = std::min(64, voice->noteVolume + fx.fineVolumeMemory);
          voice->updateFlags |= VolumeChanged;
          break;
        case 0xB:
          Store(&fx.fineVolumeMemory, static_cast<uint8_t>(y));
          voice->noteVolume = std::max(0, voice->noteVolume - fx.fineVolumeMemory);
          voice->updateFlags |= VolumeChanged;
          break;
        case 0xD:
          // Undoes what the row did to volume, period and pan and withholds the start, so the old
          // note goes on unchanged. TickEffect starts the new one on tick y; a y at or beyond the
          // row's tick count never gets there.
          voice->noteVolume = saved[0];
          voice->period = saved[1];
          voice->pan = saved[2];
          voice->updateFlags &= static_cast<uint8_t>(~(FrequencyChanged | VolumeChanged | PanChanged | StartNote));
          break;
        // Counted in ticks at the speed in force now: at speed 6 a parameter of 2 adds 12 ticks. A
        // speed change in a later channel of the same row does not rescale it.
        case 0xE: patternDelay = y * speed; break;
        default: break;
      }
      break;
    case kEffectSpeed:
      // One effect serves both: 32 and above set the tempo, 1 to 31 the ticks per row. Zero is
      // ignored, so it cannot bring about the speed of 0 that ends the song.
      if (p >= 32) SetTempo(p);
      else if (p != 0) speed = p;
      break;
    case kEffectGlobalVolume:
      globalVolume = std::min<int32_t>(p, 64);
      voice->updateFlags |= VolumeChanged;
      break;
    case kEffectGlobalSlide: Store(&globalVolumeSlideMemory, p); break;
    case kEffectEnvelopePosition: EnvelopePosition(instrument->volumeEnvelope, &voice->volumeEnvelope, p); break;
    case kEffectPanSlide:
      Store(&fx.panSlideMemory, p);
      if (p != 0) voice->updateFlags |= PanChanged;
      break;
    case kEffectRetrigger:
      if (p != 0) {
        fx.retriggerVolume = static_cast<uint8_t>(x);
        fx.retriggerInterval = static_cast<uint8_t>(y);
      }
      break;
    case kEffectTremor:
      if (p != 0) {
        // Parameter 0x21 gives 3 ticks on and 2 off: the counter runs from 0 to 4 and the voice is
        // silent at 3 and 4. The silence is an offset that cancels noteVolume, so the volume
        // itself survives. The counter moves on rows as well as ticks, which lets the pattern run
        // on across rows.
        fx.tremorOn = static_cast<uint8_t>(x + 1);
        fx.tremorOff = static_cast<uint8_t>(y + 1);
      }
      if (fx.tremorCounter >= fx.tremorOn) voice->volumeDelta = -voice->noteVolume;
      if (++fx.tremorCounter >= fx.tremorOn + fx.tremorOff) fx.tremorCounter = 0;
      voice->updateFlags |= VolumeChanged;
      break;
    case kEffectExtraFine:
      // The high nibble picks the direction, 1 up and 2 down. Steps are single period units, a
      // quarter of those of the fine slides.
      if (x == 1) {
        Store(&fx.extraFineUpMemory, static_cast<uint8_t>(y));
        voice->period -= fx.extraFineUpMemory;
      } else if (x == 2) {
        Store(&fx.extraFineDownMemory, static_cast<uint8_t>(y));
        voice->period += fx.extraFineDownMemory;
      }
      break;
    default: break;
  }
}

// ---- Ticks -----------------------------------------------------------------------------------------

void XmModule::ProcessTick() {
  // Order and row change only in PlayRow, so CellAt still finds the cell that the row played. The
  // steps follow ProcessRow's order: envelopes, fade-out, volume column, effect, automatic
  // vibrato, voice update.
  for (int32_t c = 0; c < channelCount; ++c) {
    MusicChannel* channel = channels[c];
    MusicVoice* voice = HeadVoice(channel);
    const XmCell& cell = CellOrEmpty(CellAt(row, c));
    XmInstrument* instrument = nullptr;
    XmSample* sample = nullptr;
    Lookup(channel->effects, &instrument, &sample);
    voice->StartTick();
    if ((instrument->volumeEnvelope.flags & 1) != 0) {
      EnvelopeStep(instrument->volumeEnvelope, &voice->volumeEnvelope, voice->keyOff != 0);
      voice->updateFlags |= VolumeChanged;
    }
    if ((instrument->panningEnvelope.flags & 1) != 0) {
      EnvelopeStep(instrument->panningEnvelope, &voice->panningEnvelope, voice->keyOff != 0);
      voice->updateFlags |= PanChanged;
    }
    if (voice->keyOff != 0) {
      voice->fadeoutVolume = std::max(0, voice->fadeoutVolume - instrument->fadeout);
      voice->updateFlags |= VolumeChanged;
    }
    VolumeColumnTick(channel, voice, cell.volume);
    // The voice goes by address because a delayed note can take another one; the two calls below
    // must then act on that voice.
    TickEffect(channel, &voice, cell, sample, instrument);
    AutoVibrato(voice, instrument);
    UpdateVoice(c, voice);
  }
}

void XmModule::TickEffect(MusicChannel* channel, MusicVoice** voicePointer, const XmCell& cell, XmSample* sample,
                          XmInstrument* instrument) {
  ChannelEffects& fx = channel->effects;
  MusicVoice* voice = *voicePointer;
  const uint8_t p = cell.parameter;
  const int32_t x = p >> 4, y = p & 0x0F;
  const bool linear = (songFlags & 1) != 0;
  switch (cell.effect) {
    case kEffectArpeggio:
      if (p != 0) {
        // Cycles through the base note, x and y: parameter 0x37 plays 3 semitones up on tick 1, 7
        // up on tick 2 and the base on tick 3. The shift lives in frequencyDelta, so the voice's
        // own period is untouched.
        const int32_t phase = tick % 3;
        const int32_t offset = phase == 1 ? x : phase == 2 ? y : 0;
        if (offset != 0) {
          const int32_t finetune = sample != nullptr ? sample->finetune : 0;
          // A linear semitone is 64 units at any pitch, so 3 semitones are -192. Amiga steps
          // shrink as notes rise, so there the offset is the difference between two computed
          // periods.
          voice->frequencyDelta = linear ? -64 * offset
                                         : AmigaPeriod(fx.realNote + offset, finetune) - AmigaPeriod(fx.realNote, finetune);
        }
        voice->updateFlags |= FrequencyChanged;
      }
      break;
    case kEffectPortamentoUp:
      voice->frequencyDelta = 0;
      // Only the upward slide can run into the smallest period, so only it is limited here.
      voice->period = std::max(kTrackerMinPeriod, voice->period - fx.portamentoUpMemory * 4);
      voice->updateFlags |= FrequencyChanged;
      break;
    case kEffectPortamentoDown:
      voice->frequencyDelta = 0;
      voice->period += fx.portamentoDownMemory * 4;
      voice->updateFlags |= FrequencyChanged;
      break;
    case kEffectTonePortamento:
      voice->frequencyDelta = 0;
      ModModule::TonePortamento(voice, &fx);
      break;
    case kEffectVibrato:
      Vibrato(voice, &fx);
      fx.vibratoPosition = AdvancePosition(fx.vibratoPosition, fx.vibratoSpeed);
      break;
    case kEffectTonePortamentoSlide:
      voice->frequencyDelta = 0;
      ModModule::TonePortamento(voice, &fx);
      VolumeSlide(voice, fx.volumeSlideMemory);
      break;
    case kEffectVibratoSlide:
      Vibrato(voice, &fx);
      fx.vibratoPosition = AdvancePosition(fx.vibratoPosition, fx.vibratoSpeed);
      VolumeSlide(voice, fx.volumeSlideMemory);
      break;
    case kEffectTremolo: ModModule::Tremolo(voice, &fx); break;
    case kEffectVolumeSlide: VolumeSlide(voice, fx.volumeSlideMemory); break;
    case kEffectGlobalSlide: {
      const int32_t gx = globalVolumeSlideMemory >> 4, gy = globalVolumeSlideMemory & 0x0F;
      // An upward nibble wins when both are set: 0x21 raises by 2 on each tick. The slide runs
      // once for each channel that carries it.
      if (gx != 0) globalVolume = std::min(64, globalVolume + gx);
      else if (gy != 0) globalVolume = std::max(0, globalVolume - gy);
      break;
    }
    case kEffectPanSlide: {
      const int32_t px = fx.panSlideMemory >> 4, py = fx.panSlideMemory & 0x0F;
      if (px != 0) voice->pan = std::min(255, voice->pan + px);
      else if (py != 0) voice->pan = std::max(0, voice->pan - py);
      voice->updateFlags |= PanChanged;
      break;
    }
    case kEffectRetrigger:
      // With interval 3 and speed 8 the sample restarts on ticks 3 and 6. The first test also
      // keeps the remainder from dividing by 0.
      if (fx.retriggerInterval != 0 && tick % fx.retriggerInterval == 0) {
        int32_t& v = voice->noteVolume;
        ApplyRetriggerVolume(v, fx.retriggerVolume);
        // Limited only when a volume change was asked for, so a note volume above 64, which effect
        // 12 can set, survives a plain retrigger.
        if (fx.retriggerVolume != 0) v = std::clamp(v, 0, 64);
        voice->updateFlags |= VolumeChanged | StartNote;
      }
      break;
    case kEffectTremor:
      if (fx.tremorCounter >= fx.tremorOn) voice->volumeDelta = -voice->noteVolume;
      if (++fx.tremorCounter >= fx.tremorOn + fx.tremorOff) fx.tremorCounter = 0;
      voice->updateFlags |= VolumeChanged;
      break;
    case kEffectExtended:
      if (x == 0x9) {
        // Restarts on every multiple of y after the row: y of 2 at speed 6 restarts on ticks 2 and
        // 4. A y of 0 is excluded, as it would divide by 0.
        if (y != 0 && tick % y == 0) voice->updateFlags |= StartNote | VolumeChanged | FrequencyChanged;
      } else if (x == 0xC) {
        if (tick == y) {
          // The cut only takes the volume to 0 and leaves the voice running, so a later volume
          // command can bring the note back.
          voice->noteVolume = 0;
          voice->updateFlags |= VolumeChanged;
        }
      } else if (x == 0xD) {
        if (tick == y) {
          // The note that RowEffect held back starts here, with the period ProcessRow stored in
          // notePeriod. On a row without a note that is the channel's previous note, which starts
          // again.
          TakeFreeVoice(channel, &voice);
          voice->sample = sample != nullptr ? static_cast<TrackerSample*>(sample) : EmptySample();
          voice->period = fx.notePeriod;
          voice->updateFlags |= FrequencyChanged | StartNote;
          // Runs a second time because the row's result was undone: the default volume, the pan
          // and the volume column have to be applied anew to the voice that now plays.
          StartInstrument(channel, voice, cell, instrument, sample);
        } else {
          voice->updateFlags &= static_cast<uint8_t>(~(FrequencyChanged | VolumeChanged | PanChanged | StartNote));
        }
      }
      break;
    default: break;
  }
  *voicePointer = voice;
}

// ---- Envelopes and automatic vibrato ---------------------------------------------------------------

void XmModule::EnvelopeStep(const XmEnvelope& envelope, EnvelopeState* state, bool keyOff) {
  // Once the last point has been reached, current holds its value and nothing moves until the
  // state is reset or repositioned.
  if (state->done != 0) return;
  const int32_t count = envelope.count;
  auto x = [&envelope](int32_t i) { return static_cast<int32_t>(envelope.points[i][0]); };
  auto y = [&envelope](int32_t i) { return static_cast<int32_t>(envelope.points[i][1]); };
  // Here node is the point being approached. With points (0, 64) and (16, 32), tick 0 sets a step
  // of -2, tick 1 gives 62 and tick 15 gives 34; tick 16 meets the last point, which sets 32 and
  // ends the envelope.
  if (state->node < count && state->tick != 0 && state->tick != x(state->node)) {
    // Held to the envelope's range: a slope never runs past it however long the segment lasts.
    state->value = static_cast<int32_t>(std::clamp<int64_t>(int64_t{state->value} + state->step, 0, kEnvelopeTop));
  } else if (state->node < count) {
    const bool loops = (envelope.flags & 4) != 0;
    const bool sustains = (envelope.flags & 2) != 0;
    // Points sharing one x are passed in one step; a loop over such points ends after one round.
    for (int32_t guard = 0; guard <= 2 * count + 2; ++guard) {
      // Tested before the end of the envelope, so that a loop ending on the last point repeats
      // instead of finishing. The tick goes back with the node, since the two are compared.
      if (loops && state->node == envelope.loopEnd) {
        state->node = envelope.loopStart;
        state->tick = x(state->node);
      }
      if (state->node >= count - 1) {
        state->current = y(count - 1);
        state->done = 1;
        return;
      }
      // Returns without advancing the tick, so the next call comes to the same point again. That
      // holds the level until key-off lets it pass.
      if (sustains && state->node == envelope.sustain && !keyOff) {
        state->current = y(state->node);
        return;
      }
      const int32_t n = state->node;
      const int32_t dx = x(n + 1) - x(n);
      // The slope per tick with 16 fraction bits: from 64 to 32 over 16 ticks is -131072, or -2.
      // Points that share one x have no slope, and the test avoids the division by 0.
      state->step = dx != 0 ? ((y(n + 1) - y(n)) * 65536) / dx : 0;
      state->value = y(n) * 65536;
      // From here on node names the segment's end. If that point lies on the current tick as well,
      // the loop handles it at once.
      ++state->node;
      if (!(state->node < count && x(state->node) == state->tick)) break;
    }
  }
  state->current = state->value >> 16;
  ++state->tick;
}

// On a row this runs after StartInstrument has stepped the envelope, so the position set here
// decides the row's level.
void XmModule::EnvelopePosition(const XmEnvelope& envelope, EnvelopeState* state, int32_t p) {
  if ((envelope.flags & 1) == 0) return;
  const int32_t count = envelope.count;
  int32_t i = 0;
  while (i + 1 < count && p > envelope.points[i + 1][0]) ++i;
  // The search gets this far only when the position lies beyond the last point. The envelope then
  // rests at its final value.
  if (i >= count - 1) {
    state->current = envelope.points[count - 1][1];
    state->done = 1;
    return;
  }
  const int32_t x0 = envelope.points[i][0], x1 = envelope.points[i + 1][0];
  const int32_t y0 = envelope.points[i][1], y1 = envelope.points[i + 1][1];
  state->done = 0;
  state->tick = p;
  state->step = x1 != x0 ? ((y1 - y0) * 65536) / (x1 - x0) : 0;
  // Rebuilds the state of a walk that had reached this position. Between (0, 0) and (10, 64),
  // position 5 gives a step of 419430 and a value of 2097150, whose whole part is 31 because the
  // step was rounded down.
  state->value = y0 * 65536 + state->step * (p - x0);
  state->current = state->value >> 16;
  state->node = i + 1;
}

void XmModule::AutoVibrato(MusicVoice* voice, const XmInstrument* instrument) {
  const int32_t q = voice->autoVibratoPosition;
  int32_t a = 0;
  // The position runs from 0 to 255 for one wave. Type 1 is a square of 64 and -64. Type 2 falls
  // from 0 to -64, jumps to 64 and falls back to 0. Type 3 is the opposite ramp, rising to 64 and
  // jumping to -64 halfway.
  switch (instrument->vibratoType) {
    case 0: a = ItSineTable(q); break;
    case 1: a = q < 128 ? 64 : -64; break;
    case 2: a = (128 - ((q + 128) & 255)) >> 1; break;
    case 3: a = (128 - ((384 - q) & 255)) >> 1; break;
    default: a = 0; break;
  }
  int32_t d = instrument->vibratoDepth * a;
  // The sweep fades the vibrato in: with a sweep of 32, the ramp at 8 gives a quarter of the
  // depth. A sweep of 0 means full depth from the start and must skip the division.
  if (instrument->vibratoSweep != 0) d = d * voice->autoVibratoRamp / instrument->vibratoSweep;
  // Added, so it combines with a vibrato or arpeggio offset already set on this tick. Depth 8 at
  // the wave's peak of 64 shifts the period by 8 units.
  voice->frequencyDelta += d >> 6;
  if (voice->autoVibratoRamp < instrument->vibratoSweep) ++voice->autoVibratoRamp;
  voice->autoVibratoPosition += instrument->vibratoRate;
  // The rate is a byte, so the sum is at most 510 and one subtraction brings it back into range.
  if (voice->autoVibratoPosition > 255) voice->autoVibratoPosition -= 256;
  voice->updateFlags |= FrequencyChanged;
}

// ---- The voice update ------------------------------------------------------------------------------

void XmModule::UpdateVoice(int32_t c, MusicVoice* voice) {
  // With silent updates the song state has already moved on, but nothing is sent, and the flags
  // are dropped so that they do not build up.
  if (silentUpdates != 0) {
    voice->updateFlags = 0;
    return;
  }
  const MusicChannel* channel = channels[c];
  // All volume stages multiply, so a zero in any of them silences the voice. A tremolo offset can
  // make the sum negative; the limit at 0 in the final call catches that.
  const double level = static_cast<double>(voice->noteVolume + voice->volumeDelta) * voice->volumeEnvelope.current *
                       voice->fadeoutVolume * globalVolume * kXmVolumeNormaliser *
                       (channel != nullptr ? channel->volumeFactor : 1.0f);
  const float pan = std::clamp(static_cast<float>(voice->pan - kTrackerPanCentre) * panWidth * kTrackerPanScale, -1.0f, 1.0f);
  // Vibrato and slides can push the sum to 0 or below, so the period is kept at 1 or more before
  // it is converted.
  const int32_t p = std::max(1, voice->period + voice->frequencyDelta);
  int32_t frequency = 0;
  if ((songFlags & 1) != 0) {
    // The exponential turns equal steps of period into equal frequency ratios, which is why slides
    // in linear mode sound alike at every pitch.
    const double hz = kXmLinearK5 * std::exp2((kXmLinearK4 - p) * kXmLinearK6);
    // Limited before the cast, because converting a double beyond the int32_t range is undefined;
    // 2.0e9 lies just below that range's top.
    frequency = static_cast<int32_t>(std::min(hz, 2.0e9));
  } else {
    frequency = AmigaFrequency(p);
  }
  SendVoiceUpdate(c, voice, frequency, static_cast<float>(std::max(0.0, level)), pan);
}
