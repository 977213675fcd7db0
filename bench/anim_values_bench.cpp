// A weighted mix of four value arrays (200 positions, 200 rotations, 200 scales, 500 floats): four
// AccumulateWeightedValues and one CompleteWeightedValues, against the same arithmetic as a plain
// scalar loop over plain arrays, and against memcpy of the bytes the mix touches (every array each
// pass reads, once) in the same program. The allocation count of the mixes is printed (it must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "animation/values/value_blending.h"
#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"

namespace {

// One mix covers 3 * 200 + 500 = 1100 values. The code below names inputs[0] to inputs[3] one by
// one, so a change of kInputs has to be carried there and into kWeights.
constexpr uint32_t kVectors = 200;
constexpr uint32_t kFloats = 500;
constexpr int kInputs = 4;
// The weights add up to 0.85, which leaves 0.15 for the defaults. With a sum of 1 or more the
// loop's completion would skip its default terms and less work would be timed.
constexpr float kWeights[kInputs] = {0.2f, 0.3f, 0.1f, 0.25f};
constexpr int kRuns = 20;

// Every array here is built from the same binding set, so index i of a kind means the same value
// in inputs, defaults, output, masks and sums.
struct EngineMix {
  RegionBlobAllocator allocator{25};
  ValueBindingSet* bindings = nullptr;
  AnimatedValueArray* inputs[kInputs] = {};
  AnimatedValueArray* defaults = nullptr;
  AnimatedValueArray* out = nullptr;
  ValueMask* sourceMask = nullptr;
  ValueMask* touched = nullptr;
  ValueWeights* sums = nullptr;

  EngineMix() {
    bindings = MakeValueBindingSet(kValueKindNone, 3 * kVectors + kFloats, allocator);
    ValueBinding* records = bindings->Bindings();
    // The record index runs on through the kinds while the last field restarts at 0 for each: i =
    // 5 fills records 5, 205 and 405, and float 5 lands in record 605.
    for (uint32_t i = 0; i < kVectors; ++i) {
      records[i] = {i, kValueKindPosition, i};
      records[kVectors + i] = {kVectors + i, kValueKindRotation, i};
      records[2 * kVectors + i] = {2 * kVectors + i, kValueKindScale, i};
    }
    for (uint32_t i = 0; i < kFloats; ++i) records[3 * kVectors + i] = {3 * kVectors + i, kValueKindFloat, i};
    // The fixed seed gives every run the same data, so timings of different runs can be compared.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-1, 1);
    for (AnimatedValueArray*& array : inputs) array = BuildValueArray(bindings, allocator);
    defaults = BuildValueArray(bindings, allocator);
    out = BuildValueArray(bindings, allocator);
    for (AnimatedValueArray* array : {inputs[0], inputs[1], inputs[2], inputs[3], defaults}) {
      for (uint32_t i = 0; i < kVectors; ++i) {
        array->Positions()[i] = Vector4f{spread(random), spread(random), spread(random), 0};
        // The fourth lane is 1 for scales and 0 for positions, the same constants the scalar loop
        // writes when it resets an output, because it blends only the first three lanes.
        array->Scales()[i] = Vector4f{1 + spread(random), 1 + spread(random), 1 + spread(random), 1};
        Vector4f q{spread(random), spread(random), spread(random), spread(random)};
        // Rotations must have length 1: a draw of (0.3, 0, 0, 0.4) has length 0.5 and is stored as
        // (0.6, 0, 0, 0.8).
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        array->Rotations()[i] = Vector4f{q.x / length, q.y / length, q.z / length, q.w / length};
      }
      for (uint32_t i = 0; i < kFloats; ++i) array->Floats()[i] = spread(random);
    }
    sourceMask = BuildValueMask(bindings, allocator);
    // Every input provides every value.
    ValueMask::Fill(sourceMask, 1);
    touched = BuildValueMask(bindings, allocator);
    sums = BuildValueWeights(bindings, allocator);
  }

