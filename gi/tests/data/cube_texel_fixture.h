// Cube-map fixtures and the scalar reference that judges the cube-map texel kernels: consistent QXSI
// blobs (laid out by the blob writer, their samples, uncovered texels and tables filled here), input
// textures of every format, probe grids, extra inputs, transparency sources, and a plain loop over
// the samples that computes what every kernel must write. The benchmark runs the same reference.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gather/probe_grid_sampling.h"
#include "gi/data/gather/sample_blocks.h"
#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_cube_map_request.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/kernels/texel_formats.h"

struct CubeSampleLayout {
  uint16_t su = 0, sv = 0, u = 0, t = 0;
  uint8_t position[8] = {};
  int32_t sourceTexel = -1;  // table 4
};
// An item: its level-2 entries, each a list of level-3 entries, each a list of samples.
using CubeItemLayout = std::vector<std::vector<std::vector<CubeSampleLayout>>>;

// A consistent QXSI blob for face size o, the items in order, and the uncovered texels (u, t).
inline GiBlob BuildCubeQxsi(uint32_t o, const std::vector<CubeItemLayout>& items,
                            const std::vector<std::pair<uint16_t, uint16_t>>& uncovered = {}) {
  std::vector<int32_t> t1{0}, t2{0}, t3{0}, t4;
  std::vector<CubeSampleLayout> samples;
  for (const CubeItemLayout& item : items) {
    for (const auto& level2 : item) {
      for (const auto& level3 : level2) {
        for (const CubeSampleLayout& s : level3) samples.push_back(s), t4.push_back(s.sourceTexel);
        t3.push_back(int32_t(samples.size()));
      }
      t2.push_back(int32_t(t3.size() - 1));
    }
    t1.push_back(int32_t(t2.size() - 1));
  }
  GiQxsiDescription d;
  d.edge = o;
  d.items = int32_t(items.size());
  d.samples = int32_t(samples.size());
  d.uncovered = int32_t(uncovered.size());
  d.level2 = uint32_t(t2.size() - 1);
  d.level3 = uint32_t(t3.size() - 1);
  d.tableLengths[0] = uint32_t(t1.size());
  d.tableLengths[1] = uint32_t(t2.size());
  d.tableLengths[2] = uint32_t(t3.size());
  GiBlob blob = WriteQxsiBlob(d, false);
  uint8_t* b = blob.Data();
  for (size_t i = 0; i < samples.size(); ++i) {
    uint8_t* r = b + 80 + 16 * i;
    std::memcpy(r, samples[i].position, 8);
    std::memcpy(r + 8, &samples[i].su, 2);
    std::memcpy(r + 10, &samples[i].sv, 2);
    std::memcpy(r + 12, &samples[i].u, 2);
    std::memcpy(r + 14, &samples[i].t, 2);
  }
  for (size_t i = 0; i < uncovered.size(); ++i) {
    std::memcpy(b + 80 + 16 * samples.size() + 4 * i, &uncovered[i].first, 2);
    std::memcpy(b + 80 + 16 * samples.size() + 4 * i + 2, &uncovered[i].second, 2);
  }
  const GiQxsiLayout layout = GiGetQxsiLayout(b);
  // Level-3 boxes: the unit cube, packed words zero.
  for (uint32_t g = 0; g < d.level3; ++g) {
    float box[8] = {0, 0, 0, 0, 1, 1, 1, 0};
    std::memcpy(b + layout.level3At + 32 * g, box, 32);
  }
  uint8_t* t = b + layout.level3At + 32 * uint64_t(d.level3);
  for (const auto* table : {&t1, &t2, &t3, &t4}) {
    if (!table->empty()) std::memcpy(t, table->data(), 4 * table->size());
    t += 4 * table->size();
  }
  return blob;
}

