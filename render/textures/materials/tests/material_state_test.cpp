// The material's state operations: the state hash against an independent CRC-32, keyword tests,
// the shared-state accessors and the locked id set.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "render/pipeline/shaders/shader_program.h"
#include "render/textures/materials/tests/material_test_support.h"

namespace {

// Compares pairs of materials made from one shader, so that a difference in hash, keywords or
// dependencies can come only from the step a test takes. The fixture supplies that shader and a
// way to fill its textures in a chosen order. The tests write shaderId and savedProperties
// directly where they want a stored value without an object behind it. The value block is followed
// through its reference count and flags from acquiring to the last release. The id set test uses
// no fixture and runs reader threads beside a writer.
class MaterialStateTest : public MaterialTest {
 protected:
  // A shader declaring two textures, a float and a vector.
  Shader* TwoTextureShader() {
    const int32_t a = Id("_TexA"), b = Id("_TexB"), f = Id("_F"), v = Id("_V");
    return MakeShader(MakeData([=](ShaderValueSheet& sheet) {
      sheet.CreateTextureProperty(a, 2);
      sheet.CreateTextureProperty(b, 2);
      sheet.SetFloat(f, 0.25f);
      sheet.SetVector(v, {1, 2, 3, 4});
    }));
  }
  // Sets both textures' scale-offset and texture id, in the order given.
  void SetTextures(Material* material, const std::vector<int32_t>& order) {
    for (int32_t name : order) {
      // _TexA gets scale 1, 1, offset 0.25, 0.125 and texture id 101; _TexB gets scale 2, 2,
      // offset 0.5, 0.25 and texture id 102. Each value follows from the name alone, so the order
      // of the calls can't change what is stored.
      const float k = name == Id("_TexA") ? 1.0f : 2.0f;
      material->SetTextureScaleOffset(name, k, k, k / 4, k / 8);
      // at() throws for a name that isn't saved, so the material's shader must declare the
      // texture. The id goes straight into the saved map, and no texture object is made for it.
      material->savedProperties.textures.at(name).texture = 100 + static_cast<int32_t>(k);
    }
  }
};

// The hash the wording gives, built with the reference CRC-32 from the maps' contents.
uint32_t ReferenceStateHash(const Material& material) {
  std::vector<uint8_t> bytes;
  auto put = [&](const void* data, size_t size) {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  };
  // Four bytes of shader id and 32 of keyword mask always come first. With the two textures, one
  // float and one vector of the fixture's shader saved, the whole input is 36 + 2 * 24 + 8 + 20 =
  // 112 bytes.
  put(&material.shaderId, 4);
  put(material.GetBlock()->keywordMask.words, 32);
  // Entries are taken in the map's own order, not in the order they were set. Each field is put
  // separately, so padding inside a slot can't reach the hash.
  for (const auto& [name, slot] : material.savedProperties.textures) {
    put(&name, 4);
    put(&slot.scaleX, 4);
    put(&slot.scaleY, 4);
    put(&slot.offsetX, 4);
    put(&slot.offsetY, 4);
    put(&slot.texture, 4);
  }
  for (const auto& [name, value] : material.savedProperties.floats) {
    put(&name, 4);
    put(&value, 4);
  }
  for (const auto& [name, value] : material.savedProperties.vectors) {
    put(&name, 4);
    put(&value, 16);
  }
  // zlib's crc32 takes the running value first, and 0 starts a new checksum.
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST_F(MaterialStateTest, TheStateHashIgnoresSetOrderAndSheetOnlyValuesButSeesEveryStoredChange) {
  Shader* shader = TwoTextureShader();
  Material* first = NewMaterial(shader);
  Material* second = NewMaterial(shader);
  first->EnableKeyword("K_ONE");
  second->EnableKeyword("K_ONE");
  SetTextures(first, {Id("_TexA"), Id("_TexB")});
  SetTextures(second, {Id("_TexB"), Id("_TexA")});
  const uint32_t hash = first->ComputeStateHash();
  EXPECT_EQ(hash, second->ComputeStateHash());
  EXPECT_EQ(hash, ReferenceStateHash(*first));

  // A sheet-only value (a matrix) leaves the hash alone.
  const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  second->SetMatrix(Id("_SheetOnly"), matrix);
  EXPECT_EQ(second->ComputeStateHash(), hash);

  // Every stored part counts.
  struct Change {
    const char* what;
    void (*apply)(Material*, MaterialStateTest*);
  };
  // Each row changes one stored thing from the baseline. The first keeps _TexB's 2, 2 and 0.5 and
  // moves only the last offset from 0.25 to 0.3, so a hash that skipped that one component would
  // fail here.
  const Change changes[] = {
      {"texture offset", [](Material* m, MaterialStateTest* t) { m->SetTextureScaleOffset(t->Id("_TexB"), 2, 2, 0.5f, 0.3f); }},
      {"texture id", [](Material* m, MaterialStateTest* t) { m->savedProperties.textures.at(t->Id("_TexA")).texture = 7; }},
      {"float", [](Material* m, MaterialStateTest* t) { m->SetFloat(t->Id("_F"), 0.5f); }},
      {"vector", [](Material* m, MaterialStateTest* t) { m->SetVector(t->Id("_V"), {1, 2, 3, 5}); }},
      {"keyword", [](Material* m, MaterialStateTest*) { m->EnableKeyword("K_TWO"); }},
      {"shader", [](Material* m, MaterialStateTest*) { m->shaderId += 1; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // A fresh material for each row keeps the changes from adding up.
    Material* copy = NewMaterial(shader);
    copy->EnableKeyword("K_ONE");
    SetTextures(copy, {Id("_TexA"), Id("_TexB")});
    // The starting hash must equal the baseline, otherwise the inequality below would prove
    // nothing about the row's change.
    ASSERT_EQ(copy->ComputeStateHash(), hash);
    change.apply(copy, this);
    EXPECT_NE(copy->ComputeStateHash(), hash);
    EXPECT_EQ(copy->ComputeStateHash(), ReferenceStateHash(*copy));
  }
}

TEST_F(MaterialStateTest, KeywordTestsRegisterNewNamesAndNeedABuiltState) {
  Material* material = NewMaterial(TwoTextureShader());
  material->EnableKeyword("K_ON");
  EXPECT_TRUE(material->IsKeywordEnabled("K_ON"));
  // Counted after K_ON was registered, so only the query for the unknown name can raise it.
  const int32_t before = KeywordNameTable::Get()->Count();
  EXPECT_FALSE(material->IsKeywordEnabled("K_NEVER_ENABLED_ANYWHERE"));
  EXPECT_EQ(KeywordNameTable::Get()->Count(), before + 1) << "the name is registered";
  std::vector<CoreString> names;
  material->GetEnabledKeywords(names);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_STREQ(names[0].CStr(), "K_ON");

  // Without a built state the query answers false even for K_ON, which was enabled. The capture
  // starts after the release, so the one report counted comes from the query.
  material->ReleaseSharedState();
  ReportCapture reports;
  EXPECT_FALSE(material->IsKeywordEnabled("K_ON"));
  EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(MaterialStateTest, SharedStateIsHandedOutOnlyWhenBuiltAndNotBeingRebuilt) {
  Material* unbuilt = Keep(Material::CreateRuntime());
  ASSERT_NE(unbuilt, nullptr);
  unbuilt->ClearBuiltProperties();
  EXPECT_EQ(unbuilt->AcquireSharedState(), nullptr);

  Material* material = NewMaterial(TwoTextureShader());
  MaterialValueBlock* state = material->AcquireSharedState();
  ASSERT_NE(state, nullptr);
  // One reference is the material's and one belongs to this caller, who has to release it.
  EXPECT_EQ(state->referenceCount.load(), 2);
  EXPECT_GT(material->GetRuntimeMemorySize(), 96);
  // The block is still built here; this flag alone makes the accessor refuse it.
  state->flags |= MaterialValueBlock::kBeingRebuilt;
  EXPECT_EQ(material->AcquireSharedState(), nullptr);
  state->flags &= ~MaterialValueBlock::kBeingRebuilt;

  // Invalidating leaves the holder a state it sees as unbuilt; the material forgets it.
  material->InvalidateSharedState();
  EXPECT_EQ(material->GetBlock(), nullptr);
  EXPECT_EQ(state->referenceCount.load(), 1);
  EXPECT_EQ(state->flags & MaterialValueBlock::kPropertiesBuilt, 0u);
  EXPECT_EQ(material->GetRuntimeMemorySize(), 0);
  // The material gave up its reference when it invalidated the block, so this drops the last one
  // and state must not be used afterwards.
  state->Release();
  material->ReleaseSharedState();  // nothing left: nothing happens
}

TEST_F(MaterialStateTest, DependenciesAreTheShaderThenTheTexturesInIdOrder) {
  Material* material = NewMaterial(TwoTextureShader());
  SetTextures(material, {Id("_TexB"), Id("_TexA")});
  std::vector<GlobalObjectId> ids;
  material->CollectDependencies([&](GlobalObjectId id) { ids.push_back(id); });
  // Property ids depend on the order of registration, so the expected order is worked out from
  // them. Textures 101 and 102 are set in the reverse order to show that it doesn't matter.
  const bool aFirst = Id("_TexA") < Id("_TexB");
  EXPECT_EQ(ids, (std::vector<GlobalObjectId>{material->shaderId, aFirst ? 101 : 102, aFirst ? 102 : 101}));
}

TEST(UsedPropertySetTest, LookUpsOnWorkersSeeEveryIdWhileTheMainThreadMergesNewOnes) {
  UsedPropertySet set;
  const int32_t even[] = {0, 2, 4, 6, 8};
  MergeSortedPropertyIds(&set, even, 5);
  EXPECT_TRUE(UsedPropertySetContains(set, 4));
  EXPECT_FALSE(UsedPropertySetContains(set, 5));
  std::atomic<bool> stop{false};
  // Readers only count their misses; the check waits until they have been joined.
  std::atomic<int32_t> misses{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        for (int32_t id : even) {
          if (!UsedPropertySetContains(set, id)) misses.fetch_add(1);
        }
      }
    });
  }
  // Merges the 200 odd ids from 1 to 399 one at a time, each as a sorted array of one element, so
  // the set keeps changing under the readers. The even ids were there before the threads started
  // and must be found on every pass.
  for (int32_t id = 1; id < 400; id += 2) MergeSortedPropertyIds(&set, &id, 1);
  stop.store(true);
  // The threads refer to set, stop and misses on this stack frame, so they must end before the
  // storage is freed and the function returns.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_TRUE(UsedPropertySetContains(set, 399));
  set.ids.FreeStorage();
}

}  // namespace