  void Mix() {
    const size_t before = GetEngineAllocationCount();
    // The flags are cleared before the first input, and the completion runs only after the last
    // one, when the weight sums are final. The allocation count is read on both sides of this
    // work, so building the arrays is not included.
    ValueMask::Clear(touched);
    for (int k = 0; k < kInputs; ++k) AccumulateWeightedValues(out, sums, touched, inputs[k], sourceMask, kWeights[k]);
    CompleteWeightedValues(out, touched, sums, defaults);
    allocations += GetEngineAllocationCount() - before;
  }
  size_t allocations = 0;
};

// The peer: the same records as plain arrays and the same arithmetic written as a scalar loop.
struct Plain4 {
  float v[4];
};
// Holds its own copies, so the two sides never write to each other's arrays. In the value arrays,
// index kInputs is the defaults and kInputs + 1 the output.
struct LoopMix {
  std::vector<Plain4> positions[kInputs + 2], rotations[kInputs + 2], scales[kInputs + 2];  // inputs, defaults, out
  std::vector<float> floats[kInputs + 2];
  // Positions and scales share vectorMask, which is copied from the position flags alone. That
  // matches the engine side only while both kinds have equal flags, as they do here with the mask
  // filled with 1.
  std::vector<uint8_t> vectorMask, rotationMask, floatMask;
  // Indexed by kind, as is sums: 0 positions, 1 rotations, 2 scales, 3 floats.
  std::vector<uint8_t> touched[4];
  std::vector<float> sums[4];

  explicit LoopMix(const EngineMix& engine) {
    const AnimatedValueArray* arrays[kInputs + 2] = {engine.inputs[0], engine.inputs[1], engine.inputs[2],
                                                     engine.inputs[3], engine.defaults, engine.out};
    for (int a = 0; a < kInputs + 2; ++a) {
      positions[a].assign(reinterpret_cast<const Plain4*>(arrays[a]->Positions()),
                          reinterpret_cast<const Plain4*>(arrays[a]->Positions()) + kVectors);
      rotations[a].assign(reinterpret_cast<const Plain4*>(arrays[a]->Rotations()),
                          reinterpret_cast<const Plain4*>(arrays[a]->Rotations()) + kVectors);
      scales[a].assign(reinterpret_cast<const Plain4*>(arrays[a]->Scales()),
                       reinterpret_cast<const Plain4*>(arrays[a]->Scales()) + kVectors);
      floats[a].assign(arrays[a]->Floats(), arrays[a]->Floats() + kFloats);
    }
    vectorMask.assign(engine.sourceMask->Positions(), engine.sourceMask->Positions() + kVectors);
    rotationMask.assign(engine.sourceMask->Rotations(), engine.sourceMask->Rotations() + kVectors);
    floatMask.assign(engine.sourceMask->Floats(), engine.sourceMask->Floats() + kFloats);
    for (int p = 0; p < 3; ++p) {
      touched[p].assign(kVectors, 0);
      sums[p].assign(kVectors, 0);
    }
    touched[3].assign(kFloats, 0);
    sums[3].assign(kFloats, 0);
  }

