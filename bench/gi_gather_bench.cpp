// The word gather of a synthetic system (65,536 output elements, 10^6 samples over a 1024 x 1024
// input image, 1,000 inputs) against a plain scalar loop over the same table and image; and the
// quick update with 1 % of the inputs overridden against the full gather it saves.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "bench/gi_bench_main.h"
#include "gi/data/gather/gather_outputs.h"
#include "gi/data/gi_blob_writer.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

constexpr int kOutputs = 65536, kInputs = 1000, kImageSide = 1024;
constexpr int kReferencesPerOutput = 3, kSamplesPerReference = 5;  // 983,040 samples, about 10^6

// Both benchmarks share this system. The constructor leaves state, word and desc pointing into its
// own vectors, so these must not be resized afterwards, and a copy would still point into the
// original.
struct Synthetic {
  GiWrittenObject<GiGatherObject, 2> gather;
  std::vector<uint32_t> image = std::vector<uint32_t>(size_t(kImageSide) * kImageSide);
  std::vector<uint8_t> stateBlock, wordBlock;
  GiGatherInputState* state = nullptr;
  GiIwOutputRecord* word = nullptr;
  GiGatherImage desc{};

  Synthetic() {
    std::mt19937 random(11);
    GiGatherTableDescription table;
    table.inputKeys.assign(kInputs, 0);
    table.references.resize(kOutputs);
    for (int e = 0; e < kOutputs; ++e) {
      // Neighbouring elements are 8 position units apart, two units to a texel: element 257 is
      // column 1, row 1, and its samples fall in texels 4 to 7 each way.
      const int x = (e % 256) * 8, y = (e / 256) * 8;  // nearby samples for nearby elements
      for (int r = 0; r < kReferencesPerOutput; ++r) {
        uint16_t total = 0;
        for (int s = 0; s < kSamplesPerReference; ++s) {
          const uint16_t w = uint16_t(1 + random() % 7);
          table.samples.push_back({uint16_t((x + random() % 8) % 2048), uint16_t((y + random() % 8) % 2048), w});
          total = uint16_t(total + w);
        }
        // The reference's weight is the exact sum of its sample weights, because ScalarGather
        // finds the end of a reference by adding them up. Steps of 331 keep an element's three
        // inputs distinct: element 0 uses 0, 331 and 662.
        table.references[e].push_back({total, uint16_t((e / 64 + r * 331) % kInputs)});
      }
    }
    gather.Attach(0, WriteGatherTable(table, false), kGiDataKindGatherTable);
    for (uint32_t& t : image) t = uint32_t(random());
    desc = {image.data(), kImageSide, kImageSide, 4 * kImageSide};
    // The last 16 bytes of each block leave room for Aligned to move the start up by as much as
    // 15.
    stateBlock.resize(32 + 112 * size_t(kInputs) + 16);
    wordBlock.resize(32 + 4 * size_t(kOutputs) + 16);
    state = GiGatherInitInputState(&gather.object, Aligned<GiGatherInputState>(stateBlock));
    word = InitWordOutputRecord(GiHashKey{}, kOutputs, Aligned<GiIwOutputRecord>(wordBlock));
  }
  template <typename T>
  static T* Aligned(std::vector<uint8_t>& block) {
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
  }
};

Synthetic& Data() {
  static Synthetic data;
  return data;
}

uint16_t U16(const uint8_t* at) {
  uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}

