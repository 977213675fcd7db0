// A hand-made probe blob for tests: two probes over two sources (3 float elements; 4 half elements),
// with known coefficient bytes, scales, element indices and one extra word on probe 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/kernels/probe_kernels.h"

namespace gi_probe_test {

// One probe as it should read before it is written into the blob. The element indices are listed
// source by source: with perSource {2, 3} and elements {2, 0, 3, 1, 2}, source 0 gets 2 and 0,
// source 1 gets 3, 1 and 2. There is one byte per element and coefficient.
struct ProbeLayout {
  int coefficients;
  bool empty;
  int perSource[2];
  std::vector<uint32_t> elements;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> scales;
  int extraWords;
};

// Exactly representable halves and their values (r, g, b, a per element).
constexpr uint16_t kHalfBits[4][4] = {
    {0x3C00, 0x3800, 0x3400, 0x3C00}, {0x3E00, 0x3A00, 0x3C00, 0x3C00},
    {0x3800, 0x4000, 0x3000, 0x3C00}, {0x4100, 0x3400, 0x3E00, 0x3C00}};
constexpr double kHalfValues[4][4] = {
    {1.0, 0.5, 0.25, 1.0}, {1.5, 0.75, 1.0, 1.0}, {0.5, 2.0, 0.125, 1.0}, {2.5, 0.25, 1.5, 1.0}};

// Writes byte by byte, low byte first, so the blob is the same on any host and the address needs
// no alignment.
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline size_t Align16(size_t v) { return (v + 15) & ~size_t{15}; }

// The job source pointers and the system's slot point into this object's own vectors. A copy would
// still point into the original, so use each fixture where it was built.
struct ProbeFixture {
  explicit ProbeFixture(int coefficients, bool secondEmpty = false) {
    probes[0] = {coefficients, false, {2, 3}, {2, 0, 3, 1, 2}, {}, {}, 1};
    // Element 3 of source 1 is listed twice, so a kernel has to add up duplicates rather than
    // assume distinct indices.
    probes[1] = {coefficients, secondEmpty, {1, 5}, {1, 0, 3, 3, 2, 1}, {}, {}, 0};
    for (int p = 0; p < 2; ++p) {
      ProbeLayout& s = probes[p];
      const int n = s.perSource[0] + s.perSource[1];
      // Spreads the bytes over the whole range by wrapping: for probe 0, i = 0 gives 150 and i = 3
      // gives 261 % 256 = 5.
      for (int i = 0; i < n * coefficients; ++i) s.bytes.push_back(uint8_t((37 * i + 13 * p + 150) % 256));
      for (int j = 0; j < coefficients; ++j) s.scales.push_back(uint16_t(1000 + 500 * j + 300 * p));
    }
    // The sources come first because BuildBlob copies the leading 16 bytes of each as its
    // identifier. The slot below is filled last, when the blob no longer grows and its address is
    // final.
    BuildSources();
    BuildBlob();
    system.key.bytes[0] = 0x51;
    system.words[0] = 2;
    system.words[1] = uint32_t(coefficients);
    system.words[2] = 1;
    system.slots[0] = {blob.data(), 0, int32_t(blob.size()), uint16_t(kGiDataKindSh), 0};
  }

  void BuildSources() {
    for (int s = 0; s < 2; ++s) {
      const int count = elementCounts[s];
      const int format = s;
      buffers[s].assign(kGiTexelBufferHeaderBytes + size_t(count) * (s == 0 ? 16 : 8), 0);
      GiHashKey key;
      key.bytes[0] = uint8_t(0xA0 + s);
      key.bytes[15] = 0x5A;
      GiTexelBuffer::Initialize(buffers[s].data(), key, count, format);
      // The stored size covers the header as well as the elements.
      Put32(buffers[s].data() + kGiTexelBufferByteSize, uint32_t(buffers[s].size()));
    }
    for (int i = 0; i < 3; ++i) {
      // Steps of 1/8, 1/4 and 1/2 are exact in binary, so the doubles kept beside them are equal,
      // not merely close. Element 2 is {1.0, 0.75, 1.25, 1.0}.
      const float v[4] = {0.5f + 0.25f * i, 1.0f - 0.125f * i, 0.25f + 0.5f * i, 1.0f};
      std::memcpy(buffers[0].data() + kGiTexelBufferHeaderBytes + 16 * i, v, 16);
      for (int c = 0; c < 4; ++c) floatValues[i][c] = v[c];
    }
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 4; ++c) Put16(buffers[1].data() + kGiTexelBufferHeaderBytes + 8 * i + 2 * c, kHalfBits[i][c]);
    jobSources[0] = buffers[0].data();
    jobSources[1] = buffers[1].data();
    swappedSources[0] = buffers[1].data();
    swappedSources[1] = buffers[0].data();
  }

