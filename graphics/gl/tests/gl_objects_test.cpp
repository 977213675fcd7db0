// The GLApi's object operations against the recording table: textures and samplers, buffers and
// vertex input, framebuffers and renderbuffers, shaders and programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/render_surface.h"
#include "graphics/gl/gl_texture_stages.h"
#include "graphics/gl/tests/gl_test_fixture.h"

namespace {

// Runs the GLApi's object calls against a table that records OpenGL calls, then compares names,
// arguments, order or counts with the expected ones. Start fills in the capabilities, initialises
// the api, resets its cached state and empties the record, so what follows is the test's own.
// Query answers, results and integers set on the table play the driver's part, and most tests also
// check the api's cached bindings. Log lines and reports reach LogCapture through these two
// globals, so only one capture may live at a time.
std::vector<std::string>* gLogLines = nullptr;
int gReports = 0;

// Returns false for a line it has kept and true for one it leaves alone, which is any other
// severity or any line while no capture lives.
bool CaptureLog(int level, const char* format, va_list arguments) {
  if (level != kReportSeverityPlainLog || gLogLines == nullptr) return true;
  char line[1024];
  va_list copy;
  // vsnprintf leaves the list it reads unusable, so it gets a copy and the caller's list stays
  // intact. Text beyond 1023 characters is cut off.
  va_copy(copy, arguments);
  std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  gLogLines->emplace_back(line);
  return false;
}
void CountReport(const CoreString*, const CoreString*, int32_t, uint8_t) { ++gReports; }

// Log lines and reports while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The vector is in place before the hook that writes to it is installed, and the destructor
    // takes the hook away before it clears the pointer. The count restarts at zero, so Reports
    // covers this capture alone.
    gLogLines = &lines;
    gReports = 0;
    SetLogFilterHook(CaptureLog);
    AddReportListener(CountReport);
  }
  ~LogCapture() {
    RemoveReportListener(CountReport);
    SetLogFilterHook(nullptr);
    gLogLines = nullptr;
  }
  int Reports() const { return gReports; }
  // Finds the text anywhere within a single line; text spread over two lines does not match.
  bool Logged(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  std::vector<std::string> lines;
};

class GLObjectsTest : public RecordedGLApiTest {
 protected:
  // A capability not named here keeps the value a test gave it before the call. One that is named
  // is overwritten, so a test that wants it different must change it afterwards. Calling Start
  // again in a loop begins the next case with an empty record.
  void Start(int32_t level = kGLLevelCore45) {
    capabilities.textureUnits = 8;
    capabilities.maxRenderTargets = 2;
    capabilities.supports3DTextures = 1;
    capabilities.supportsTextureArrays = 1;
    capabilities.supportsCompute = 1;
    glCapabilities.glHasTextureStorage = 1;
    glCapabilities.glHasTextureBaseLevel = 1;
    glCapabilities.hasMipLevelLimit = 1;
    glCapabilities.glHasSamplerObjects = 1;
    glCapabilities.glHasCopyBuffer = 1;
    glCapabilities.glHasDrawIndirect = 1;
    glCapabilities.glHasUniformBuffers = 1;
    glCapabilities.glUniformBufferBindings = 16;
    glCapabilities.glHasVertexArrayObjects = 1;
    glCapabilities.glMaxVertexAttribs = 15;
    glCapabilities.glDefaultBufferSlot = kGLCopyWriteSlot;
    glCapabilities.glHasFramebufferBlit = 1;
    glCapabilities.glSetsDrawBuffers = 1;
    Initialize(level);
    api.ResetState();
    // Comes last, so calls issued by the initialisation and the reset don't count towards a test's
    // expectations.
    table.ClearCalls();
  }
  // Matches the name and all arguments but says nothing about order or repetition; tests that care
  // about these compare whole lists or use CountCalls.
  bool Called(const RecordedGLCall& call) const {
    return std::find(table.Calls().begin(), table.Calls().end(), call) != table.Calls().end();
  }
  // The calls of these names, in order.
  std::vector<RecordedGLCall> CallsNamed(std::initializer_list<const char*> names) const {
    std::vector<RecordedGLCall> out;
    for (const RecordedGLCall& call : table.Calls()) {
      for (const char* name : names) {
        if (call.name == name) out.push_back(call);
      }
    }
    return out;
  }
};

// Textures and samplers.

TEST_F(GLObjectsTest, AllocationDropsTheLevelsBelowTheFormatsSmallestBlock) {
  // The expected counts fit a fixed number of levels taken off the chain, with at least one left.
  // ETC loses two: 9 levels become 7, ending at 4 x 4, while 2 levels become 1 rather than 0. The
  // 4-bit PVRTC array loses one more level than the plain texture, keeping 3 of 7 instead of 4.
  const struct {
    const char* what;
    int32_t row, kind, size, mips, kept;
  } cases[] = {
      {"ETC 256 x 256, 9 levels", 57, kGLTexture2D, 256, 9, 7},
      {"PVRTC 2-bit 64 x 64, 7 levels", 45, kGLTexture2D, 64, 7, 3},
      {"PVRTC 4-bit 64 x 64, 7 levels", 47, kGLTexture2D, 64, 7, 4},
      {"PVRTC 4-bit array 64 x 64, 7 levels", 51, kGLTexture2DArray, 64, 7, 3},
      {"RGBA8 256 x 256, 9 levels", 3, kGLTexture2D, 256, 9, 9},
      {"ETC with 2 levels keeps 1", 57, kGLTexture2D, 8, 2, 1},
      {"one level", 57, kGLTexture2D, 8, 1, 1},
  };
  Start();
  for (const auto& c : cases) {
    table.ClearCalls();
    const GLuint name = api.GenTexture();
    EXPECT_EQ(api.AllocateTexture(name, c.kind, c.row, c.mips, c.size, c.size, 1), c.kept) << c.what;
    const GLenum target = api.translation->GetTextureTarget(c.kind);
    const GLenum internal = api.translation->GetFormatRecord(c.row).internalFormat;
    // The maximum level is an index and not a count, so 7 kept levels give 6.
    EXPECT_TRUE(Called(GLCall("glTexParameteri", target, GL_TEXTURE_MAX_LEVEL, c.kept - 1))) << c.what;
    if (c.kind == kGLTexture2D) {
      EXPECT_TRUE(Called(GLCall("glTexStorage2D", target, c.kept, internal, c.size, c.size))) << c.what;
    } else {
      // An array needs the three-dimensional call even with a single layer, which is the final 1.
      EXPECT_TRUE(Called(GLCall("glTexStorage3D", target, c.kept, internal, c.size, c.size, 1))) << c.what;
    }
  }
}

