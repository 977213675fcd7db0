// Shader variant lists: editing, order and guards, the warm-up of a list and of every loaded shader on
// the recording device, and the stored form.
#include "render/pipeline/shaders/shader_variant_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_operations.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

constexpr int32_t kDrawingKind = 8;  // a device kind that draws (not the null device)

class ShaderVariantListTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    // Before the object system starts, which registers the classes defined by then.
    DefineShaderVariantListClass();
    RenderLoopTest::SetUp();
    list = static_cast<ShaderVariantList*>(
        CreateObjectOfType(&ShaderVariantList::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    DestroyObjectNow(list);
    RenderLoopTest::TearDown();
  }
  size_t Draws() const { return device->Count(kRenderDeviceOperationDrawBuffers); }

  ShaderVariantList* list = nullptr;
};

TEST_F(ShaderVariantListTest, EntriesAreAddedOnceInOrderAndBadLightModesAreRefused) {
  Shader* shader = MakeShader({0});
  EXPECT_TRUE(list->Add(shader, 2, Keywords({1})));
  EXPECT_FALSE(list->Add(shader, 2, Keywords({1})));
  EXPECT_EQ(list->GetVariantCount(), 1);
  for (int32_t mode : {13, -1}) {
    EXPECT_FALSE(list->Add(shader, mode, Keywords({})));
    EXPECT_FALSE(list->Remove(shader, mode, Keywords({1})));
    EXPECT_FALSE(list->Contains(shader, mode, Keywords({1})));
  }
  EXPECT_FALSE(list->Add(nullptr, 2, Keywords({1})));
  // By light mode first, then from keyword word 7 down: word 0 decides last.
  EXPECT_TRUE(list->Add(shader, 1, Keywords({200})));
  EXPECT_TRUE(list->Add(shader, 2, Keywords({0})));
  EXPECT_TRUE(list->Add(shader, 2, Keywords({0, 1})));
  const std::vector<ShaderVariantEntry>& entries = list->shaders[shader->GetObjectId()];
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].lightMode, 1);
  EXPECT_EQ(entries[1].keywords, Keywords({0}));
  EXPECT_EQ(entries[2].keywords, Keywords({1}));
  EXPECT_EQ(entries[3].keywords, Keywords({0, 1}));
  EXPECT_TRUE(list->Contains(shader, 2, Keywords({0, 1})));
  EXPECT_TRUE(list->Remove(shader, 2, Keywords({0, 1})));
  EXPECT_FALSE(list->Remove(shader, 2, Keywords({0, 1})));
  list->Clear();
  EXPECT_EQ(list->GetVariantCount(), 0);
}

TEST_F(ShaderVariantListTest, NamesBecomeKeywordSetsAndBlankNamesAddNothing) {
  const char* names[] = {"  FOG_ON ", "", " \t ", nullptr, "SHADOWS"};
  const ShaderKeywordSet set = ShaderKeywordSetFromNames(names, 5);
  EXPECT_EQ(ShaderKeywordSet::CountBits(set), 2);
  EXPECT_TRUE(set.Has(InternName256("FOG_ON")));
  EXPECT_TRUE(set.Has(InternName256("SHADOWS")));
}

TEST_F(ShaderVariantListTest, WarmUpDrawsEachListedVariantOnceUntilTheListChanges) {
  device->rendererKind = kDrawingKind;
  Shader* shader = MakeShader({kLightModeAlways, 3});
  ASSERT_TRUE(list->Add(shader, 3, Keywords({})));
  ASSERT_TRUE(list->Add(shader, 3, Keywords({4})));
  ASSERT_TRUE(list->Add(shader, 7, Keywords({})));  // no pass of light mode 7: skipped
  EXPECT_EQ(list->WarmUp(), 2);
  EXPECT_EQ(Draws(), 2u);
  EXPECT_TRUE(list->IsWarmedUp());
  EXPECT_EQ(list->WarmUp(), 0);
  EXPECT_EQ(Draws(), 2u) << "nothing changed, nothing drawn";
  ASSERT_TRUE(list->Add(shader, kLightModeAlways, Keywords({})));
  EXPECT_EQ(list->WarmUp(), 3);
  EXPECT_EQ(Draws(), 5u) << "an add makes the next warm-up run again";

  // On the null device nothing is drawn, and no frame is begun for it.
  device->rendererKind = kRendererNull;
  ASSERT_TRUE(list->Add(shader, 3, Keywords({9})));
  const size_t frames = device->Count(kRenderDeviceOperationBeginFrame);
  EXPECT_EQ(list->WarmUp(), 0);
  EXPECT_EQ(device->Count(kRenderDeviceOperationBeginFrame), frames);
  EXPECT_EQ(Draws(), 5u);
}