  void BuildBlob() {
    // A 16-byte header and two 16-byte records put the identifiers at 48, the expected values at
    // 80, the slots at 96 and the first probe's data at 112.
    const size_t identifiers = 16 * 3, expected = identifiers + 32, slots = expected + 16;
    size_t at = Align16(slots + 8);
    size_t dataStart[2];
    std::vector<uint8_t> data;
    for (int p = 0; p < 2; ++p) {
      const ProbeLayout& s = probes[p];
      const size_t n = s.elements.size(), c = size_t(s.coefficients);
      dataStart[p] = at;
      // The number of scales is rounded up to even so that the 32-bit words after them stay
      // aligned: 9 coefficients take 10 places, 20 bytes.
      const size_t scalesAt = at + Align16(n * c), extraAt = scalesAt + 2 * ((c + 1) & ~size_t{1});
      const size_t elementsAt = extraAt + 4 * size_t(s.extraWords), perSourceAt = elementsAt + 4 * n;
      at = Align16(perSourceAt + 4);
      // Growing may move the storage, so offsets are kept between rounds, not pointers.
      blob.resize(at, 0);
      std::memcpy(&blob[dataStart[p]], s.bytes.data(), s.bytes.size());
      for (size_t j = 0; j < c; ++j) Put16(&blob[scalesAt + 2 * j], s.scales[j]);
      for (int w = 0; w < s.extraWords; ++w) Put32(&blob[extraAt + 4 * w], 0xE0E0E0E0u);
      for (size_t e = 0; e < n; ++e) Put32(&blob[elementsAt + 4 * e], s.elements[e]);
      for (int src = 0; src < 2; ++src) Put16(&blob[perSourceAt + 2 * src], uint32_t(s.perSource[src]));
    }
    std::memcpy(&blob[0], "QXSH", 4);
    Put32(&blob[4], 30);
    Put32(&blob[8], 2);
    Put16(&blob[12], 2);
    for (int p = 0; p < 2; ++p) {
      uint8_t* r = Record(p);
      Put16(r, uint32_t(probes[p].elements.size()));
      r[2] = uint8_t(probes[p].coefficients);
      r[3] = uint8_t(probes[p].extraWords);
      // An empty probe is marked only by 0xFFFF here; its data is still written in full.
      Put16(r + 6, probes[p].empty ? 0xFFFF : 0);
      // The offset counts from the probe's own record: data at 112 and record 0 at 16 give 96.
      Put32(r + 12, uint32_t(dataStart[p] - 16 * size_t(p + 1)));
      dataAt[p] = dataStart[p];
    }
    for (int s = 0; s < 2; ++s) {
      std::memcpy(&blob[identifiers + 16 * s], buffers[s].data(), 16);
      // Stores the highest valid index, not the count: 3 elements give 2.
      Put32(&blob[expected + 4 * s], uint32_t(elementCounts[s] - 1));
    }
  }

  uint8_t* Blob() { return blob.data(); }
  const GiShObject* System() const { return &system; }
  uint8_t* Record(int p) { return &blob[16 * size_t(p + 1)]; }
  const uint8_t* SourceBuffer(int s) const { return buffers[s].data(); }
  const double* ElementValue(int s, uint32_t i) const { return s == 0 ? floatValues[i] : kHalfValues[i]; }

  // The job borrows the fixture's system and sources and the caller's index array, so all of them
  // must outlive it.
  ProbeKernelJob Job(int32_t count, const int32_t* indices) {
    ProbeKernelJob job;
    ProbeKernelJob::Init(&job);
    job.system = &system;
    job.sources = jobSources;
    job.count = count;
    job.probeIndex = indices;
    return job;
  }

  void SetVersion(uint32_t v) { Put32(&blob[4], v); }
  void ClearIdentifier(int s) { std::memset(&blob[48 + 16 * size_t(s)], 0, 16); }
  void SetDataOffset(int p, uint32_t v) { Put32(Record(p) + 12, v); }
  // Repeats the layout arithmetic of BuildBlob, so the two must change together. Probe 0 with 4
  // coefficients: 5 * 4 = 20 bytes padded to 32, 8 bytes of scales and one extra word give 112 +
  // 44 = 156.
  size_t ElementsAt(int p) const {
    const ProbeLayout& s = probes[p];
    const size_t n = s.elements.size(), c = size_t(s.coefficients);
    return dataAt[p] + Align16(n * c) + 2 * ((c + 1) & ~size_t{1}) + 4 * size_t(s.extraWords);
  }
  void SetElement(int p, int e, uint32_t v) { Put32(&blob[ElementsAt(p) + 4 * size_t(e)], v); }
  void SetPerSource(int p, int s, uint32_t v) {
    Put16(&blob[ElementsAt(p) + 4 * probes[p].elements.size() + 2 * size_t(s)], v);
  }

  ProbeLayout probes[2];
  uint32_t elementCounts[2] = {3, 4};
  std::vector<uint8_t> buffers[2];
  double floatValues[3][4];
  const uint8_t* jobSources[2];
  const uint8_t* swappedSources[2];
  std::vector<uint8_t> blob;
  size_t dataAt[2] = {};
  GiShObject system{};
};

}  // namespace gi_probe_test
