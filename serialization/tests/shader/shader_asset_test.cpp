#include "serialization/shader/shader.h"
#include "serialization/shader/shader_stored_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "serialization/tests/shader/shader_test_support.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"

namespace {


// Eleven characters a hundred times over give 1100 bytes, the size that the damaged values 1000
// and 1200 miss on either side.
std::string HelloWorlds() {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "hello world";
  return text;
}

// Takes the length from the blob and not from a terminator, so a blob one byte short or long
// compares unequal.
std::string BlobText(const Shader& shader) {
  return std::string(reinterpret_cast<const char*>(shader.programBlob.data), shader.programBlob.size);
}

class ShaderAsset : public ::testing::Test {
 protected:
  ShaderTestEnvironment environment;
  // Refers into environment, so it must stay declared after it: members are initialised in
  // declaration order.
  TestShaderRender& render = environment.render;
};

TEST_F(ShaderAsset, TheRunningPlatformsBlockIsDecompressed) {
  struct Case {
    uint32_t running;
    size_t reports;
    const char* expected;
  } cases[] = {
      {5, 0, "other"},  // the running code's block
      {9, 1, nullptr},  // missing: one error, block 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running);
    // SelectProgramPlatform compares the stored codes with this value during the read. With codes
    // 3 and 5, a running 5 picks index 1, the short text; 9 matches neither, is reported and falls
    // back to index 0, the long text.
    render.runningPlatform = c.running;
    ShaderStoredImage image;
    image.name.AssignText("Lit", kMemoryTagDefault);
    ASSERT_TRUE(image.AddBlock(3, HelloWorlds()));
    ASSERT_TRUE(image.AddBlock(5, "other"));
    StoredObject stored;
    stored.Store(image, kTypeNameShader);
    for (bool named : {false, true}) {
      Shader shader(kMemoryTagDefault, 0);
      // Made anew for each reader, so the count covers a single read.
      ReportRecorder reports;
      if (named) {
        stored.ReadNamed(shader, kTypeNameShader);
      } else {
        stored.ReadBinary<BinaryReader>(shader);
      }
      EXPECT_EQ(reports.Count(), c.reports);
      EXPECT_EQ(BlobText(shader), c.expected != nullptr ? std::string(c.expected) : HelloWorlds());
      EXPECT_STREQ(shader.GetName(), "Lit");
      shader.CleanupBeforeDestroy();
    }
  }
  EXPECT_EQ(HelloWorlds().size(), 1100u);
}

TEST_F(ShaderAsset, UnusableBlocksLeaveTheProgramsEmpty) {
  struct Case {
    const char* what;
    // A lambda without captures converts to this plain function pointer, which keeps the cases in
    // a simple table.
    void (*damage)(ShaderStoredImage&);
    bool reported;
  } cases[] = {
      {"stored size too small", [](ShaderStoredImage& image) { image.blocks.decompressedSizes[0] = 1000; }, true},
      {"stored size too large", [](ShaderStoredImage& image) { image.blocks.decompressedSizes[0] = 1200; }, true},
      {"compressed bytes cut short", [](ShaderStoredImage& image) { image.blocks.compressedSizes[0] -= 4; }, true},
      {"no decompressed size", [](ShaderStoredImage& image) { image.blocks.decompressedSizes[0] = 0; }, false},
      {"no compressed size", [](ShaderStoredImage& image) { image.blocks.compressedSizes[0] = 0; }, false},
      {"range past the blob", [](ShaderStoredImage& image) { image.blocks.offsets[0] = 0xFFFFFFF0u; }, false},
      {"no size entry", [](ShaderStoredImage& image) { image.blocks.decompressedSizes.size = 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderStoredImage image;
    image.name.AssignText("BrokenShader", kMemoryTagDefault);
    // Matches the image's single block, so no missing-platform report can add to the count.
    render.runningPlatform = 3;
    ASSERT_TRUE(image.AddBlock(3, HelloWorlds()));
    // The damage goes in after AddBlock has filled the lists and before Store, so the stored bytes
    // carry it.
    c.damage(image);
    StoredObject stored;
    stored.Store(image, kTypeNameShader);
    Shader shader(kMemoryTagDefault, 0);
    ReportRecorder reports;
    stored.ReadBinary<BinaryReader>(shader);
    EXPECT_EQ(shader.programBlob.size, 0u);
    // Sizes that disagree with the compressed data are expected to give one report; a zero size, a
    // range outside the blob or an absent entry is passed over in silence.
    EXPECT_EQ(reports.Count(), c.reported ? 1u : 0u);
    // EXPECT_EQ lets the test go on after a failure, so the count is tested again before
    // entries[0] is used.
    if (c.reported && reports.Count() == 1) {
      EXPECT_NE(reports.entries[0].text.find("BrokenShader"), std::string::npos);
    }
    shader.CleanupBeforeDestroy();
  }
}

TEST_F(ShaderAsset, AWrittenShaderCarriesNoProgramsAndKeepsItsDependencies) {
  Shader shader(kMemoryTagDefault, 0);
  shader.SetName("Written");
  shader.description->name = "Written/Shader";
  shader.dependencies.PushBack(0);
  // Set to 0 so that the stored 1 checked below can't be a plain copy of this field.
  shader.keepDependencies = 0;
  StoredObject stored;
  stored.Store(shader, kTypeNameShader);
  std::vector<uint8_t> bytes = stored.Bytes();
  // The tail: five empty arrays, one dependency reference (12 bytes), the byte 1 and padding.
  ASSERT_GE(bytes.size(), 20u + 4 + 12 + 4);
  // Counted back from the end, because the length of what comes before depends on the names: 20 +
  // 4 + 12 + 4 = 40 bytes.
  size_t tail = bytes.size() - (20 + 4 + 12 + 4);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(bytes[tail + i], 0) << i;
  EXPECT_EQ(bytes[tail + 20], 1);  // one dependency
  EXPECT_EQ(bytes[bytes.size() - 4], 1);
  EXPECT_EQ(bytes[bytes.size() - 3] | bytes[bytes.size() - 2] | bytes[bytes.size() - 1], 0);

  Shader read(kMemoryTagDefault, 0);
  stored.ReadBinary<BinaryReader>(read);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(read.keepDependencies, 1);
  EXPECT_EQ(read.programBlob.size, 0u);
  EXPECT_STREQ(read.description->name.CStr(), "Written/Shader");
  EXPECT_EQ(read.dependencies.size, 1u);
  read.CleanupBeforeDestroy();
  shader.CleanupBeforeDestroy();
}

TEST_F(ShaderAsset, BuildsUseTheRenderModuleOrTheDefaultState) {
  // Without any compiled shader the default state stays (null), and the build still consumes the
  // description and the programs.
  render.withDefault = false;
  {
    // A new Shader already holds the default state, as the second half checks, so withDefault has
    // to be set before this line.
    Shader shader(kMemoryTagDefault, 0);
    // Gives the blob a size other than 0, so that the empty blob after the build shows it was
    // consumed.
    ResizeArrayElements(shader.programBlob, 16, shader.programBlob.tag);
    shader.EnsureBuilt();
    EXPECT_EQ(render.builds, 1);
    EXPECT_EQ(shader.compiledState, nullptr);
    EXPECT_EQ(shader.description, nullptr);
    EXPECT_EQ(shader.programBlob.size, 0u);
    shader.EnsureBuilt();  // a null compiled state always builds
    EXPECT_EQ(render.builds, 2);
    // A description released by the build transfers as an empty one.
    StoredObject stored;
    stored.Store(shader, kTypeNameShader);
    Shader read(kMemoryTagDefault, 0);
    stored.ReadBinary<BinaryReader>(read);
    EXPECT_FALSE(stored.failed);
    EXPECT_STREQ(read.description->name.CStr(), "");
    read.CleanupBeforeDestroy();
    shader.CleanupBeforeDestroy();
  }
  render.withDefault = true;
  render.builds = 0;
  {
    Shader shader(kMemoryTagDefault, 0);
    EXPECT_EQ(shader.compiledState, TestShaderRender::Fake(&render.defaultState));
    // The build now returns emptyState, which counts no sub-shaders. The shader must release it,
    // report once and go back to the default state.
    render.build = TestShaderRender::Build::kNoSubShader;
    shader.description->name = "Empty";
    ReportRecorder reports;
    shader.needsRebuild = 1;
    shader.EnsureBuilt();
    EXPECT_EQ(render.builds, 1);
    EXPECT_EQ(render.releases, 1);  // the state without sub-shaders
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(shader.compiledState, TestShaderRender::Fake(&render.defaultState));
    EXPECT_STREQ(shader.displayName.CStr(), "Empty");

    render.build = TestShaderRender::Build::kUsable;
    shader.needsRebuild = 1;
    shader.EnsureBuilt();
    EXPECT_EQ(render.builds, 2);
    EXPECT_EQ(shader.compiledState, TestShaderRender::Fake(&render.usableState));
    shader.EnsureBuilt();  // owned state, no rebuild asked for: nothing
    EXPECT_EQ(render.builds, 2);
    shader.needsRebuild = 1;
    shader.EnsureBuilt();  // builds once and clears the flag; the owned state is released first
    EXPECT_EQ(render.builds, 3);
    // One release for emptyState and one for the usable state just replaced. Had the default state
    // been released when the second build replaced it, this would be 3.
    EXPECT_EQ(render.releases, 2);
    EXPECT_EQ(shader.needsRebuild, 0);
    shader.EnsureBuilt();
    EXPECT_EQ(render.builds, 3);
    shader.CleanupBeforeDestroy();
    // Cleanup releases the state the shader owns at the end.
    EXPECT_EQ(render.releases, 3);
  }
}

TEST_F(ShaderAsset, DamagedStoredShadersReadWithoutHarm) {
  ShaderStoredImage image;
  image.name.AssignText("Cut", kMemoryTagDefault);
  ASSERT_TRUE(image.AddBlock(7, HelloWorlds()));
  StoredObject stored;
  stored.Store(image, kTypeNameShader);
  std::vector<uint8_t> whole = stored.Bytes();
  for (size_t size : {size_t{0}, size_t{3}, whole.size() / 2, whole.size() - 5}) {
    SCOPED_TRACE(size);
    // Each cut starts again from the whole bytes, so the damage doesn't add up from one round to
    // the next.
    stored.SetBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    Shader shader(kMemoryTagDefault, 0);
    ReportRecorder reports;
    stored.ReadBinary<BinaryReader>(shader);
    // A cut may or may not reach the programs, so both outcomes pass; a partly filled blob
    // doesn't.
    EXPECT_TRUE(shader.programBlob.size == 0 || BlobText(shader) == HelloWorlds());
    shader.CleanupBeforeDestroy();
  }
  // Oversized counts: the platform list (after the 8-byte name and the 28-byte empty description)
  // and then the blob claim more than the data holds.
  for (size_t at : {size_t{36}, size_t{36 + 8 * 4}}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> oversized = whole;
    // The high byte of a little-endian count: the platform count 1 becomes 0x7F000001. The second
    // offset skips four one-entry lists of 8 bytes, a count and an entry each, so the blob's count
    // is at 36 + 32 = 68.
    oversized[at + 3] = 0x7F;
    stored.SetBytes(oversized);
    Shader shader(kMemoryTagDefault, 0);
    ReportRecorder reports;
    stored.ReadBinary<BinaryReader>(shader);
    EXPECT_TRUE(stored.failed);
    EXPECT_EQ(shader.programBlob.size, 0u);
    shader.CleanupBeforeDestroy();
  }
}

}  // namespace