// A block of bytes whose start is 16-byte aligned.
struct AlignedBytes {
  std::vector<uint8_t> storage;
  uint8_t* data = nullptr;
  explicit AlignedBytes(size_t size = 0, uint8_t fill = 0) { Resize(size, fill); }
  void Resize(size_t size, uint8_t fill = 0) {
    storage.assign(size + 16, fill);
    data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t{15});
  }
};

// A texel buffer or a point state of count texels in format 0 (floats) or 1 (halves), header bytes
// of header (32 or 64), the format word at formatAt.
inline AlignedBytes MakeLightBuffer(const std::vector<GiTexelColor>& texels, int32_t format, size_t header,
                                    size_t formatAt, size_t countAt) {
  AlignedBytes block(header + 16 * texels.size());
  const int32_t count = int32_t(texels.size());
  std::memcpy(block.data + countAt, &count, 4);
  std::memcpy(block.data + formatAt, &format, 4);
  for (size_t j = 0; j < texels.size(); ++j) {
    if (format == 0) {
      std::memcpy(block.data + header + 16 * j, &texels[j], 16);
    } else {
      const uint64_t h = PackHalf4(texels[j]);
      std::memcpy(block.data + header + 8 * j, &h, 8);
    }
  }
  return block;
}

// ---- The reference ----------------------------------------------------------------------------------

namespace cube_reference {

inline uint32_t U16(const uint8_t* at) { return GiLoadU16(at); }
inline int32_t I32(const uint8_t* at) { return GiLoadI32(at); }

inline float Half(uint32_t h) {
  const uint32_t e = (h >> 10) & 31, m = h & 1023;
  float v;
  if (e == 0) {
    v = std::ldexp(float(m), -24);
  } else if (e == 31) {
    v = m == 0 ? INFINITY : NAN;
  } else {
    v = std::ldexp(float(m + 1024), int(e) - 25);
  }
  return (h & 0x8000) ? -v : v;
}
inline void Halves(const uint8_t* at, float out[4]) {
  for (int l = 0; l < 4; ++l) out[l] = Half(U16(at + 2 * l));
}
inline float Small(uint32_t field, int bits) {
  const uint32_t m = field & ((1u << bits) - 1), e = field >> bits;
  if (e == 0) return std::ldexp(float(m), -14 - bits);
  return std::ldexp(float(m + (1u << bits)), int(e) - 15 - bits);
}

// Texel j of four floats (0) or halves (1); zero for any other format.
inline void ReadLightTexel(const uint8_t* texels, int32_t format, int64_t j, float out[4]) {
  for (int l = 0; l < 4; ++l) out[l] = 0.0f;
  if (format == 0) std::memcpy(out, texels + 16 * j, 16);
  if (format == 1) Halves(texels + 8 * j, out);
}

// Texel (x, y) of the texture, decoded; lane 3 is whatever the format gives (it never reaches the output).
inline void Fetch(const CubeInputTexture& tex, int32_t x, int32_t y, float out[4]) {
  const uint8_t* base = static_cast<const uint8_t*>(tex.texels);
  if (tex.format == 0) {
    Halves(base + 8 * (int64_t(y) * tex.rowPitch / 8 + x), out);
    return;
  }
  uint32_t w;
  std::memcpy(&w, base + 4 * (int64_t(y) * tex.rowPitch / 4 + x), 4);
  out[3] = 1.0f;
  if (tex.format == 4) {
    out[0] = Small(w & 0x7FF, 6), out[1] = Small((w >> 11) & 0x7FF, 6), out[2] = Small(w >> 22, 5);
  } else if (tex.format == 5) {
    const float scale = std::ldexp(1.0f, int(w >> 27) - 24);
    out[0] = float(w & 0x1FF) * scale, out[1] = float((w >> 9) & 0x1FF) * scale, out[2] = float((w >> 18) & 0x1FF) * scale;
  } else {
    const float scale = 1.0f / tex.scale;
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = float((w >> (8 * i)) & 0xFF) * kGiUnitPerByte;
    const float r = tex.redFirst == 1 ? c[0] : c[2], g = c[1], b = tex.redFirst == 1 ? c[2] : c[0], a = c[3];
    if (tex.format == 2) {
      const float intensity = (a * kLowByteWeight + r) * scale;
      out[0] = g * intensity, out[1] = (1.0f - g - b) * intensity, out[2] = b * intensity;
    } else {
      const float m = a * scale;
      out[0] = r * m, out[1] = g * m, out[2] = b * m;
    }
  }
}

}  // namespace cube_reference