TEST_F(GLObjectsTest, TextureOperationsRestoreTheActiveUnitsBindingAndSkipTexturesWithStorage) {
  Start();
  // Texture 77 sits on the active unit under another target, so the test shows that both the name
  // and the target are put back.
  api.BindTexture(77, kGLTexture3D);
  // This answer makes texture 5 look as if it already had immutable storage, which OpenGL does not
  // allow to be allocated a second time. The call still returns the 4 levels asked for.
  table.SetQueryAnswer("glGetTexParameteriv", GL_TEXTURE_IMMUTABLE_FORMAT, 1);
  table.ClearCalls();
  EXPECT_EQ(api.AllocateTexture(5, kGLTexture2D, 3, 4, 16, 16, 1), 4);
  // Storage is there already: no parameter, no storage; the unit holds its texture again.
  EXPECT_EQ(table.CountCalls("glTexParameteri"), 0);
  EXPECT_EQ(table.CountCalls("glTexStorage2D"), 0);
  const std::vector<RecordedGLCall> expected = {GLCall("glBindTexture", GL_TEXTURE_2D, 5),
                                                GLCall("glBindTexture", GL_TEXTURE_3D, 77)};
  EXPECT_EQ(CallsNamed({"glBindTexture"}), expected);
  EXPECT_EQ(api.GetBoundTexture(0), 77u);

  // Generating mipmaps has to bind texture 5 as well, so the same rule about the unit's binding is
  // checked for it.
  api.GenerateMipmaps(5, kGLTexture2D);
  EXPECT_EQ(api.GetBoundTexture(0), 77u);
}

TEST_F(GLObjectsTest, ACompressedUploadWithoutStorageIsOneCallPerLevel) {
  Start();
  // Changed after Start, which would set it to 1 again. The format records depend on the
  // capabilities, so the translation is rebuilt, and the flag check below confirms that the change
  // reached them.
  glCapabilities.glHasTextureStorage = 0;
  api.translation->Build(capabilities, glCapabilities, kGLLevelCore45);
  const int32_t dxt1 = 34;
  ASSERT_EQ(api.translation->GetFormatRecord(dxt1).flags & kGLFormatImmutableStorage, 0u);
  // DXT1 stores a 4 x 4 block in 8 bytes: the 8 x 8 level has four blocks, 32 bytes, and the 4 x 4
  // level has one, 8 bytes.
  const uint8_t blocks[32] = {};
  api.UploadTextureLevel(4, kGLTexture2D, 0, dxt1, 0, 8, 8, 1, 32, blocks);
  api.UploadTextureLevel(4, kGLTexture2D, 0, dxt1, 1, 4, 4, 1, 8, blocks);
  EXPECT_EQ(table.CountCalls("glCompressedTexImage2D"), 2);
  EXPECT_TRUE(Called(GLCall("glCompressedTexImage2D", GL_TEXTURE_2D, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, 8,
                            reinterpret_cast<uintptr_t>(blocks))));
  for (const char* other : {"glTexImage2D", "glCompressedTexSubImage2D", "glTexSubImage2D", "glGenerateMipmap"}) {
    EXPECT_EQ(table.CountCalls(other), 0) << other;
  }
  // A cube face goes to its own target.
  table.ClearCalls();
  // The face index is added to the positive X target, so face 3 is uploaded to the negative Y
  // face.
  api.UploadTextureLevel(4, kGLTextureCube, 3, dxt1, 0, 8, 8, 1, 32, blocks);
  EXPECT_TRUE(Called(GLCall("glCompressedTexImage2D", GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3, 0,
                            GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 0, 32, reinterpret_cast<uintptr_t>(blocks))));
}

