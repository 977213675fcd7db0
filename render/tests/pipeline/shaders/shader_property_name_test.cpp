/*
 * Checks the registry that turns property names into ids and back. Ordinary names are numbered
 * from 0 in the order they are first asked for, while built-in names get fixed ids made of a kind
 * flag and a table index. Requests made through a ShaderPropertyName object before the registry
 * starts are queued and filled in by InitializeRegistry. The registry is shared by the whole
 * process, so the expected numbers hold only from a fresh start.
 */
#include "graphics/device/programs/shader_property_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "objects/interfaces/shader_property_names.h"
#include "graphics/device/programs/builtin_property_names.h"

namespace {

// Releasing on both sides gives each test numbering from 0, even if a registry was left running
// before it, and leaves none running behind it.
class ShaderPropertyNameTest : public ::testing::Test {
 protected:
  void SetUp() override { ShaderPropertyName::ReleaseRegistry(); }
  void TearDown() override { ShaderPropertyName::ReleaseRegistry(); }
};

TEST_F(ShaderPropertyNameTest, NamesTurnIntoIdsAndBack) {
  ShaderPropertyName::InitializeRegistry();
  EXPECT_EQ(ShaderPropertyName::IdFromString(""), -1);
  EXPECT_STREQ(ShaderPropertyName{-1}.ToString(), "");

  const int32_t first = ShaderPropertyName::IdFromString("_Glow");
  const int32_t second = ShaderPropertyName::IdFromString("_Rim");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(ShaderPropertyName::IdFromString("_Glow"), 0);
  EXPECT_EQ(ShaderPropertyName::GetRegisteredCount(), 2);
  EXPECT_STREQ(ShaderPropertyName{second}.ToString(), "_Rim");
  EXPECT_STREQ(ShaderPropertyName{57}.ToString(), "");
  // Ids read from stored data may carry a built-in kind with an index past its table.
  for (uint32_t kind : {kBuiltinVectorFlag, kBuiltinMatrixFlag, kBuiltinTextureFlag}) {
    EXPECT_STREQ(ShaderPropertyName{static_cast<int32_t>(kind | 0x15D5D5EEu)}.ToString(), "") << kind;
    EXPECT_STREQ(ShaderPropertyName{static_cast<int32_t>(kind | kBuiltinIndexMask)}.ToString(), "") << kind;
  }

  struct Case {
    const char* name;
    const char* base;
    uint32_t id;
  };
  // An alias does not survive the round trip: _ClipPlanes gets the id of _ClipPlane0, and turning
  // the id back gives the base name.
  const Case cases[] = {
      {"_ClipPlane0", "_ClipPlane0", kBuiltinVectorFlag | 32},
      {"_ClipPlanes", "_ClipPlane0", kBuiltinVectorFlag | 32},  // an array alias
      {"_CameraPosition", "_ViewPosition", kBuiltinVectorFlag | 0},
      {"_ModelMatrix", "_ObjectToWorld", kBuiltinMatrixFlag | 0},
      {"_WorldToShadow", "_WorldToShadow0", kBuiltinMatrixFlag | 14},
      {"_ScreenCopy", "_ScreenCopy", kBuiltinTextureFlag | 21},
      {"_ProgramGlobals", "_ProgramGlobals", 2},  // program parameters give no built-in id
  };
  for (const Case& c : cases) {
    const int32_t id = ShaderPropertyName::IdFromString(c.name);
    EXPECT_EQ(static_cast<uint32_t>(id), c.id) << c.name;
    EXPECT_STREQ(ShaderPropertyName{id}.ToString(), c.base) << c.name;
  }
  // _Glow, _Rim and _ProgramGlobals are counted. The other names resolved to built-in ids and used
  // up no number.
  EXPECT_EQ(ShaderPropertyName::GetRegisteredCount(), 3);
  EXPECT_EQ(GetBuiltinVectorElementCount(32), 6);
  EXPECT_EQ(GetBuiltinVectorElementCount(16), 8);
  EXPECT_EQ(GetBuiltinVectorElementCount(33), 1);
  EXPECT_EQ(GetBuiltinMatrixElementCount(14), 4);
  int32_t index = -5;
  EXPECT_TRUE(FindBuiltinParameterName("_PerDraw", &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(FindBuiltinTextureName("_PerDraw", &index));
  // A failed look-up leaves the index as it was, so the 1 from the call before is still there.
  EXPECT_EQ(index, 1);
}

TEST_F(ShaderPropertyNameTest, FromHashFindsOnlyNamesAskedFor) {
  ShaderPropertyName::InitializeRegistry();
  EXPECT_EQ(ShaderPropertyName::FromHash(ShaderPropertyName::HashName("_Glow")), -1);
  const int32_t glow = ShaderPropertyName::IdFromString("_Glow");
  EXPECT_EQ(ShaderPropertyName::FromHash(ShaderPropertyName::HashName("_Glow")), glow);
  // Built-in names follow the same rule: the hash finds nothing until the name itself has been
  // asked for, although its id is fixed.
  EXPECT_EQ(ShaderPropertyName::FromHash(ShaderPropertyName::HashName("_FogColor")), -1);
  const int32_t fog = ShaderPropertyName::IdFromString("_FogColor");
  EXPECT_EQ(ShaderPropertyName::FromHash(ShaderPropertyName::HashName("_FogColor")), fog);
  // The hash fits in the low 28 bits.
  EXPECT_LE(ShaderPropertyName::HashName("_Glow"), 0x0FFFFFFFu);
}

TEST_F(ShaderPropertyNameTest, RequestsBeforeStartGetTheFirstIdsInQueueOrderPastTheFixedQueue) {
  constexpr int kNames = 600;
  std::vector<std::string> texts;
  for (int i = 0; i < kNames; ++i) texts.push_back("_Early" + std::to_string(i));
  // Both vectors have their full size before the first request, so neither the texts nor the
  // objects waiting for an id move while they are queued.
  std::vector<ShaderPropertyName> ids(kNames);
  for (int i = 0; i < kNames; ++i) ids[i].FromString(texts[i].c_str());
  ShaderPropertyName builtin;
  builtin.FromString("_FogColor");
  for (const ShaderPropertyName& id : ids) EXPECT_EQ(id.id, -1);  // queued, not answered

  ShaderPropertyName::InitializeRegistry();
  for (int i = 0; i < kNames; ++i) ASSERT_EQ(ids[i].id, i) << texts[i];
  // The built-in name was queued behind the 600 others, yet it gets its fixed id and takes no
  // number, so _Late is given 600.
  EXPECT_EQ(builtin.id, static_cast<int32_t>(kBuiltinVectorFlag | 79));
  EXPECT_EQ(ShaderPropertyName::IdFromString("_Late"), kNames);
}

TEST_F(ShaderPropertyNameTest, AnIdAskedForBeforeStartIsNoneAndQueuesNothing) {
  // The static call only returns a value, so there is nothing to fill in later. FromString works
  // on an object that can receive its id at start.
  EXPECT_EQ(ShaderPropertyName::IdFromString("_Asked"), -1);
  ShaderPropertyName queued;
  queued.FromString("_Queued");
  ShaderPropertyName::InitializeRegistry();
  // Only the member's request was answered at start; the other name is numbered when asked again.
  EXPECT_EQ(queued.id, 0);
  EXPECT_EQ(ShaderPropertyName::GetRegisteredCount(), 1);
  EXPECT_EQ(ShaderPropertyName::IdFromString("_Asked"), 1);
}

TEST_F(ShaderPropertyNameTest, LowerLayersGetRealIdsWhileTheRegistryRuns) {
  EXPECT_EQ(ShaderPropertyIdFromString("_Glow"), -1);
  ShaderPropertyName::InitializeRegistry();
  EXPECT_EQ(ShaderPropertyIdFromString("_Glow"), 0);
  EXPECT_STREQ(ShaderPropertyIdToString(0), "_Glow");
  ShaderPropertyName::ReleaseRegistry();
  EXPECT_EQ(ShaderPropertyIdFromString("_Glow"), -1);
  EXPECT_STREQ(ShaderPropertyIdToString(0), "");
}

// A kept list of ids follows the registry: none before start, the running registry's ids, and
// those of a registry started anew (ids come in request order, so the new ones differ).
TEST_F(ShaderPropertyNameTest, KeptIdsAreLookedUpAgainForARegistryStartedAnew) {
  static const char* const kNames[2] = {"_Kept", "_AlsoKept"};
  PropertyIdCache<2> cache;
  EXPECT_EQ(cache.Get(kNames)[0], -1);
  ShaderPropertyName::InitializeRegistry();
  EXPECT_EQ(cache.Get(kNames)[0], 0);
  EXPECT_EQ(cache.Get(kNames)[1], 1);
  EXPECT_EQ(ShaderPropertyName::GetRegisteredCount(), 2);
  ShaderPropertyName::ReleaseRegistry();
  // The list was filled while the registry ran, but after the release it gives -1 again and not
  // the old ids.
  EXPECT_EQ(cache.Get(kNames)[1], -1);
  ShaderPropertyName::InitializeRegistry();
  // Taking id 0 first shifts the kept names from 0 and 1 to 1 and 2, so ids left over from the old
  // registry would be noticed.
  EXPECT_EQ(ShaderPropertyName::IdFromString("_First"), 0);
  EXPECT_EQ(cache.Get(kNames)[0], 1);
  EXPECT_EQ(cache.Get(kNames)[1], 2);
  EXPECT_STREQ(ShaderPropertyName{cache.Get(kNames)[1]}.ToString(), "_AlsoKept");
}

}  // namespace
