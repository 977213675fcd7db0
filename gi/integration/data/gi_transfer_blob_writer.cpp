/*
 * Builds the blob in one zero-filled byte vector: the description is checked first, each section's
 * offset is derived from the counts, and only then are the fields stored, low byte first. Bytes
 * that are not stored stay zero, and the source counts and packed weights rely on that because
 * they are built up in place.
 */
#include "gi/integration/data/gi_transfer_blob_writer.h"

#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
size_t Up(size_t v, size_t a) { return (v + a - 1) / a * a; }

bool Fits(const GiTransferDescription& d) {
  const size_t sources = d.sourceKeys.size();
  if (sources == 0 || sources > 0xFFFF || d.inputs.size() > 0xFFFF || d.texels.size() > 0xFFFF) return false;
  if (!d.sourceValues.empty() && d.sourceValues.size() != sources) return false;
  for (size_t i = 0; i < d.inputs.size(); ++i) {
    // The blob keeps only a count of inputs per source, so their order must carry the rest:
    // sources 0, 0, 2 pass, 0, 2, 0 do not.
    if (d.inputs[i].source >= sources || (i > 0 && d.inputs[i].source < d.inputs[i - 1].source)) return false;
  }
  for (const GiTransferTexel& t : d.texels) {
    if (t.x >= d.width || t.y >= d.height || t.weights.size() != d.inputs.size()) return false;
    for (uint8_t w : t.weights) {
      if (w > 15) return false;
    }
  }
  return true;
}

}  // namespace

std::vector<uint8_t> WriteCompactTransferBlob(const GiTransferDescription& d) {
  std::vector<uint8_t> b;
  if (!Fits(d)) return b;
  const size_t sources = d.sourceKeys.size(), n = d.inputs.size(), k = d.texels.size();
  const size_t rounded = Up(sources, 4);
  // Header and the one descriptor, the source identifiers and values, the quad neighbour flags.
  const size_t identifiersAt = 64, valuesAt = identifiersAt + 16 * sources, flagsAt = valuesAt + 4 * rounded;
  // With 3 sources, 5 inputs, 2 texels and a 4 x 4 size, the values start at 112, the flags at 128
  // and the arrays at 144; weights follow at 192, texel positions at 200, and the blob ends at
  // 208.
  const size_t dataAt = Up(flagsAt + size_t(d.width / 2) * size_t(d.height / 2), 16);
  const size_t countWords = (sources + 1) / 2;
  const size_t scaleAt = dataAt, elementAt = Up(scaleAt + 2 * n, 4), countAt = elementAt + 4 * n;
  const size_t rowBytes = (n + 1) / 2;
  const size_t weightAt = Up(countAt + 4 * countWords, 16), texelAt = Up(weightAt + k * rowBytes, 4);
  b.assign(texelAt + 4 * k, 0);
  Put32(b, 8, 1);
  Put32(b, 12, static_cast<uint32_t>(sources));
  Put16(b, 16, d.width);
  Put16(b, 18, d.height);
  Put16(b, 32, static_cast<uint32_t>(k));
  Put16(b, 40, static_cast<uint32_t>(n));
  b[42] = 1;  // two weights a byte
  Put16(b, 44, static_cast<uint32_t>(countWords));
  // Stored relative to byte 32, so 144 becomes 112.
  Put32(b, 48, static_cast<uint32_t>(dataAt - 32));
  for (size_t s = 0; s < sources; ++s) std::memcpy(&b[identifiersAt + 16 * s], d.sourceKeys[s].bytes, 16);
  for (size_t s = 0; s < d.sourceValues.size(); ++s) Put32(b, valuesAt + 4 * s, d.sourceValues[s]);
  for (size_t i = 0; i < n; ++i) {
    Put16(b, scaleAt + 2 * i, d.inputs[i].scale);
    Put32(b, elementAt + 4 * i, d.inputs[i].element);
    const size_t countField = countAt + 2 * d.inputs[i].source;
    // At most 65535 inputs pass Fits, so this 16-bit count cannot wrap.
    Put16(b, countField, uint32_t(b[countField] | b[countField + 1] << 8) + 1);
  }
  for (size_t r = 0; r < k; ++r) {
    const GiTransferTexel& t = d.texels[r];
    // Even inputs take the low half of the byte, odd ones the high half: weights 3 and 10 give
    // 0xA3.
    for (size_t i = 0; i < n; ++i) b[weightAt + r * rowBytes + i / 2] |= static_cast<uint8_t>(t.weights[i] << (4 * (i % 2)));
    Put16(b, texelAt + 2 * r, t.x);
    Put16(b, texelAt + 2 * k + 2 * r, t.y);
  }
  return b;
}