TEST_F(GLObjectsTest, DeletingATextureUnbindsItFromEveryUnitAndKeepsTheActiveUnit) {
  Start();
  GLuint name = 9;
  // Name 9 sits on units 0 and 5 under different targets, unit 3 holds another texture, and unit 2
  // is active but holds none of them. Only units 0 and 5 should be visited, each unbound through
  // its own target, and unit 2 made active again before the delete.
  api.BindTextureToUnit(0, name, kGLTexture2D);
  api.BindTextureToUnit(5, name, kGLTexture3D);
  api.BindTextureToUnit(3, 4, kGLTexture2D);
  api.SetActiveTextureUnit(2);
  table.ClearCalls();
  api.DeleteTexture(&name);
  const std::vector<RecordedGLCall> expected = {
      GLCall("glActiveTexture", GL_TEXTURE0),     GLCall("glBindTexture", GL_TEXTURE_2D, 0),
      GLCall("glActiveTexture", GL_TEXTURE0 + 5), GLCall("glBindTexture", GL_TEXTURE_3D, 0),
      GLCall("glActiveTexture", GL_TEXTURE0 + 2), GLCall("glDeleteTextures", 1, 0),
  };
  ASSERT_EQ(table.Calls().size(), expected.size());
  // The last call is left out here and compared by name only, because its argument is a pointer.
  for (size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_EQ(table.Calls()[i], expected[i]) << i;
  EXPECT_EQ(table.Calls().back().name, "glDeleteTextures");
  // The caller's variable is overwritten with the deleted name, which is what makes a second
  // delete through it harmless.
  EXPECT_EQ(name, kDeletedGLName);
  EXPECT_EQ(api.GetActiveTextureUnit(), 2);
  EXPECT_EQ(api.GetBoundTexture(0), 0u);
  EXPECT_EQ(api.GetBoundTexture(5), 0u);
  EXPECT_EQ(api.GetBoundTexture(3), 4u);
  // Deleted and null names do nothing.
  table.ClearCalls();
  api.DeleteTexture(&name);
  GLuint none = 0;
  api.DeleteTexture(&none);
  api.DeleteSampler(&none);
  EXPECT_TRUE(table.Calls().empty());
}

TEST_F(GLObjectsTest, SamplingStateFollowsTheCapabilities) {
  // These three are not among the fields Start writes, so they can be set ahead of it.
  capabilities.featureFlags[kFeatureAnisotropicFiltering] = 1;
  capabilities.maxAnisotropy = 8;
  glCapabilities.hasShadowMapRenderTexture = 1;
  Start();
  const struct {
    int32_t compareMode;
    std::vector<RecordedGLCall> compare;
  } cases[] = {
      {0, {GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE),
           GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL)}},
      {1, {GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE)}},
      {2, {}},
  };
  for (const auto& c : cases) {
    table.ClearCalls();
    // An anisotropy of 16 is asked for and the limit is 8, so 8 must be sent. The compare mode
    // varies by case: 0 turns depth comparison on, 1 turns it off, and 2 sends no compare
    // parameter at all.
    api.SetTextureSamplerState(3, kGLTexture2D, 2, 1, 16, 0.0f, true, c.compareMode, false);
    EXPECT_TRUE(Called(GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 8)));
    EXPECT_TRUE(Called(GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR)));
    EXPECT_TRUE(Called(GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE)));
    std::vector<RecordedGLCall> compare;
    for (const RecordedGLCall& call : table.Calls()) {
      if (call.name == "glTexParameteri" && (call.arguments[1] == GL_TEXTURE_COMPARE_MODE ||
                                             call.arguments[1] == GL_TEXTURE_COMPARE_FUNC)) {
        compare.push_back(call);
      }
    }
    EXPECT_EQ(compare, c.compare) << c.compareMode;
  }
  // Swizzles act on the texture bound to the active unit.
  table.ClearCalls();
  // Swizzle 1 makes the colour channels zero and takes alpha from red. The whole record is
  // compared, so a bind issued by this call would fail the test.
  api.SetTextureSwizzle(kGLTexture2D, 1);
  const std::vector<RecordedGLCall> swizzle = {
      GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ZERO),
      GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ZERO),
      GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ZERO),
      GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED)};
  EXPECT_EQ(table.Calls(), swizzle);
  // Samplers clamp the anisotropy the same way.
  table.ClearCalls();
  // 4 is below the limit of 8 and passes unchanged.
  const GLuint sampler = api.CreateSampler(1, 0, 4);
  EXPECT_TRUE(Called(GLCall("glSamplerParameteri", sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR)));
  EXPECT_TRUE(Called(GLCall("glSamplerParameteri", sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4)));
}

TEST_F(GLObjectsTest, TextureStagesMakeTheirSamplersOnceAndSkipATextureTheStageHolds) {
  Start();
  GLTextureStageTable stages;
  BindTextureStage(api, stages, 7, kGLTexture2D, 3, 1);
  // The count is the highest stage used plus one, so stage 3 gives 4 although stages 0 to 2 are
  // still empty.
  EXPECT_EQ(stages.stagesInUse, 4);
  EXPECT_EQ(table.CountCalls("glGenSamplers"), 1);
  EXPECT_TRUE(Called(GLCall("glSamplerParameteri", stages.samplers[1], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)));
  EXPECT_TRUE(Called(GLCall("glBindSampler", 3, stages.samplers[1])));
  EXPECT_TRUE(Called(GLCall("glBindTexture", GL_TEXTURE_2D, 7)));
  table.ClearCalls();
  // The same texture, stage and mode again must cost no call at all, not even a change of the
  // active unit.
  BindTextureStage(api, stages, 7, kGLTexture2D, 3, 1);
  EXPECT_TRUE(table.Calls().empty());
  // Another stage of the same mode shares the sampler.
  BindTextureStage(api, stages, 8, kGLTexture2D, 0, 1);
  EXPECT_EQ(table.CountCalls("glGenSamplers"), 0);
  // Samplers are kept by mode and not by stage, so stage 0 is given the sampler made for stage 3.
  EXPECT_TRUE(Called(GLCall("glBindSampler", 0, stages.samplers[1])));
}

TEST_F(GLObjectsTest, TextureCopiesGoLevelByLevelAndLayerByLayer) {
  glCapabilities.glHasCopyImage = 1;
  Start();
  GLTextureCopy copy = {};
  copy.sourceName = 1;
  copy.sourceKind = kGLTexture2DArray;
  copy.sourceZ = 2;
  copy.destinationName = 2;
  copy.destinationKind = kGLTexture2D;
  copy.destinationLevel = 1;
  // Two layers of two levels give four copies, with the levels running inside the layers. The
  // source layer goes from 2 to 3 and the destination's from 0 to 1, while the destination levels
  // are 1 and 2, offset from the source's 0 and 1.
  copy.layerCount = 2;
  copy.levelCount = 2;
  // The size halves per level but stops at 1: 64 x 1 is followed by 32 x 1, not by a height of 0.
  copy.width = 64;
  copy.height = 1;
  copy.depth = 1;
  api.CopyTextureLevels(copy);
  const std::vector<RecordedGLCall> expected = {
      GLCall("glCopyImageSubData", 1, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 2, 2, GL_TEXTURE_2D, 1, 0, 0, 0, 64, 1, 1),
      GLCall("glCopyImageSubData", 1, GL_TEXTURE_2D_ARRAY, 1, 0, 0, 2, 2, GL_TEXTURE_2D, 2, 0, 0, 0, 32, 1, 1),
      GLCall("glCopyImageSubData", 1, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 3, 2, GL_TEXTURE_2D, 1, 0, 0, 1, 64, 1, 1),
      GLCall("glCopyImageSubData", 1, GL_TEXTURE_2D_ARRAY, 1, 0, 0, 3, 2, GL_TEXTURE_2D, 2, 0, 0, 1, 32, 1, 1),
  };
  EXPECT_EQ(table.Calls(), expected);
}

