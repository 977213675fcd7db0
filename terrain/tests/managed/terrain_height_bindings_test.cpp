// The terrain heights bindings called from C# on the real runtime: the resolution rule, heights as
// 16-bit samples read back, and windows off the grid or arrays shorter than them refused before
// anything is read or written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/modules/module_registry.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "terrain/components/terrain_module.h"
#include "terrain/data/heightmap.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

constexpr const char* kScriptsAssembly = "TerrainBindingScripts.dll";

// The module's binding callback, as the runtime's start-up runs it in the game (this program
// installs no module registrations), once for the process.
void RegisterModuleBindingsOnce() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  SetModuleBindingRegistrar([](const char* name, const void* function) {
    gScriptRuntimeApi.RuntimeAddInternalCall(name, function);
  });
  ReleaseTerrainScriptClasses(nullptr);
  SetModuleBindingRegistrar(nullptr);
}

class TerrainHeightBindings : public TerrainTest {
 protected:
  void SetUp() override {
    RegisterModuleBindingsOnce();
    DefineScriptManagerClass();
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
    TerrainTest::SetUp();
    ASSERT_TRUE(assembly.Open("terrain_binding_test"));
    scriptsLink = assembly.folder + "/managed/" + kScriptsAssembly;
    ASSERT_EQ(symlink(TERRAIN_BINDING_TEST_ASSEMBLY, scriptsLink.c_str()), 0);
    assembly.manager->assemblyNames.PushBack(CoreString(""));
    assembly.manager->assemblyNames.PushBack(CoreString(kScriptsAssembly));
    ASSERT_EQ(assembly.manager->LoadAssemblies(), 0);
    asset = NewAsset();
    ASSERT_NE(asset, nullptr);
  }
  void TearDown() override {
    if (asset != nullptr) DestroyObjectNow(asset);
    if (!scriptsLink.empty()) unlink(scriptsLink.c_str());
    assembly.Close();
    TerrainTest::TearDown();
  }

  std::string Call(const char* method) {
    ManagedMethodRef found =
        FindMethodByName(FindManagedClass(kScriptsAssembly, "TerrainBindingScripts", "TerrainBindingCalls"), method);
    EXPECT_FALSE(found.IsEmpty()) << method;
    if (found.IsEmpty()) return "";
    ManagedMethodCall call;
    call.Construct(found.method, found.IsInstance());
    call.AddManagedObject(GetOrCreateScriptObject(asset));
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.InvokeDefault(&exception);
    EXPECT_EQ(exception, nullptr) << method;
    return exception == nullptr && result != nullptr ? ManagedStringToUtf8(result).CStr() : "";
  }

  std::vector<float> AllHeights() const {
    const Heightmap& map = asset->heightmap;
    std::vector<float> all;
    for (int32_t x = 0; x < map.GetResolutionX(); ++x) {
      for (int32_t z = 0; z < map.GetResolutionZ(); ++z) all.push_back(map.HeightAtSample(x, z));
    }
    return all;
  }

  EngineAssemblyFolder assembly;
  std::string scriptsLink;
  TerrainAsset* asset = nullptr;
};

TEST_F(TerrainHeightBindings, TheResolutionIsSixteenTimesAPowerOfTwoPlusOne) {
  EXPECT_EQ(Call("Resolutions"), "513 1025 33");
}

TEST_F(TerrainHeightBindings, HeightsAreSixteenBitSamplesClampedIntoZeroToOne) {
  asset->heightmap.SetResolution(33);
  // 0.25 becomes sample 8192, read back as 8192 / 32766 (0.25 to four places); 1.5 reads 1, -1 reads 0.
  EXPECT_EQ(Call("HeightsRoundTrip"), "2 3 1 0.25 0 0.5 1 0");
  // Sample (x 1 + i, z 2 + j) holds element [j, i]; a neighbour outside the window is untouched.
  EXPECT_FLOAT_EQ(asset->heightmap.HeightAtSample(1, 2), asset->heightmap.GetSize().y);
  EXPECT_EQ(asset->heightmap.HeightAtSample(0, 2), 0.0f);
}

TEST_F(TerrainHeightBindings, WindowsOffTheGridAndShortArraysAreRefusedAndChangeNothing) {
  asset->heightmap.SetResolution(33);
  const std::vector<float> before = AllHeights();
  EXPECT_EQ(Call("BadWindows"), "True 1");
  EXPECT_EQ(AllHeights(), before);
}

}  // namespace
