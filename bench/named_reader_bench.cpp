// The named-field reader against the binary reader on the same stored data, timed in turn in every
// iteration with the ratio printed: a realistic component record (nested records, a string, an
// array, scalars of several widths) read object after object, and one object of 100,000 4-byte
// fields asked for in stored order. The headline is a fresh named reader per object layout (a reader
// that has not seen the layout, which replays the look-ups the stored tree keeps from an earlier
// reader's second read); beside it the reader reused from object to object, as a loader reuses it,
// and the first read through a tree no reader has read, where every look-up is a plain one. Also
// the describer building the wide object's tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/text/core_string.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

// ---- Stored objects -----------------------------------------------------------------------------

// Describes and writes an object; the tree and the bytes stay for the program's life.
struct StoredBytes {
  LayoutTree tree;
  DynamicArray<uint8_t> bytes;
  template <class T>
  void Store(T& object) {
    LayoutTreeBuilder builder;
    builder.Init(&tree, 0, &object, sizeof object);
    DescribeObjectLayout(object, builder, T::kTransferTypeName);
    bytes.tag = kMemoryTagDefault;
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    object.Transfer(writer);
    writer.writer.Finish();
  }
  uint32_t Size() const { return static_cast<uint32_t>(bytes.size); }
};

template <class T>
void ReadBinary(StoredBytes& stored, T& object) {
  MemoryBlockSource source(stored.bytes);
  BinaryReader reader;
  reader.Init(0, kMemoryTagDefault).Attach(&source, 0, stored.Size());
  object.Transfer(reader);
  benchmark::DoNotOptimize(reader.reader.Detach());
}

// The named read of an object out of line, as a class's named-read operation is in the engine (its
// transfer compiled on its own, not into the reader's set-up around it). The binary read stays
// inline in its set-up: its block reader then lives on the stack, where it runs fastest.
template <class T, int kCopy>
[[gnu::noinline]] void ReadObjectNamedOutOfLine(T& object, NamedFieldReader& reader) {
  ReadObjectNamed(object, reader, T::kTransferTypeName);
}

// kCopy gives a benchmark a copy of its own, so that adding a caller leaves the others' code as it was.
template <class T, int kCopy = 0>
void ReadNamed(StoredBytes& stored, NamedFieldReader& reader, T& object) {
  MemoryBlockSource source(stored.bytes);
  reader.Setup(stored.tree.Root(), 0, stored.Size(), 0, kMemoryTagDefault).Attach(&source, 0, stored.Size());
  ReadObjectNamedOutOfLine<T, kCopy>(object, reader);
  benchmark::DoNotOptimize(reader.reader.Detach());
}

// ---- A component record ---------------------------------------------------------------------------

struct ColorRGBA {
  static constexpr const char* kTransferTypeName = "ColorRGBA";
  float r, g, b, a;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(r, "r");
    archive.Transfer(g, "g");
    archive.Transfer(b, "b");
    archive.Transfer(a, "a");
  }
  bool operator==(const ColorRGBA&) const = default;
};

struct ShadowSettings {
  static constexpr const char* kTransferTypeName = "ShadowSettings";
  int32_t type;
  int32_t resolution;
  float strength;
  float bias;
  float normalBias;
  float nearPlane;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(type, "type");
    archive.Transfer(resolution, "resolution");
    archive.Transfer(strength, "strength");
    archive.Transfer(bias, "bias");
    archive.Transfer(normalBias, "normalBias");
    archive.Transfer(nearPlane, "nearPlane");
  }
  bool operator==(const ShadowSettings&) const = default;
};

