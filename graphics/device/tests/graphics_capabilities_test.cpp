/*
 * Checks the capability record of a graphics device: its defaults, the flags derived from it and
 * the texts that explain why a device is refused. Most tests fill a fresh record by hand and ask a
 * free function for the verdict; the last one works on the record shared by the process, after a
 * null device is created. Physical memory and colour space reach the checked code through
 * replaceable function pointers, and announcements come back through a shared event list. These
 * hooks outlive a single test, so the tests that install them take them out again before they end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/math/gradient.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/interfaces/engine_event_lists.h"

TEST(GraphicsCapabilities, Defaults) {
  GraphicsCapabilities caps;
  EXPECT_TRUE(caps.rendererName.Empty());
  EXPECT_EQ(caps.shaderLevel, 20);
  EXPECT_EQ(caps.graphicsTier, 2);
  EXPECT_EQ(caps.maxTextureSize, 256);
  EXPECT_EQ(caps.maxRenderTextureSize, 128);
  // Formats 7 and 9 alone start as supported, while flags and sample masks start alike for the
  // whole table; -1 is a mask with all bits set.
  for (int format = 0; format < kRenderTextureFormatCount; ++format) {
    EXPECT_EQ(caps.IsRenderTextureFormatSupported(format), format == 7 || format == 9) << format;
    EXPECT_EQ(caps.renderTextureFormatFlags[format], 1);
    EXPECT_EQ(caps.renderTextureSampleMasks[format], -1);
  }
  // The two nearest indices outside the table, one below and one past the end, must answer false.
  EXPECT_FALSE(caps.IsRenderTextureFormatSupported(-1));
  EXPECT_FALSE(caps.IsRenderTextureFormatSupported(kRenderTextureFormatCount));
  EXPECT_EQ(caps.depthSampleMasks[2], -1);
  EXPECT_EQ(caps.clearsViewportOnly, 1);
  // What a back-end does not find counts as missing: meshes convert such channels.
  EXPECT_EQ(caps.supportsHalfFloatVertices, 0);
  EXPECT_EQ(caps.supportsSignedByteVertices, 0);
  EXPECT_EQ(caps.deferredHdrAllowed, 0);
}

namespace {
// The memory source is a plain function without arguments, so each case passes its figure through
// this variable.
int32_t gMemoryMegabytes = 0;
int32_t ReportedMemory() { return gMemoryMegabytes; }
int gSupportAnnouncements = 0;
int CountSupportAnnouncement() { return ++gSupportAnnouncements; }
}  // namespace

// Both paths need shader level 30, depth textures and 450 MB. With three render targets path 2
// still passes and path 3 does not; four are enough for both. A reported size of 0 does not
// refuse: {30, 4, true, 0} gets both paths, where 449 gets neither.
TEST(GraphicsCapabilities, RenderPathSupportFollowsLevelDepthTexturesTargetsAndMemory) {
  struct Case {
    int shaderLevel, renderTargets;
    bool depthTextures;
    int32_t megabytes;
    bool path2, path3;
  } cases[] = {
      {30, 4, true, 449, false, false}, {30, 4, true, 450, true, true},   {20, 8, true, 4096, false, false},
      {30, 3, true, 512, true, false},  {30, 4, true, 0, true, true},     {30, 8, false, 4096, false, false},
      {40, 8, true, 8192, true, true},
  };
  SetPhysicalMemoryMegabytesSource(&ReportedMemory);
  CallbackList& list = GetEngineEventList(kEventListGraphicsCapabilities);
  ASSERT_TRUE(list.Add(&CountSupportAnnouncement));
  for (const Case& c : cases) {
    GraphicsCapabilities caps;
    caps.shaderLevel = c.shaderLevel;
    caps.maxRenderTargets = c.renderTargets;
    // Slot 1 of the format table is what the decision reads as depth texture support.
    caps.renderTextureFormatSupported[1] = c.depthTextures;
    // Flags left from an earlier decision must not survive a refusal.
    caps.path2Capable = caps.path3Capable = 1;
    gMemoryMegabytes = c.megabytes;
    gSupportAnnouncements = 0;
    UpdateRenderPathSupport(caps);
    // One announcement per update, also when both paths are refused.
    EXPECT_EQ(gSupportAnnouncements, 1);
    EXPECT_EQ(caps.path2Capable, c.path2 ? 1 : 0) << c.shaderLevel << " " << c.renderTargets << " " << c.megabytes;
    EXPECT_EQ(caps.path3Capable, c.path3 ? 1 : 0) << c.shaderLevel << " " << c.renderTargets << " " << c.megabytes;
  }
  list.Remove(&CountSupportAnnouncement);
  // A null source brings back a positive figure of the function's own. Left installed, the source
  // would go on reporting the last case's 8192 to later tests.
  SetPhysicalMemoryMegabytesSource(nullptr);
  EXPECT_GT(GetPhysicalMemoryMegabytes(), 0);
}

namespace {
int gColorSpace = 0;
int ColorSpace() { return gColorSpace; }

// Builds the smallest record the Direct3D 9 check accepts, so that a test can spoil one field and
// know which rule refused it. The record is reset before its fields are set; the vertex shader
// version stays as the reset leaves it, and that passes.
std::unique_ptr<GraphicsCapabilities> PassingDirect3D9() {
  auto caps = std::make_unique<GraphicsCapabilities>();
  caps->rendererName = "Adapter";
  caps->backend.direct3D9 = {};
  // Direct3D 9 keeps the major version in the second lowest byte and the minor in the lowest:
  // 0x0200 is 2.0, and 0x0104 further down is 1.4.
  caps->backend.direct3D9.caps.PixelShaderVersion = 0xFFFF0200u;
  caps->backend.direct3D9.caps.SrcBlendCaps = D3DPBLENDCAPS_SRCCOLOR;
  caps->backend.direct3D9.caps.DestBlendCaps = D3DPBLENDCAPS_DESTCOLOR;
  caps->backend.direct3D9.caps.StencilCaps = D3DSTENCILCAPS_TWOSIDED;
  caps->renderTextureFormatSupported[0] = 1;
  return caps;
}

// The search is case-sensitive. An empty text contains none of the words looked for, so a match
// also proves that the device was refused.
bool Mentions(const CoreString& text, const char* word) { return std::string(text.CStr()).find(word) != std::string::npos; }
}  // namespace

// Upload mode 2 is dropped only on a device with three vertex inputs that takes the data as stored.
TEST(GraphicsCapabilities, UploadMode2NeedsThreeVertexInputsAndTheDevicesOwnTake) {
  struct Case {
    int32_t vertexInputs;
    uint8_t takes;
    bool expected;
  };
  for (const Case& c : {Case{3, 1, true}, Case{32, 1, true}, Case{2, 1, false}, Case{32, 0, false}}) {
    GraphicsCapabilities caps;
    caps.vertexInputs = c.vertexInputs;
    caps.takesUploadMode2Data = c.takes;
    EXPECT_EQ(SupportsUploadMode2(caps), c.expected) << c.vertexInputs << ", " << int{c.takes};
  }
  EXPECT_FALSE(SupportsUploadMode2(GraphicsCapabilities{}));
}

TEST(GraphicsCapabilities, UnsupportedDeviceTexts) {
  SetColorSpaceSettingSource(&ColorSpace);
  gColorSpace = 0;
  auto caps = PassingDirect3D9();
  EXPECT_TRUE(GetUnsupportedDeviceText(*caps, kRendererDirect3D9).Empty());
  // Vertex shader 1.1 is refused although the pixel shader version passes; the text still names
  // the device's pixel shader version, here 2.0.
  caps->backend.direct3D9.caps.VertexShaderVersion = 0xFFFE0101u;
  CoreString text = GetUnsupportedDeviceText(*caps, kRendererDirect3D9);
  EXPECT_TRUE(Mentions(text, "pixel shader 2.0")) << text.CStr();
  EXPECT_TRUE(Mentions(text, "Adapter"));

  caps = PassingDirect3D9();
  caps->backend.direct3D9.caps.PixelShaderVersion = 0xFFFF0104u;
  EXPECT_TRUE(Mentions(GetUnsupportedDeviceText(*caps, kRendererDirect3D9), "pixel shader 1.4"));
  caps = PassingDirect3D9();
  caps->renderTextureFormatSupported[0] = 0;
  EXPECT_TRUE(Mentions(GetUnsupportedDeviceText(*caps, kRendererDirect3D9), "render to textures"));
  caps = PassingDirect3D9();
  caps->backend.direct3D9.caps.DestBlendCaps = 0;
  EXPECT_TRUE(Mentions(GetUnsupportedDeviceText(*caps, kRendererDirect3D9), "blending"));
  caps = PassingDirect3D9();
  caps->backend.direct3D9.caps.StencilCaps = 0;
  EXPECT_TRUE(Mentions(GetUnsupportedDeviceText(*caps, kRendererDirect3D9), "two-sided stencil"));

  // Linear colour space without linear rendering, on every kind but the null device.
  gColorSpace = 1;
  GraphicsCapabilities below10;
  EXPECT_TRUE(Mentions(GetUnsupportedDeviceText(below10, kRendererDirect3D11), "linear"));
  EXPECT_TRUE(GetUnsupportedDeviceText(below10, kRendererNull).Empty());
  below10.supportsLinearRendering = 1;
  EXPECT_TRUE(GetUnsupportedDeviceText(below10, kRendererDirect3D11).Empty());
  gColorSpace = 0;

  // Level 0 needs 3.1, level 1 needs 2.0 and level 2 needs 3.0. The major number decides first:
  // 1.5 and 2.9 fail in spite of their high minor numbers. Level 3 is refused at 3.0, and level 7
  // passes even at 1.0.
  struct GLCase {
    int32_t kind, subKind, major, minor;
    bool refused;
  } glCases[] = {
      {kRendererOpenGLCore, 0, 3, 0, true},   {kRendererOpenGLCore, 0, 3, 1, false},
      {kRendererOpenGLLegacy, 1, 1, 5, true}, {kRendererOpenGLLegacy, 1, 2, 0, false},
      {kRendererOpenGLEmbedded, 2, 0, 0, true}, {kRendererOpenGLEmbedded, 2, 2, 9, true},
      {kRendererOpenGLEmbedded, 2, 3, 0, false}, {kRendererOpenGLLegacy, 3, 3, 0, true},
      {kRendererOpenGLLegacy, 4, 4, 5, false}, {kRendererOpenGLLegacy, 7, 1, 0, false},
  };
  for (const GLCase& c : glCases) {
    GraphicsCapabilities gl;
    gl.gl.glLevel = c.subKind;
    gl.gl.glMajorVersion = c.major;
    gl.gl.glMinorVersion = c.minor;
    EXPECT_EQ(!GetUnsupportedDeviceText(gl, c.kind).Empty(), c.refused) << c.kind << " " << c.subKind << " " << c.major
                                                                         << "." << c.minor;
  }
  SetColorSpaceSettingSource(nullptr);
}

namespace {
int gAnnouncements = 0;
int CountAnnouncement() { return ++gAnnouncements; }
}  // namespace

TEST(GraphicsCapabilities, FinishingAnnouncesTheCapabilitiesAndTheCurrentKindDecides) {
  RenderDevice* device = CreateNullDevice();
  ASSERT_NE(device, nullptr);
  // This is the process's own record, not a copy: it is still used after the device is destroyed,
  // and what is set here stays set.
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  CallbackList& list = GetEngineEventList(kEventListGraphicsCapabilities);
  // The count is the process's: a repeated run starts it again.
  gAnnouncements = 0;
  ASSERT_TRUE(list.Add(&CountAnnouncement));
  caps.maxRenderTargets = 4;
  caps.renderTextureFormatSupported[1] = 1;
  // Finishing also decides the render paths. The shader level is not set here, so the results
  // below rest on the level already in the shared record as well.
  caps.FinishAfterDeviceCreation();
  list.Remove(&CountAnnouncement);
  EXPECT_EQ(gAnnouncements, 1);
  // The machine running the tests has more than 450 MiB.
  EXPECT_EQ(caps.path2Capable, 1);
  EXPECT_EQ(caps.path3Capable, 1);

  // Linear colour space without linear rendering: refused unless the current device is the null one.
  SetColorSpaceSettingSource(&ColorSpace);
  gColorSpace = 1;
  caps.supportsLinearRendering = 0;
  // Without a kind argument the current device's kind decides. The null device exists by now but
  // is not current yet, so its exemption does not apply.
  EXPECT_FALSE(GetUnsupportedDeviceText(caps).Empty());
  SetCurrentRenderDevice(device);
  EXPECT_TRUE(GetUnsupportedDeviceText(caps).Empty());
  // Cleared before the device is destroyed, or the registry would keep a pointer to a dead device.
  SetCurrentRenderDevice(nullptr);
  gColorSpace = 0;
  SetColorSpaceSettingSource(nullptr);
  DestroyNullDevice(device);
  caps.ResetStrings();
  EXPECT_TRUE(caps.rendererName.Empty());
}
