// Reading a clip of 100 float and 20 rotation tracks of 120 keys each, 50 events and a blob with
// the binary reader, against memcpy of the same stored bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "bench/bench_support.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

// Builds one clip in memory, writes it once with the binary writer, then times reading those bytes
// into a fresh clip beside a plain memcpy of them. Stored() owns the bytes, and both sides of the
// pair as well as main take them from there. Main calls it first, after the heaps are set up, so
// building and writing the clip stay outside the timed loop. The checked steps abort on failure,
// so a read that loses its curves or blob never yields a ratio.
constexpr int kFloatTracks = 100;
constexpr int kRotationTracks = 20;
constexpr int kKeys = 120;
constexpr int kEvents = 50;

struct StoredClip {
  DynamicArray<uint8_t> bytes;

  StoredClip() {
    bytes.tag = kMemoryTagDefault;
    ClipAsset clip(kMemoryTagDefault, 0);
    clip.SetName("Benchmark");
    std::vector<CurveKey> floatKeys(kKeys);
    std::vector<QuaternionCurveKey> rotationKeys(kKeys);
    for (int k = 0; k < kKeys; ++k) {
      const float time = static_cast<float>(k) / 30.0f;
      floatKeys[k] = CurveKey{time, std::sin(time), 0.5f, 0.5f};
      // Half of time goes into the sine and cosine, which gives a unit quaternion turning about y
      // by time radians: key 30 is at 1 s and turns by 1 radian.
      rotationKeys[k] = QuaternionCurveKey{time, Quat{0, std::sin(time / 2), 0, std::cos(time / 2)}, {}, {}};
    }
    char name[32];
    for (int t = 0; t < kFloatTracks; ++t) {
      FloatCurveRecord track;
      std::snprintf(name, sizeof name, "value%d", t);
      track.attribute = name;
      track.path = "body/arm";
      track.classId = 114;
      if (!track.curve.AssignKeys(floatKeys.data(), floatKeys.data() + kKeys)) std::abort();
      if (clip.floatCurves.PushBack(track) == nullptr) std::abort();
    }
    for (int t = 0; t < kRotationTracks; ++t) {
      QuaternionCurveRecord track;
      std::snprintf(name, sizeof name, "body/bone%d", t);
      track.path = name;
      if (!track.curve.AssignKeys(rotationKeys.data(), rotationKeys.data() + kKeys)) std::abort();
      if (clip.rotationCurves.PushBack(track) == nullptr) std::abort();
    }
    std::vector<ClipEvent> events(kEvents);
    for (int e = 0; e < kEvents; ++e) {
      events[e].time = static_cast<float>(e) / 12.0f;
      events[e].functionName = "OnFootstep";
      events[e].stringParameter = "left";
    }
    clip.SetEvents(events.data(), events.size());
    // Comes ahead of the transfer so that the runtime data exists when the clip is written; Read
    // aborts if the clip it gets back has no blob.
    if (clip.GetRuntimeData() == nullptr) std::abort();
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    clip.Transfer(writer);
    if (!writer.writer.Finish()) std::abort();
  }
};

StoredClip& Stored() {
  static StoredClip* stored = new StoredClip;
  return *stored;
}

void Read(ClipAsset& clip) {
  MemoryBlockSource source(Stored().bytes);
  BinaryReader reader;
  reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(Stored().bytes.size));
  clip.Transfer(reader);
  reader.reader.Detach();
  if (clip.floatCurves.size != kFloatTracks || clip.GetBlob() == nullptr) std::abort();
}

void BM_ClipReadAgainstMemcpy(benchmark::State& state) {
  const DynamicArray<uint8_t>& bytes = Stored().bytes;
  // Static and sized once, so the copying side pays for no allocation.
  static std::vector<uint8_t> copy(bytes.size);
  RunPaired(
      state, "memcpy", static_cast<double>(bytes.size),
      [&] {
        // Constructed and destroyed inside the callback, so both count as part of reading.
        ClipAsset clip(kMemoryTagDefault, 0);
        Read(clip);
      },
      [&] {
        std::memcpy(copy.data(), bytes.data, bytes.size);
        // Makes the copied bytes count as used; otherwise the compiler could drop a memcpy whose
        // result nothing reads.
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size));
}
BENCHMARK(BM_ClipReadAgainstMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  std::printf("stored clip: %zu bytes\n", Stored().bytes.size);
  return RunWithRatios(argc, argv);
}
