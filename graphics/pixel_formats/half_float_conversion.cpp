/*
 * Converts halves to floats by table and rounds floats to halves. The accessors run InitHalfTables
 * before handing out a table, and call_once makes concurrent first callers wait until it is built.
 * FloatToHalfRounded takes the base table for common exponents and works out the remaining cases
 * itself.
 */
#include "graphics/pixel_formats/half_float_conversion.h"

#include <cfenv>
#include <cstring>
#include <mutex>

#include "foundation/math/gradient.h"

namespace {

uint32_t gHalfToFloat[65536];
uint16_t gFloatToHalfBase[512];
std::once_flag gHalfTablesOnce;

void BuildTables() {
  for (uint32_t h = 0; h < 65536; ++h) {
    const float value = HalfToFloat(static_cast<uint16_t>(h));
    std::memcpy(&gHalfToFloat[h], &value, 4);
  }
  for (uint32_t e = 0; e < 256; ++e) {
    // Exponent 113 is the smallest normal half. 142 also fits a half but is left at 0, since
    // rounding there can overflow. For 1.0, e is 127 and the entry is 15 << 10 = 0x3C00.
    const bool normal = e >= 113 && e <= 141;
    gFloatToHalfBase[e] = normal ? static_cast<uint16_t>((e - 112) << 10) : 0;
    gFloatToHalfBase[e + 256] = normal ? static_cast<uint16_t>(0x8000 | (e - 112) << 10) : 0;
  }
}

// Raises the overflow flag the way an overflowing computation does; the flag is masked, so this
// never traps.
void RaiseOverflow() {
  volatile float large = 1.0e30f;
  for (int i = 0; i < 10; ++i) large = large * large;
  std::feraiseexcept(FE_OVERFLOW);
}

}  // namespace

void InitHalfTables() { std::call_once(gHalfTablesOnce, BuildTables); }

const uint32_t* HalfToFloatTable() {
  InitHalfTables();
  return gHalfToFloat;
}

const uint16_t* FloatToHalfBaseTable() {
  InitHalfTables();
  return gFloatToHalfBase;
}

float HalfToFloatFromTable(uint16_t bits) {
  float value;
  std::memcpy(&value, &HalfToFloatTable()[bits], 4);
  return value;
}

uint16_t FloatToHalfRounded(float value) {
  uint32_t x;
  std::memcpy(&x, &value, 4);
  if ((x & 0x7FFFFFFFu) == 0) return 0;
  const uint32_t base = FloatToHalfBaseTable()[x >> 23];
  uint32_t m = x & 0x7FFFFFu;
  // Added, not ORed, so a mantissa that rounds up carries into the exponent: m = 0x7FFFFF gives
  // 0x400, the next power of two.
  if (base != 0) return static_cast<uint16_t>(base + ((m + 0x1000) >> 13));
  const uint32_t s = (x >> 16) & 0x8000u;
  const int32_t e = static_cast<int32_t>((x >> 23) & 0xFF);
  if (e <= 112) {
    if (e <= 101) return 0;
    // Subnormal result: restores the implicit leading bit and shifts it into place. 2^-24 has e =
    // 103 and gives 0x800000 >> 10 = 0x2000, which ends as half 1.
    uint32_t t = (m | 0x800000u) >> (113 - e);
    if ((t & 0x1000u) != 0) t += 0x2000u;
    return static_cast<uint16_t>((t >> 13) | s);
  }
  if (e == 255) return static_cast<uint16_t>(m == 0 ? (s | 0x7C00u) : (((m + 0xF800000u) >> 13) | s));
  // Exponents 142 to 254 remain. 65520 has m = 0x7FF000, which rounds past the mantissa, so c goes
  // from 30 to 31 and the result is infinity.
  int32_t c = e - 112;
  if ((x & 0x1000u) != 0) {
    m += 0x2000u;
    if (m >= 0x800000u) {
      m = 0;
      ++c;
    }
  }
  if (c <= 30) return static_cast<uint16_t>((m >> 13) | static_cast<uint32_t>(c) << 10 | s);
  RaiseOverflow();
  return static_cast<uint16_t>(s | 0x7C00u);
}