TEST_F(ShaderVariantListTest, WarmingUpEveryShaderDrawsASharedPassAndASharedProgramOnce) {
  device->rendererKind = kDrawingKind;
  Shader* shader = MakeShader({kLightModeAlways});
  ShaderData* data = GetShaderDataOf(shader);
  ShaderPass* shared = data->subShaders[0]->passes[0];
  // A second sub-shader with the same pass, and a pass of its own on the first pass's programs.
  auto* second = NewTagged<SubShader>(kMemoryTagShaderRuntime);
  shared->AddReference();
  second->AddPass(shared);
  ShaderPass* twin = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
  for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) twin->SetProgram(stage, shared->GetProgram(stage));
  second->AddPass(twin);
  data->AddSubShader(second);
  // Three keyword variants on the fragment stage.
  ShaderProgram* fragment = shared->GetProgram(kShaderStageFragment);
  fragment->AddVariant(MakeVariant(Keywords({5})));
  fragment->AddVariant(MakeVariant(Keywords({6})));
  EXPECT_EQ(WarmupAllShaders(), 3);
  EXPECT_EQ(Draws(), 3u);
}

TEST_F(ShaderVariantListTest, TheStoredFormKeepsTheFirstListOfAShaderAndReadsKeywordNames) {
  Shader* a = MakeShader({0});
  Shader* b = MakeShader({0});
  list->SetName("warm");
  const int32_t fog = InternName256("FOG_ON");
  ASSERT_TRUE(list->Add(a, 2, Keywords({fog})));
  ASSERT_TRUE(list->Add(a, 0, Keywords({})));
  ASSERT_TRUE(list->Add(b, 5, Keywords({})));
  list->WarmUp();
  StoredObject stored;
  stored.Store(*list, "ShaderVariantList");
  for (bool named : {false, true}) {
    auto* read = static_cast<ShaderVariantList*>(
        CreateObjectOfType(&ShaderVariantList::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    if (named) {
      stored.ReadNamed(*read, "ShaderVariantList");
    } else {
      stored.ReadBinary<BinaryReader>(*read);
    }
    EXPECT_FALSE(stored.failed);
    EXPECT_STREQ(read->GetName(), "warm");
    EXPECT_EQ(read->GetVariantCount(), 3);
    EXPECT_TRUE(read->Contains(a, 2, Keywords({fog})));
    EXPECT_TRUE(read->Contains(b, 5, Keywords({})));
    EXPECT_FALSE(read->IsWarmedUp());
    DestroyObjectNow(read);
  }

  // A shader listed twice keeps its first list; a count of 0xFFFFFFFF is refused before allocating.
  std::vector<uint8_t> bytes = stored.Bytes();
  ShaderVariantList twice(kMemoryTagDefault, 0);
  twice.SetName("warm");
  twice.Add(a, 1, Keywords({}));
  twice.shaders[b->GetObjectId()] = twice.shaders[a->GetObjectId()];
  StoredObject both;
  both.Store(twice, "ShaderVariantList");
  std::vector<uint8_t> same = both.Bytes();
  // The two pairs' references: make the second one name the first shader too.
  const size_t firstReference = 8 + 4;
  const size_t pairSize = (same.size() - firstReference) / 2;
  std::copy(same.begin() + firstReference, same.begin() + firstReference + 12,
            same.begin() + static_cast<std::ptrdiff_t>(firstReference + pairSize));
  both.SetBytes(same);
  ShaderVariantList first(kMemoryTagDefault, 0);
  both.ReadBinary<BinaryReader>(first);
  EXPECT_FALSE(both.failed);
  EXPECT_EQ(first.shaders.size(), 1u);

  bytes[8] = bytes[9] = bytes[10] = bytes[11] = 0xFF;
  stored.SetBytes(bytes);
  ShaderVariantList huge(kMemoryTagDefault, 0);
  stored.ReadBinary<BinaryReader>(huge);
  EXPECT_TRUE(stored.failed);
  EXPECT_TRUE(huge.shaders.empty());
}

}  // namespace