struct LightRecord {
  static constexpr const char* kTransferTypeName = "Light";
  uint8_t enabled;
  int32_t type;
  ColorRGBA color;
  float intensity;
  float range;
  float spotAngle;
  ShadowSettings shadows;
  int64_t cookieId;
  CoreString name;
  int32_t cullingMask;
  double bounceIntensity;
  int16_t renderMode;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(type, "type");
    archive.Transfer(color, "color");
    archive.Transfer(intensity, "intensity");
    archive.Transfer(range, "range");
    archive.Transfer(spotAngle, "spotAngle");
    archive.Transfer(shadows, "shadows");
    archive.Transfer(cookieId, "cookie");
    archive.Transfer(name, "name");
    archive.Align();
    archive.Transfer(cullingMask, "cullingMask");
    archive.Transfer(bounceIntensity, "bounceIntensity");
    archive.Transfer(renderMode, "renderMode");
    archive.Align();
  }
  bool Same(const LightRecord& o) const {
    return enabled == o.enabled && type == o.type && color == o.color && intensity == o.intensity &&
           range == o.range && spotAngle == o.spotAngle && shadows == o.shadows && cookieId == o.cookieId &&
           name == o.name && cullingMask == o.cullingMask && bounceIntensity == o.bounceIntensity &&
           renderMode == o.renderMode;
  }
};
constexpr int kLightFields = 22;  // scalars, strings and records asked for per object
constexpr int kLightObjects = 1000;

// The record every stored light holds.
LightRecord KeyLight() {
  return LightRecord{1, 2, {1.0f, 0.9f, 0.8f, 1.0f}, 1.5f, 10.0f, 30.0f, {2, 1024, 0.8f, 0.05f, 0.4f, 0.2f},
                     42, "Key light", -1, 1.0, 3};
}

StoredBytes& StoredLight() {
  static StoredBytes* stored = [] {
    auto* result = new StoredBytes;
    LightRecord light = KeyLight();
    result->Store(light);
    RegisterStandardTypeConverters();
    return result;
  }();
  return *stored;
}

void BM_ComponentRecord(benchmark::State& state) {
  StoredBytes& stored = StoredLight();
  LightRecord binary{};
  LightRecord named{};
  NamedFieldReader reader;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < kLightObjects; ++i) ReadNamed(stored, reader, named);
    });
    times.peer += TimeNanoseconds([&] {
      for (int i = 0; i < kLightObjects; ++i) ReadBinary(stored, binary);
    });
  }
  if (!named.Same(binary) || binary.name != "Key light") state.SkipWithError("the readers gave other values");
  // engine: the named reader; binary: the binary reader over the same bytes.
  times.Report(state, "binary", kLightObjects);
  state.SetItemsProcessed(state.iterations() * kLightObjects * kLightFields);
}
BENCHMARK(BM_ComponentRecord)->Unit(benchmark::kMillisecond);

// One reader, as a loader keeps it, alternating between two trees of the same layout, so that each
// object finds the reader's last steps recorded on the other tree: it replays the steps its own
// tree keeps.
StoredBytes& StoredLightAgain() {
  static StoredBytes* stored = [] {
    StoredLight();
    auto* result = new StoredBytes;
    LightRecord light = KeyLight();
    result->Store(light);
    return result;
  }();
  return *stored;
}

void BM_ComponentRecordFreshReader(benchmark::State& state) {
  StoredBytes* layouts[2] = {&StoredLight(), &StoredLightAgain()};
  LightRecord binary{};
  LightRecord named{};
  NamedFieldReader reader;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int i = 0; i < kLightObjects; ++i) ReadNamed(*layouts[i & 1], reader, named);
    });
    times.peer += TimeNanoseconds([&] {
      for (int i = 0; i < kLightObjects; ++i) ReadBinary(*layouts[i & 1], binary);
    });
  }
  if (!named.Same(binary) || binary.name != "Key light") state.SkipWithError("the readers gave other values");
  times.Report(state, "binary", kLightObjects);
  state.SetItemsProcessed(state.iterations() * kLightObjects * kLightFields);
}
BENCHMARK(BM_ComponentRecordFreshReader)->Unit(benchmark::kMillisecond);

// ---- One object of 100,000 fields ---------------------------------------------------------------

constexpr size_t kFieldCount = 100000;

// Its field names are C strings, as the literals of a transfer function are.
struct WideObject {
  static constexpr const char* kTransferTypeName = "WideObject";
  std::vector<int32_t> values;
  const std::vector<const char*>* names;
  template <class A>
  void Transfer(A& archive) {
    for (size_t i = 0; i < values.size(); ++i) archive.Transfer(values[i], (*names)[i]);
  }
};

