// A binding round trip from managed code: a C# loop of 10^7 calls to the engine object binding that
// takes a wrapper and reads its engine object, against the same loop calling an empty binding of
// the same shape, in one program. The ratio is the cost of the wrapper read and its check. Then
// the generated instance getter with a Float3 out (the whole binding frame) against an empty
// binding of that shape; its loops also count the managed bytes they allocated (goal: 0). Last, a
// transform's world position read and written through its bindings against a plain P/Invoke of C
// functions of this program making the same engine call on the same transform (goal: at most 1.1x).
// And the frame clock's delta, read by game scripts every frame, against an empty static binding
// answering a float (goal: within 1.5x, no managed allocation). Last, a material's float set by a
// 16-character ASCII property name (the name's id found on every call) against the same setter
// with the id found once (goal: within 2x); the name loop makes no call of the runtime's UTF-8
// conversion (counted). And a camera's world-to-screen conversion, 10^6 calls from C# against the
// same conversion called in a C++ loop (goal: within 2.5x: the call and the record copies against
// the conversion itself). And a mesh's 60,000 positions set from C# through the channel binding
// against the mesh's own position setter given the same data (goal: within 1.3x). And 10^6
// immediate vertices of one line primitive drawn from C# against the same device calls in a C++ loop
// (goal: within 2x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/script_bench_setup.h"
#include "app/frame_clock.h"
#include "foundation/files/file_system.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "graphics/device/view/device_view.h"
#include "graphics/device/device_types.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/settings/graphics_config.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/materials/material.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/game_script_runtime.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/shader/keyword_names.h"
#include "serialization/shader/shader.h"
#include "bench_bindings_bindings.gen.h"

