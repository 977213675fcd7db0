// The JSON archives against RapidJSON's own DOM on the same data, timed in turn in every iteration
// with the ratio printed: 10,000 records of ten mixed fields (integers of three widths, a 64-bit
// value, floats, a double, a bool, a string), 10^5 fields in all, written to compact text and read
// back. The peer builds and walks the DOM directly with its default pool allocator, so the ratio is
// the archive's own overhead: the flag stack, one local value and one key copy per field, the
// decoding rules and the member look-up by key. Both sides parse the same in-memory text into a DOM
// and free it inside the timed call, so every allocation of both is counted (the reader's copy of
// the text that it parses in place included).
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"

namespace {

constexpr size_t kRecordCount = 10000;
constexpr size_t kFieldsPerRecord = 10;

struct Mixed {
  static constexpr const char* kTransferTypeName = "Mixed";
  int32_t id = 0;
  uint32_t flags = 0;
  int16_t level = 0;
  int64_t stamp = 0;
  float x = 0;
  float y = 0;
  double weight = 0;
  bool enabled = false;
  uint8_t kind = 0;
  CoreString name;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(id, "id");
    archive.Transfer(flags, "flags");
    archive.Transfer(level, "level");
    archive.Transfer(stamp, "stamp");
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(weight, "weight");
    archive.Transfer(enabled, "enabled");
    archive.Transfer(kind, "kind");
    archive.Transfer(name, "name");
  }
};

struct Data {
  DynamicArray<Mixed> records;
  std::string text;
  Data() {
    records.tag = kMemoryTagDefault;
    ResizeArrayElements(records, kRecordCount, kMemoryTagDefault);
    for (size_t i = 0; i < kRecordCount; ++i) {
      Mixed& m = records.data[i];
      m.id = static_cast<int32_t>(i) - 5000;
      m.flags = static_cast<uint32_t>(i * 2654435761u);
      m.level = static_cast<int16_t>(i % 300);
      m.stamp = static_cast<int64_t>(i) * 1000003LL * 1000003LL;
      m.x = static_cast<float>(i) * 0.25f;
      m.y = 1.0f / static_cast<float>(i + 1);
      m.weight = static_cast<double>(i) / 7.0;
      m.enabled = (i & 1) != 0;
      m.kind = static_cast<uint8_t>(i);
      char name[32];
      std::snprintf(name, sizeof name, "record-%zu", i);
      m.name = name;
    }
  }
};

Data& TheData() {
  static Data* data = new Data();  // lives for the program; the heaps end with it
  return *data;
}

std::string EngineWrite(Data& data) {
  JsonWriter writer(0);
  TransferArrayField(data.records, "records", writer);
  FlexString out;
  writer.ToText(out, false);
  return std::string(out.CStr(), out.Size());
}

using PeerDocument = rapidjson::Document;

std::string PeerWrite(Data& data) {
  PeerDocument document;
  auto& allocator = document.GetAllocator();
  document.SetObject();
  rapidjson::Value records(rapidjson::kArrayType);
  records.Reserve(static_cast<rapidjson::SizeType>(data.records.size), allocator);
  for (const Mixed& m : data.records) {
    rapidjson::Value record(rapidjson::kObjectType);
    auto add = [&](const char* key, rapidjson::Value value) {
      record.AddMember(rapidjson::Value(key, allocator), value, allocator);
    };
    add("id", rapidjson::Value(m.id));
    add("flags", rapidjson::Value(m.flags));
    add("level", rapidjson::Value(static_cast<int>(m.level)));
    add("stamp", rapidjson::Value(static_cast<int64_t>(m.stamp)));
    add("x", rapidjson::Value(static_cast<double>(m.x)));
    add("y", rapidjson::Value(static_cast<double>(m.y)));
    add("weight", rapidjson::Value(m.weight));
    add("enabled", rapidjson::Value(m.enabled));
    add("kind", rapidjson::Value(static_cast<unsigned>(m.kind)));
    add("name", rapidjson::Value(m.name.CStr(), static_cast<rapidjson::SizeType>(m.name.Size()), allocator));
    records.PushBack(record, allocator);
  }
  document.AddMember("records", records, allocator);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void EngineRead(const std::string& text, DynamicArray<Mixed>& out) {
  JsonReader reader;
  if (!reader.Construct(text.c_str(), 0, kMemoryTagDefault, false, nullptr)) std::abort();
  TransferArrayField(out, "records", reader);
}

void PeerRead(const std::string& text, DynamicArray<Mixed>& out) {
  PeerDocument document;
  document.Parse(text.c_str());
  const rapidjson::Value& records = document["records"];
  ResizeArrayElements(out, records.Size(), kMemoryTagDefault);
  for (rapidjson::SizeType i = 0; i < records.Size(); ++i) {
    const rapidjson::Value& r = records[i];
    Mixed& m = out.data[i];
    m.id = r["id"].GetInt();
    m.flags = r["flags"].GetUint();
    m.level = static_cast<int16_t>(r["level"].GetInt());
    m.stamp = r["stamp"].GetInt64();
    m.x = static_cast<float>(r["x"].GetDouble());
    m.y = static_cast<float>(r["y"].GetDouble());
    m.weight = r["weight"].GetDouble();
    m.enabled = r["enabled"].GetBool();
    m.kind = static_cast<uint8_t>(r["kind"].GetUint());
    const rapidjson::Value& name = r["name"];
    m.name.Assign(name.GetString(), name.GetStringLength());
  }
}

void BM_JsonWrite(benchmark::State& state) {
  Data& data = TheData();
  PairedTimes times;
  for (auto _ : state) {
    std::string engine;
    std::string peer;
    times.engine += TimeNanoseconds([&] { engine = EngineWrite(data); });
    times.peer += TimeNanoseconds([&] { peer = PeerWrite(data); });
    if (engine != peer) state.SkipWithError("the two texts differ");
  }
  times.Report(state, "rapidjson_dom", kRecordCount * kFieldsPerRecord);
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

void BM_JsonRead(benchmark::State& state) {
  Data& data = TheData();
  std::string text = EngineWrite(data);
  DynamicArray<Mixed> engine;
  DynamicArray<Mixed> peer;
  engine.tag = kMemoryTagDefault;
  peer.tag = kMemoryTagDefault;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { EngineRead(text, engine); });
    times.peer += TimeNanoseconds([&] { PeerRead(text, peer); });
    if (engine.size != kRecordCount || engine.data[77].stamp != data.records.data[77].stamp ||
        std::strcmp(peer.data[77].name.CStr(), engine.data[77].name.CStr()) != 0) {
      state.SkipWithError("read values differ");
    }
  }
  times.Report(state, "rapidjson_dom", kRecordCount * kFieldsPerRecord);
  DestroyArrayElements(engine);
  DestroyArrayElements(peer);
}
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
