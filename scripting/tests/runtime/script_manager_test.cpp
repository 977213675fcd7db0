// The script manager: the common managed types before and after loads, loading assembly sets into
// the script domain, the full load with its reload, the stored form with its version-1 upgrade,
// and the native libraries of managed code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/plugins/native_plugin_loader.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "scripting/camera_script_hooks.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/manager/native_library_callbacks.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/array_transfers.h"

namespace {

// The image an entry's class lives in (for a method, its class's image); null for an empty entry.
ManagedImage* ImageOf(ManagedClass* klass) { return klass != nullptr ? gScriptRuntimeApi.RuntimeClassGetImage(klass) : nullptr; }
ManagedImage* ImageOf(const ManagedMethodRef& method) {
  return method.IsEmpty() ? nullptr : ImageOf(gScriptRuntimeApi.RuntimeMethodGetClass(method.method));
}

// How many entries are set, and how many of those live in image.
struct EntryCount {
  int set = 0;
  int inImage = 0;
};
EntryCount CountEntries(const CommonManagedTypes& types, ManagedImage* image) {
  EntryCount count;
#define COUNT_CLASS_ENTRY(field, reported, space, name) \
  count.set += types.field != nullptr ? 1 : 0;          \
  count.inImage += image != nullptr && ImageOf(types.field) == image ? 1 : 0;
#define COUNT_METHOD_ENTRY(field, reported, space, className, methodName) \
  count.set += types.field.IsEmpty() ? 0 : 1;                             \
  count.inImage += image != nullptr && ImageOf(types.field) == image ? 1 : 0;
  COMMON_MANAGED_TYPES(COUNT_CLASS_ENTRY, COUNT_METHOD_ENTRY)
#undef COUNT_CLASS_ENTRY
#undef COUNT_METHOD_ENTRY
  return count;
}

TEST_F(ScriptManagerTest, CommonTypesAreEmptyBeforeTheEngineAssemblyAndRenewedByEveryLoad) {
  // Listed but not loaded: nothing is found, and the 67 entries marked for it are reported.
  manager->assemblyNames.PushBack(CoreString(kEngineAssemblyName));
  {
    ReportCounter reports;
    BuildCommonManagedTypes();
    ASSERT_NE(FindCommonManagedTypes(), nullptr);
    EXPECT_EQ(CountEntries(*FindCommonManagedTypes(), nullptr).set, 0);
    EXPECT_EQ(reports.Count(kReportError), 67);
    EXPECT_EQ(reports.Total(), 67);
  }
  ReleaseCommonManagedTypes();
  EXPECT_EQ(FindCommonManagedTypes(), nullptr);

  manager->assemblyNames.data[0].~CoreString();
  manager->assemblyNames.size = 0;
  ListAssemblies();
  LoadAll();
  ManagedImage* first = manager->images[0];
  ASSERT_NE(first, nullptr);
  EntryCount loaded = CountEntries(GetCommonManagedTypes(), first);
  EXPECT_EQ(loaded.set, kCommonManagedTypeCount);
  EXPECT_EQ(loaded.inImage, kCommonManagedTypeCount);
  // Cameras reach their managed hooks through these entries while the manager exists.
  InstallCameraScriptHooks();
  CameraRenderServices& camera = GetCameraRenderServices();
  EXPECT_TRUE(camera.HasScriptManager());
  const CommonManagedTypes& types = GetCommonManagedTypes();
  EXPECT_NE(types.cameraPreCullMethod.method, nullptr);
  EXPECT_EQ(camera.GetManagedHookMethod(kCameraManagedHookPreCull).method, types.cameraPreCullMethod.method);
  EXPECT_EQ(camera.GetManagedHookMethod(kCameraManagedHookPreRender).method, types.cameraCulledMethod.method);
  EXPECT_EQ(camera.GetManagedHookMethod(kCameraManagedHookPostRender).method, types.cameraRenderedMethod.method);
  EXPECT_TRUE(camera.GetManagedHookMethod(3).IsEmpty());
  UninstallCameraScriptHooks();
  EXPECT_FALSE(GetCameraRenderServices().HasScriptManager());

  LoadAll();
  // The reload unloads the old image first, so Mono may place the new one at the freed address:
  // what counts is that every entry belongs to the image loaded now.
  ManagedImage* second = manager->images[0];
  ASSERT_NE(second, nullptr);
  EntryCount reloaded = CountEntries(GetCommonManagedTypes(), second);
  EXPECT_EQ(reloaded.set, kCommonManagedTypeCount);
  EXPECT_EQ(reloaded.inImage, kCommonManagedTypeCount);
}

int gImageOpens = 0;
decltype(ScriptRuntimeApi::RuntimeImageOpenFromData) gRealImageOpen = nullptr;
ManagedImage* CountImageOpen(char* data, uint32_t size, int32_t copy, int32_t* status, int32_t refOnly, const char* name) {
  ++gImageOpens;
  return gRealImageOpen(data, size, copy, status, refOnly, name);
}

// Counts the opened images while it lives.
struct ImageOpenSpy {
  ImageOpenSpy() {
    gImageOpens = 0;
    gRealImageOpen = gScriptRuntimeApi.RuntimeImageOpenFromData;
    gScriptRuntimeApi.RuntimeImageOpenFromData = &CountImageOpen;
  }
  ~ImageOpenSpy() { gScriptRuntimeApi.RuntimeImageOpenFromData = gRealImageOpen; }
};

int32_t EngineInitializations() {
  ManagedMethodCall call;
  call.ConstructByName(kEngineAssemblyName, kEngineNamespaces[0], kEngineInitializationClassName,
                       "get_InitializationCount");
  ManagedObject* exception = nullptr;
  return static_cast<int32_t>(call.InvokeReturningWord(&exception, 0));
}

TEST_F(ScriptManagerTest, AssemblySetsLoadOnlyWhatIsMissing) {
  ListAssemblies();
  ManagedAssembly* engine = LoadAssemblyFromFile(nullptr, 0, "managed/GameEngine.dll");
  ASSERT_NE(engine, nullptr);
  manager->images.PushBack(gScriptRuntimeApi.RuntimeAssemblyGetImage(engine));
  // The script domain outlives a test, so an earlier test of this process may have initialised the
  // engine assembly in it already: count from what it holds now.
  const int32_t initializedBefore = EngineInitializations();
  {
    // Bits {0, 1} with image 0 there: only assembly 1 is read, and the engine is initialised once.
    ImageOpenSpy spy;
    EXPECT_FALSE(LoadAssemblySetFailed(*manager, NewAssemblyBitSet(2, 0x3), 2));
    EXPECT_EQ(gImageOpens, 1);
  }
  ASSERT_EQ(manager->images.size, 2u);
  EXPECT_NE(manager->images[1], nullptr);
  EXPECT_EQ(EngineInitializations(), initializedBefore + 1);
  {
    // A set longer than the list loads the listed names only; no engine assembly, no initialisation.
    ImageOpenSpy spy;
    EXPECT_FALSE(LoadAssemblySetFailed(*manager, NewAssemblyBitSet(8, 0xFF), 8));
    EXPECT_EQ(gImageOpens, 1);
  }
  EXPECT_EQ(manager->images.size, 3u);
  EXPECT_EQ(EngineInitializations(), initializedBefore + 1);
  // A clear bit forgets its image; a file that is missing is one error, and the answer says so.
  manager->assemblyNames.PushBack(CoreString("Missing.dll"));
  ReportCounter reports;
  EXPECT_TRUE(LoadAssemblySetFailed(*manager, NewAssemblyBitSet(4, 0xB), 4));
  EXPECT_EQ(manager->images[2], nullptr);
  EXPECT_EQ(manager->images[3], nullptr);
  ASSERT_EQ(reports.Total(), 1);
  EXPECT_EQ(reports.reports[0].flags, 0x44u);
  EXPECT_EQ(reports.reports[0].contextObjectId, manager->GetObjectId());
  EXPECT_NE(reports.reports[0].text.find("Missing.dll"), std::string::npos);
}

int gLoadEvents = 0;
void CountLoadEvent() { ++gLoadEvents; }

TEST_F(ScriptManagerTest, AFullLoadBuildsTheTablesAndAnnouncesItself) {
  ListAssemblies();
  GetEngineEventList(kEventListScriptManager).Add(ToCallbackFunction(&CountLoadEvent), nullptr, nullptr);
  gLoadEvents = 0;
  LoadAll();
  GetEngineEventList(kEventListScriptManager).Remove(ToCallbackFunction(&CountLoadEvent));
  EXPECT_EQ(gLoadEvents, 1);
  // The first engine assembly and the game's; the second engine assembly is loaded only on request.
  ASSERT_EQ(manager->images.size, 3u);
  EXPECT_NE(manager->images[0], nullptr);
  EXPECT_EQ(manager->images[1], nullptr);
  EXPECT_NE(manager->images[2], nullptr);
  EXPECT_EQ(EngineInitializations(), 1);
  EXPECT_NE(manager->coreScriptClasses.objectClass, nullptr);
  EXPECT_EQ(manager->coreScriptClasses.engineImage, manager->images[0]);
  ManagedClass* entity = FindEngineManagedClass("Entity");
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(manager->FindEngineTypeForManagedClass(entity), FindTypeById(kClassIdEntity));
  // Without its engine assembly nothing else loads: the tables stay empty.
  manager->assemblyNames.data[0].Assign("NoEngine.dll");
  ReportCounter reports;
  EXPECT_EQ(manager->LoadAssemblies(), kScriptLoadCoreFailed);
  EXPECT_EQ(manager->images[0], nullptr);
  EXPECT_EQ(manager->classesByTreeIndex.size, 0u);
  EXPECT_EQ(manager->coreScriptClasses.objectClass, nullptr);
}

// The stored form of the first version: the engine's assemblies under other names and the rest in
// a set of its own.
struct VersionOneScriptManager {
  DynamicArray<GlobalObjectId> scripts;
  DynamicArray<CoreString> assemblyNames;
  DynamicArray<CoreString> assemblySet;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferReferenceArrayField(scripts, kScriptManagerScriptsField, archive);
    TransferArrayField(assemblyNames, kScriptManagerAssemblyNamesField, archive);
    TransferArrayField(assemblySet, kScriptManagerOldAssemblySetField, archive);
  }
  ~VersionOneScriptManager() {
    for (CoreString& name : assemblyNames) name.~CoreString();
    for (CoreString& name : assemblySet) name.~CoreString();
    assemblyNames.FreeStorage();
    assemblySet.FreeStorage();
    scripts.FreeStorage();
  }
};

