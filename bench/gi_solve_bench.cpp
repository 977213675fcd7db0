// The byte-weight solve against the same Eigen product; the per-format cube-map gathers against the
// generic one (six 64 x 64 faces with their levels, every format).
// The compact-weight solve (plain, and with directional outputs against the plain one) over 256 x 256 texels in blocks of 64 texels and 32 inputs, from float and
// from half inputs, every block computed or 10 % of them changed (the rest skipped), against the same
// sums as an Eigen float matrix product over weights expanded beforehand (for the changed blocks
// only, in the skipping case).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "gi/runtime/kernels/byte_weight_solve.h"
#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/kernels/cube_gather.h"
#include "gi/runtime/kernels/probe_kernels.h"
#include "gi/runtime/kernels/texel_constants.h"
#include "gi/runtime/memory/gi_byte_order.h"

namespace {

constexpr int kSide = 256, kK = 64, kN = 32, kBlocks = kSide * kSide / kK, kElements = 1024;

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

struct Scene {
  std::vector<uint8_t> blob, source, halfSource;
  std::vector<uint16_t> scales;
  std::vector<uint32_t> elements;
  std::vector<Eigen::MatrixXf> weights;  // per block, K x N, expanded
  // directional: the texel at the even column of every even row also carries direction bytes and a
  // normal, one per 2 x 2 quad, listed first in its block; the quad flags name every neighbour
  // inside the image.
  // byteWeights: one whole byte per weight (weightShift 0), for the byte-weight solve.
  explicit Scene(bool directional = false, bool byteWeights = false) {
    std::mt19937 random(11);
    const int maxD = directional ? kK / 2 : 0;
    const size_t rowBytes = byteWeights ? kN : kN / 2;
    const size_t blockBytes = 2 * kN + 4 * kN + 16 + maxD * kN + kK * rowBytes + 4 * kK + 4 * maxD;
    const size_t flagsAt = 32 + 32 * kBlocks + 16 + 16, half = kSide / 2;
    const size_t dataStart = flagsAt + (directional ? (half * half + 15) / 16 * 16 : 0);
    blob.assign(dataStart + kBlocks * ((blockBytes + 15) / 16 * 16) + 64, 0);
    Put32(blob, 8, kBlocks);
    Put32(blob, 12, 1);
    Put16(blob, 16, kSide);
    Put16(blob, 18, kSide);
    for (size_t qy = 0; directional && qy < half; ++qy) {
      for (size_t qx = 0; qx < half; ++qx) {
        const bool l = qx > 0, r = qx + 1 < half, u = qy > 0, d = qy + 1 < half;
        blob[flagsAt + qy * half + qx] = uint8_t((l ? 0x1 : 0) | (r ? 0x2 : 0) | (u ? 0x4 : 0) | (d ? 0x8 : 0) |
                                                 (u && l ? 0x10 : 0) | (d && l ? 0x20 : 0) | (u && r ? 0x40 : 0) |
                                                 (d && r ? 0x80 : 0));
      }
    }
    size_t at = dataStart;
    for (int b = 0; b < kBlocks; ++b) {
      const size_t d = 32 + 32 * size_t(b);
      const int row = b * kK / kSide, x0 = b * kK % kSide;
      const int directionalTexels = row % 2 == 0 ? maxD : 0;
      Put16(blob, d, kK);
      Put16(blob, d + 2, directionalTexels);
      Put16(blob, d + 8, kN);
      blob[d + 10] = byteWeights ? 0 : 1;
      Put16(blob, d + 12, 1);
      Put32(blob, d + 16, static_cast<uint32_t>(at - d));
      Eigen::MatrixXf w(kK, kN);
      for (int i = 0; i < kN; ++i) {
        const uint16_t scale = static_cast<uint16_t>(1024 + random() % 4096);
        const uint32_t element = random() % kElements;
        Put16(blob, at + 2 * i, scale);
        Put32(blob, at + 2 * kN + 4 * i, element);
        scales.push_back(scale);
        elements.push_back(element);
      }
      Put16(blob, at + 6 * kN, kN);
      const size_t directionAt = at + 6 * kN + 16;  // 16-aligned: at is, and 6N + 4 rounds to 6N + 16
      for (int i = 0; i < directionalTexels * kN; ++i) blob[directionAt + i] = static_cast<uint8_t>(random());
      const size_t weightAt = directionAt + size_t(directionalTexels) * kN;
      for (int r = 0; byteWeights && r < kK; ++r) {
        for (int i = 0; i < kN; ++i) {
          const uint8_t byte = static_cast<uint8_t>(random());
          blob[weightAt + r * kN + i] = byte;
          w(r, i) = float(byte);
        }
      }
      for (int r = 0; !byteWeights && r < kK; ++r) {
        for (int i = 0; i < kN / 2; ++i) {
          const uint8_t byte = static_cast<uint8_t>(random());
          blob[weightAt + r * kN / 2 + i] = byte;
          w(r, 2 * i) = float((byte & 15) * (byte & 15)) * kGiSolveUnitWeight;
          w(r, 2 * i + 1) = float((byte >> 4) * (byte >> 4)) * kGiSolveUnitWeight;
        }
      }
      const size_t texelAt = weightAt + kK * rowBytes;
      for (int r = 0; r < kK; ++r) {
        // Directional rows: the even columns first, then the odd ones.
        const int x = directionalTexels == 0 ? r : (r < kK / 2 ? 2 * r : 2 * (r - kK / 2) + 1);
        Put16(blob, texelAt + 2 * r, x0 + x);
        Put16(blob, texelAt + 2 * kK + 2 * r, row);
      }
      const size_t normalAt = texelAt + 4 * kK;
      for (int i = 0; i < 4 * directionalTexels; ++i) blob[normalAt + i] = static_cast<uint8_t>(random());
      weights.push_back(w);
      at = (normalAt + 4 * directionalTexels + 15) / 16 * 16;
    }
    source.assign(32 + 16 * kElements, 0);
    Put32(source, 16, kElements);
    halfSource.assign(32 + 8 * kElements, 0);
    Put32(halfSource, 16, kElements);
    Put32(halfSource, 28, 1);
    for (int i = 0; i < 4 * kElements; ++i) {
      // Multiples of 1/1024 below 1, so the halves hold exactly the floats the peer reads. Alpha, the
      // change measure, stays 0: the changed blocks are chosen by their accumulators.
      const float v = (i % 4) == 3 ? 0.0f : float(random() % 1000) / 1024.0f;
      std::memcpy(source.data() + 32 + 4 * i, &v, 4);
      Put16(halfSource, 32 + 2 * size_t(i), GiFloatToHalfValue(v));
    }
  }
};

// Every tenth block, shifted each run: the blocks that changed since the last solve.
constexpr int kChangedEvery = 10;
bool Changed(int block, int64_t run) { return (block + run) % kChangedEvery == 0; }

const Scene& TheScene() {
  static const Scene scene;
  return scene;
}

// One solve a run; with skipping, the accumulators of a different tenth of the blocks say "changed"
// before each run.
struct EngineRun {
  const Scene& scene = TheScene();
  bool skip;
  std::vector<uint64_t> output = std::vector<uint64_t>(kSide * kSide);
  std::vector<float> change = std::vector<float>(kBlocks + 1, 0.0f);
  std::vector<float> scratch = std::vector<float>(64 * 2 + 4);
  const uint8_t* inputs[1];
  GiSolveTarget target;
  int64_t run = 0, texels = 0;
  EngineRun(bool half, bool skipping) : skip(skipping) {
    inputs[0] = half ? scene.halfSource.data() : scene.source.data();
    target.pitch = kSide;
    target.mainOutput = output.data();
    target.blockChange = change.data();
    target.skipThreshold = skip ? 1.0f : 0.0f;
    int32_t computed = 0;
    // The first solve sees a new input set and computes everything.
    SolveOutputsCompact(target, scene.blob.data(), inputs, scratch.data(), &computed);
  }
  void operator()() {
    if (skip) {
      for (int b = 0; b < kBlocks; ++b) change[b] = Changed(b, run) ? 1.0e6f : 0.0f;
    }
    int32_t computed = 0;
    SolveOutputsCompact(target, scene.blob.data(), inputs, scratch.data(), &computed);
    texels += computed;
    ++run;
    benchmark::DoNotOptimize(output.data());
  }
};

// The same sums by Eigen, for every block or for the changed ones (it is told which).
struct PeerRun {
  const Scene& scene = TheScene();
  bool skip;
  std::vector<float> output = std::vector<float>(kSide * kSide * 3);
  std::vector<float> change = std::vector<float>(kBlocks, 0.0f);
  Eigen::MatrixXf gather = Eigen::MatrixXf(kN, 3);
  Eigen::MatrixXf result = Eigen::MatrixXf(kK, 3);
  int64_t run = 0;
  explicit PeerRun(bool skipping) : skip(skipping) {}
  void operator()() {
    const float* elements = reinterpret_cast<const float*>(scene.source.data() + 32);
    if (skip) {
      for (int b = 0; b < kBlocks; ++b) change[b] = Changed(b, run) ? 1.0e6f : 0.0f;
    }
    for (int b = 0; b < kBlocks; ++b) {
      if (skip && change[b] == 0.0f) continue;
      for (int i = 0; i < kN; ++i) {
        const float factor = float(scene.scales[b * kN + i]) * kGiSolveInputScaleFactor;
        const float* e = elements + 4 * scene.elements[b * kN + i];
        for (int c = 0; c < 3; ++c) gather(i, c) = e[c] * factor;
      }
      result.noalias() = scene.weights[b] * gather;
      std::memcpy(output.data() + size_t(b) * kK * 3, result.data(), sizeof(float) * kK * 3);
    }
    ++run;
    benchmark::DoNotOptimize(output.data());
  }
};

// range(0): half inputs; range(1): 10 % changed, the rest skipped.
void BM_CompactSolve(benchmark::State& state) {
  EngineRun engine(state.range(0) != 0, state.range(1) != 0);
  for (auto _ : state) engine();
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  // Texels computed per run: all of them, or about a tenth.
  state.counters["computed"] = engine.run > 0 ? double(engine.texels) / double(engine.run) : 0.0;
}
BENCHMARK(BM_CompactSolve)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"half", "skip"})->Unit(benchmark::kMicrosecond);

