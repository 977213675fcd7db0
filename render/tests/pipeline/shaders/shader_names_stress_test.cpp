// Eight threads number random names at once, half of them shared: every name gets one id in the
// property registry and in the tag name map, and each counter advances once per distinct name.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/pipeline/shaders/tag_name_map.h"

namespace {

TEST(ShaderNamesStressTest, EveryNameGetsOneIdWhateverTheThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1000;
  ShaderPropertyName::InitializeRegistry();
  ASSERT_TRUE(InitializeShaderSystem());
  // The property registry is measured by its growth, while the tag map is expected to start with
  // exactly its built-in names.
  const int32_t propertiesBefore = ShaderPropertyName::GetRegisteredCount();

  std::vector<std::vector<std::string>> names(kThreads);
  std::set<std::string> distinct;
  // A fixed seed repeats the same names in each run, and drawing them before the threads start
  // keeps the generator on one thread.
  std::mt19937 random(12345);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      const bool shared = (random() & 1) != 0;
      // About 4000 draws fall on 500 shared names, so threads collide often. Own names carry
      // thread and index, as in "_Own3_17", and cannot repeat.
      const std::string name = shared ? "_Shared" + std::to_string(random() % 500)
                                      : "_Own" + std::to_string(t) + "_" + std::to_string(i);
      names[t].push_back(name);
      distinct.insert(name);
    }
  }

  std::vector<std::vector<int32_t>> propertyIds(kThreads), tagIds(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread appends
    // only to its own inner vectors, so the results need no lock.
    threads.emplace_back([&, t] {
      for (const std::string& name : names[t]) {
        propertyIds[t].push_back(ShaderPropertyName::IdFromString(name.c_str()));
        tagIds[t].push_back(NameToIdMap::Lookup(name.c_str()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, int32_t> propertyOf, tagOf;
  std::set<int32_t> propertyValues, tagValues;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      const std::string& name = names[t][i];
      // emplace keeps the first id seen for a name; later occurrences are compared with that one.
      auto [property, newProperty] = propertyOf.emplace(name, propertyIds[t][i]);
      EXPECT_EQ(property->second, propertyIds[t][i]) << name;
      auto [tag, newTag] = tagOf.emplace(name, tagIds[t][i]);
      EXPECT_EQ(tag->second, tagIds[t][i]) << name;
      if (newProperty) propertyValues.insert(propertyIds[t][i]);
      if (newTag) tagValues.insert(tagIds[t][i]);
    }
  }
  const auto count = static_cast<int32_t>(distinct.size());
  EXPECT_EQ(static_cast<int32_t>(propertyValues.size()), count);  // no two names share an id
  EXPECT_EQ(static_cast<int32_t>(tagValues.size()), count);
  EXPECT_EQ(ShaderPropertyName::GetRegisteredCount(), propertiesBefore + count);
  EXPECT_EQ(NameToIdMap::Get()->Count(), kBuiltinTagNameCount + count);
  // With count distinct values, this minimum and maximum leave no gap in the new ids.
  EXPECT_EQ(*tagValues.begin(), kBuiltinTagNameCount);
  EXPECT_EQ(*tagValues.rbegin(), kBuiltinTagNameCount + count - 1);
  // Reads the names back through the registry, so it has to come before the release below.
  for (const auto& [name, id] : propertyOf) EXPECT_EQ(ShaderPropertyName{id}.ToString(), name);

  ShutdownShaderSystem();
  ShaderPropertyName::ReleaseRegistry();
}

}  // namespace
