// The same small song written as MOD, XM, S3M and IT, for playing through the tracker codecs and
// through an independent player side by side: looped single-cycle waves on every channel, a note on
// every channel every eight rows (staggered), set volumes and, when asked, the effects every player
// steps (vibrato and volume slides) on the rows between. Patterns are 64 rows at speed 6 and tempo
// 125 (7.68 s each); the orders play them once each.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/engine/tests/codecs/trackers/module_writer.h"

namespace peer_songs {

struct Shape {
  int channels = 4;
  int patterns = 1;
  bool effects = false;
  // Channels from this one on stay empty (-1: every channel sounds).
  int sounding = -1;
};

// Waves of 32 frames repeated to `cycles`: 0 sine, 1 triangle, 2 soft square, 3 two partials.
inline std::vector<int16_t> Wave(int kind, int cycles, int amplitude) {
  std::vector<int16_t> out;
  for (int i = 0; i < 32 * cycles; ++i) {
    const double phase = (i % 32) / 32.0;
    double v = 0.0;
    switch (kind % 4) {
      case 0: v = std::sin(2 * M_PI * phase); break;
      case 1: v = phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase; break;
      case 2: v = std::tanh(4 * std::sin(2 * M_PI * phase)) * 0.8; break;
      default: v = 0.7 * std::sin(2 * M_PI * phase) + 0.3 * std::sin(6 * M_PI * phase); break;
    }
    out.push_back(static_cast<int16_t>(std::lround(v * amplitude)));
  }
  return out;
}

// What a cell holds: a note (index into the song's scale) with its volume, an effect, or nothing.
struct CellPlan {
  int note = -1;    // 0..9
  int volume = -1;  // 0..64 on note rows
  int effect = 0;   // 0 none, 1 vibrato, 2 volume slide down, 3 volume slide up
};

inline CellPlan PlanOf(const Shape& shape, int pattern, int row, int channel) {
  CellPlan plan;
  if (shape.sounding >= 0 && channel >= shape.sounding) return plan;
  const int phase = (row + 2 * channel) % 8;
  if (phase == 0) {
    plan.note = (row / 8 + channel * 3 + pattern * 5) % 10;
    plan.volume = 24 + (row + channel * 7 + pattern) % 40;
  } else if (shape.effects && phase >= 2 && phase <= 5) {
    plan.effect = 1 + (channel + row / 8) % 3;
  }
  return plan;
}

constexpr int kSampleCount = 4;
constexpr int kCycles = 8;

// Amiga periods of C-2 D E F G A B C-3 D E.
inline int ModPeriod(int note) {
  static const int periods[10] = {428, 381, 339, 320, 285, 254, 226, 214, 190, 170};
  return periods[note];
}
// The same semitones above C: the other formats' notes.
inline int Semitone(int note) {
  static const int semitones[10] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16};
  return semitones[note];
}

// A plan's effect in a format's numbering, given its vibrato and volume-slide commands.
struct EffectCell {
  int command = 0;
  int parameter = 0;
};
inline EffectCell EffectOf(const CellPlan& plan, int vibrato, int slide) {
  static const int parameters[4] = {0, 0x46, 0x02, 0x10};
  if (plan.effect == 0) return {};
  return {plan.effect == 1 ? vibrato : slide, parameters[plan.effect]};
}

// Every pattern into the orders, add() making it, then fill(pattern, row, channel, plan) for its cells.
template <class Add, class Fill>
void ForEachCell(const Shape& shape, std::vector<int>* orders, Add add, Fill fill) {
  orders->clear();
  for (int p = 0; p < shape.patterns; ++p) {
    orders->push_back(p);
    add();
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < shape.channels; ++c) fill(static_cast<size_t>(p), row, c, PlanOf(shape, p, row, c));
  }
}

inline std::vector<unsigned char> Mod(const Shape& shape) {
  ModFileRecipe song;
  song.channels = shape.channels;
  song.signature = shape.channels == 4 ? "M.K." : std::to_string(shape.channels) + "CHN";
  for (int s = 0; s < kSampleCount; ++s) {
    ModSampleRecipe sample;
    for (int16_t v : Wave(s, kCycles, 100)) sample.data.push_back(static_cast<int8_t>(v));
    sample.loopStartWords = 0;
    sample.loopLengthWords = static_cast<uint16_t>(sample.data.size() / 2);
    song.samples.push_back(sample);
  }
  ForEachCell(
      shape, &song.orders, [&] { song.AddPattern(); },
      [&](size_t p, int row, int c, const CellPlan& plan) {
        const EffectCell effect = EffectOf(plan, 0x4, 0xA);
        ModCellRecipe& cell = song.Cell(p, row, c);
        if (plan.note >= 0) cell = {ModPeriod(plan.note), 1 + c % kSampleCount, 0xC, plan.volume};
        else if (plan.effect != 0) cell = {0, 0, effect.command, effect.parameter};
      });
  song.orderCount = shape.patterns;
  return song.Build();
}