struct StoredWideObject {
  StoredWideObject() {
    for (size_t i = 0; i < kFieldCount; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "field%zu", i);
      texts.emplace_back(name);
    }
    for (const std::string& text : texts) names.push_back(text.c_str());
    object.names = &names;
    object.values.resize(kFieldCount);
    for (size_t i = 0; i < kFieldCount; ++i) object.values[i] = static_cast<int32_t>(i * 7);
    stored.Store(object);
    RegisterStandardTypeConverters();
  }
  std::vector<std::string> texts;
  std::vector<const char*> names;
  WideObject object;
  StoredBytes stored;
};

StoredWideObject& Stored() {
  static StoredWideObject* stored = new StoredWideObject;
  return *stored;
}

void BM_WideObjectInStoredOrder(benchmark::State& state) {
  StoredWideObject& stored = Stored();
  WideObject binary{std::vector<int32_t>(kFieldCount), &stored.names};
  WideObject named{std::vector<int32_t>(kFieldCount), &stored.names};
  NamedFieldReader reader;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { ReadNamed(stored.stored, reader, named); });
    times.peer += TimeNanoseconds([&] { ReadBinary(stored.stored, binary); });
  }
  if (named.values != stored.object.values || binary.values != stored.object.values) {
    state.SkipWithError("the readers gave other values");
  }
  times.Report(state, "binary", kFieldCount);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFieldCount));
}
BENCHMARK(BM_WideObjectInStoredOrder)->Unit(benchmark::kMillisecond);

// A fresh reader for every read: it has recorded nothing, and replays what the tree keeps.
void BM_WideObjectFreshReader(benchmark::State& state) {
  StoredWideObject& stored = Stored();
  WideObject binary{std::vector<int32_t>(kFieldCount), &stored.names};
  WideObject named{std::vector<int32_t>(kFieldCount), &stored.names};
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      NamedFieldReader reader;
      ReadNamed(stored.stored, reader, named);
    });
    times.peer += TimeNanoseconds([&] { ReadBinary(stored.stored, binary); });
  }
  if (named.values != stored.object.values) state.SkipWithError("the named read gave other values");
  times.Report(state, "binary", kFieldCount);
}
BENCHMARK(BM_WideObjectFreshReader)->Unit(benchmark::kMillisecond);

// The first read through a tree no reader has read yet (a copy made before each read, outside the
// timing): every look-up is a plain one, as for the first object of a type in a file.
void BM_WideObjectNewTree(benchmark::State& state) {
  StoredWideObject& stored = Stored();
  WideObject binary{std::vector<int32_t>(kFieldCount), &stored.names};
  WideObject named{std::vector<int32_t>(kFieldCount), &stored.names};
  PairedTimes times;
  for (auto _ : state) {
    StoredBytes fresh;
    fresh.tree = stored.stored.tree;
    fresh.bytes.BorrowBuffer(stored.stored.bytes.data, stored.stored.bytes.size);
    fresh.tree.ScanEntries();  // as a stored tree takes them when it is read
    times.engine += TimeNanoseconds([&] {
      NamedFieldReader reader;
      ReadNamed<WideObject, 1>(fresh, reader, named);
    });
    times.peer += TimeNanoseconds([&] { ReadBinary(stored.stored, binary); });
  }
  if (named.values != stored.object.values) state.SkipWithError("the named read gave other values");
  times.Report(state, "binary", kFieldCount);
}
BENCHMARK(BM_WideObjectNewTree)->Unit(benchmark::kMillisecond);

void BM_DescribeLayout(benchmark::State& state) {
  StoredWideObject& stored = Stored();
  for (auto _ : state) {
    LayoutTree tree;
    LayoutTreeBuilder builder;
    builder.Init(&tree, 0, &stored.object, sizeof stored.object);
    DescribeObjectLayout(stored.object, builder, WideObject::kTransferTypeName);
    benchmark::DoNotOptimize(tree.nodes.size);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFieldCount));
}
BENCHMARK(BM_DescribeLayout)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
