// The object operations and the capability set-up on Mesa's software rasteriser, at the desktop
// 4.5 core level and the OpenGL ES 3 levels: the settled record, render-texture formats that really
// attach, textures filled and read back, buffers mapped, copied and cleared, shaders checked, and a
// scaled multisampled blit whose pixels match a plain clear.
#include <array>
#include <vector>

#include "graphics/gl/gl_capability_names.h"
#include "graphics/gl/tests/gl_mesa_fixture.h"

namespace {

// Runs the GLApi operations against a real driver and compares the outcome with bytes, pixels or
// object states worked out beforehand. Each test first calls StartApi on the context the base
// fixture made current, then creates its objects through the shared api member. Textures are
// checked by attaching them to a framebuffer and reading that back, buffers by mapping them. The
// tests mix api operations with direct GL calls on the same context, so bindings matter
// throughout. Each one ends by asking for GL errors, except the capability test, which only reads
// the record.
const char* const kEsVertex =
    "#version 300 es\nlayout(location = 0) in vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
const char* const kEsFragment =
    "#version 300 es\nprecision mediump float;\nout vec4 color;\nvoid main() { color = vec4(0.0, 1.0, 0.0, 1.0); }\n";

// The three ES cases can share one shader pair because ES 3.1 and 3.2 contexts also accept version
// 300 es sources. Both fragment shaders write opaque green, which is the pixel the draw test
// expects.
const MesaCase kObjectCases[] = {
    {"Desktop45Core", OsGLApi::kDesktop, 4, 5, 1, kGLLevelCore45, "4.5",
     "#version 450 core\nlayout(location = 0) in vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
     "#version 450 core\nout vec4 color;\nvoid main() { color = vec4(0.0, 1.0, 0.0, 1.0); }\n"},
    {"Es30", OsGLApi::kES3, 3, 0, kOsGLProfileES, kGLLevelES3, "OpenGL ES", kEsVertex, kEsFragment},
    {"Es31", OsGLApi::kES3, 3, 1, kOsGLProfileES, kGLLevelES31, "OpenGL ES", kEsVertex, kEsFragment},
    {"Es32", OsGLApi::kES3, 3, 2, kOsGLProfileES, kGLLevelES32, "OpenGL ES", kEsVertex, kEsFragment},
};

class GLMesaObjectsTest : public GLMesaTest {
 protected:
  // Initialize takes the level by pointer and may change it, so the second check makes sure the
  // context was not settled on another level than the case names. The error check comes last to
  // catch GL errors raised by the set-up itself.
  void StartApi() {
    int32_t level = GetParam().level;
    ASSERT_TRUE(api.Initialize(&level));
    ASSERT_EQ(level, GetParam().level);
    api.ResetState();
    ASSERT_TRUE(CheckGLErrors(api, "set-up", __FILE__, __LINE__));
  }
  // A framebuffer of the current context with the texture level or layer as its colour.
  GLObjectPair AttachColor(GLuint texture, int32_t layer = -1) {
    const GLObjectPair framebuffer = api.GenFramebuffer();
    // Slot 0 is the draw binding and slot 1 the read binding. The attach calls below act on the
    // draw framebuffer, while glReadPixels takes from the read one, so binding both lets a test
    // call ReadRgba straight afterwards.
    api.BindFramebuffer(0, framebuffer);
    api.BindFramebuffer(1, framebuffer);
    // A negative layer means a plain 2D texture. An array texture has to name one layer, which
    // only the layer call can do. Both attach mip level 0.
    if (layer < 0) {
      api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    } else {
      api.glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0, layer);
    }
    return framebuffer;
  }
  // Reads whatever framebuffer is bound for reading, so the latest AttachColor decides the source.
  // Rows come bottom first, and four bytes per pixel leave no padding between rows under GL's
  // default pack alignment of 4.
  std::vector<uint8_t> ReadRgba(int32_t x, int32_t y, int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
    api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  GLApi api;
};

TEST_P(GLMesaObjectsTest, TheCapabilityRecordDescribesTheContext) {
  StartApi();
  const GraphicsCapabilities& caps = api.GetCapabilities();
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  EXPECT_EQ(gl.glLevel, GetParam().level);
  EXPECT_EQ(std::strncmp(caps.apiVersion.CStr(), "OpenGL ", 7), 0) << caps.apiVersion.CStr();
  EXPECT_FALSE(caps.rendererName.Empty());
  // The software rasteriser matches none of the markers.
  for (int i = 0; i < kGLRendererMarkerCount; ++i) EXPECT_FALSE(gl.glRendererMarkers[i]) << i;
  EXPECT_FALSE(gl.glVendorMarker);
  EXPECT_FALSE(gl.glEs2RendererMarker);
  EXPECT_GE(caps.textureUnits, 16);
  EXPECT_GE(gl.glMaxVertexAttribs, 15);
  EXPECT_TRUE(gl.glHasTextureStorage);
  EXPECT_TRUE(gl.glHasSamplerObjects);
  EXPECT_TRUE(gl.glHasUniformBuffers);
  EXPECT_TRUE(caps.textureFormatSupported[41]);  // ETC2, decoded by the rasteriser
  // What the light pre-pass and deferred paths need; without it every camera asking for them falls
  // back to forward without a word.
  EXPECT_GE(caps.shaderLevel, 30);
  EXPECT_EQ(caps.renderTextureFormatSupported[1], 1);
  EXPECT_GE(caps.maxRenderTargets, 4);
  if (GetParam().level == kGLLevelCore45) {
    EXPECT_EQ(gl.glMajorVersion, 4);
    EXPECT_EQ(gl.glMinorVersion, 5);
    EXPECT_EQ(std::strncmp(caps.apiVersion.CStr(), "OpenGL 4.5", 10), 0) << caps.apiVersion.CStr();
    EXPECT_GE(gl.glMaxSamples, 4);
    EXPECT_TRUE(gl.hasMultisampledRenderTargets);
    EXPECT_TRUE(caps.supportsCompute);
    EXPECT_TRUE(gl.glHasCopyImage);
    EXPECT_TRUE(gl.glHasPolygonMode);
    EXPECT_EQ(caps.shaderLevel, 50);
  } else {
    EXPECT_EQ(gl.glMajorVersion, 3);
    // Only the major number is compared, so the same 3 holds for the 3.0, 3.1 and 3.2 contexts.
    EXPECT_EQ(gl.glEsVersionFromString, 3);
    EXPECT_FALSE(gl.glHasPolygonMode);
    // Compute shaders entered OpenGL ES with 3.1, so the Es30 case must report none and the other
    // two must report them.
    EXPECT_EQ(caps.supportsCompute != 0, GetParam().level != kGLLevelES3);
  }
}

TEST_P(GLMesaObjectsTest, EverySupportedRenderTextureFormatMakesACompleteFramebuffer) {
  StartApi();
  const GraphicsCapabilities& caps = api.GetCapabilities();
  int attached = 0;
  for (int32_t format = 0; format < kRenderTextureFormatCount; ++format) {
    const int32_t row = api.translation->GetRowForRenderTextureFormat(format, false);
    // Formats the record rules out, or that have no positive row in the translation table, are
    // skipped. The count of attached formats below keeps the test from passing with nearly
    // everything skipped.
    if (!caps.renderTextureFormatSupported[format] || row <= 0) continue;
    // Through the operations.
    GLuint texture = api.CreateTexture(kGLTexture2D, row, 1, 16, 16, 1);
    GLObjectPair framebuffer = AttachColor(texture);
    EXPECT_TRUE(api.CheckFramebuffer(framebuffer, true)) << "format " << format;
    // And by plain calls, as a reference.
    GLuint plain = 0, plainFramebuffer = 0;
    // The same internal format goes through bare GL here. If only the first check fails, the
    // operations are at fault; if both fail, the driver cannot render to the format the table
    // names.
    api.glGenTextures(1, &plain);
    api.glBindTexture(GL_TEXTURE_2D, plain);
    api.glTexStorage2D(GL_TEXTURE_2D, 1, api.translation->GetFormatRecord(row).internalFormat, 16, 16);
    api.glGenFramebuffers(1, &plainFramebuffer);
    api.glBindFramebuffer(GL_FRAMEBUFFER, plainFramebuffer);
    api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, plain, 0);
    EXPECT_EQ(api.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE))
        << "format " << format;
    api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    api.glDeleteFramebuffers(1, &plainFramebuffer);
    api.glDeleteTextures(1, &plain);
    // The plain calls changed the texture and framebuffer bindings without going through the api,
    // so its state is reset before the api is used again.
    api.ResetState();
    api.DeleteFramebuffer(&framebuffer, {0, api.GetContextHandle()});
    api.DeleteTexture(&texture);
    ++attached;
  }
  // The usual colour formats at the least: RGBA8, half float, the 16-bit formats, R8.
  for (int32_t format : {0, 2, 4, 5, 6, 16}) EXPECT_TRUE(caps.renderTextureFormatSupported[format]) << format;
  EXPECT_GE(attached, 10);
  EXPECT_TRUE(CheckGLErrors(api, "render textures", __FILE__, __LINE__));
}

