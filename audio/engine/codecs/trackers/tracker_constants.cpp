/*
 * Computes the period and sine tables from their formulas on first use and serves them through
 * lookups that clamp or wrap the index, so no caller can read outside a table.
 */
#include "audio/engine/codecs/trackers/tracker_constants.h"

#include <algorithm>
#include <cmath>

namespace {

// Twelve notes up halve a period. The two period tables differ in their anchor: 1712 sits at note
// 60 in one and at note 48 in the other.
struct PeriodTables {
  int32_t note[kNotePeriodCount];
  int32_t amiga[kAmigaNotePeriodCount];
  int32_t sine[256];
  PeriodTables() {
    for (int32_t n = 0; n < kNotePeriodCount; ++n)
      note[n] = static_cast<int32_t>(std::lround(kNotePeriodC5 * std::pow(2.0, (kNotePeriodC5Index - n) / 12.0)));
    for (int32_t n = 0; n < kAmigaNotePeriodCount; ++n)
      amiga[n] = static_cast<int32_t>(std::lround(kNotePeriodC5 * std::pow(2.0, (kAmigaTableC4 - n) / 12.0)));
    for (int32_t i = 0; i < 256; ++i)
      sine[i] = static_cast<int32_t>(std::lround(64.0 * std::sin(2.0 * 3.14159265358979323846 * i / 256.0)));
  }
};

const PeriodTables& Tables() {
  static const PeriodTables tables;
  return tables;
}

}  // namespace

const uint8_t VibratoSineTable[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                                      255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

int32_t NotePeriodTable(int32_t note) { return Tables().note[std::clamp(note, 0, kNotePeriodCount - 1)]; }

// Index 59 reads note 60 and gives 1712 / 4 = 428.
int32_t ModPeriodTable(int32_t index) { return NotePeriodTable(std::clamp(index, 0, kModPeriodCount - 1) + 1) / 4; }

int32_t AmigaNotePeriodTable(int32_t note) { return Tables().amiga[std::clamp(note, 0, kAmigaNotePeriodCount - 1)]; }

// The mask wraps negative positions too: -64 becomes 192, which gives -64.
int32_t ItSineTable(int32_t index) { return Tables().sine[index & 255]; }