std::vector<std::string> Names(const ScriptManager& manager) {
  std::vector<std::string> names;
  for (const CoreString& name : manager.assemblyNames) names.emplace_back(name.CStr(), name.Size());
  return names;
}

TEST_F(ScriptManagerTest, StoredFormWithTheFirstVersionsUpgrade) {
  VersionOneScriptManager old;
  old.scripts.tag = old.assemblyNames.tag = old.assemblySet.tag = kMemoryTagDefault;
  for (const char* name : {"A", "B", "C"}) old.assemblyNames.PushBack(CoreString(name));
  for (const char* name : {"C", "D"}) old.assemblySet.PushBack(CoreString(name));
  StoredObject stored;
  stored.Store(old, "ScriptManager");
  stored.ReadNamed(*manager, "ScriptManager");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(Names(*manager), (std::vector<std::string>{kEngineAssemblyName, "", "C", "D"}));

  // The current version keeps the list as it is, with every reader.
  StoredObject current;
  current.Store(*manager, "ScriptManager");
  for (int kind = 0; kind < 2; ++kind) {
    ScriptManager read(kMemoryTagScriptManagerTables, 0);
    if (kind == 0) {
      current.ReadBinary<BinaryReader>(read);
    } else {
      current.ReadNamed(read, "ScriptManager");
    }
    EXPECT_FALSE(current.failed);
    EXPECT_EQ(Names(read), Names(*manager)) << kind;
  }
  // Cut data: the reader says it failed, and nothing breaks.
  std::vector<uint8_t> bytes = current.Bytes();
  for (size_t keep : {size_t{0}, size_t{3}, bytes.size() / 2, bytes.size() - 4}) {
    current.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    ScriptManager read(kMemoryTagScriptManagerTables, 0);
    current.ReadBinary<BinaryReader>(read);
    EXPECT_TRUE(current.failed) << keep;
  }
  // A count far beyond the data is refused the same way.
  std::vector<uint8_t> huge = bytes;
  huge[0] = huge[1] = huge[2] = 0xFF;
  huge[3] = 0x0F;
  current.SetBytes(huge);
  {
    ScriptManager read(kMemoryTagScriptManagerTables, 0);
    current.ReadBinary<BinaryReader>(read);
    EXPECT_TRUE(current.failed);
  }
  // The read managers took slot 5 for themselves and gave it up.
  EXPECT_EQ(GetScriptManager(), nullptr);
}

