// ToJson and FromJson of a script object of 1,000 fields (ints, floats, strings and ten arrays of
// 10,000 ints) against RapidJSON's own stringify and parse of the same text, in one program.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/serialization/script_json_bindings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

ManagedObject* gObject = nullptr;
uint32_t gHandle = kNoScriptObjectHandle;
std::string gText;

// Each benchmark runs the engine's conversion and RapidJSON's on the same text in turn in every
// iteration.
void BM_ScriptToJson(benchmark::State& state) {
  rapidjson::Document document;
  document.Parse(gText.c_str());
  RunPaired(
      state, "rapidjson_stringify", static_cast<double>(gText.size()),
      [] {
        FlexString text;
        ScriptObjectToJson(gObject, false, text);
        benchmark::DoNotOptimize(text.CStr());
      },
      [&] {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
      });
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gText.size()));
}

void BM_ScriptFromJson(benchmark::State& state) {
  RunPaired(
      state, "rapidjson_parse", static_cast<double>(gText.size()),
      [] { benchmark::DoNotOptimize(ScriptObjectFromJson(gText.c_str(), gObject)); },
      [] {
        rapidjson::Document document;
        document.Parse(gText.c_str());
        benchmark::DoNotOptimize(document.IsObject());
      });
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gText.size()));
}
BENCHMARK(BM_ScriptToJson)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ScriptFromJson)->Unit(benchmark::kMillisecond)->Repetitions(3);

bool Start(ScriptManager*& manager) {
  manager = StartBenchScriptComponents(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER);
  if (manager == nullptr) return false;
  ManagedClass* klass = FindManagedClass("BindingLoops", "BindingLoops", "JsonBenchObject");
  if (klass == nullptr) return false;
  gObject = NewManagedObjectConstructedLogged(klass);
  if (gObject == nullptr) return false;
  gHandle = CreateScriptObjectHandle(gObject);  // pinned
  FlexString text;
  if (!ScriptObjectToJson(gObject, false, text)) return false;
  gText = text.CStr();
  std::printf("JSON text of %zu bytes\n", gText.size());
  return gText.size() > 100000;
}

}  // namespace

int main(int argc, char** argv) {
  // The game's heaps first: the set-up below already runs engine code.
  SetUpGameHeaps();
  ScriptManager* manager = nullptr;
  if (!Start(manager)) {
    std::fprintf(stderr, "The script runtime, the assemblies or the script object could not be set up\n");
    return 1;
  }
  int result = RunWithRatios(argc, argv);
  ReleaseScriptObjectHandle(gHandle);
  StopBenchScripting(manager);
  return result;
}
