// Remembered variant answers without memory, on the real heaps: a table that cannot grow is reported,
// keeps the answers it has, and the look-up still answers (again each time) until memory is back.
#include <gtest/gtest.h>

#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/tests/memory/exhausted_heaps.h"
#include "render/pipeline/shaders/shader_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_system.h"

namespace {

ShaderKeywordSet KeywordSet(int32_t index) {
  ShaderKeywordSet set;
  set.words[index / 32] |= 1u << (index % 32);
  return set;
}

TEST(ShaderProgramMemoryTest, ATableThatCannotGrowKeepsItsAnswersAndStillAnswers) {
  ShaderPropertyName::InitializeRegistry();
  ASSERT_TRUE(InitializeShaderSystem());
  NullRenderDevice device;
  SetCurrentRenderDevice(&device);
  auto* program = new ShaderProgram(1, kShaderStageVertex);
  const ShaderKeywordSet plain;
  const auto* bytes = reinterpret_cast<const uint8_t*>(plain.words);
  program->AddVariant(new ShaderVariant("test", 2, bytes, sizeof plain.words, nullptr, plain));
  int32_t status = -1;
  // The first table holds eight answers; the ninth needs a larger one.
  for (int32_t k = 10; k < 18; ++k) program->FindVariant(nullptr, nullptr, KeywordSet(k), 2, nullptr, &status);
  ASSERT_EQ(program->GetRememberedCount(), 8u);

  ShaderVariant* refused = nullptr;
  ShaderVariant* kept = nullptr;
  int32_t refusedStatus = -1;
  uint32_t countWhileExhausted = 0;
  bool reported = false;
  {
    ExhaustedHeaps exhausted;
    refused = program->FindVariant(nullptr, nullptr, KeywordSet(20), 2, nullptr, &refusedStatus);
    kept = program->FindVariant(nullptr, nullptr, KeywordSet(12), 2, nullptr, &status);
    countWhileExhausted = program->GetRememberedCount();
    reported = exhausted.SawReportContaining("cannot be remembered");
  }
  ASSERT_EQ(program->variants.size, 1u);
  EXPECT_EQ(refused, program->variants[0]);
  EXPECT_EQ(refusedStatus, kVariantFound);
  EXPECT_EQ(kept, program->variants[0]);
  EXPECT_EQ(countWhileExhausted, 8u);
  EXPECT_TRUE(reported);
  // With memory back the answer is remembered.
  EXPECT_EQ(program->FindVariant(nullptr, nullptr, KeywordSet(20), 2, nullptr, &status), program->variants[0]);
  EXPECT_EQ(program->GetRememberedCount(), 9u);
  program->Release();
  SetCurrentRenderDevice(nullptr);
}

}  // namespace