void BM_EigenSolvePeer(benchmark::State& state) {
  PeerRun peer(state.range(0) != 0);
  for (auto _ : state) peer();
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_EigenSolvePeer)->Arg(0)->Arg(1)->ArgName("skip")->Unit(benchmark::kMicrosecond);

// The two in turn within each iteration, so that both see the same machine load: "x_eigen".
void BM_CompactSolvePaired(benchmark::State& state) {
  EngineRun engine(state.range(0) != 0, state.range(1) != 0);
  PeerRun peer(state.range(1) != 0);
  RunPaired(state, "eigen", kSide * kSide, engine, peer);
}
BENCHMARK(BM_CompactSolvePaired)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"half", "skip"})->Unit(benchmark::kMicrosecond);

// Probe projections: 256 probes of E entries (100 to 500) over one source of float elements, every
// probe computed per run, against an Eigen product of the same coefficients expanded to floats with
// the gathered colours.
constexpr int kProbes = 256, kProbeElements = 4096;

struct ProbeScene {
  int coefficients, entries;
  std::vector<uint8_t> blob, source;
  std::vector<Eigen::MatrixXf> expanded;  // per probe, coefficients x entries
  std::vector<std::vector<uint32_t>> elements;
  GiShObject system{};
  ProbeScene(int c, int e) : coefficients(c), entries(e) {
    std::mt19937 random(29);
    const size_t tables = 16 * (kProbes + 1) + 16 + 16 + 16;
    const size_t perProbe = (size_t(e) * c + 15) / 16 * 16 + 2 * (c + c % 2) + 4 * size_t(e) + 16;
    blob.assign(tables + kProbes * perProbe, 0);
    std::memcpy(blob.data(), "QXSH", 4);
    Put32(blob, 4, 30);
    Put32(blob, 8, kProbes);
    Put16(blob, 12, 1);
    const size_t ids = 16 * (kProbes + 1);
    blob[ids] = 0xC1;
    Put32(blob, ids + 16, kProbeElements - 1);
    size_t at = tables;
    for (int p = 0; p < kProbes; ++p) {
      const size_t r = 16 * size_t(p + 1);
      Put16(blob, r, uint32_t(e));
      blob[r + 2] = uint8_t(c);
      Put32(blob, r + 12, uint32_t(at - r));
      Eigen::MatrixXf a(c, e);
      std::vector<uint16_t> scales;
      for (int j = 0; j < c; ++j) scales.push_back(uint16_t(500 + random() % 3000));
      for (int i = 0; i < e; ++i) {
        for (int j = 0; j < c; ++j) {
          const uint8_t byte = uint8_t(random());
          blob[at + size_t(i) * c + j] = byte;
          a(j, i) = (float(byte) - kGiProbeCoefficientOffset) * float(scales[j]) * kGiProbeCoefficientFactor;
        }
      }
      const size_t scalesAt = at + (size_t(e) * c + 15) / 16 * 16;
      for (int j = 0; j < c; ++j) Put16(blob, scalesAt + 2 * j, scales[j]);
      const size_t elementsAt = scalesAt + 2 * (c + c % 2);
      std::vector<uint32_t> list;
      for (int i = 0; i < e; ++i) {
        list.push_back(random() % kProbeElements);
        Put32(blob, elementsAt + 4 * size_t(i), list.back());
      }
      Put16(blob, elementsAt + 4 * size_t(e), uint32_t(e));
      expanded.push_back(a);
      elements.push_back(list);
      at += perProbe;
    }
    source.assign(32 + 16 * kProbeElements, 0);
    source[0] = 0xC1;
    Put32(source, 16, kProbeElements);
    Put32(source, 20, uint32_t(source.size()));
    for (int i = 0; i < 4 * kProbeElements; ++i) {
      const float v = float(random() % 1000) / 1000.0f;
      std::memcpy(source.data() + 32 + 4 * i, &v, 4);
    }
    system.words[0] = kProbes;
    system.words[1] = uint32_t(c);
    system.slots[0].blob = blob.data();
  }
};