// What the reference computed: per cube texel (u + o (f o + r)) the last value written, whether one
// was, and the half-size level (6 (o/2)^2 texels of four floats).
struct CubeReference {
  std::vector<float> value;
  std::vector<uint8_t> written;
  std::vector<float> half;
};

// Steps 1 to 10 for every item of the request in order, the driver's switches from what the request
// gives. With pack, the values are also packed into the request's faces. Without out (the benchmark's
// form) the half-size level is added into half, which the caller has cleared.
inline void RunCubeReference(const CubeMapUpdateRequest& rq, CubeReference* out, bool pack, float* half = nullptr) {
  using namespace cube_reference;
  const uint8_t* blob = static_cast<const uint8_t*>(rq.scObject->slots[1].blob);
  const uint32_t o = uint32_t(I32(blob + 40));
  const int32_t items = I32(blob + 44);
  const GiQxsiLayout layout = GiGetQxsiLayout(blob);
  const uint8_t* t1 = blob + layout.level3At + 32 * uint64_t(uint32_t(layout.level3));
  const uint8_t* t2 = t1 + 4 * uint64_t(uint32_t(I32(blob + 64)));
  const uint8_t* t3 = t2 + 4 * uint64_t(uint32_t(I32(blob + 68)));
  const uint8_t* t4 = t3 + 4 * uint64_t(uint32_t(I32(blob + 72)));
  const size_t texels = size_t(6) * o * o, halfSide = o / 2;
  if (out != nullptr) {
    out->value.assign(4 * texels, 0.0f);
    out->written.assign(texels, 0);
    out->half.assign(4 * 6 * halfSide * halfSide, 0.0f);
    half = out->half.data();
  }
  const bool withHalf = rq.buildHalfLevel != 0 && o > 1;
  for (int32_t i = 0; i < items; ++i) {
    const CubeInputTexture* tex = rq.inputTextures[i];
    const void* probes = rq.probeInputs != nullptr ? rq.probeInputs[i] : nullptr;
    if (tex == nullptr && probes == nullptr) continue;
    if (tex != nullptr && tex->format != 0 && tex->format != 2 && tex->format != 4 && tex->format != 5 &&
        tex->format != 6)
      continue;
    const uint8_t* source = rq.transparencySources != nullptr
                                ? reinterpret_cast<const uint8_t*>(rq.transparencySources[i])
                                : nullptr;
    for (int32_t e = I32(t1 + 4 * i); e < I32(t1 + 4 * (i + 1)); ++e) {
      for (int32_t g = I32(t2 + 4 * e); g < I32(t2 + 4 * (e + 1)); ++g) {
        const GiSampleBox box = GiDecodeSampleBox(blob, layout, g);
        for (int32_t s = I32(t3 + 4 * g); s < I32(t3 + 4 * (g + 1)); ++s) {
          const uint8_t* rec = blob + 80 + 16 * int64_t(s);
          const uint32_t u = U16(rec + 12), t = U16(rec + 14);
          float extra[4] = {0, 0, 0, 0};
          for (uint32_t x = 0; x < rq.extraInputCount; ++x) {
            float l[4];
            ReadLightTexel(rq.extraInputs[x] + 32, I32(rq.extraInputs[x] + 28), s, l);
            for (int k = 0; k < 4; ++k) extra[k] += l[k];
          }
          float v[4];
          if (tex != nullptr) {
            float X = float(U16(rec + 8)) * kSampleCoordinateScale * float(tex->width) - kTexelCentreOffset;
            float Y = float(U16(rec + 10)) * kSampleCoordinateScale * float(tex->height) - kTexelCentreOffset;
            X = X < 0 ? 0 : X, Y = Y < 0 ? 0 : Y;
            const int32_t x0 = int32_t(X), y0 = int32_t(Y);
            const int32_t x1 = std::min(x0 + 1, tex->width - 1), y1 = std::min(y0 + 1, tex->height - 1);
            const float fx = X - float(x0), fy = Y - float(y0);
            float a[4], b[4], c[4], d[4];
            Fetch(*tex, x0, y0, a), Fetch(*tex, x1, y0, b), Fetch(*tex, x0, y1, c), Fetch(*tex, x1, y1, d);
            for (int k = 0; k < 4; ++k)
              v[k] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
          } else {
            alignas(16) float p[4];
            GiSampleProbeGrid(*static_cast<const GiProbeGrid*>(probes), rec, box, p);
            std::memcpy(v, p, 16);
          }
          const size_t cube = u + size_t(o) * t;
          float alb[4] = {1, 1, 1, 1}, em[4] = {0, 0, 0, 0};
          if (rq.albedo != nullptr)
            for (int k = 0; k < 4; ++k) {
              const float byte = float((rq.albedo[cube] >> (8 * k)) & 0xFF);
              alb[k] = byte * byte * kMultiplierScale;
            }
          if (rq.emissive != nullptr)
            for (int k = 0; k < 4; ++k)
              em[k] = float((rq.emissive[cube] >> (8 * k)) & 0xFF) * float(rq.emissive[cube] >> 24) *
                      (kMultiplierScale * rq.emissiveScale[k]);
          float value[4];
          for (int k = 0; k < 4; ++k) value[k] = (v[k] + extra[k]) * alb[k] + em[k];
          if (source != nullptr) {
            const int32_t j = I32(t4 + 4 * int64_t(s));
            if (j != -1) {
              float w = alb[3];
              if (rq.transparencyBytes != nullptr) w = w * (1.0f - float(rq.transparencyBytes[s]) * kTransparencyByteScale);
              float seen[4];
              ReadLightTexel(source + 64, I32(source + 20), j, seen);
              for (int k = 0; k < 4; ++k) value[k] = (1.0f - w) * seen[k] + w * value[k];
            }
          }
          for (float& c : value) c *= rq.outputScale;
          value[3] = source != nullptr ? 1.0f : alb[3];
          if (out != nullptr) {
            std::memcpy(&out->value[4 * cube], value, 16);
            out->written[cube] = 1;
          }
          const uint32_t face = t / o, row = t % o;
          if (pack) {
            const GiTexelColor colour{value[0], value[1], value[2], value[3]};
            PackTexel(colour, GiTexelFormat(rq.outputFormat), u + o * row, rq.faces[face], int32_t(rq.redFirst));
          }
          if (withHalf) {
            float* h = half + 4 * ((row / 2) * halfSide + face * halfSide * halfSide + u / 2);
            for (int k = 0; k < 4; ++k) h[k] += value[k] * kHalfLevelWeight;
          }
        }
      }
    }
  }
}