  void Mix() {
    Plain4* outP = positions[kInputs + 1].data();
    Plain4* outR = rotations[kInputs + 1].data();
    Plain4* outS = scales[kInputs + 1].data();
    float* outF = floats[kInputs + 1].data();
    // Only the flags need clearing. The first input to reach a value resets its sum and output, so
    // without this line a second run would add onto the previous result.
    for (auto& flags : touched) std::memset(flags.data(), 0, flags.size());
    for (int k = 0; k < kInputs; ++k) {
      const float w = kWeights[k];
      for (uint32_t i = 0; i < kVectors; ++i) {
        if (vectorMask[i] != 0) {
          if (touched[0][i] == 0) {
            touched[0][i] = 1;
            sums[0][i] = 0;
            outP[i] = Plain4{{0, 0, 0, 0}};
          }
          // The addition is done in double and rounded to float once, here and in the other sums.
          sums[0][i] = static_cast<float>(double(sums[0][i]) + w);
          for (int l = 0; l < 3; ++l) outP[i].v[l] = w * positions[k][i].v[l] + outP[i].v[l];
          if (touched[2][i] == 0) {
            touched[2][i] = 1;
            sums[2][i] = 0;
            // The fourth lane starts at 1 and keeps it, since the loops over scales stop at l < 3.
            outS[i] = Plain4{{0, 0, 0, 1}};
          }
          sums[2][i] = static_cast<float>(double(sums[2][i]) + w);
          for (int l = 0; l < 3; ++l) outS[i].v[l] = w * scales[k][i].v[l] + outS[i].v[l];
        }
        if (rotationMask[i] != 0) {
          if (touched[1][i] == 0) {
            touched[1][i] = 1;
            sums[1][i] = 0;
            outR[i] = Plain4{{0, 0, 0, 0}};
          }
          sums[1][i] = static_cast<float>(double(sums[1][i]) + w);
          const Plain4& q = rotations[k][i];
          // q and -q are the same rotation, so an input that points away from the running sum is
          // negated before it is added. With outR = (0, 0, 0, 0.2), q = (0, 0, 0, -1) and w = 0.3,
          // dot is -0.2 and the last lane becomes 0.5; unflipped it would fall to -0.1. For the
          // first input the sum is zero, so the sign is +1.
          float dot = 0;
          for (int l = 0; l < 4; ++l) dot += q.v[l] * outR[i].v[l];
          const float sign = dot < 0 ? -1.0f : 1.0f;
          for (int l = 0; l < 4; ++l) outR[i].v[l] = outR[i].v[l] + w * (sign * q.v[l]);
        }
      }
      for (uint32_t i = 0; i < kFloats; ++i) {
        if (floatMask[i] == 0) continue;
        if (touched[3][i] == 0) {
          touched[3][i] = 1;
          sums[3][i] = 0;
          outF[i] = 0;
        }
        sums[3][i] = static_cast<float>(double(sums[3][i]) + w);
        outF[i] = static_cast<float>(double(w) * floats[k][i] + outF[i]);
      }
    }
    const Plain4* defP = positions[kInputs].data();
    const Plain4* defR = rotations[kInputs].data();
    const Plain4* defS = scales[kInputs].data();
    const float* defF = floats[kInputs].data();
    for (uint32_t i = 0; i < kVectors; ++i) {
      // The defaults fill the missing weight. With the sum at 0.85, r is 0.15: inputs that are all
      // 1 and a default of 2 give 0.85 + 0.3 = 1.15. Untouched values keep their old output.
      if (touched[0][i] != 0 && sums[0][i] < 1.0f) {
        const float r = static_cast<float>(1.0 - sums[0][i]);
        for (int l = 0; l < 3; ++l) outP[i].v[l] = r * defP[i].v[l] + outP[i].v[l];
      }
      if (touched[2][i] != 0 && sums[2][i] < 1.0f) {
        const float r = static_cast<float>(1.0 - sums[2][i]);
        for (int l = 0; l < 3; ++l) outS[i].v[l] = r * defS[i].v[l] + outS[i].v[l];
      }
      // Unlike the other kinds, a touched rotation needs work even at full weight, because a
      // weighted sum of unit quaternions is in general not of length 1. The defaults are therefore
      // added first and the result is normalised last.
      if (touched[1][i] != 0) {
        if (sums[1][i] < 1.0f) {
          const float r = static_cast<float>(1.0 - sums[1][i]);
          float dot = 0;
          for (int l = 0; l < 4; ++l) dot += defR[i].v[l] * outR[i].v[l];
          const float sign = dot < 0 ? -1.0f : 1.0f;
          for (int l = 0; l < 4; ++l) outR[i].v[l] = outR[i].v[l] + r * (sign * defR[i].v[l]);
        }
        float squared = 0;
        for (int l = 0; l < 4; ++l) squared += outR[i].v[l] * outR[i].v[l];
        // A sum of zero length gives scale 0 and stays zero instead of dividing by zero. A squared
        // length of 0.25 gives scale 2.
        const float scale = squared > 0 ? 1.0f / std::sqrt(squared) : 0.0f;
        for (int l = 0; l < 4; ++l) outR[i].v[l] *= scale;
      }
    }
    for (uint32_t i = 0; i < kFloats; ++i) {
      if (touched[3][i] != 0 && sums[3][i] < 1.0f) {
        const float r = static_cast<float>(1.0 - sums[3][i]);
        outF[i] = static_cast<float>(double(r) * defF[i] + outF[i]);
      }
    }
  }
};

// Built on the first call and kept until the process ends. Both benchmarks share it, so its
// allocation count covers the mixes of both.
EngineMix& Engine() {
  static EngineMix* mix = new EngineMix;
  return *mix;
}

constexpr double kValuesPerMix = 3.0 * kVectors + kFloats;

void BM_MixAgainstScalarLoop(benchmark::State& state) {
  EngineMix& engine = Engine();
  // Static, because the benchmark library may call this function several times; the copies are
  // made only once.
  static LoopMix* loop = new LoopMix(engine);
  RunPaired(state, "loop", kValuesPerMix, [&] { engine.Mix(); }, [&] { loop->Mix(); }, kRuns);
  benchmark::DoNotOptimize(engine.out->Floats()[7]);
  benchmark::DoNotOptimize(loop->floats[kInputs + 1][7]);
}
BENCHMARK(BM_MixAgainstScalarLoop)->Unit(benchmark::kMicrosecond);

void BM_MixAgainstMemcpy(benchmark::State& state) {
  EngineMix& engine = Engine();
  // Taking off the header leaves the value bytes. The copies below start at Positions() and run on
  // through the other kinds, so they rely on positions coming first in one contiguous block.
  const size_t valueBytes = ValueArrayBytes(CountValueKinds(engine.bindings)) - sizeof(AnimatedValueArray);
  const size_t weightBytes = (3 * kVectors + kFloats) * sizeof(float);
  const size_t flagBytes = 3 * kVectors + kFloats;
  static std::vector<uint8_t> scratch(valueBytes);
  // Each copy overwrites the same scratch buffer, so the clobber is needed to keep the compiler
  // from dropping the earlier ones as dead stores. The buffer is sized for the values, the largest
  // of the three sizes.
  const auto copy = [&](const void* from, size_t bytes) {
    std::memcpy(scratch.data(), from, bytes);
    benchmark::ClobberMemory();
  };
  // Counting 16 bytes per vector and no padding, the values take 11600 bytes, the weights 4400 and
  // the flags 1100. An input pass then copies 29800 bytes and the completion 28700, in total
  // 147900 per mix.
  RunPaired(
      state, "memcpy", kValuesPerMix, [&] { engine.Mix(); },
      [&] {
        // Every array each pass of the mix reads, once: per input its values, the output values,
        // the weight sums, the touched flags and the source flags; then the completion's output,
        // defaults, sums and flags.
        for (const AnimatedValueArray* input : engine.inputs) {
          copy(input->Positions(), valueBytes);
          copy(engine.out->Positions(), valueBytes);
          copy(engine.sums->Positions(), weightBytes);
          copy(engine.touched->Positions(), flagBytes);
          copy(engine.sourceMask->Positions(), flagBytes);
        }
        copy(engine.out->Positions(), valueBytes);
        copy(engine.defaults->Positions(), valueBytes);
        copy(engine.sums->Positions(), weightBytes);
        copy(engine.touched->Positions(), flagBytes);
      },
      kRuns);
}
BENCHMARK(BM_MixAgainstMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  // Built after the heaps are set up and before any benchmark starts, so its cost stays out of the
  // timings.
  Engine();
  int result = RunWithRatios(argc, argv);
  std::printf("Allocations during value mixes: %zu\n", Engine().allocations);
  return result;
}