std::string ReadAll(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class DataFolderServices : public NativePluginServices {
 public:
  CoreString GetDataFolder() override { return CoreString(folder.c_str()); }
  std::string folder;
};

TEST_F(ScriptManagerTest, NativeLibrariesOfManagedCodeResolveInThePluginFolder) {
  DataFolderServices services;
  services.folder = dataFolder;
  SetNativePluginServices(&services);
  const std::string plugins = dataFolder + "/" + kPluginFolderName;
  ASSERT_EQ(mkdir(plugins.c_str(), 0755), 0);
  const std::string library = plugins + "/ManagerPlugin.so";
  {
    std::ofstream out(library, std::ios::binary);
    out << ReadAll(TEST_PLUGIN_PATH);
  }
  InstallNativeLibraryCallbacks();
  ListAssemblies();
  LoadAll();
  ManagedMethodCall ask = ProbeCall("AskPlugin");
  ask.AddInt(7);
  ManagedObject* exception = nullptr;
  EXPECT_EQ(ask.InvokeReturningWord(&exception, 0), 42u);
  EXPECT_EQ(exception, nullptr);

  // A path the file system knows is left to the runtime; a name with folders never resolves here.
  EXPECT_EQ(OpenScriptNativeLibrary(library.c_str(), 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(OpenScriptNativeLibrary("../ManagerPlugin", 0, nullptr, nullptr), nullptr);
  void* opened = OpenScriptNativeLibrary("ManagerPlugin", 0, nullptr, nullptr);
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(FindScriptNativeSymbol(opened, "PluginAnswer", nullptr, nullptr), nullptr);
  EXPECT_EQ(FindScriptNativeSymbol(opened, "NoSuchFunction", nullptr, nullptr), nullptr);
  CloseScriptNativeLibrary(opened, nullptr);
  // The assembly folders are the runtime's, compared as absolute folders.
  EXPECT_EQ(IsPathInAssemblyFolder(ENGINE_MANAGED_FOLDER "/GameEngine.dll"), 1);
  EXPECT_EQ(IsPathInAssemblyFolder(ENGINE_MANAGED_FOLDER "/../managed/Other.dll"), 1);
  EXPECT_EQ(IsPathInAssemblyFolder("/tmp/GameEngine.dll"), 0);

  SetNativePluginServices(nullptr);
  unlink(library.c_str());
  rmdir(plugins.c_str());
}

}  // namespace