struct ProbeEngineRun {
  ProbeScene scene;
  bool fast;
  const uint8_t* sources[1];
  std::vector<int32_t> indices;
  std::vector<float> out;
  std::vector<float*> floatOut;
  ProbeKernelJob job;
  ProbeEngineRun(int c, int e, bool fastForm) : scene(c, e), fast(fastForm), out(size_t(kProbes) * 27) {
    sources[0] = scene.source.data();
    for (int p = 0; p < kProbes; ++p) {
      indices.push_back(p);
      floatOut.push_back(out.data() + 27 * size_t(p));
    }
    ProbeKernelJob::Init(&job);
    job.system = &scene.system;
    job.sources = sources;
    job.count = kProbes;
    job.probeIndex = indices.data();
    job.floatOut = floatOut.data();
    BindProbeSources(scene.blob.data(), job, "bench");
  }
  void operator()() {
    if (scene.coefficients == 4) {
      fast ? ProjectProbesOrder1Fast(job) : ProjectProbesOrder1(job);
    } else {
      fast ? ProjectProbesOrder2Fast(job) : ProjectProbesOrder2(job);
    }
    benchmark::DoNotOptimize(out.data());
  }
};

struct ProbePeerRun {
  const ProbeScene& scene;
  Eigen::MatrixXf gather, result;
  std::vector<float> out;
  explicit ProbePeerRun(const ProbeScene& s)
      : scene(s), gather(s.entries, 3), result(s.coefficients, 3), out(size_t(kProbes) * 27) {}
  void operator()() {
    const float* elements = reinterpret_cast<const float*>(scene.source.data() + 32);
    for (int p = 0; p < kProbes; ++p) {
      const std::vector<uint32_t>& list = scene.elements[p];
      for (int i = 0; i < scene.entries; ++i) {
        const float* e = elements + 4 * size_t(list[i]);
        for (int ch = 0; ch < 3; ++ch) gather(i, ch) = e[ch];
      }
      result.noalias() = scene.expanded[p] * gather;
      std::memcpy(out.data() + 27 * size_t(p), result.data(), sizeof(float) * 3 * scene.coefficients);
    }
    benchmark::DoNotOptimize(out.data());
  }
};

