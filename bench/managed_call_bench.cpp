// A managed call round trip (native -> managed AddOne -> native) through ManagedMethodCall against
// Mono's own mono_runtime_invoke called directly: the bridge's cost is the ratio above 1.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/game_script_runtime.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"

namespace {

ManagedMethodRef gAddOne;
using MonoInvoke = void* (*)(void* method, void* object, void** arguments, void** exception);
using MonoUnbox = void* (*)(void* object);
MonoInvoke gMonoInvoke = nullptr;
MonoUnbox gMonoUnbox = nullptr;

// The engine's call and the runtime's invoke in turn in every iteration, 1,000 calls each.
void BM_ManagedMethodCall(benchmark::State& state) {
  int32_t value = 0;
  RunPaired(
      state, "mono_runtime_invoke", 1,
      [&] {
        ManagedMethodCall call;
        call.Construct(gAddOne.method, false);
        call.AddInt(value);
        ManagedObject* exception = nullptr;
        value = static_cast<int32_t>(call.InvokeReturningWord(&exception, 0)) & 0xFFFF;
      },
      [&] {
        void* arguments[1] = {&value};
        void* exception = nullptr;
        void* result = gMonoInvoke(gAddOne.method, nullptr, arguments, &exception);
        int32_t next;
        std::memcpy(&next, gMonoUnbox(result), sizeof next);
        value = next & 0xFFFF;
      },
      1000);
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_ManagedMethodCall);

// The benchmarks' method and the runtime's own invoke and unbox entries.
bool FindEntries() {
  gAddOne = FindMethodInClass(FindClassInAssemblyByText("BenchScripts", "BenchScripts", "Calls"), "AddOne", 1, 0);
  void* mono = dlopen("libmonosgen-2.0.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (mono == nullptr) return false;
  gMonoInvoke = reinterpret_cast<MonoInvoke>(dlsym(mono, "mono_runtime_invoke"));
  gMonoUnbox = reinterpret_cast<MonoUnbox>(dlsym(mono, "mono_object_unbox"));
  return !gAddOne.IsEmpty() && gMonoInvoke != nullptr && gMonoUnbox != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksOnScriptRuntime(argc, argv, {ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER}, FindEntries);
}
