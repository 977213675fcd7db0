// Sphere visibility groups: 100,000 spheres in 10 groups (bands against a reference point, the frustum
// test for the target camera) through one camera's pass on 8 job workers, against a single-threaded
// scalar loop of the same plane and band tests over the same spheres. Goal: at least 4 times faster,
// with identical states (checked after the run). And the visible spheres of one group of 10,000
// queried from C# through the binding into a reused array, against the same query natively (goal:
// within 1.3 times, with the same count).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "foundation/jobs/job_scheduling.h"
#include "render/pipeline/culling/culling_records.h"
#include "render/pipeline/culling/sphere_visibility_group.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"

namespace {

constexpr int kGroups = 10;
constexpr int kSpheresPerGroup = 10000;
// A made-up non-null address. Here it is only stored as the groups' target and handed to the pass,
// so that the two compare equal; nothing in this file reads through it.
Camera* const kCamera = reinterpret_cast<Camera*>(0x1000);

// Holds the input of both sides: the groups and the plain loop get the same spheres, planes and
// bands, and the loop writes its states into reference for the final comparison.
struct SphereScene {
  std::vector<Sphere> spheres[kGroups];
  std::vector<uint8_t> reference[kGroups];
  SphereVisibilityGroup groups[kGroups];
  std::vector<Plane> planes;
  CullingParameters parameters{};
  float bandSquares[3];

