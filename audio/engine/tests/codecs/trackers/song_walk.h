// A plain walk of a hand-built MOD or XM song, row by row in order-list order, that adds up how long
// it plays: the speed and tempo effects (Fxx), pattern breaks (Dxx, decimal rows), pattern loops
// (E60/E6x, per channel) and pattern delays (EEx), which are all the songs of the tests and the
// benchmark steer themselves by. The song ends after its last order. An independent reference for
// the codecs' length measurement: it shares nothing with them.
#pragma once

#include <algorithm>
#include <vector>

#include "audio/engine/tests/codecs/trackers/module_writer.h"

struct SongWalkCell {
  int effect = 0;
  int parameter = 0;
};
// Rows of cells, channel by channel.
using SongWalkPattern = std::vector<std::vector<SongWalkCell>>;

// The song's playing time in milliseconds; minTempo receives the lowest tempo met (for tolerances).
inline double WalkSongMilliseconds(const std::vector<int>& orders, const std::vector<SongWalkPattern>& patterns,
                                   int speed, int tempo, int* minTempo = nullptr) {
  double ms = 0.0;
  int lowest = tempo;
  int startRow = 0;
  for (int order : orders) {
    if (order < 0 || static_cast<size_t>(order) >= patterns.size()) break;
    const SongWalkPattern& pattern = patterns[static_cast<size_t>(order)];
    const int channels = pattern.empty() ? 0 : static_cast<int>(pattern[0].size());
    std::vector<int> loopStart(static_cast<size_t>(channels), 0), loopCount(static_cast<size_t>(channels), 0);
    int nextStart = 0;
    for (int row = startRow; row < static_cast<int>(pattern.size());) {
      int delay = 0;
      int loopTo = -1;
      int breakTo = -1;
      for (int c = 0; c < channels; ++c) {
        const SongWalkCell& cell = pattern[static_cast<size_t>(row)][static_cast<size_t>(c)];
        const int x = cell.parameter & 0x0F;
        if (cell.effect == 0x0F && cell.parameter != 0) {
          if (cell.parameter < 0x20) {
            speed = cell.parameter;
          } else {
            tempo = cell.parameter;
          }
        } else if (cell.effect == 0x0D) {
          breakTo = (cell.parameter >> 4) * 10 + x;
        } else if (cell.effect == 0x0E && (cell.parameter >> 4) == 0x6) {
          if (x == 0) {
            loopStart[static_cast<size_t>(c)] = row;
          } else if (loopCount[static_cast<size_t>(c)] == 0) {
            loopCount[static_cast<size_t>(c)] = x;
            loopTo = loopStart[static_cast<size_t>(c)];
          } else if (--loopCount[static_cast<size_t>(c)] > 0) {
            loopTo = loopStart[static_cast<size_t>(c)];
          }
        } else if (cell.effect == 0x0E && (cell.parameter >> 4) == 0xE) {
          delay = x;
        }
      }
      lowest = std::min(lowest, tempo);
      ms += speed * (1 + delay) * 2500.0 / tempo;
      if (breakTo >= 0) {
        nextStart = breakTo;
        break;
      }
      row = loopTo >= 0 ? loopTo : row + 1;
    }
    startRow = nextStart;
  }
  if (minTempo != nullptr) *minTempo = lowest;
  return ms;
}

inline std::vector<SongWalkPattern> SongWalkPatternsOf(const ModFileRecipe& song) {
  std::vector<SongWalkPattern> out;
  for (size_t p = 0; p < song.patterns.size(); ++p) {
    SongWalkPattern pattern(64, std::vector<SongWalkCell>(static_cast<size_t>(song.channels)));
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < song.channels; ++c) {
        const ModCellRecipe& cell = song.patterns[p][static_cast<size_t>(row * song.channels + c)];
        pattern[static_cast<size_t>(row)][static_cast<size_t>(c)] = {cell.effect, cell.parameter};
      }
    }
    out.push_back(pattern);
  }
  return out;
}

inline std::vector<SongWalkPattern> SongWalkPatternsOf(const XmFileRecipe& song) {
  std::vector<SongWalkPattern> out;
  for (const XmPatternRecipe& source : song.patterns) {
    SongWalkPattern pattern(static_cast<size_t>(source.rows), std::vector<SongWalkCell>(static_cast<size_t>(song.channels)));
    for (int row = 0; row < source.rows; ++row) {
      for (int c = 0; c < song.channels; ++c) {
        const XmCellRecipe& cell = source.cells[static_cast<size_t>(row * song.channels + c)];
        pattern[static_cast<size_t>(row)][static_cast<size_t>(c)] = {cell.effect, cell.parameter};
      }
    }
    out.push_back(pattern);
  }
  return out;
}