namespace {

constexpr int32_t kCallsPerLoop = 10000000;
ManagedObject* gWrapper = nullptr;
ManagedMethodRef gReadIds;
ManagedMethodRef gCallEmpty;

ManagedObject* gPositionWrapper = nullptr;
ManagedMethodRef gReadPositions;
ManagedMethodRef gCallEmptyPositions;
int64_t gAllocatedBytes = 0;

TransformComponent* gTransform = nullptr;
ManagedObject* gTransformWrapper = nullptr;
ManagedMethodRef gTransformLoops[4];  // get by binding, get by P/Invoke, set by binding, set by P/Invoke

FrameClock* gFrameClock = nullptr;
ManagedMethodRef gReadDeltas;
ManagedMethodRef gCallEmptyFloats;

Shader* gShader = nullptr;
Material* gMaterial = nullptr;
ManagedObject* gMaterialWrapper = nullptr;
ManagedMethodRef gSetFloatsByName;
ManagedMethodRef gSetFloatsById;
// The runtime's UTF-8 conversion, wrapped while the name loop runs so that its calls are counted.
char* (*gRuntimeStringToUtf8)(ManagedObject*) = nullptr;
int64_t gUtf8Conversions = 0;
char* CountedStringToUtf8(ManagedObject* string) {
  ++gUtf8Conversions;
  return gRuntimeStringToUtf8(string);
}

Camera* gCamera = nullptr;
ManagedObject* gCameraWrapper = nullptr;
ManagedMethodRef gProjectToScreen;
constexpr int32_t kCameraCalls = 1000000;
constexpr int32_t kImmediateVertices = 1000000;
NullRenderDevice* gImmediateDevice = nullptr;
ManagedMethodRef gImmediateLines;

Mesh* gMesh = nullptr;
ManagedObject* gMeshWrapper = nullptr;
ManagedMethodRef gSetMeshPositions;
constexpr int32_t kMeshPositionCount = 60000;
constexpr int32_t kMeshRounds = 20;
std::vector<Float3> gMeshPositions;

bool Display800x600(int32_t* width, int32_t* height) {
  *width = 800;
  *height = 600;
  return true;
}

int32_t EmptyBinding(ManagedObject*) { return 0; }
void EmptyPositionBinding(ManagedObject*, Float3*) {}
float EmptyFloatBinding() { return 0.02f; }

// One loop of kCallsPerLoop calls on the wrapper; its boxed result.
ManagedObject* RunLoopOn(const ManagedMethodRef& loop, ManagedObject* wrapper) {
  ManagedMethodCall call;
  call.Construct(loop.method, false);
  call.AddManagedObject(wrapper);
  call.AddInt(kCallsPerLoop);
  ManagedObject* exception = nullptr;
  return call.InvokeDefault(&exception);
}

void RunLoop(const ManagedMethodRef& loop) { benchmark::DoNotOptimize(RunLoopOn(loop, gWrapper)); }

// The loop reading the wrapper and the loop of empty calls in turn in every iteration.
void BM_BindingReadingTheWrapper(benchmark::State& state) {
  RunPaired(state, "empty_binding", kCallsPerLoop, [] { RunLoop(gReadIds); }, [] { RunLoop(gCallEmpty); });
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_BindingReadingTheWrapper)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The generated getter's loop and the empty loop of the same shape; the bytes each allocated are
// kept for the counter.
void RunCountedLoop(const ManagedMethodRef& loop, ManagedObject* wrapper) {
  ManagedObject* boxed = RunLoopOn(loop, wrapper);
  int64_t bytes = -1;
  if (boxed != nullptr) std::memcpy(&bytes, reinterpret_cast<char*>(boxed) + kManagedObjectHeaderSize, sizeof bytes);
  if (bytes > gAllocatedBytes) gAllocatedBytes = bytes;
}

void BM_GeneratedGetterWithFloat3Out(benchmark::State& state) {
  gAllocatedBytes = 0;
  RunPaired(state, "empty_float3_out_binding", kCallsPerLoop, [] { RunCountedLoop(gReadPositions, gPositionWrapper); },
            [] { RunCountedLoop(gCallEmptyPositions, gPositionWrapper); });
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
  state.counters["managed_bytes_allocated"] = static_cast<double>(gAllocatedBytes);
}
BENCHMARK(BM_GeneratedGetterWithFloat3Out)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Both loops of a transform benchmark; the larger managed allocation of either goes to the counter.
void RunTransformPair(benchmark::State& state, int first) {
  gAllocatedBytes = 0;
  RunPaired(state, "platform_invoke", kCallsPerLoop,
            [first] { RunCountedLoop(gTransformLoops[first], gTransformWrapper); },
            [first] { RunCountedLoop(gTransformLoops[first + 1], gTransformWrapper); });
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
  state.counters["managed_bytes_allocated"] = static_cast<double>(gAllocatedBytes);
}

void BM_TransformGetWorldPosition(benchmark::State& state) { RunTransformPair(state, 0); }
BENCHMARK(BM_TransformGetWorldPosition)->Unit(benchmark::kMillisecond)->Repetitions(3);
void BM_TransformSetWorldPosition(benchmark::State& state) { RunTransformPair(state, 2); }
BENCHMARK(BM_TransformSetWorldPosition)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The frame clock's delta against the empty float binding.
void BM_FrameClockGetDeltaTime(benchmark::State& state) {
  gAllocatedBytes = 0;
  RunPaired(state, "empty_float_binding", kCallsPerLoop, [] { RunCountedLoop(gReadDeltas, gWrapper); },
            [] { RunCountedLoop(gCallEmptyFloats, gWrapper); });
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
  state.counters["managed_bytes_allocated"] = static_cast<double>(gAllocatedBytes);
}
BENCHMARK(BM_FrameClockGetDeltaTime)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The material's float set by name against the same setter with the id found once; the
// conversions the name loop made go to the counter.
void BM_MaterialSetFloatByPropertyName(benchmark::State& state) {
  gUtf8Conversions = 0;
  RunPaired(
      state, "set_float_by_id_alone", kCallsPerLoop,
      [] {
        gRuntimeStringToUtf8 = gScriptRuntimeApi.RuntimeStringToUtf8;
        gScriptRuntimeApi.RuntimeStringToUtf8 = &CountedStringToUtf8;
        benchmark::DoNotOptimize(RunLoopOn(gSetFloatsByName, gMaterialWrapper));
        gScriptRuntimeApi.RuntimeStringToUtf8 = gRuntimeStringToUtf8;
      },
      [] { benchmark::DoNotOptimize(RunLoopOn(gSetFloatsById, gMaterialWrapper)); });
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
  state.counters["utf8_conversions"] = static_cast<double>(gUtf8Conversions);
}
BENCHMARK(BM_MaterialSetFloatByPropertyName)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The C# loop of the camera's binding against the same points converted natively.
void BM_CameraProjectToScreen(benchmark::State& state) {
  RunPaired(
      state, "native_conversion", kCameraCalls,
      [] {
        ManagedMethodCall call;
        call.Construct(gProjectToScreen.method, false);
        call.AddManagedObject(gCameraWrapper);
        call.AddInt(kCameraCalls);
        ManagedObject* exception = nullptr;
        benchmark::DoNotOptimize(call.InvokeDefault(&exception));
      },
      [] {
        float sum = 0.0f;
        Float3 point{0.5f, -0.25f, 4.0f};
        Float3 screen;
        for (int32_t i = 0; i < kCameraCalls; ++i) {
          point.x = static_cast<float>(i & 7) * 0.125f;
          gCamera->WorldToScreenPoint(point, screen);
          sum += screen.x;
        }
        benchmark::DoNotOptimize(sum);
      });
  state.SetItemsProcessed(state.iterations() * kCameraCalls);
}
BENCHMARK(BM_CameraProjectToScreen)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The C# loop of the channel binding against the mesh's setter with the same positions.
void BM_MeshSetChannelDataPositions(benchmark::State& state) {
  RunPaired(
      state, "native_position_setter", kMeshRounds,
      [] {
        ManagedMethodCall call;
        call.Construct(gSetMeshPositions.method, false);
        call.AddManagedObject(gMeshWrapper);
        call.AddInt(kMeshRounds);
        ManagedObject* exception = nullptr;
        benchmark::DoNotOptimize(call.InvokeDefault(&exception));
      },
      [] {
        for (int32_t i = 0; i < kMeshRounds; ++i) {
          gMeshPositions[0].x = static_cast<float>(i);
          gMesh->SetVertices(gMeshPositions.data(), kMeshPositionCount);
        }
        benchmark::DoNotOptimize(gMesh->GetVertexCount());
      });
  state.SetItemsProcessed(state.iterations() * kMeshRounds * kMeshPositionCount);
}
BENCHMARK(BM_MeshSetChannelDataPositions)->Unit(benchmark::kMillisecond)->Repetitions(3);

// One line primitive of 10^6 vertices from C# against the same device calls in a C++ loop.
void BM_ImmediateVertices(benchmark::State& state) {
  RunPaired(
      state, "native_vertices", kImmediateVertices,
      [] {
        ManagedMethodCall call;
        call.Construct(gImmediateLines.method, false);
        call.AddInt(kImmediateVertices);
        ManagedObject* exception = nullptr;
        benchmark::DoNotOptimize(call.InvokeDefault(&exception));
      },
      [] {
        RenderDevice* device = GetCurrentRenderDevice();
        device->ImmediateBegin(kTopologyLines, nullptr);
        for (int32_t i = 0; i < kImmediateVertices; ++i) {
          device->ImmediateVertex(static_cast<float>(i & 7) * 0.125f, 0.5f, 1.0f);
        }
        benchmark::DoNotOptimize(device->ImmediateEnd());
      });
  state.SetItemsProcessed(state.iterations() * kImmediateVertices);
}
BENCHMARK(BM_ImmediateVertices)->Unit(benchmark::kMillisecond)->Repetitions(3);

void AddEmptyBinding() {
  DefineShaderClass();
  DefineCameraClass();
  DefineGraphicsConfigClass();
  DefineMaterialClass();
  DefineMeshClass();
  gScriptRuntimeApi.RuntimeAddInternalCall("BindingLoops.Loops::Empty", reinterpret_cast<const void*>(&EmptyBinding));
  gScriptRuntimeApi.RuntimeAddInternalCall("BindingLoops.Loops::EmptyPosition",
                                           reinterpret_cast<const void*>(&EmptyPositionBinding));
  gScriptRuntimeApi.RuntimeAddInternalCall("BindingLoops.Loops::EmptyFloat", reinterpret_cast<const void*>(&EmptyFloatBinding));
  RegisterBindingBenchBindings();
}

// The runtime, the object system with the script manager, the engine assembly and one entity's wrapper.
bool Start(ScriptManager*& manager, Object*& entity) {
  manager = StartBenchScripting(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, &AddEmptyBinding);
  if (manager == nullptr) return false;
  entity = CreateObjectOfType(FindTypeById(kClassIdEntity), 0, kMemoryTagDefault, kCreateRegisterLocked);
  gWrapper = GetOrCreateScriptObject(entity);
  ManagedClass* loops = FindManagedClass("BindingLoops", "BindingLoops", "Loops");
  gReadIds = FindMethodByName(loops, "ReadIds");
  gCallEmpty = FindMethodByName(loops, "CallEmpty");
  gReadPositions = FindMethodByName(loops, "ReadPositions");
  gCallEmptyPositions = FindMethodByName(loops, "CallEmptyPositions");
  gReadDeltas = FindMethodByName(loops, "ReadDeltas");
  gCallEmptyFloats = FindMethodByName(loops, "CallEmptyFloats");
  // The clock the delta is read from, as the game's global managers hold it.
  gFrameClock = new FrameClock(kMemoryTagDefault, 0);
  gFrameClock->ResetToDefaults();
  gFrameClock->ResetTime(true);
  gFrameClock->Update();
  SetGlobalSlot(kSlotFrameClock, gFrameClock);
  // A wrapper of the benchmark's own class standing for the same entity.
  gPositionWrapper = NewManagedObject(FindManagedClass("BindingLoops", "BindingLoops", "BenchEntity"));
  // Pinned, so the global pointer stays valid while the benchmark runs.
  if (gPositionWrapper != nullptr) {
    CreateScriptObjectHandle(gPositionWrapper);
    SetWrapperNativeObject(gPositionWrapper, entity);
  }
  // A material on a shader of its own, its wrapper kept for the material loops.
  if (!ShaderPropertyName::IsRegistryStarted()) ShaderPropertyName::InitializeRegistry();
  KeywordNameTable::Create();
  gShader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  gMaterial = gShader != nullptr ? Material::CreateForShader(gShader) : nullptr;
  gMaterialWrapper = gMaterial != nullptr ? GetOrCreateScriptObject(gMaterial) : nullptr;
  if (gMaterialWrapper == nullptr) return false;
  CreateScriptObjectHandle(gMaterialWrapper);
  ManagedClass* materialLoops = FindManagedClass("BindingLoops", "BindingLoops", "MaterialLoops");
  gSetFloatsByName = FindMethodByName(materialLoops, "SetByName");
  gSetFloatsById = FindMethodByName(materialLoops, "SetById");
  if (gSetFloatsByName.IsEmpty() || gSetFloatsById.IsEmpty()) return false;
  // A child transform, so the world position goes through the parent's placement.
  Entity* parent = CreateEntityWithFlags(CoreString("Bench parent"), true, 0, "TransformComponent", nullptr);
  Entity* child = CreateEntityWithFlags(CoreString("Bench child"), true, 0, "TransformComponent", nullptr);
  if (parent == nullptr || child == nullptr) return false;
  GetTransformOfEntity(parent)->SetLocalPosition(Float3{1.0f, 2.0f, 3.0f});
  gTransform = GetTransformOfEntity(child);
  gTransform->SetParent(GetTransformOfEntity(parent), 0);
  gTransformWrapper = GetOrCreateScriptObject(gTransform);
  ManagedClass* transformLoops = FindManagedClass("BindingLoops", "BindingLoops", "TransformLoops");
  const char* const names[4] = {"GetByBinding", "GetByPlatformCall", "SetByBinding", "SetByPlatformCall"};
  for (int i = 0; i < 4; ++i) {
    gTransformLoops[i] = FindMethodByName(transformLoops, names[i]);
    if (gTransformLoops[i].IsEmpty()) return false;
  }
  // A camera on an 800 x 600 display, its wrapper kept for the conversion loop.
  SetDisplaySizeSource(&Display800x600);
  Entity* viewer = CreateEntityWithFlags(CoreString("Bench camera"), true, 0, "TransformComponent", "Camera", nullptr);
  gCamera = viewer != nullptr ? static_cast<Camera*>(FindComponentOfType(viewer, &Camera::typeInfo)) : nullptr;
  gCameraWrapper = gCamera != nullptr ? GetOrCreateScriptObject(gCamera) : nullptr;
  if (gCameraWrapper == nullptr) return false;
  CreateScriptObjectHandle(gCameraWrapper);
  gProjectToScreen = FindMethodByName(FindManagedClass("BindingLoops", "BindingLoops", "CameraLoops"), "ProjectToScreen");
  if (gProjectToScreen.IsEmpty()) return false;
  // A mesh and the same positions the C# loop sets, for the channel benchmark.
  gMesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  gMeshWrapper = gMesh != nullptr ? GetOrCreateScriptObject(gMesh) : nullptr;
  if (gMeshWrapper == nullptr) return false;
  CreateScriptObjectHandle(gMeshWrapper);
  gMeshPositions.resize(kMeshPositionCount);
  for (int32_t i = 0; i < kMeshPositionCount; ++i) {
    gMeshPositions[i] = Float3{static_cast<float>(i & 255), static_cast<float>((i >> 8) & 255), i * 0.001f};
  }
  gSetMeshPositions = FindMethodByName(FindManagedClass("BindingLoops", "BindingLoops", "MeshLoops"), "SetPositions");
  if (gSetMeshPositions.IsEmpty()) return false;
  // The null device as the current device of the immediate loops.
  gImmediateDevice = new NullRenderDevice();
  SetMainRenderDevice(gImmediateDevice);
  gImmediateLines = FindMethodByName(FindManagedClass("BindingLoops", "BindingLoops", "ImmediateLoops"), "Lines");
  if (gImmediateLines.IsEmpty()) return false;
  return gTransformWrapper != nullptr && gWrapper != nullptr && gPositionWrapper != nullptr && !gReadIds.IsEmpty() && !gCallEmpty.IsEmpty() &&
         !gReadPositions.IsEmpty() && !gCallEmptyPositions.IsEmpty() && !gReadDeltas.IsEmpty() &&
         !gCallEmptyFloats.IsEmpty();
}

}  // namespace