  SphereScene() {
    const Plane frustum[6] = {{{1, 0, 0}, 40},  {{-1, 0, 0}, 40}, {{0, 1, 0}, 30},
                              {{0, -1, 0}, 30}, {{0, 0, -1}, 60}, {{0, 0, 1}, 0.5f}};
    planes.assign(frustum, frustum + 6);
    parameters.SetCullingPlanes(frustum, 6, 0x7FFFFFFFu);
    // The fixed seed gives the same spheres on each run, so timings and the comparison of states
    // can be repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> position(-80.0f, 80.0f);
    std::uniform_real_distribution<float> radius(0.2f, 3.0f);
    const float bands[3] = {15, 40, 90};
    // The loop compares squared values, which spares it a square root per sphere. The groups are
    // given the plain distances 15, 40 and 90 instead.
    for (int b = 0; b < 3; ++b) bandSquares[b] = bands[b] * bands[b];
    for (int g = 0; g < kGroups; ++g) {
      for (int i = 0; i < kSpheresPerGroup; ++i) {
        spheres[g].push_back({{position(random), position(random), position(random)}, radius(random)});
      }
      reference[g].assign(kSpheresPerGroup, 0);
      groups[g].SetSpheres(nullptr, spheres[g].data(), kSpheresPerGroup);
      groups[g].SetBandDistances(bands, 3);
      groups[g].SetReferencePoint({0, 0, 0});
      groups[g].targetCamera = kCamera;
    }
  }
  // The same tests, one sphere after another.
  void RunPlainLoop() {
    for (int g = 0; g < kGroups; ++g) {
      const Sphere* s = spheres[g].data();
      uint8_t* out = reference[g].data();
      for (int i = 0; i < kSpheresPerGroup; ++i) {
        const Float3 c = s[i].center;
        // Squared centre distance minus squared radius, which is not the squared distance to the
        // sphere's surface. A centre at (30, 0, 0) with radius 2 gives 900 - 4 = 896.
        const float q = c.x * c.x + c.y * c.y + c.z * c.z - s[i].radius * s[i].radius;
        uint8_t band = 0;
        // The band is the number of squares strictly below q. With 225, 1600 and 8100, a q of 896
        // gives band 1, and a q equal to a square stays in the nearer band.
        for (float square : bandSquares) band += square < q ? 1 : 0;
        // Band 3 means beyond the last distance, 90, and such a sphere is hidden whatever the
        // planes say.
        bool visible = band < 3;
        // A sphere passes a plane while its centre is less than one radius behind it. The
        // comparison is strict, so a sphere that just touches the plane from behind counts as
        // outside.
        for (const Plane& plane : planes) visible = visible && plane.DistanceTo(c) > -s[i].radius;
        // The band is stored even when the sphere is hidden. StatesMatch compares whole bytes, so
        // a hidden sphere with the wrong band also counts as a mismatch.
        out[i] = static_cast<uint8_t>(band | (visible ? kSphereVisibleBit : 0));
      }
    }
  }
  bool StatesMatch() const {
    for (int g = 0; g < kGroups; ++g) {
      for (int i = 0; i < kSpheresPerGroup; ++i) {
        if (groups[g].current[static_cast<size_t>(i)] != reference[g][static_cast<size_t>(i)]) return false;
      }
    }
    return true;
  }
};

void BM_SphereGroupPass(benchmark::State& state) {
  if (!CreateGlobalJobScheduler("spheres", "spheres.worker", 8) || !CreateSphereVisibilityGroups()) {
    state.SkipWithError("no job workers");
    return;
  }
  {
    // The inner block ends the scene's life, and with it the groups, before the group system and
    // the job scheduler are torn down below.
    SphereScene scene;
    RunPaired(
        state, "scalar_loop", kGroups * kSpheresPerGroup,
        [&] { RunCameraCullingCallbacks(GetSphereVisibilityGroups(), scene.parameters, kCamera, nullptr, JobHandle{}); },
        [&] { scene.RunPlainLoop(); });
    // Compares what the last pass and the last loop left behind. The scene does not change between
    // iterations, so every iteration has the same expected states.
    if (!scene.StatesMatch()) state.SkipWithError("the pass and the loop disagree");
  }
  DestroySphereVisibilityGroups();
  DestroyGlobalJobScheduler();
}
BENCHMARK(BM_SphereGroupPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int kQuerySpheres = 10000;
// Set by main once the script runtime has started. While it is null the script benchmark skips
// itself, and CallLoops must not be reached.
ManagedClass* gLoops = nullptr;

// A static method of the C# loops with an int argument when one is given; its long result, if any.
int64_t CallLoops(const char* method, int argumentCount, int32_t argument) {
  // A missing method and a thrown exception both come back as -1, and a call without a result
  // object gives 0. A caller that needs to tell these apart has to check the effect of the call.
  const ManagedMethodRef found = FindMethodInClass(gLoops, method, argumentCount, 0);
  if (found.IsEmpty()) return -1;
  ManagedMethodCall call;
  call.Construct(found.method, false);
  if (argumentCount == 1) call.AddInt(argument);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.InvokeDefault(&exception);
  if (exception != nullptr) return -1;
  int64_t value = 0;
  // A long comes back boxed, with its eight bytes right after the object header. The method called
  // must therefore return a long or nothing, as any other result would be read as the wrong bytes.
  if (result != nullptr) std::memcpy(&value, reinterpret_cast<const char*>(result) + kManagedObjectHeaderSize, sizeof value);
  return value;
}

void BM_SphereGroupQueryFromScripts(benchmark::State& state) {
  if (gLoops == nullptr || !CreateSphereVisibilityGroups()) {
    state.SkipWithError("the script runtime or the groups could not be set up");
    return;
  }
  // The returned value is ignored. If the script call fails, the check of the group list below
  // notices it, because the one expected group with 10,000 spheres is then not there.
  CallLoops("MakeGroup", 1, kQuerySpheres);
  DynamicArray<SphereVisibilityGroup*>* groups = GetSphereVisibilityGroups();
  if (groups->size != 1 || (*groups)[0]->count != kQuerySpheres) {
    state.SkipWithError("the script's group is not the one enabled group");
    DestroySphereVisibilityGroups();
    return;
  }
  SphereVisibilityGroup* group = (*groups)[0];
  // Every third sphere visible, in bands 0 to 3.
  for (int i = 0; i < kQuerySpheres; ++i) {
    // States are written directly instead of running a culling pass, so the answer is known in
    // advance. Sphere 3 is visible in band 3, sphere 4 is hidden in band 0, and the pattern
    // repeats every 12 spheres.
    group->current[static_cast<size_t>(i)] = static_cast<uint8_t>((i % 3 == 0 ? kSphereVisibleBit : 0) | (i & 3));
  }
  std::vector<int32_t> found(kQuerySpheres);
  auto native = [&] { return group->QueryIndices(true, 0, 2, found.data(), 0, kQuerySpheres); };
  const int64_t fromScripts = CallLoops("QueryVisible", 1, 1);
  // The indices 0, 3, ... 9999 make (10000 + 2) / 3 = 3334 visible spheres. That count includes
  // visible spheres of every band, band 3 too. Checking against it as well as against native()
  // catches the case where both queries are wrong in the same way.
  if (fromScripts != native() || fromScripts != (kQuerySpheres + 2) / 3) {
    state.SkipWithError("the binding and the native query found different spheres");
  } else {
    RunPaired(state, "native", kQuerySpheres, [&] { benchmark::DoNotOptimize(CallLoops("QueryVisible", 1, 1)); },
              [&] { benchmark::DoNotOptimize(native()); });
  }
  // Reached after a mismatch as well as after a timed run, so the script ends its group while the
  // group system still exists.
  CallLoops("EndGroup", 0, 0);
  DestroySphereVisibilityGroups();
}
BENCHMARK(BM_SphereGroupQueryFromScripts)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  ManagedAssembly* loops = nullptr;
  ScriptManager* manager = StartBenchScriptComponents(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, &loops);
  if (manager != nullptr) gLoops = FindManagedClass("BindingLoops", "BindingLoops", "SphereGroupLoops");
  // The benchmarks run even when scripting did not start: the camera pass needs no scripts, and
  // the query benchmark reports itself as skipped.
  const int result = RunWithRatios(argc, argv);
  if (manager != nullptr) StopBenchScripting(manager);
  return result;
}