TEST_P(GLMesaObjectsTest, ATextureFilledThroughTheOperationsReadsBackItsBytes) {
  StartApi();
  std::array<uint8_t, 4 * 4 * 4> texels;
  // The factor 7 is odd, so the 64 values all differ even after wrapping at 256: index 36 gives
  // 255 and index 37 gives 262, stored as 6. A swapped or shifted texel therefore shows up in the
  // comparison.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7 + 3);
  // This is a row of the translation table, not a GL enum; the operations take formats in that
  // form.
  const int32_t rgba8 = 3;
  GLuint texture = api.CreateTexture(kGLTexture2D, rgba8, 1, 4, 4, 1);
  api.UploadTextureLevel(texture, kGLTexture2D, 0, rgba8, 0, 4, 4, 1, static_cast<int32_t>(texels.size()),
                         texels.data());
  GLObjectPair framebuffer = AttachColor(texture);
  ASSERT_TRUE(api.CheckFramebuffer(framebuffer, true));
  EXPECT_EQ(ReadRgba(0, 0, 4, 4), std::vector<uint8_t>(texels.begin(), texels.end()));
  // A region update replaces only its texels.
  const uint8_t patch[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The 2 by 2 patch starts at x 1, y 2, so it covers columns 1 to 2 and rows 2 to 3. Texel (0, 0)
  // lies outside and must keep its first bytes 3, 10, 17, 24.
  api.UpdateTextureRegion(texture, kGLTexture2D, rgba8, 0, 1, 2, 0, 2, 2, 1, sizeof patch, patch);
  EXPECT_EQ(ReadRgba(1, 2, 2, 2), std::vector<uint8_t>(patch, patch + sizeof patch));
  EXPECT_EQ(ReadRgba(0, 0, 1, 1), std::vector<uint8_t>(texels.begin(), texels.begin() + 4));

  // A layer of an array texture.
  GLuint array = api.CreateTexture(kGLTexture2DArray, rgba8, 1, 4, 4, 2);
  api.UploadTextureLevel(array, kGLTexture2DArray, 1, rgba8, 0, 4, 4, 1, static_cast<int32_t>(texels.size()),
                         texels.data());
  GLObjectPair layerFramebuffer = AttachColor(array, 1);
  ASSERT_TRUE(api.CheckFramebuffer(layerFramebuffer, true));
  EXPECT_EQ(ReadRgba(0, 0, 4, 4), std::vector<uint8_t>(texels.begin(), texels.end()));

  // Level copies where the driver has them.
  if (api.GetGLCapabilitiesRecord().glHasCopyImage) {
    GLuint copy = api.CreateTexture(kGLTexture2D, rgba8, 1, 4, 4, 1);
    GLTextureCopy levels = {};
    levels.sourceName = array;
    levels.sourceKind = kGLTexture2DArray;
    // Layer 1 is the only one filled above, so a copy that ignored the source layer would not read
    // back the expected bytes.
    levels.sourceZ = 1;
    levels.destinationName = copy;
    levels.destinationKind = kGLTexture2D;
    levels.layerCount = 1;
    levels.levelCount = 1;
    levels.width = levels.height = 4;
    levels.depth = 1;
    api.CopyTextureLevels(levels);
    GLObjectPair copyFramebuffer = AttachColor(copy);
    EXPECT_EQ(ReadRgba(0, 0, 4, 4), std::vector<uint8_t>(texels.begin(), texels.end()));
    api.DeleteFramebuffer(&copyFramebuffer, {0, api.GetContextHandle()});
    api.DeleteTexture(&copy);
  }
  const GLuint sampler = api.CreateSampler(1, 1, 4);
  api.BindSampler(0, sampler);
  // Deleting writes through the pointer, so a copy of the const name is passed. The sampler is
  // still bound to unit 0 at this point.
  GLuint samplerName = sampler;
  api.DeleteSampler(&samplerName);
  api.DeleteFramebuffer(&framebuffer, {0, api.GetContextHandle()});
  api.DeleteFramebuffer(&layerFramebuffer, {0, api.GetContextHandle()});
  api.DeleteTexture(&texture);
  api.DeleteTexture(&array);
  EXPECT_EQ(texture, kDeletedGLName);
  EXPECT_TRUE(CheckGLErrors(api, "textures", __FILE__, __LINE__));
}

TEST_P(GLMesaObjectsTest, BuffersAreFilledCopiedAndClearedThroughTheirBindingPoints) {
  StartApi();
  const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  GLuint source = api.CreateBuffer(kGLArraySlot, sizeof bytes, bytes, GL_STATIC_DRAW);
  GLuint destination = api.CreateBuffer(kGLArraySlot, sizeof bytes, nullptr, GL_DYNAMIC_DRAW);
  // The bytes are copied out before unmapping, since the mapped pointer is invalid afterwards. A
  // failed map yields an empty vector, which cannot equal the 16 expected bytes.
  auto read = [&](GLuint buffer) {
    const uint8_t* mapped = static_cast<const uint8_t*>(api.MapBuffer(buffer, kGLArraySlot, 0, 16, GL_MAP_READ_BIT));
    std::vector<uint8_t> out = mapped != nullptr ? std::vector<uint8_t>(mapped, mapped + 16) : std::vector<uint8_t>{};
    api.UnmapBuffer(buffer, kGLArraySlot);
    return out;
  };
  EXPECT_EQ(read(source), std::vector<uint8_t>(bytes, bytes + 16));
  // Eight bytes go from source offset 4 to destination offset 0, so the destination starts with 5
  // to 12. Its other half was created without data and has no defined content, which is why only
  // the first eight bytes are compared.
  api.CopyBuffer(source, destination, 4, 0, 8);
  const std::vector<uint8_t> copied = read(destination);
  ASSERT_EQ(copied.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(copied.begin(), copied.begin() + 8), std::vector<uint8_t>(bytes + 4, bytes + 12));
  const uint8_t update[4] = {99, 98, 97, 96};
  api.UpdateBuffer(source, kGLArraySlot, 12, 4, update);
  // The update covers offsets 12 to 15, so index 13 holds its second byte.
  EXPECT_EQ(read(source)[13], 98);
  api.ClearBuffer(source, kGLArraySlot, 16);
  EXPECT_EQ(read(source), std::vector<uint8_t>(16, 0));
  // The buffer is deleted while bound to uniform slot 1, to check that the recorded binding falls
  // back to 0 and does not keep a dead name.
  api.BindUniformBuffer(1, destination);
  api.DeleteBuffer(&source);
  api.DeleteBuffer(&destination);
  EXPECT_EQ(api.GetBufferBinding(kGLUniformBufferSlots + 1), 0u);
  EXPECT_TRUE(CheckGLErrors(api, "buffers", __FILE__, __LINE__));
}

TEST_P(GLMesaObjectsTest, ShadersAreCheckedAndAFailedOneIsDeleted) {
  StartApi();
  GLuint broken = api.CreateShader(0, "#version 300 es\nvoid main() { this is not a shader }\n");
  EXPECT_FALSE(api.CheckShaderCompiled(&broken));
  EXPECT_EQ(broken, kDeletedGLName);
  GLuint vertex = api.CreateShader(0, GetParam().vertexShader);
  // Stage 0 is the vertex shader and 4 the fragment shader. CreateProgram takes the stages in its
  // own order, with 0 for each one left out.
  GLuint fragment = api.CreateShader(4, GetParam().fragmentShader);
  ASSERT_TRUE(api.CheckShaderCompiled(&vertex));
  ASSERT_TRUE(api.CheckShaderCompiled(&fragment));
  GLuint program = api.CreateProgram(vertex, 0, 0, 0, fragment);
  api.LinkProgram(program);
  EXPECT_TRUE(api.CheckProgramLinked(&program));
  // Drawn through the program: the pixel the reference clear left is replaced.
  GLObjectPair vertexArray = api.GenVertexArray();
  api.BindVertexArray(vertexArray);
  // The corners (-1, -1), (-1, 3) and (3, -1) make one triangle whose long edge passes through (1,
  // 1), so it covers the whole viewport. Each vertex is two floats, hence the stride of 8 below.
  const float triangle[6] = {-1.0f, -1.0f, -1.0f, 3.0f, 3.0f, -1.0f};
  GLuint buffer = api.CreateBuffer(kGLArraySlot, sizeof triangle, triangle, GL_STATIC_DRAW);
  api.SetVertexAttribute(0, buffer, 0, 2, 0, 8, 0);
  // The triangle runs clockwise, which GL treats as a back face by default, so back-face culling
  // would drop it.
  api.SetCullMode(0);
  SetDeviceProgram(api, program, false, 0);
  api.DrawArrays(kTopologyTriangles, 0, 3, 1);
  EXPECT_EQ(ReadPixel(api, 5, 5), 0x00FF00FFu);
  api.DeleteShader(&vertex);
  api.DeleteShader(&fragment);
  api.DeleteProgram(&program);
  // GL only marks a program for deletion while it is current, so the delete must also leave no
  // program in use.
  EXPECT_EQ(api.GetCurrentProgram(), 0u);
  api.DeleteBuffer(&buffer);
  EXPECT_TRUE(CheckGLErrors(api, "programs", __FILE__, __LINE__));
}

TEST_P(GLMesaObjectsTest, AScaledBlitOfAMultisampledSourceGivesTheSourcesColour) {
  StartApi();
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  ASSERT_TRUE(gl.hasMultisampledRenderTargets);
  const int32_t rgba8 = 3;
  const GLContextHandle context = api.GetContextHandle();
  GLuint renderbuffer = api.CreateRenderbuffer(4, rgba8, 16, 16);
  GLObjectPair source = api.GenFramebuffer();
  api.BindFramebuffer(0, source);
  api.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  ASSERT_TRUE(api.CheckFramebuffer(source, true));
  // The reference: a plain clear of the source.
  api.glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  api.glClear(GL_COLOR_BUFFER_BIT);
  // GL does not allow a blit to resolve samples and scale at once. The intermediate is
  // single-sampled and has the source's 16 by 16 size, so it can hold the resolved pixels before
  // they are stretched to 32 by 32.
  GLuint intermediateTexture = api.CreateTexture(kGLTexture2D, rgba8, 1, 16, 16, 1);
  GLObjectPair intermediate = AttachColor(intermediateTexture);
  GLuint target = api.CreateTexture(kGLTexture2D, rgba8, 1, 32, 32, 1);
  GLObjectPair destination = AttachColor(target);
  // Binding the default framebuffer at both points gives a known state, and the check after the
  // blit then shows that the draw binding was put back.
  api.BindFramebuffer(0, GLObjectPair{0, context});
  api.BindFramebuffer(1, GLObjectPair{0, context});
  api.BlitFramebuffer(source, 0, destination, intermediate, {0, 0, 16, 16}, {0, 0, 32, 32}, kGLCopyColor);
  EXPECT_EQ(api.GetBoundFramebuffer(0), (GLObjectPair{0, context}));
  api.BindFramebuffer(1, destination);
  // Both probes lie beyond the source's 16 by 16 area, so a copy without scaling would miss them;
  // (31, 31) is the last texel of the target.
  EXPECT_EQ(ReadRgba(20, 20, 1, 1), (std::vector<uint8_t>{255, 0, 255, 255}));
  EXPECT_EQ(ReadRgba(31, 31, 1, 1), (std::vector<uint8_t>{255, 0, 255, 255}));
  api.DeleteFramebuffer(&source, {0, context});
  api.DeleteFramebuffer(&intermediate, {0, context});
  api.DeleteFramebuffer(&destination, {0, context});
  api.DeleteRenderbuffer(&renderbuffer);
  api.DeleteTexture(&intermediateTexture);
  api.DeleteTexture(&target);
  EXPECT_TRUE(CheckGLErrors(api, "blit", __FILE__, __LINE__));
}

// The case name becomes the end of each test's name, as in Levels/GLMesaObjectsTest.<test>/Es31,
// so names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Levels, GLMesaObjectsTest, ::testing::ValuesIn(kObjectCases),
                         [](const ::testing::TestParamInfo<MesaCase>& info) { return std::string(info.param.name); });

}  // namespace