// The peer: the same gather written as a plain scalar loop.
void ScalarGather(const Synthetic& d, uint8_t* out) {
  const GiGatherTableView t(static_cast<const uint8_t*>(d.gather.object.slots[0].blob));
  // The three cursors run through the whole table and are not reset per element, so a sample has
  // to be stepped over even when its texel is not wanted.
  const uint8_t* ref = t.references;
  const uint8_t* pos = t.positions;
  const uint8_t* wt = t.weights;
  const GiGatherInputRecord* records = const_cast<GiGatherInputState*>(d.state)->WordRecords();
  for (int e = 0; e < t.elements; ++e) {
    const int n = U16(t.referenceCounts + 2 * e);
    float sum[4] = {0, 0, 0, 0};
    int total = 0;
    for (int r = 0; r < n; ++r, ref += 4) {
      const int w = U16(ref);
      const GiGatherInputRecord& record = records[U16(ref + 2)];
      int acc = 0;
      if (w > 0) {
        // Ends once the weights read add up to w: with w = 12 and weights 5, 4 and 3 it takes
        // three samples. The body runs at least once, so a weight of 0 must not enter.
        do {
          const float sw = U16(wt);
          if (!record.overrideOn) {
            const uint8_t* texel = reinterpret_cast<const uint8_t*>(d.image.data()) +
                                   4 * (size_t(U16(pos + 2) >> 1) * kImageSide + (U16(pos) >> 1));
            for (int l = 0; l < 3; ++l) {
              // Squaring makes the colour roughly linear before it is averaged, and the square
              // root below undoes it: a lone texel value of 128 becomes 0.252 and comes back as
              // 128. Alpha is averaged as it is.
              const float c = texel[l] / 255.0f;
              sum[l] += sw * c * c;
            }
            sum[3] += sw * (texel[3] / 255.0f);
          }
          acc += U16(wt);
          pos += 4, wt += 2;
        } while (acc < w);
      }
      if (record.overrideOn)
        for (int l = 0; l < 4; ++l) sum[l] += float(w) * record.colour[l];
      total += w;
    }
    for (int l = 0; l < 4; ++l) {
      // An element without weight gives 0 instead of a division by zero, and a negative sum from
      // an override colour is raised to 0 before the square root.
      const float v = total ? std::fmax(sum[l] / float(total), 0.0f) : 0.0f;
      const float s = (l < 3 ? std::sqrt(v) : v) * 255.0f + 0.5f;
      out[4 * e + l] = uint8_t(s < 255.0f ? s : 255.0f);
    }
  }
}

void WordGather(benchmark::State& state) {
  Synthetic& d = Data();
  std::vector<uint8_t> peerOut(4 * size_t(kOutputs));
  RunPaired(
      state, "scalar_loop", double(kOutputs * kReferencesPerOutput * kSamplesPerReference),
      [&] { GiGatherUpdateWordOutput(d.state, &d.gather.object, &d.desc, 1, d.word); },
      [&] { ScalarGather(d, peerOut.data()); });
  benchmark::DoNotOptimize(peerOut.data());
}
BENCHMARK(WordGather)->Unit(benchmark::kMillisecond);

// 1 % of the inputs overridden; each run changes their colour, so every quick update has work.
void QuickUpdate(benchmark::State& state) {
  Synthetic& d = Data();
  GiGatherInputRecord* records = d.state->WordRecords();
  for (int i = 0; i < kInputs; i += 100) records[i].overrideOn = 1;
  GiGatherUpdateWordOutput(d.state, &d.gather.object, &d.desc, 1, d.word);
  float shade = 0.0f;
  RunPaired(
      state, "full_gather", double(kOutputs),
      [&] {
        shade = shade > 0.9f ? 0.1f : shade + 0.01f;
        for (int i = 0; i < kInputs; i += 100)
          for (float& c : records[i].colour) c = shade;
        // The colours were written straight into the records, so the flag that announces them is
        // set by hand.
        d.state->wordDirty |= kNeedsOverrideUpdate;
        GiGatherApplyWordOverrides(d.state, &d.gather.object, d.word);
      },
      [&] { GiGatherUpdateWordOutput(d.state, &d.gather.object, &d.desc, 1, d.word); });
  // Data() hands the same system to each benchmark, so overrides left on would make a later
  // WordGather skip texels.
  for (int i = 0; i < kInputs; i += 100) records[i].overrideOn = 0;
}
BENCHMARK(QuickUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunGiBenchmarks(argc, argv); }