// ---- A random scene ---------------------------------------------------------------------------------

// The input of every item of a scene: a texture of format 0, 2, 4, 5 or 6, or a probe grid.
constexpr int kCubeProbeInput = -1;

// o = faceSize, three items (the second without a transparency source), two extra inputs (halves and
// floats), a transparency source per item, albedo, emission and transparency bytes, all random, every
// value in 0..1; faces filled with a marker byte.
struct CubeScene {
  static constexpr int kItems = 3;
  uint32_t o;
  GiBlob qxsi;
  GiScObject sc{};
  std::vector<CubeItemLayout> layouts;
  int32_t samples = 0;
  AlignedBytes textureTexels[kItems];
  CubeInputTexture textures[kItems] = {};
  const CubeInputTexture* texturePointers[kItems] = {};
  std::vector<GiProbeGridCell> cells;
  std::vector<float> coefficients;
  GiProbeGrid grid{};
  const void* probePointers[kItems] = {};
  AlignedBytes extra[2];
  const uint8_t* extraPointers[2] = {};
  AlignedBytes sources[kItems];
  const GiIwPointState* sourcePointers[kItems] = {};
  std::vector<uint32_t> albedo, emissive;
  std::vector<uint8_t> transparency;
  AlignedBytes faces[6];
  CubeMapUpdateRequest request{};
  static constexpr int kSourceTexels = 7;
  static constexpr uint8_t kMarker = 0xCD;