inline std::vector<unsigned char> Xm(const Shape& shape) {
  XmFileRecipe song;
  song.channels = shape.channels;
  song.flags = 1;
  for (int s = 0; s < kSampleCount; ++s) {
    XmInstrumentRecipe instrument;
    XmSampleRecipe sample;
    sample.type = 0x11;
    sample.data = Wave(s, kCycles, 20000);
    sample.loopStart = 0;
    sample.loopLength = static_cast<int>(sample.data.size() * 2);
    instrument.samples.push_back(sample);
    song.instruments.push_back(instrument);
  }
  ForEachCell(
      shape, &song.orders, [&] { song.AddPattern(64); },
      [&](size_t p, int row, int c, const CellPlan& plan) {
        const EffectCell effect = EffectOf(plan, 0x4, 0xA);
        XmCellRecipe& cell = song.Cell(p, row, c);
        // Note 49 is C-4, played at the sample's own rate as the other formats' middle notes.
        if (plan.note >= 0) cell = {49 + Semitone(plan.note), 1 + c % kSampleCount, 0x10 + plan.volume, 0, 0};
        else if (plan.effect != 0) cell = {0, 0, 0, effect.command, effect.parameter};
      });
  return song.Build();
}

inline std::vector<unsigned char> S3m(const Shape& shape) {
  S3mFileRecipe song;
  for (int c = 0; c < 32; ++c)
    song.settings[c] = c < shape.channels ? static_cast<uint8_t>(c % 2 == 0 ? c / 2 : 8 + c / 2) : 255;
  for (int s = 0; s < kSampleCount; ++s) {
    S3mSampleRecipe sample;
    sample.flags = 1 | 4;
    sample.channels.push_back(Wave(s, kCycles, 20000));
    sample.loopBegin = 0;
    sample.loopEnd = static_cast<uint32_t>(sample.Frames());
    song.samples.push_back(sample);
  }
  ForEachCell(
      shape, &song.orders, [&] { song.AddPattern(); },
      [&](size_t p, int row, int c, const CellPlan& plan) {
        const EffectCell effect = EffectOf(plan, 8, 4);
        S3mCellRecipe& cell = song.Cell(p, row, c);
        const int semitone = plan.note >= 0 ? Semitone(plan.note) : 0;
        if (plan.note >= 0) cell = {(4 + semitone / 12) << 4 | semitone % 12, 1 + c % kSampleCount, plan.volume, 0, 0};
        else if (plan.effect != 0) cell = {-1, 0, -1, effect.command, effect.parameter};
      });
  return song.Build();
}

inline std::vector<unsigned char> It(const Shape& shape) {
  ItFileRecipe song;
  song.flags = 0x08 | 0x01;  // linear slides, stereo, sample mode
  for (int s = 0; s < kSampleCount; ++s) {
    ItSampleRecipe sample;
    sample.flags = 0x01 | 0x02 | 0x10;
    sample.channels.push_back(Wave(s, kCycles, 20000));
    sample.loopBegin = 0;
    sample.loopEnd = static_cast<uint32_t>(sample.Frames());
    song.samples.push_back(sample);
  }
  ForEachCell(
      shape, &song.orders, [&] { song.AddPattern(64, shape.channels); },
      [&](size_t p, int row, int c, const CellPlan& plan) {
        const EffectCell effect = EffectOf(plan, 8, 4);
        ItCellRecipe& cell = song.Cell(p, row, c);
        // Note 48 is C-4, the S3M's C-4.
        if (plan.note >= 0) cell = {48 + Semitone(plan.note), 1 + c % kSampleCount, plan.volume, 0, 0};
        else if (plan.effect != 0) cell = {-1, 0, -1, effect.command, effect.parameter};
      });
  song.orders.push_back(255);
  return song.Build();
}

}  // namespace peer_songs