TEST_F(GLObjectsTest, SparseTexturesMustDivideIntoPagesAndCommitTheirMipTail) {
  // The entry point and the extension must be there before Start, which initialises the api.
  table.Export("glTexPageCommitmentARB");
  table.SetExtensionList({"GL_ARB_sparse_texture"});
  Start();
  table.SetQueryAnswer("glGetInternalformativ", GL_VIRTUAL_PAGE_SIZE_X_ARB, 256);
  table.SetQueryAnswer("glGetInternalformativ", GL_VIRTUAL_PAGE_SIZE_Y_ARB, 256);
  int32_t pageWidth = 0, pageHeight = 0, sparseLevels = -1;
  {
    // This capture has its own scope so that it is gone before the one at the end of the test
    // takes over the shared globals.
    LogCapture capture;
    // 1000 is not a multiple of the 256 page size, so the call is refused with one report before
    // any parameter or storage is set. The page size is still handed back to the caller.
    EXPECT_FALSE(api.AllocateSparseTexture(6, kGLTexture2D, 3, 10, 1000, 1000, &pageWidth, &pageHeight, &sparseLevels));
    EXPECT_EQ(capture.Reports(), 1);
  }
  EXPECT_EQ(pageWidth, 256);
  EXPECT_EQ(pageHeight, 256);
  EXPECT_EQ(table.CountCalls("glTexStorage2D"), 0);
  EXPECT_EQ(table.CountCalls("glTexParameteri"), 0);

  // With three sparse levels, levels 0 to 2 are 1024, 512 and 256 wide. Level 3 begins the mip
  // tail at 1024 >> 3 = 128, which is the size the commitment below must have.
  table.SetQueryAnswer("glGetTexParameteriv", GL_NUM_SPARSE_LEVELS_ARB, 3);
  EXPECT_TRUE(api.AllocateSparseTexture(6, kGLTexture2D, 3, 11, 1024, 1024, &pageWidth, &pageHeight, &sparseLevels));
  EXPECT_EQ(sparseLevels, 3);
  EXPECT_TRUE(Called(GLCall("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_SPARSE_ARB, 1)));
  EXPECT_TRUE(Called(GLCall("glTexStorage2D", GL_TEXTURE_2D, 11, GL_RGBA8, 1024, 1024)));
  EXPECT_TRUE(Called(GLCall("glTexPageCommitmentARB", GL_TEXTURE_2D, 3, 0, 0, 0, 128, 128, 1, GL_TRUE)));
  // A format without pages is refused, not divided by zero.
  table.SetQueryAnswer("glGetInternalformativ", GL_VIRTUAL_PAGE_SIZE_X_ARB, 0);
  LogCapture capture;
  EXPECT_FALSE(api.AllocateSparseTexture(6, kGLTexture2D, 3, 1, 256, 256, &pageWidth, &pageHeight, &sparseLevels));
  EXPECT_EQ(capture.Reports(), 1);
}

// Buffers and vertex input.

TEST_F(GLObjectsTest, BuffersUseTheDefaultSlotUnlessBoundByKind) {
  for (bool byKind : {false, true}) {
    // Set before Start, which leaves this field alone. By default even an element array buffer is
    // created through the copy-write target, so the index buffer binding is not touched.
    glCapabilities.glBindBuffersByKind = byKind;
    Start();
    const GLuint name = api.CreateBuffer(kGLElementArraySlot, 64, nullptr, GL_STATIC_DRAW);
    const GLenum target = byKind ? GLenum{GL_ELEMENT_ARRAY_BUFFER} : GLenum{GL_COPY_WRITE_BUFFER};
    const std::vector<RecordedGLCall> expected = {GLCall("glGenBuffers", 1, 0), GLCall("glBindBuffer", target, name),
                                                  GLCall("glBufferData", target, 64, 0, GL_STATIC_DRAW)};
    // The first call is checked only by being counted, as its second argument is a pointer; the
    // bind and the data call are compared in full.
    ASSERT_EQ(table.Calls().size(), expected.size()) << byKind;
    EXPECT_EQ(table.Calls()[1], expected[1]) << byKind;
    EXPECT_EQ(table.Calls()[2], expected[2]) << byKind;
  }
}

TEST_F(GLObjectsTest, IndexBuffersAndCopiesBindTheirOwnTargets) {
  Start();
  api.MatrixDirtyBits() = 0;
  api.BindIndexBuffer(4);
  // The second bind finds the buffer in the cache and is not sent.
  api.BindIndexBuffer(4);
  EXPECT_EQ(table.CountCalls("glBindBuffer"), 1);
  EXPECT_TRUE(Called(GLCall("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 4)));
  // Binding a new index buffer also marks the built-in matrices as dirty. The bits were cleared
  // above so that this shows.
  EXPECT_EQ(api.MatrixDirtyBits(), kGLBuiltInMatrixBits);
  table.ClearCalls();
  // Copies 32 bytes from offset 8 of buffer 1 to offset 16 of buffer 2. The destination is bound
  // first, and both use the copy targets, so the array and element bindings stay as they are.
  api.CopyBuffer(1, 2, 8, 16, 32);
  const std::vector<RecordedGLCall> expected = {
      GLCall("glBindBuffer", GL_COPY_WRITE_BUFFER, 2), GLCall("glBindBuffer", GL_COPY_READ_BUFFER, 1),
      GLCall("glCopyBufferSubData", GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 8, 16, 32)};
  EXPECT_EQ(table.Calls(), expected);
}

TEST_F(GLObjectsTest, ClearingABufferZeroesWholeWordsOfTheMappedRange) {
  Start();
  // Eleven bytes hold two whole 4-byte words and three bytes over. All 11 are mapped, bytes 0 to 7
  // become zero and bytes 8 to 10 keep 0xFF.
  uint8_t bytes[11];
  std::memset(bytes, 0xFF, sizeof bytes);
  table.SetMappedPointer(bytes);
  api.ClearBuffer(3, kGLArraySlot, sizeof bytes);
  EXPECT_TRUE(Called(GLCall("glMapBufferRange", GL_COPY_WRITE_BUFFER, 0, 11, 10)));
  EXPECT_EQ(table.Calls().back(), GLCall("glUnmapBuffer", GL_COPY_WRITE_BUFFER));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (int i = 8; i < 11; ++i) EXPECT_EQ(bytes[i], 0xFF) << i;
  // A failed map has nothing to zero and still unmaps.
  table.SetMappedPointer(nullptr);
  table.ClearCalls();
  api.ClearBuffer(3, kGLArraySlot, 64);
  EXPECT_EQ(table.CountCalls("glUnmapBuffer"), 1);
}

TEST_F(GLObjectsTest, DeletingABufferUnbindsEverySlotThatHoldsItFirst) {
  Start();
  // Buffer 12 is held by the array slot, uniform slot 7 and storage slot 2, while uniform slot 8
  // holds buffer 13 and must keep it. The unbinds come before the delete, so no cached slot is
  // left with a name that OpenGL may hand out again.
  api.BindBuffer(kGLArraySlot, 12);
  api.BindUniformBuffer(7, 12);
  api.BindUniformBuffer(8, 13);
  api.BindShaderStorageBuffer(2, 12);
  table.ClearCalls();
  GLuint name = 12;
  api.DeleteBuffer(&name);
  const std::vector<RecordedGLCall> expected = {
      GLCall("glBindBuffer", GL_ARRAY_BUFFER, 0), GLCall("glBindBufferBase", GL_UNIFORM_BUFFER, 7, 0),
      GLCall("glBindBufferBase", GL_SHADER_STORAGE_BUFFER, 2, 0)};
  ASSERT_EQ(table.Calls().size(), 4u);
  EXPECT_EQ(std::vector<RecordedGLCall>(table.Calls().begin(), table.Calls().begin() + 3), expected);
  EXPECT_EQ(table.Calls().back().name, "glDeleteBuffers");
  EXPECT_EQ(name, kDeletedGLName);
  EXPECT_EQ(api.GetBufferBinding(kGLArraySlot), 0u);
  // Uniform slots share one index range with the other buffer slots, beginning at
  // kGLUniformBufferSlots.
  EXPECT_EQ(api.GetBufferBinding(kGLUniformBufferSlots + 7), 0u);
  EXPECT_EQ(api.GetBufferBinding(kGLUniformBufferSlots + 8), 13u);
}

TEST_F(GLObjectsTest, AnAttributePointerIsSentOnlyWhenItsRecordChanges) {
  Start();
  // Attribute 2 reads three floats from buffer 5 with a stride of 24 at offset 8. Repeating it
  // sends nothing, while changing just the stride to 32 sends the pointer again.
  api.SetVertexAttribute(2, 5, 0, 3, 0, 24, 8);
  api.SetVertexAttribute(2, 5, 0, 3, 0, 24, 8);
  EXPECT_EQ(table.CountCalls("glVertexAttribPointer"), 1);
  EXPECT_EQ(table.CountCalls("glEnableVertexAttribArray"), 1);
  api.SetVertexAttribute(2, 5, 0, 3, 0, 32, 8);
  EXPECT_EQ(table.CountCalls("glVertexAttribPointer"), 2);
  EXPECT_TRUE(Called(GLCall("glVertexAttribPointer", 2, 3, GL_FLOAT, GL_FALSE, 32, 8)));
  // The kinds choose the pointer call; normalised bytes and integers.
  api.SetVertexAttribute(3, 5, 1, 4, 2, 32, 0);
  api.SetVertexAttribute(4, 5, 2, 1, 4, 32, 4);
  api.SetVertexAttribute(5, 5, 3, 2, 0, 32, 12);
  EXPECT_TRUE(Called(GLCall("glVertexAttribPointer", 3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 32, 0)));
  EXPECT_TRUE(Called(GLCall("glVertexAttribIPointer", 4, 1, GL_UNSIGNED_INT, 32, 4)));
  EXPECT_TRUE(Called(GLCall("glVertexAttribLPointer", 5, 2, GL_FLOAT, 32, 12)));
  // All the attributes above read from buffer 5, so one bind serves the lot.
  EXPECT_EQ(table.CountCalls("glBindBuffer"), 1);
  // A reset forgets the records: the same pointer is sent again.
  api.ResetState();
  table.ClearCalls();
  api.SetVertexAttribute(2, 5, 0, 3, 0, 32, 8);
  EXPECT_EQ(table.CountCalls("glVertexAttribPointer"), 1);
}

TEST_F(GLObjectsTest, AVertexArrayOfAnotherContextIsBoundUnderTheInvalidName) {
  Start();
  const GLObjectPair own = api.GenVertexArray();
  EXPECT_EQ(own.owner, api.GetContextHandle());
  // Vertex arrays are not shared between contexts, so the same number may mean another object
  // elsewhere. The pair carries its owner, and a foreign owner makes the api pass kInvalidGLName
  // instead of the number.
  const GLObjectPair foreign = {own.name + 1, 0x7777};
  api.BindVertexArray(foreign);
  EXPECT_EQ(table.Calls().back(), GLCall("glBindVertexArray", kInvalidGLName));
  // The table answers 1 to any name, so for the foreign pair the test looks at the name that was
  // sent and not at the answer.
  table.SetResult("glIsVertexArray", 1);
  EXPECT_TRUE(api.IsVertexArray(own));
  EXPECT_EQ(table.Calls().back(), GLCall("glIsVertexArray", own.name));
  api.IsVertexArray(foreign);
  EXPECT_EQ(table.Calls().back(), GLCall("glIsVertexArray", kInvalidGLName));
}

// Framebuffers and renderbuffers.

TEST_F(GLObjectsTest, BindingTheDefaultFramebufferOverTheDefaultIssuesNothingEvenBeforeAReset) {
  // Calls Initialize directly because Start would also reset the state. The cache must already
  // count the default framebuffer as bound, and for name 0 the owner makes no difference: neither
  // a foreign nor the unknown one causes a call.
  Initialize(kGLLevelCore45);
  table.ClearCalls();
  api.BindFramebuffer(0, 0, 0x5555);
  api.BindFramebuffer(1, 0, kUnknownGLOwner);
  EXPECT_TRUE(table.Calls().empty());
}

TEST_F(GLObjectsTest, WithoutSeparateTargetsBindingTheReadFramebufferMovesTheDrawBindingToo) {
  for (bool separate : {true, false}) {
    glCapabilities.glHasSeparateReadDrawFramebuffers = separate;
    Start();
    const GLObjectPair framebuffer = api.GenFramebuffer();
    api.BindFramebuffer(1, framebuffer);
    EXPECT_EQ(api.GetBoundFramebuffer(1), framebuffer) << separate;
    // Index 0 is the draw binding and 1 the read binding. With the single GL_FRAMEBUFFER target
    // OpenGL moves both at once, so the cache must record both or a later draw bind would be
    // skipped wrongly.
    EXPECT_EQ(api.GetBoundFramebuffer(0) == framebuffer, !separate) << separate;
    EXPECT_EQ(table.Calls().back(),
              GLCall("glBindFramebuffer", separate ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER, framebuffer.name));
  }
}

TEST_F(GLObjectsTest, DeletingTheBoundFramebufferWithItselfAsReplacementLeavesTheDefaultBound) {
  glCapabilities.glHasSeparateReadDrawFramebuffers = 1;
  Start();
  GLObjectPair framebuffer = api.GenFramebuffer();
  api.BindFramebuffer(0, framebuffer);
  api.BindFramebuffer(1, framebuffer);
  table.ClearCalls();
  // The replacement is the object being deleted, so binding it would leave a dead name in the
  // cache. The default framebuffer with the unknown owner is bound at both targets instead, and
  // only then is the object deleted.
  api.DeleteFramebuffer(&framebuffer, framebuffer);
  const GLObjectPair expected = {0, kUnknownGLOwner};
  EXPECT_EQ(api.GetBoundFramebuffer(0), expected);
  EXPECT_EQ(api.GetBoundFramebuffer(1), expected);
  const std::vector<RecordedGLCall> calls = {GLCall("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, 0),
                                             GLCall("glBindFramebuffer", GL_READ_FRAMEBUFFER, 0)};
  ASSERT_EQ(table.Calls().size(), 3u);
  EXPECT_EQ(std::vector<RecordedGLCall>(table.Calls().begin(), table.Calls().begin() + 2), calls);
  EXPECT_EQ(table.Calls().back().name, "glDeleteFramebuffers");
  EXPECT_EQ(framebuffer, kDeletedGLFramebuffer);
  // The deleted pair and name 0 are left alone.
  table.ClearCalls();
  api.DeleteFramebuffer(&framebuffer, expected);
  GLObjectPair none = {0, api.GetContextHandle()};
  api.DeleteFramebuffer(&none, expected);
  EXPECT_TRUE(table.Calls().empty());
}

TEST_F(GLObjectsTest, BlitsResolveScaledMultisampledSourcesInTwoPassesWithoutScaledResolve) {
  // OpenGL does not scale a multisampled blit without the scaled resolve extension. A 4-sample 64
  // to 128 blit therefore needs a nearest resolve at 64 and then a linear stretch, while with the
  // extension, without samples or at equal size one pass is enough.
  const struct {
    const char* what;
    bool scaledResolve;
    GLint samples;
    int32_t destinationSize;
    std::vector<GLenum> filters;
  } cases[] = {
      {"scaled multisampled", false, 4, 128, {GL_NEAREST, GL_LINEAR}},
      {"scaled multisampled with scaled resolve", true, 4, 128, {GL_SCALED_RESOLVE_NICEST_EXT}},
      {"scaled", false, 0, 128, {GL_LINEAR}},
      {"same size multisampled", false, 4, 64, {GL_NEAREST}},
  };
  for (const auto& c : cases) {
    glCapabilities.glHasSeparateReadDrawFramebuffers = 1;
    glCapabilities.glHasScaledResolve = c.scaledResolve;
    Start();
    const GLContextHandle context = api.GetContextHandle();
    const GLObjectPair source = {11, context}, destination = {12, context}, intermediate = {13, context};
    // Saved so that the end of the loop can show that the blit left both bindings as it found
    // them.
    const GLObjectPair draw = api.GetBoundFramebuffer(0), read = api.GetBoundFramebuffer(1);
    table.SetInteger(GL_SAMPLES, c.samples);
    // The read buffer in force before the blit; the last glReadBuffer must put it back.
    table.SetInteger(GL_READ_BUFFER, GL_BACK);
    table.ClearCalls();
    api.BlitFramebuffer(source, 0, destination, intermediate, {0, 0, 64, 64},
                        {0, 0, c.destinationSize, c.destinationSize}, kGLCopyColor | kGLCopyDepth);
    const std::vector<RecordedGLCall> blits = CallsNamed({"glBlitFramebuffer"});
    ASSERT_EQ(blits.size(), c.filters.size()) << c.what;
    // Whatever the number of passes, the last one reads the 64 x 64 source area and fills the
    // destination size.
    const int32_t last = c.destinationSize;
    const GLbitfield mask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    if (c.filters.size() == 2) {
      // The first pass resolves at the source size into the intermediate.
      EXPECT_EQ(blits[0], GLCall("glBlitFramebuffer", 0, 0, 64, 64, 0, 0, 64, 64, mask, GL_NEAREST)) << c.what;
      EXPECT_TRUE(Called(GLCall("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, 13))) << c.what;
      EXPECT_TRUE(Called(GLCall("glBindFramebuffer", GL_READ_FRAMEBUFFER, 13))) << c.what;
    }
    EXPECT_EQ(blits.back(), GLCall("glBlitFramebuffer", 0, 0, 64, 64, 0, 0, last, last, mask, c.filters.back()))
        << c.what;
    EXPECT_TRUE(Called(GLCall("glReadBuffer", GL_COLOR_ATTACHMENT0))) << c.what;
    EXPECT_EQ(CallsNamed({"glReadBuffer"}).back(), GLCall("glReadBuffer", GL_BACK)) << c.what;
    EXPECT_EQ(api.GetBoundFramebuffer(0), draw) << c.what;
    EXPECT_EQ(api.GetBoundFramebuffer(1), read) << c.what;
  }
}

TEST_F(GLObjectsTest, ASizedBlitFromTheDefaultFramebufferReadsItsBackBuffer) {
  glCapabilities.glHasSeparateReadDrawFramebuffers = 1;
  Start();
  table.SetInteger(GL_READ_BUFFER, GL_BACK);
  api.BlitFramebufferSize({0, api.GetContextHandle()}, 0, {12, api.GetContextHandle()}, 32, 16, kGLCopyColor);
  EXPECT_TRUE(Called(GLCall("glBlitFramebuffer", 0, 0, 32, 16, 0, 0, 32, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST)));
  // The default framebuffer has no colour attachments, so index 0 must select the back buffer here
  // and not GL_COLOR_ATTACHMENT0.
  EXPECT_EQ(CallsNamed({"glReadBuffer"}).front(), GLCall("glReadBuffer", GL_BACK));
  // Read buffer 1 leaves the read buffer alone; without blits nothing happens.
  table.ClearCalls();
  api.BlitFramebufferSize({11, api.GetContextHandle()}, 1, {12, api.GetContextHandle()}, 32, 16, kGLCopyColor);
  EXPECT_EQ(table.CountCalls("glReadBuffer"), 0);
  // This capability is read at the time of the call, so it takes effect without another Start.
  glCapabilities.glHasFramebufferBlit = 0;
  table.ClearCalls();
  api.BlitFramebufferSize({11, api.GetContextHandle()}, 0, {12, api.GetContextHandle()}, 32, 16, kGLCopyColor);
  EXPECT_TRUE(table.Calls().empty());
}

TEST_F(GLObjectsTest, DrawBuffersUseTheSingleCallOnDesktopLevelsOnly) {
  const struct {
    int32_t level, count;
    const char* call;
  } cases[] = {{kGLLevelCore45, 1, "glDrawBuffer"}, {kGLLevelCore45, 2, "glDrawBuffers"}, {kGLLevelES3, 1, "glDrawBuffers"}};
  for (const auto& c : cases) {
    Start(c.level);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    api.SetDrawBuffers(c.count, buffers);
    EXPECT_EQ(table.CountCalls(c.call), 1) << c.level << " " << c.count;
    EXPECT_EQ(table.Calls().size(), 1u);
  }
  // Surfaces without storage draw to nothing; no colour surface draws to none where needed.
  glCapabilities.glNeedsDrawBufferNone = 1;
  Start();
  RenderSurface surfaces[2] = {};
  // The first surface is marked as failed and the second is left zeroed, so two targets are
  // counted without either being an ordinary surface.
  surfaces[0].flags = kRenderSurfaceCreationFailed;
  RenderTargetSetup targets = {};
  targets.color[0] = &surfaces[0];
  targets.color[1] = &surfaces[1];
  targets.colorCount = 2;
  SetDrawBuffersForTargets(api, targets);
  // No colour target at all must name GL_NONE explicitly, which this capability asks for.
  targets.colorCount = 0;
  SetDrawBuffersForTargets(api, targets);
  ASSERT_EQ(table.Calls().size(), 2u);
  EXPECT_EQ(table.Calls()[1], GLCall("glDrawBuffer", GL_NONE));
}

TEST_F(GLObjectsTest, AnIncompleteFramebufferIsDescribedAndTheDrawBindingRestored) {
  Start();
  const GLObjectPair previous = api.GetBoundFramebuffer(0);
  const GLObjectPair framebuffer = api.GenFramebuffer();
  table.SetResult("glCheckFramebufferStatus", GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT);
  // The answers are keyed by the parameter and not by the attachment, so each attachment that is
  // asked about appears to be texture 42. That is why colour attachment 1 and the stencil
  // attachment log the same name.
  table.SetQueryAnswer("glGetFramebufferAttachmentParameteriv", GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_TEXTURE);
  table.SetQueryAnswer("glGetFramebufferAttachmentParameteriv", GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, 42);
  LogCapture capture;
  EXPECT_FALSE(api.CheckFramebuffer(framebuffer, true));
  EXPECT_TRUE(capture.Logged("GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"));
  EXPECT_TRUE(capture.Logged("colour attachment 1: texture 42"));
  EXPECT_TRUE(capture.Logged("stencil attachment: texture 42"));
  EXPECT_EQ(api.GetBoundFramebuffer(0), previous);
  // The lines of the failed check are dropped, so the last expectation shows that a complete
  // framebuffer logs nothing.
  capture.lines.clear();
  table.SetResult("glCheckFramebufferStatus", GL_FRAMEBUFFER_COMPLETE);
  EXPECT_TRUE(api.CheckFramebuffer(framebuffer, true));
  EXPECT_TRUE(capture.lines.empty());
}

TEST_F(GLObjectsTest, RenderbuffersAreMultisampledOnlyWhereTheDriverCan) {
  for (bool multisampled : {false, true}) {
    glCapabilities.hasMultisampledRenderTargets = multisampled;
    Start();
    // Four samples are asked for both times; without the capability the plain storage call is used
    // and the request is not an error. The renderbuffer target is left unbound afterwards.
    GLuint name = api.CreateRenderbuffer(4, 3, 32, 16);
    EXPECT_EQ(table.CountCalls("glRenderbufferStorageMultisample"), multisampled ? 1 : 0);
    EXPECT_EQ(table.CountCalls("glRenderbufferStorage"), multisampled ? 0 : 1);
    EXPECT_EQ(table.Calls().back(), GLCall("glBindRenderbuffer", GL_RENDERBUFFER, 0));
    api.DeleteRenderbuffer(&name);
    EXPECT_EQ(name, kDeletedGLName);
  }
}

// Shaders and programs.

TEST_F(GLObjectsTest, ACompileFailureWithoutALogIsOneErrorReportAndNoLogLines) {
  Start();
  // No answer is set for the compile status or the log length, so the check sees a failed compile
  // with an empty log.
  GLuint shader = api.CreateShader(4, "void main() {}");
  EXPECT_TRUE(Called(GLCall("glCreateShader", GL_FRAGMENT_SHADER)));
  LogCapture capture;
  EXPECT_FALSE(api.CheckShaderCompiled(&shader));
  EXPECT_EQ(capture.Reports(), 1);
  EXPECT_TRUE(capture.lines.empty());
  // A failed shader is deleted by the check itself and its name overwritten, so the caller has
  // nothing left to free.
  EXPECT_EQ(shader, kDeletedGLName);
  EXPECT_EQ(table.CountCalls("glDeleteShader"), 1);
  // A compiled shader answers true and stays.
  GLuint good = api.CreateShader(0, "void main() {}");
  table.SetQueryAnswer("glGetShaderiv", GL_COMPILE_STATUS, 1);
  EXPECT_TRUE(api.CheckShaderCompiled(&good));
  EXPECT_NE(good, kDeletedGLName);
}

TEST_F(GLObjectsTest, DriverLogTextIsLoggedVerbatimNeverAsAFormat) {
  Start();
  // The percent signs matter: used as a format string, this text would make the formatter read
  // arguments that were never passed.
  const std::string log = "0:1(1): error: %s%n%x";
  table.SetInfoLog(log);
  table.SetShaderSource("#version 450\nvoid main() { %n }\n");
  // OpenGL counts the terminating zero in the log length, hence the added 1.
  table.SetQueryAnswer("glGetShaderiv", GL_INFO_LOG_LENGTH, static_cast<GLint>(log.size() + 1));
  table.SetQueryAnswer("glGetShaderiv", GL_SHADER_SOURCE_LENGTH, 34);
  table.SetQueryAnswer("glGetShaderiv", GL_SHADER_TYPE, GL_VERTEX_SHADER);
  GLuint shader = api.CreateShader(0, "void main() {}");
  {
    LogCapture capture;
    EXPECT_FALSE(api.CheckShaderCompiled(&shader));
    // With a log the failure is told through log lines alone; the report comes only when there is
    // no log to show, as in the test before.
    EXPECT_EQ(capture.Reports(), 0);
    EXPECT_TRUE(capture.Logged(log));
    EXPECT_TRUE(capture.Logged("void main() { %n }"));
    EXPECT_TRUE(capture.Logged("vertex"));
  }
  // The link log goes into the error report the same way.
  table.SetQueryAnswer("glGetProgramiv", GL_INFO_LOG_LENGTH, static_cast<GLint>(log.size() + 1));
  GLuint program = api.CreateProgramObject();
  LogCapture capture;
  EXPECT_FALSE(api.CheckProgramLinked(&program));
  // A failed link differs from a failed compile here: it gives one report although a log exists.
  EXPECT_EQ(capture.Reports(), 1);
}

TEST_F(GLObjectsTest, AFailedLinkOfTheCurrentProgramLeavesProgramZeroBoundAndCached) {
  Start();
  GLuint program = api.CreateProgramObject();
  // OpenGL keeps a deleted program alive while it is in use, so the check must switch to program 0
  // before deleting. The cache has to follow, or it would go on naming the deleted program as
  // current.
  api.UseProgram(program, false);
  table.ClearCalls();
  LogCapture capture;
  EXPECT_FALSE(api.CheckProgramLinked(&program));
  EXPECT_EQ(capture.Reports(), 1);
  EXPECT_TRUE(Called(GLCall("glUseProgram", 0)));
  EXPECT_EQ(api.GetCurrentProgram(), 0u);
  EXPECT_EQ(program, kDeletedGLName);
  EXPECT_EQ(table.Calls().back().name, "glDeleteProgram");
  // Deleted names do nothing.
  table.ClearCalls();
  api.DeleteProgram(&program);
  // The variable now holds the deleted name, so the shader call can be tried with it too.
  api.DeleteShader(&program);
  EXPECT_TRUE(table.Calls().empty());
}

TEST_F(GLObjectsTest, ProgramsAttachTheirNonZeroShadersInOrder) {
  glCapabilities.glRetrievableProgramBinaries = 1;
  Start();
  // Zero marks a stage without a shader, so only 3 and 7 are attached. The whole record is
  // compared, which also shows that the retrievable hint comes before the shaders and that no link
  // is issued here.
  const GLuint program = api.CreateProgram(3, 0, 0, 0, 7);
  const std::vector<RecordedGLCall> expected = {
      GLCall("glCreateProgram"), GLCall("glProgramParameteri", program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE),
      GLCall("glAttachShader", program, 3), GLCall("glAttachShader", program, 7)};
  EXPECT_EQ(table.Calls(), expected);
  // The device's program change marks the built-in matrices and sets the patch size.
  glCapabilities.hasTessellation = 1;
  api.MatrixDirtyBits() = 0;
  table.ClearCalls();
  SetDeviceProgram(api, program, true, 3);
  // The repeated change sends neither the program nor the patch size of 3 again, as both are
  // remembered.
  SetDeviceProgram(api, program, true, 3);
  EXPECT_EQ(table.CountCalls("glUseProgram"), 1);
  EXPECT_EQ(table.CountCalls("glPatchParameteri"), 1);
  EXPECT_EQ(api.MatrixDirtyBits(), kGLBuiltInMatrixBits);
}

}  // namespace
