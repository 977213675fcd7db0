// The audio script-class cache over the real managed runtime: built once on first use, and built
// again from the new assemblies after a reload.
#include "animation/module/audio_script_class_cache.h"

#include <gtest/gtest.h>

#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/manager/script_manager.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

class AudioScriptClassCacheTest : public ScriptManagerTest {};

void ExpectComplete(const AudioScriptClassCache& cache) {
  EXPECT_FALSE(cache.firstMethod.IsEmpty());
  EXPECT_FALSE(cache.secondMethod.IsEmpty());
  EXPECT_FALSE(cache.thirdMethod.IsEmpty());
  EXPECT_TRUE(cache.firstMethod.IsInstance()) << "the invokers run on the sound asset's managed object";
  EXPECT_TRUE(cache.secondMethod.IsInstance());
  EXPECT_FALSE(cache.thirdMethod.IsInstance()) << "the configuration handler is static";
  EXPECT_NE(cache.elementClass, nullptr);
}

TEST_F(AudioScriptClassCacheTest, BuiltOnceAndAgainAfterTheAssembliesReload) {
  ListAssemblies();
  LoadAll();
  AudioScriptClassCache* cache = GetAudioScriptClassCache();
  ASSERT_NE(cache, nullptr);
  ExpectComplete(*cache);
  EXPECT_EQ(GetAudioScriptClassCache(), cache);
  ASSERT_EQ(manager->LoadAssemblies(), 0);  // unloads the domain first
  AudioScriptClassCache* rebuilt = GetAudioScriptClassCache();
  ASSERT_NE(rebuilt, nullptr);
  ExpectComplete(*rebuilt);
  // The methods are those of the assemblies loaded now, not of the unloaded ones.
  EXPECT_EQ(rebuilt->thirdMethod.method,
            FindManagedMethod(kEngineAssemblyName, "GameEngine.Audio", "AudioConfiguration", "InvokeConfigurationChanged")
                .method);
}

}  // namespace