  // Texels per face buffer: o x o and the mip area.
  size_t FaceTexels() const {
    size_t n = 0;
    for (uint32_t s = o; s >= 1; s /= 2) n += size_t(s) * s;
    return n;
  }

  // Without a size: a few random ranges per item, some empty, and small textures. With one (the
  // benchmark's form): boxes of 64 samples per item, enough for every cube texel about once, and
  // textures of size x size.
  CubeScene(uint32_t faceSize, int input, uint32_t seed, int32_t textureSize = 0) : o(faceSize) {
    std::mt19937 random(seed);
    auto unit = [&] { return float(random() % 1024) / 1024.0f; };
    const int boxes = textureSize > 0 ? int(6 * o * o / 64 / kItems + 1) : 0;
    uint32_t nextTexel = 0;
    for (int i = 0; i < kItems; ++i) {
      CubeItemLayout item(boxes > 0 ? boxes : random() % 3 + 2);
      for (auto& level2 : item) {
        level2.resize(boxes > 0 ? 1 : random() % 3);  // an empty level-2 range now and then
        for (auto& level3 : level2) {
          level3.resize(boxes > 0 ? 64 : random() % 16);
          // The benchmark's boxes are patches: their samples lie near each other on the texture and
          // cover the cube's texels in order, as baked data does.
          const uint32_t patchU = uint32_t(random()), patchV = uint32_t(random());
          for (CubeSampleLayout& s : level3) {
            s.su = uint16_t(random()), s.sv = uint16_t(random());
            s.u = uint16_t(random() % o), s.t = uint16_t(random() % (6 * o));
            if (boxes > 0) {
              s.su = uint16_t(patchU + random() % 2048), s.sv = uint16_t(patchV + random() % 2048);
              s.u = uint16_t(nextTexel % o), s.t = uint16_t(nextTexel / o % (6 * o));
              ++nextTexel;
            }
            for (uint8_t& b : s.position) b = uint8_t(random());
            s.sourceTexel = random() % 3 == 0 ? -1 : int32_t(random() % kSourceTexels);
          }
        }
      }
      layouts.push_back(item);
    }
    if (boxes == 0) layouts[1].clear();  // an item whose table-1 range is empty
    qxsi = BuildCubeQxsi(o, layouts);
    std::memcpy(&samples, qxsi.Data() + 48, 4);
    sc.slots[1] = qxsi.Slot(kGiDataKindSi);
    // Textures of sizes 5 x 3, 1 x 1 and 4 x 6, rows padded.
    int32_t sizes[kItems][2] = {{5, 3}, {1, 1}, {4, 6}};
    if (textureSize > 0)
      for (auto& size : sizes) size[0] = size[1] = textureSize;
    for (int i = 0; i < kItems; ++i) {
      if (input == kCubeProbeInput) break;
      CubeInputTexture& t = textures[i];
      t.width = sizes[i][0], t.height = sizes[i][1];
      t.format = uint32_t(input);
      const int32_t bytes = input == 0 ? 8 : 4;
      t.rowPitch = bytes * t.width + 8 * i;
      t.redFirst = uint32_t(i);  // 0, 1 and 2 (which reads like 0)
      t.scale = i == 2 ? 2.0f : 1.0f;
      textureTexels[i].Resize(size_t(t.rowPitch) * t.height);
      for (int32_t y = 0; y < t.height; ++y) {
        for (int32_t x = 0; x < t.width; ++x) {
          const GiTexelColor c{unit(), unit(), unit(), unit()};
          const uint64_t word = input == 0 ? PackHalf4(c) : PackTexelValue4(c, t.format, int32_t(t.redFirst));
          std::memcpy(textureTexels[i].data + size_t(y) * t.rowPitch + size_t(bytes) * x, &word, bytes);
        }
      }
      t.texels = textureTexels[i].data;
      texturePointers[i] = &t;
    }
    if (input == kCubeProbeInput) {
      // A 2 x 2 x 2 grid over the unit cube: constant and linear coefficients per channel.
      coefficients.resize(8 * 3 * 4);
      for (float& c : coefficients) c = unit() * 0.5f;
      for (int n = 0; n < 8; ++n) {
        GiProbeGridCell cell;
        for (int c = 0; c < 3; ++c) cell.channels[c] = &coefficients[(n * 3 + c) * 4];
        cells.push_back(cell);
      }
      const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      GiProbeGrid::Construct(&grid, cells.data(), 2, 2, 2, identity);
      for (const void*& p : probePointers) p = &grid;
    }
    for (int x = 0; x < 2; ++x) {
      std::vector<GiTexelColor> light(static_cast<size_t>(samples));
      for (GiTexelColor& c : light) c = {unit() * 0.5f, unit() * 0.5f, unit() * 0.5f, unit()};
      extra[x] = MakeLightBuffer(light, x, 32, 28, 16);
      extraPointers[x] = extra[x].data;
    }
    for (int i = 0; i < kItems; ++i) {
      std::vector<GiTexelColor> light(kSourceTexels);
      for (GiTexelColor& c : light) c = {unit(), unit(), unit(), unit()};
      sources[i] = MakeLightBuffer(light, i == 2 ? 1 : 0, 64, 20, 16);
      sourcePointers[i] = i == 1 && textureSize == 0 ? nullptr : reinterpret_cast<const GiIwPointState*>(sources[i].data);
    }
    albedo.resize(size_t(6) * o * o);
    emissive.resize(albedo.size());
    for (uint32_t& a : albedo) a = uint32_t(random());
    for (uint32_t& e : emissive) e = uint32_t(random());
    transparency.resize(size_t(samples));
    for (uint8_t& b : transparency) b = uint8_t(random());
    for (AlignedBytes& f : faces) f.Resize(8 * FaceTexels(), kMarker);
    request.Reset();
    request.scObject = &sc;
    request.inputTextures = texturePointers;
    request.probeInputs = probePointers;
    request.outputScale = 0.1f;  // keeps r + g + b below 1 (format 2 holds no more)
    for (int f = 0; f < 6; ++f) request.faces[f] = faces[f].data;
    request.emissiveScale[0] = request.emissiveScale[1] = request.emissiveScale[2] = request.emissiveScale[3] = 0.75f;
    request.extraInputs = extraPointers;
    request.extraInputCount = 2;
  }

  // The request of driver k (the half-size level, albedo, emission and transparency switched by k).
  void SetDriver(int k) {
    request.buildHalfLevel = (k & 8) == 0;
    request.albedo = (k & 4) == 0 ? albedo.data() : nullptr;
    request.emissive = (k & 2) == 0 ? emissive.data() : nullptr;
    request.transparencySources = (k & 1) == 0 ? sourcePointers : nullptr;
    request.transparencyBytes = (k & 1) == 0 ? transparency.data() : nullptr;
  }
  void ClearFaces() {
    for (AlignedBytes& f : faces) std::memset(f.data, kMarker, 8 * FaceTexels());
  }

  static uint64_t PackTexelValue4(const GiTexelColor& c, uint32_t format, int32_t redFirst) {
    switch (format) {
      case 2: return PackIntensityChroma(c, redFirst == 1 ? 1 : 0);
      case 4: return PackR11G11B10Float(c);
      case 5: return PackRgb9E5(c);
      default: return PackRgbm8(c, redFirst);
    }
  }
};