// The P/Invoke peer: the same engine calls on the same transform, reached by the runtime's plain
// platform-call path from the benchmark's own program.
extern "C" __attribute__((visibility("default"))) TransformComponent* BenchPeerTransform() { return gTransform; }
extern "C" __attribute__((visibility("default"))) void BenchPeerGetWorldPosition(TransformComponent* transform,
                                                                                  Float3* position) {
  *position = transform->GetWorldPosition();
}
extern "C" __attribute__((visibility("default"))) void BenchPeerSetWorldPosition(TransformComponent* transform,
                                                                                  const Float3* position) {
  transform->SetWorldPosition(*position);
}

int main(int argc, char** argv) {
  SetUpGameHeaps();
  ScriptManager* manager = nullptr;
  Object* entity = nullptr;
  if (!Start(manager, entity)) {
    std::fprintf(stderr, "The script runtime, the engine assembly or the wrapper could not be set up\n");
    return 1;
  }
  int result = RunWithRatios(argc, argv);
  DestroyObjectNow(entity);
  if (gMesh != nullptr) DestroyObjectNow(gMesh);
  if (gMaterial != nullptr) DestroyObjectNow(gMaterial);
  if (gShader != nullptr) DestroyObjectNow(gShader);
  SetGlobalSlot(kSlotFrameClock, nullptr);
  delete gFrameClock;
  SetDisplaySizeSource(nullptr);
  SetMainRenderDevice(nullptr);
  delete gImmediateDevice;
  StopBenchScripting(manager);
  return result;
}