// range(0): coefficients (4 or 9); range(1): entries per probe; range(2): the fast form.
void BM_ProbeProjection(benchmark::State& state) {
  ProbeEngineRun engine(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
  for (auto _ : state) engine();
  state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_ProbeProjection)
    ->ArgsProduct({{4, 9}, {100, 300, 500}, {0, 1}})
    ->ArgNames({"coefficients", "entries", "fast"})
    ->Unit(benchmark::kMicrosecond);

void BM_ProbeEigenPeer(benchmark::State& state) {
  const ProbeScene scene(int(state.range(0)), int(state.range(1)));
  ProbePeerRun peer(scene);
  for (auto _ : state) peer();
  state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_ProbeEigenPeer)
    ->ArgsProduct({{4, 9}, {100, 300, 500}})
    ->ArgNames({"coefficients", "entries"})
    ->Unit(benchmark::kMicrosecond);

void BM_ProbeProjectionPaired(benchmark::State& state) {
  ProbeEngineRun engine(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
  ProbePeerRun peer(engine.scene);
  RunPaired(state, "eigen", kProbes, engine, peer);
}
BENCHMARK(BM_ProbeProjectionPaired)
    ->ArgsProduct({{4, 9}, {100, 500}, {0, 1}})
    ->ArgNames({"coefficients", "entries", "fast"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// The directional solve (red, green and blue outputs, or the luminance one) against the plain solve
// over the same blocks, every block computed: one directional texel per quad, a quarter of the rows.
const Scene& TheDirectionalScene() {
  static const Scene scene(true);
  return scene;
}

struct DirectionalRun {
  const Scene& scene = TheDirectionalScene();
  int outputs;
  std::vector<uint64_t> output = std::vector<uint64_t>(kSide * kSide);
  std::vector<uint32_t> directional[3];
  std::vector<float> change = std::vector<float>(kBlocks + 1, 0.0f);
  std::vector<float> scratch;
  const uint8_t* inputs[1];
  GiSolveTarget target;
  explicit DirectionalRun(int outputCount) : outputs(outputCount) {
    inputs[0] = scene.source.data();
    scratch.assign(CompactSolveScratchBytes(scene.blob.data(), outputs) / 4 + 4, 0.0f);
    target.pitch = kSide;
    target.directionalPitch = kSide;
    target.mainOutput = output.data();
    target.blockChange = change.data();
    for (int o = 0; o < outputs; ++o) {
      directional[o].assign(kSide * kSide, 0);
      target.directionalOutput[o] = directional[o].data();
    }
    if (outputs == 1) target.directionalOutput[1] = nullptr;
  }
  void operator()() {
    int32_t computed = 0;
    if (outputs == 0) {
      SolveOutputsCompact(target, scene.blob.data(), inputs, scratch.data(), &computed);
    } else {
      SolveOutputsCompactDirectional(target, scene.blob.data(), inputs, scratch.data(), &computed);
    }
    benchmark::DoNotOptimize(output.data());
    benchmark::DoNotOptimize(directional[0].data());
  }
};

// range(0): directional outputs, 0 (the plain solve), 1 (luminance) or 3 (red, green, blue).
void BM_CompactDirectional(benchmark::State& state) {
  DirectionalRun run(static_cast<int>(state.range(0)));
  for (auto _ : state) run();
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CompactDirectional)->Arg(0)->Arg(1)->Arg(3)->ArgName("outputs")->Unit(benchmark::kMicrosecond);

// The directional solve and the plain one in turn in each iteration: "x_plain" (goal: at most 2).
void BM_CompactDirectionalPaired(benchmark::State& state) {
  DirectionalRun directional(static_cast<int>(state.range(0)));
  DirectionalRun plain(0);
  RunPaired(state, "plain", kSide * kSide, directional, plain);
}
BENCHMARK(BM_CompactDirectionalPaired)->Arg(1)->Arg(3)->ArgName("outputs")->Unit(benchmark::kMicrosecond);

// --- Byte-weight solve ------------------------------------------------------------------------------
// The scene of the compact solve with whole weight bytes; every block computed, float inputs.
const Scene& TheByteScene() {
  static const Scene scene(false, true);
  return scene;
}

struct ByteWeightRun {
  const Scene& scene = TheByteScene();
  std::vector<uint64_t> output = std::vector<uint64_t>(kSide * kSide);
  std::vector<float> change = std::vector<float>(kBlocks + 1, 0.0f);
  std::vector<float> scratch = std::vector<float>(4 * kN + 4);
  const uint8_t* inputs[1];
  GiSolveTarget target;
  ByteWeightRun() {
    inputs[0] = scene.source.data();
    target.pitch = kSide;
    target.mainOutput = output.data();
    target.blockChange = change.data();
  }
  void operator()() {
    int32_t computed = 0;
    SolveBlocksByteWeights(target, scene.blob.data(), inputs, scratch.data(), &computed);
    benchmark::DoNotOptimize(output.data());
  }
};

void BM_ByteWeightSolve(benchmark::State& state) {
  ByteWeightRun run;
  for (auto _ : state) run();
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ByteWeightSolve)->Unit(benchmark::kMicrosecond);

// Against the Eigen product of the same sizes: "x_eigen" (goal: at most 1.25).
void BM_ByteWeightSolvePaired(benchmark::State& state) {
  ByteWeightRun run;
  PeerRun peer(false);
  RunPaired(state, "eigen", kSide * kSide, run, peer);
}
BENCHMARK(BM_ByteWeightSolvePaired)->Unit(benchmark::kMicrosecond);

// --- Cube-map gathers ------------------------------------------------------------------------------
// Six faces of 64 x 64 texels with their levels, in blocks of 64 texels (one face row each) over 32
// inputs of one float source.
constexpr uint32_t kFace = 64;
constexpr int kCubeBlocks = 6 * kFace * kFace / kK;

std::vector<uint8_t> BuildCubeBlob() {
  std::mt19937 random(17);
  const size_t blockBytes = (2 * kN + 4 * kN + 16 + kK * kN + 4 * kK + 15) / 16 * 16;
  const size_t dataStart = 32 + 32 * kCubeBlocks;
  std::vector<uint8_t> blob(dataStart + kCubeBlocks * blockBytes + 64, 0);
  Put32(blob, 8, kCubeBlocks);
  Put32(blob, 12, 1);
  Put32(blob, 16, kFace);
  size_t at = dataStart;
  for (int b = 0; b < kCubeBlocks; ++b) {
    const size_t d = 32 + 32 * size_t(b);
    Put16(blob, d, kK);
    Put16(blob, d + 8, kN);
    Put16(blob, d + 12, 1);
    Put32(blob, d + 16, static_cast<uint32_t>(at - d));
    for (int i = 0; i < kN; ++i) {
      Put16(blob, at + 2 * i, static_cast<uint16_t>(1024 + random() % 4096));
      Put32(blob, at + 2 * kN + 4 * i, random() % kElements);
    }
    Put16(blob, at + 6 * kN, kN);
    const size_t weightAt = at + 6 * kN + 16;
    for (int i = 0; i < kK * kN; ++i) blob[weightAt + i] = static_cast<uint8_t>(random());
    const size_t texelAt = weightAt + kK * kN;
    for (int r = 0; r < kK; ++r) {
      Put16(blob, texelAt + 2 * r, r);
      Put16(blob, texelAt + 2 * kK + 2 * r, b);  // face b / 64, row b % 64
    }
    at += blockBytes;
  }
  return blob;
}

struct CubeRun {
  std::vector<uint8_t> blob = BuildCubeBlob();
  std::vector<uint64_t> faces[6];
  std::vector<float> scratch;
  const uint8_t* inputs[1];
  CubeGatherJob job;
  bool perFormat;
  CubeRun(int format, bool byFormat) : perFormat(byFormat) {
    inputs[0] = TheScene().source.data();
    for (int f = 0; f < 6; ++f) {
      faces[f].assign(kFace * kFace * 2, 0);
      job.faces[f] = faces[f].data();
    }
    scratch.assign(CubeGatherScratchBytes(blob.data(), true) / 4 + 4, 0.0f);
    job.format = format;
    job.buildLevels = 1;
    job.scale = 0.05f;
  }
  void operator()() {
    int32_t done = 0;
    if (perFormat) {
      GatherCubeFacesByFormat(blob.data(), job, scratch.data(), inputs, &done);
    } else {
      GatherCubeFaces(blob.data(), job, scratch.data(), inputs, &done);
    }
    benchmark::DoNotOptimize(faces[0].data());
  }
};

// range(0): the format; range(1): the per-format kernel (1) or the generic one (0).
void BM_CubeGather(benchmark::State& state) {
  CubeRun run(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) run();
  state.SetItemsProcessed(state.iterations() * 6 * kFace * kFace);
}
BENCHMARK(BM_CubeGather)->ArgsProduct({{0, 2, 4, 5, 6}, {0, 1}})->ArgNames({"format", "perFormat"})->Unit(benchmark::kMicrosecond);

// The per-format kernel against the generic one in turn: "x_generic" (goal: at most 1/3).
void BM_CubeGatherPaired(benchmark::State& state) {
  CubeRun fast(static_cast<int>(state.range(0)), true), generic(static_cast<int>(state.range(0)), false);
  RunPaired(state, "generic", 6 * kFace * kFace, fast, generic);
}
BENCHMARK(BM_CubeGatherPaired)->Arg(0)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->ArgName("format")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv,
                       {{"BM_CompactSolve/half:0/skip:0", "BM_EigenSolvePeer/skip:0"},
                        {"BM_ByteWeightSolve", "BM_EigenSolvePeer/skip:0"},
                        {"BM_CubeGather/format:0/perFormat:1", "BM_CubeGather/format:0/perFormat:0"},
                        {"BM_CubeGather/format:2/perFormat:1", "BM_CubeGather/format:2/perFormat:0"},
                        {"BM_CubeGather/format:4/perFormat:1", "BM_CubeGather/format:4/perFormat:0"},
                        {"BM_CubeGather/format:5/perFormat:1", "BM_CubeGather/format:5/perFormat:0"},
                        {"BM_CubeGather/format:6/perFormat:1", "BM_CubeGather/format:6/perFormat:0"},
                        {"BM_CompactDirectional/outputs:1", "BM_CompactDirectional/outputs:0"},
                        {"BM_CompactDirectional/outputs:3", "BM_CompactDirectional/outputs:0"},
                        {"BM_CompactSolve/half:1/skip:0", "BM_EigenSolvePeer/skip:0"},
                        {"BM_CompactSolve/half:0/skip:1", "BM_EigenSolvePeer/skip:1"},
                        {"BM_CompactSolve/half:1/skip:1", "BM_EigenSolvePeer/skip:1"},
                        {"BM_ProbeProjection/coefficients:4/entries:100/fast:0", "BM_ProbeEigenPeer/coefficients:4/entries:100"},
                        {"BM_ProbeProjection/coefficients:4/entries:100/fast:1", "BM_ProbeEigenPeer/coefficients:4/entries:100"},
                        {"BM_ProbeProjection/coefficients:4/entries:300/fast:0", "BM_ProbeEigenPeer/coefficients:4/entries:300"},
                        {"BM_ProbeProjection/coefficients:4/entries:300/fast:1", "BM_ProbeEigenPeer/coefficients:4/entries:300"},
                        {"BM_ProbeProjection/coefficients:4/entries:500/fast:0", "BM_ProbeEigenPeer/coefficients:4/entries:500"},
                        {"BM_ProbeProjection/coefficients:4/entries:500/fast:1", "BM_ProbeEigenPeer/coefficients:4/entries:500"},
                        {"BM_ProbeProjection/coefficients:9/entries:100/fast:0", "BM_ProbeEigenPeer/coefficients:9/entries:100"},
                        {"BM_ProbeProjection/coefficients:9/entries:100/fast:1", "BM_ProbeEigenPeer/coefficients:9/entries:100"},
                        {"BM_ProbeProjection/coefficients:9/entries:300/fast:0", "BM_ProbeEigenPeer/coefficients:9/entries:300"},
                        {"BM_ProbeProjection/coefficients:9/entries:300/fast:1", "BM_ProbeEigenPeer/coefficients:9/entries:300"},
                        {"BM_ProbeProjection/coefficients:9/entries:500/fast:0", "BM_ProbeEigenPeer/coefficients:9/entries:500"},
                        {"BM_ProbeProjection/coefficients:9/entries:500/fast:1", "BM_ProbeEigenPeer/coefficients:9/entries:500"}});
}
