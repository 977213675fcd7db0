// The capability set-up against scripted driver answers: level settling, limits and their clamps,
// the extension-ignoring option, multisampling switched off by the driver, the version texts, the
// driver markers, the render-texture probe's call sequence, and the primary card's PCI ids.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>

#include "app/diagnostics/video_memory.h"
#include "graphics/gl/gl_adapter_query.h"
#include "graphics/gl/gl_capability_names.h"
#include "graphics/gl/gl_capability_setup.h"
#include "graphics/gl/gl_program_binary_cache.h"
#include "graphics/gl/tests/gl_test_fixture.h"
#include "platform/system_info/os_system_info.h"

namespace {

// Runs the real capability set-up against a driver whose version texts, integers, extensions and
// call results are scripted, and checks what lands in glCapabilities and capabilities. A test
// describes the driver first, adds limits, extensions or options, and then calls Settle, which
// initializes the API and returns the level it arrived at; anything scripted after Settle counts
// only for the next one. Scripted answers stay in the table until replaced, so later cases in a
// loop still see earlier ones. Two suites need no context: one reads PCI ids from a folder tree,
// the other picks the driver release out of a version text.
class GLCapabilitySetupTest : public RecordedGLApiTest {
 protected:
  GLCapabilitySetupTest() {
    // The real set-up, with no display card to find.
    SetGLCapabilitySetup(nullptr);
    // The folder is never created, so no real card of the test machine can influence a result.
    SetGLDisplayDeviceFolder(folder_.c_str());
  }
  // This body runs before folder_ is destroyed, so the device folder stops referring to its text
  // while that text still exists.
  ~GLCapabilitySetupTest() override { SetGLDisplayDeviceFolder(nullptr); }

  // Sets the vendor text on each call, so a test that wants another vendor has to script it after
  // Driver. Limits and extensions scripted earlier are left as they are.
  void Driver(const char* version, int32_t major, int32_t minor, const char* renderer = "llvmpipe (LLVM 15.0.6, 256 bits)") {
    table.SetString(GL_VERSION, version);
    table.SetString(GL_RENDERER, renderer);
    table.SetString(GL_VENDOR, "Mesa");
    table.SetInteger(GL_MAJOR_VERSION, major);
    table.SetInteger(GL_MINOR_VERSION, minor);
  }
  // Initialize takes the requested level and overwrites it with the settled one, which can be
  // lower: 12 asked of a 3.3 context comes back as 6.
  int32_t Settle(int32_t requested) {
    int32_t level = requested;
    EXPECT_TRUE(api.Initialize(&level));
    return level;
  }

  std::string folder_ = ::testing::TempDir() + "no-drm-cards";
};

TEST_F(GLCapabilitySetupTest, TheLevelIsSettledFromTheContextVersion) {
  const struct {
    int32_t requested;
    const char* version;
    int32_t major, minor;
    int32_t level;
    int32_t shaderLevel;
  } cases[] = {
      {12, "3.1 Mesa 22.3.6", 3, 1, 5, 40},
      {12, "3.3 (Core Profile) Mesa 22.3.6", 3, 3, 6, 40},
      {12, "4.1 (Core Profile) Mesa 22.3.6", 4, 1, 8, 41},
      {12, "4.6 (Core Profile) Mesa 22.3.6", 4, 6, 12, 50},
      {10, "4.6 (Core Profile) Mesa 22.3.6", 4, 6, 10, 50},
      {4, "OpenGL ES 3.0 Mesa 22.3.6", 3, 0, 2, 40},
      {4, "OpenGL ES 3.1 Mesa 22.3.6", 3, 1, 4, 50},
      {4, "OpenGL ES 3.2 Mesa 22.3.6", 3, 2, 4, 50},
      {3, "OpenGL ES 3.2 Mesa 22.3.6", 3, 2, 3, 50},
      // A desktop context of major version 2 is not lowered.
      {12, "2.1 Mesa 22.3.6", 2, 1, 12, 50},
      // Level 1 asks the driver nothing: 2.0.
      {1, "OpenGL ES 2.0 Mesa 22.3.6", 9, 9, 1, 30},
  };
  for (const auto& c : cases) {
    // Starts each case from a fresh record, so a level or version from the case before cannot pass
    // for this one's result.
    glCapabilities = GLCapabilities{};
    Driver(c.version, c.major, c.minor);
    EXPECT_EQ(Settle(c.requested), c.level) << c.version << " asked for " << c.requested;
    EXPECT_EQ(glCapabilities.glLevel, c.level) << c.version;
    EXPECT_EQ(capabilities.shaderLevel, c.shaderLevel) << c.version;
    // The level 1 row scripts version 9.9, so reading 2.0 back shows that the driver's integers
    // were not used.
    if (c.requested == 1) {
      EXPECT_EQ(glCapabilities.glMajorVersion, 2);
      EXPECT_EQ(glCapabilities.glMinorVersion, 0);
    } else {
      EXPECT_EQ(glCapabilities.glMajorVersion, c.major);
      EXPECT_EQ(glCapabilities.glMinorVersion, c.minor);
    }
  }
}

TEST_F(GLCapabilitySetupTest, VersionTextsBeginWithTheApiNameAndEsStringsGiveTheirVersionAndDetail) {
  Driver("4.5 (Core Profile) Mesa 22.3.6", 4, 5);
  Settle(12);
  // A desktop version text gets the API name put in front, while driverVersion keeps the text as
  // the driver gave it. The ES text below already begins with the name and is left unchanged.
  EXPECT_STREQ(capabilities.apiVersion.CStr(), "OpenGL 4.5 (Core Profile) Mesa 22.3.6");
  EXPECT_STREQ(capabilities.driverVersion.CStr(), "4.5 (Core Profile) Mesa 22.3.6");
  EXPECT_STREQ(capabilities.extraInformation.CStr(), kGLDefaultVersionDetail);
  // Zero means the text is not an ES version string. For ES the major number is stored, so "3.2"
  // gives 3.
  EXPECT_EQ(glCapabilities.glEsVersionFromString, 0);

  Driver("OpenGL ES 3.2 Mesa 22.3.6", 3, 2);
  Settle(4);
  EXPECT_STREQ(capabilities.apiVersion.CStr(), "OpenGL ES 3.2 Mesa 22.3.6");
  EXPECT_EQ(glCapabilities.glEsVersionFromString, 3);
  // The fourth word is the rest of the text.
  EXPECT_STREQ(capabilities.extraInformation.CStr(), "Mesa 22.3.6");
}

TEST_F(GLCapabilitySetupTest, MalformedVersionTextsGiveDefaultsAndNoCrash) {
  // A version number of 20000 digits fits no integer type; the expected outcome is version 0 and
  // the default detail, as for a text without a number.
  const std::string longText = "OpenGL ES " + std::string(20000, '9');
  const struct {
    std::string version;
    int32_t esVersion;
    const char* detail;
  } cases[] = {
      {"", 0, kGLDefaultVersionDetail},
      {"OpenGL", 0, kGLDefaultVersionDetail},
      {"OpenGL ES", 0, kGLDefaultVersionDetail},
      {"OpenGL ES x.y", 0, kGLDefaultVersionDetail},
      // The fourth word is the rest of the text, separators and all.
      {"   OpenGL   ES   3.1   detail  ", 3, "  detail  "},
      {"OpenGLES 3.1", 0, kGLDefaultVersionDetail},
      {longText, 0, kGLDefaultVersionDetail},
  };
  // In the padded row, runs of spaces before a word are skipped, but only one of the three spaces
  // after "3.1" is consumed as the separator. The other two stay in the detail, along with the
  // trailing ones.
  for (const auto& c : cases) {
    // The integers say 3.2 in each case, so the level can still be settled and only the text
    // parsing is under test.
    Driver(c.version.c_str(), 3, 2);
    Settle(4);
    EXPECT_EQ(glCapabilities.glEsVersionFromString, c.esVersion) << c.version.substr(0, 40);
    EXPECT_STREQ(capabilities.extraInformation.CStr(), c.detail) << c.version.substr(0, 40);
    // Even an empty driver text must leave an apiVersion that names the API.
    EXPECT_NE(std::strstr(capabilities.apiVersion.CStr(), "OpenGL"), nullptr) << c.version.substr(0, 40);
  }
}

// Limits are cut to an upper bound and smaller reports pass through: 16 vertex attributes become
// 15, while 8 stays 8. Colour attachments also have a lower bound, so a reported 0 becomes 1.
TEST_F(GLCapabilitySetupTest, LimitsAreClamped) {
  const struct {
    GLenum limit;
    GLint reported;
    int32_t expected;
  } cases[] = {
      {GL_MAX_VERTEX_ATTRIBS, 16, 15},
      {GL_MAX_VERTEX_ATTRIBS, 8, 8},
      {GL_MAX_COLOR_ATTACHMENTS, 0, 1},
      {GL_MAX_COLOR_ATTACHMENTS, 16, 8},
      {GL_MAX_COLOR_ATTACHMENTS, 4, 4},
      {GL_MAX_UNIFORM_BUFFER_BINDINGS, 84, 64},
      {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 192, 32},
      {GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS, 96, 24},
      {GL_MAX_TRANSFORM_FEEDBACK_BUFFERS, 8, 4},
  };
  for (const auto& c : cases) {
    Driver("4.5 (Core Profile) Mesa 22.3.6", 4, 5);
    table.SetInteger(c.limit, c.reported);
    Settle(12);
    // No expected limit is negative, so a case added to the table without a branch in the switch
    // fails instead of passing by chance.
    int32_t value = -1;
    switch (c.limit) {
      case GL_MAX_VERTEX_ATTRIBS: value = glCapabilities.glMaxVertexAttribs; break;
      case GL_MAX_COLOR_ATTACHMENTS: value = capabilities.maxRenderTargets; break;
      case GL_MAX_UNIFORM_BUFFER_BINDINGS: value = glCapabilities.glUniformBufferBindings; break;
      case GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS: value = capabilities.textureUnits; break;
      case GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS: value = glCapabilities.glShaderStorageBindings; break;
      case GL_MAX_TRANSFORM_FEEDBACK_BUFFERS: value = glCapabilities.glTransformFeedbackBuffers; break;
      default: break;
    }
    EXPECT_EQ(value, c.expected) << "limit 0x" << std::hex << c.limit << " reported as " << std::dec << c.reported;
  }
}

TEST_F(GLCapabilitySetupTest, IgnoredExtensionsLeaveAnEs2ContextWithoutAnisotropyMultisamplingAndBgra) {
  const struct {
    bool ignore;
    int32_t anisotropy, samples, bgra;
    bool multisampled;
  } cases[] = {{false, 16, 4, 2, true}, {true, 1, 1, 0, false}};
  for (const auto& c : cases) {
    // The option has to be in place before Settle, because the set-up decides there whether
    // extensions count.
    UseCommandLine(c.ignore ? std::vector<const char*>{"-no-extensions"} : std::vector<const char*>{});
    Driver("OpenGL ES 2.0 Mesa 22.3.6", 2, 0);
    table.SetExtensionsText(
        "GL_EXT_texture_filter_anisotropic GL_EXT_multisampled_render_to_texture GL_EXT_texture_format_BGRA8888");
    // The driver reports 16 and 4 in both cases, so the fall to 1 comes from the ignored
    // extensions and not from the limits.
    table.SetInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16);
    table.SetInteger(GL_MAX_SAMPLES, 4);
    Settle(1);
    EXPECT_EQ(glCapabilities.glIgnoreExtensions, c.ignore);
    EXPECT_EQ(capabilities.maxAnisotropy, c.anisotropy) << c.ignore;
    EXPECT_EQ(capabilities.featureFlags[kFeatureAnisotropicFiltering], c.anisotropy > 1) << c.ignore;
    EXPECT_EQ(glCapabilities.glMaxSamples, c.samples) << c.ignore;
    EXPECT_EQ(glCapabilities.hasMultisampleRenderToTexture, c.multisampled) << c.ignore;
    EXPECT_EQ(capabilities.featureFlags[kFeatureMultisampleRenderToTexture], c.multisampled) << c.ignore;
    EXPECT_EQ(capabilities.featureFlags[kFeatureMipLevelLimit], 0) << "no level limit without its extension";
    EXPECT_EQ(glCapabilities.glBgraSupport, c.bgra) << c.ignore;
  }
}

TEST_F(GLCapabilitySetupTest, ADriverWithoutSamplesSwitchesMultisamplingOff) {
  Driver("4.5 (Core Profile) Mesa 22.3.6", 4, 5);
  // Zero samples switches both multisampling paths off, yet the stored maximum is 1, which stands
  // for ordinary single-sample rendering.
  table.SetInteger(GL_MAX_SAMPLES, 0);
  Settle(12);
  EXPECT_FALSE(glCapabilities.hasMultisampledRenderTargets);
  EXPECT_FALSE(glCapabilities.hasMultisampleRenderToTexture);
  EXPECT_EQ(capabilities.featureFlags[kFeatureMultisampledRenderTargets], 0);
  EXPECT_EQ(capabilities.featureFlags[kFeatureMultisampleRenderToTexture], 0);
  EXPECT_EQ(glCapabilities.glMaxSamples, 1);

  // Settling again with 8 samples turns the feature back on, so the earlier refusal must not stick
  // in either record.
  table.SetInteger(GL_MAX_SAMPLES, 8);
  Settle(12);
  EXPECT_TRUE(glCapabilities.hasMultisampledRenderTargets);
  EXPECT_EQ(capabilities.featureFlags[kFeatureMultisampledRenderTargets], 1);
  EXPECT_EQ(capabilities.featureFlags[kFeatureMipLevelLimit], 1);
  EXPECT_EQ(glCapabilities.glMaxSamples, 8);
}

// The barrier column is 1 only where the advanced blend extension comes without its coherent
// partner: alone it needs the barrier, with the coherent one it does not. Point size and linear
// targets are set in the desktop rows only, and multisampled textures are missing only at ES 3.0.
TEST_F(GLCapabilitySetupTest, TheFrameAndDrawChoicesFollowTheLevelAndTheBlendExtensions) {
  const struct {
    const char* version;
    int32_t major, minor, requested;
    const char* extensions;
    uint8_t pointSize, linearTargets, barrier, mapped, multisampledTextures;
  } cases[] = {
      {"4.5 (Core Profile) Mesa 22.3.6", 4, 5, 12, "", 1, 1, 0, 1, 1},
      {"4.5 (Core Profile) Mesa 22.3.6", 4, 5, 12, "GL_KHR_blend_equation_advanced", 1, 1, 1, 1, 1},
      {"4.5 (Core Profile) Mesa 22.3.6", 4, 5, 12,
       "GL_KHR_blend_equation_advanced GL_KHR_blend_equation_advanced_coherent", 1, 1, 0, 1, 1},
      {"OpenGL ES 3.0 Mesa 22.3.6", 3, 0, 2, "", 0, 0, 0, 1, 0},
      {"OpenGL ES 3.2 Mesa 22.3.6", 3, 2, 4, "", 0, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.extensions);
    Driver(c.version, c.major, c.minor);
    table.SetExtensionsText(c.extensions);
    std::vector<std::string> names;
    // Splits the text at spaces, because a driver can be asked for its extensions as one string or
    // name by name, and both answers must agree. On the last name find returns npos, so substr
    // takes the whole rest and the loop ends. An empty text yields an empty list, which also
    // replaces the list of the case before.
    for (std::string rest = c.extensions; !rest.empty();) {
      const size_t space = rest.find(' ');
      names.push_back(rest.substr(0, space));
      rest = space == std::string::npos ? std::string() : rest.substr(space + 1);
    }
    table.SetExtensionList(names);
    Settle(c.requested);
    EXPECT_EQ(glCapabilities.glEnableProgramPointSizeForPoints, c.pointSize);
    EXPECT_EQ(glCapabilities.glLinearTargetsDisableSrgb, c.linearTargets);
    EXPECT_EQ(glCapabilities.glHasNonCoherentBlendEquations, c.barrier);
    EXPECT_EQ(glCapabilities.glUseMappedDynamicBuffers, c.mapped);
    EXPECT_EQ(glCapabilities.glHasMultisampledTextures, c.multisampledTextures);
    // No step turns these work-arounds on.
    EXPECT_EQ(glCapabilities.glResetFrameFlag, 0);
    EXPECT_EQ(glCapabilities.glRetryFragmentCompile, 0);
    EXPECT_EQ(glCapabilities.glFinishBeforeFirstUpload, 0);
  }
}

// ES 2.0 gets half-float vertices only through the extension, and that extension does not bring
// deferred HDR with it: the last row expects 1 and 0.
TEST_F(GLCapabilitySetupTest, VertexFormatsAndDeferredHdrFollowTheLevel) {
  const struct {
    const char* version;
    int32_t major, minor, requested;
    const char* extension;
    uint8_t halfFloat, deferredHdr;
  } cases[] = {
      {"4.5 (Core Profile) Mesa 22.3.6", 4, 5, 12, "", 1, 1},
      {"OpenGL ES 3.0 Mesa 22.3.6", 3, 0, 2, "", 1, 1},
      {"OpenGL ES 2.0 Mesa 22.3.6", 2, 0, 1, "", 0, 0},
      {"OpenGL ES 2.0 Mesa 22.3.6", 2, 0, 1, "GL_OES_vertex_half_float", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.extension);
    Driver(c.version, c.major, c.minor);
    table.SetExtensionsText(c.extension);
    // An empty text must give an empty list, not a list holding one empty name.
    table.SetExtensionList(*c.extension != 0 ? std::vector<std::string>{c.extension} : std::vector<std::string>{});
    Settle(c.requested);
    EXPECT_EQ(capabilities.supportsHalfFloatVertices, c.halfFloat);
    // Signed bytes are bound unnormalised at every level, so such channels are converted.
    EXPECT_EQ(capabilities.supportsSignedByteVertices, 0);
    EXPECT_EQ(capabilities.deferredHdrAllowed, c.deferredHdr);
  }
}

TEST_F(GLCapabilitySetupTest, RendererAndVendorMarkersSelectTheirWorkarounds) {
  Driver("4.5 (Core Profile) Mesa 22.3.6", 4, 5);
  Settle(12);
  // The software renderer of the default script matches none of the markers, which gives the
  // baseline that the two drivers below depart from.
  for (int i = 0; i < kGLRendererMarkerCount; ++i) EXPECT_FALSE(glCapabilities.glRendererMarkers[i]) << i;
  EXPECT_FALSE(glCapabilities.glVendorMarker);
  EXPECT_FALSE(glCapabilities.isMobileGpuVendor);
  EXPECT_FALSE(glCapabilities.glBindBuffersByKind);
  EXPECT_EQ(glCapabilities.glDefaultBufferSlot, kGLCopyWriteSlot);
  EXPECT_EQ(glCapabilities.glFramebufferTarget, static_cast<uint32_t>(GL_FRAMEBUFFER));

  // The second marker binds buffers by kind; the vendor marker attaches on the draw target and
  // keeps program binaries off.
  Driver("OpenGL ES 3.2", 3, 2, "Mali-G72 MP3");
  // Has to follow Driver, which has just set the vendor text to its own default.
  table.SetString(GL_VENDOR, kGLVendorMarker);
  // One binary format is reported, so a lack of formats is not what keeps the cache off below.
  table.SetInteger(GL_NUM_PROGRAM_BINARY_FORMATS, 1);
  Settle(4);
  EXPECT_TRUE(glCapabilities.glRendererMarkers[1]);
  EXPECT_TRUE(glCapabilities.glBindBuffersByKind);
  EXPECT_TRUE(glCapabilities.isMobileGpuVendor);
  EXPECT_TRUE(glCapabilities.glVendorMarker);
  EXPECT_TRUE(glCapabilities.glNoStorageForS3tc);
  EXPECT_FALSE(capabilities.supportsTextureArrays);
  // The baseline above attaches on GL_FRAMEBUFFER; this driver must use the draw target.
  EXPECT_EQ(glCapabilities.glFramebufferTarget, static_cast<uint32_t>(GL_DRAW_FRAMEBUFFER));
  EXPECT_FALSE(glCapabilities.glBinaryCacheEnabled);

  // An old driver of the seventh marker has no texture storage and no ETC2.
  Driver("3.3.0", 3, 3, "ATI Radeon HD 5450");
  Settle(12);
  // The marker array counts from zero, so index 6 is the seventh marker, as index 1 above is the
  // second.
  EXPECT_TRUE(glCapabilities.glRendererMarkers[6]);
  EXPECT_FALSE(glCapabilities.glHasTextureStorage);
  EXPECT_FALSE(capabilities.textureFormatSupported[41]);
}

// The cache needs both a preparation that succeeds and at least one binary format. The three
// rounds fail the preparation, satisfy both, and then report no format.
TEST_F(GLCapabilitySetupTest, TheProgramBinaryCacheStaysOffUntilItCanBePrepared) {
  Driver("4.5 (Core Profile) Mesa 22.3.6", 4, 5);
  table.SetInteger(GL_NUM_PROGRAM_BINARY_FORMATS, 1);
  // A preparation that fails.
  SetProgramBinaryCachePreparer([] { return false; });
  Settle(12);
  // The preparer outlives a Settle call, so it is removed after each round and cannot reach
  // another test.
  SetProgramBinaryCachePreparer(nullptr);
  EXPECT_FALSE(glCapabilities.glBinaryCacheEnabled);
  SetProgramBinaryCachePreparer([] { return true; });
  Settle(12);
  SetProgramBinaryCachePreparer(nullptr);
  EXPECT_TRUE(glCapabilities.glBinaryCacheEnabled);
  // Programs must be marked retrievable for their binaries to be read back, so this flag is
  // expected along with the cache.
  EXPECT_TRUE(glCapabilities.glRetrievableProgramBinaries);
  // A driver without binary formats keeps it off.
  table.SetInteger(GL_NUM_PROGRAM_BINARY_FORMATS, 0);
  SetProgramBinaryCachePreparer([] { return true; });
  Settle(12);
  SetProgramBinaryCachePreparer(nullptr);
  EXPECT_FALSE(glCapabilities.glBinaryCacheEnabled);
}

// Runs the probe once with a complete and once with an unsupported framebuffer. Only the returned
// answer may differ; creation, attachment and clean-up have to be the same.
TEST_F(GLCapabilitySetupTest, TheProbeAttachesATextureOfTheFormatAndDeletesWhatItMade) {
  Driver("4.5 (Core Profile) Mesa 22.3.6", 4, 5);
  Settle(12);
  for (GLenum status : {GLenum{GL_FRAMEBUFFER_COMPLETE}, GLenum{GL_FRAMEBUFFER_UNSUPPORTED}}) {
    table.SetResult("glCheckFramebufferStatus", status);
    table.ClearCalls();
    // Reads the name the table will hand out next, so the texture made inside the probe can be
    // recognised. Nothing may generate a name between this line and the probe.
    const GLuint texture = table.NextName();
    EXPECT_EQ(ProbeGLRenderTextureFormat(api, 2), status == GL_FRAMEBUFFER_COMPLETE);
    // Takes the expected internal format from the translation table, so the check follows that
    // table if a row changes.
    const GLFormatRecord& row = api.translation->GetFormatRecord(api.translation->GetRowForRenderTextureFormat(2, false));
    EXPECT_EQ(table.CountCalls("glTexStorage2D"), 1);
    const auto& calls = table.Calls();
    // Compares whole calls, arguments included, where CountCalls looks at the function name alone.
    auto find = [&](const RecordedGLCall& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    EXPECT_TRUE(find(GLCall("glTexStorage2D", GL_TEXTURE_2D, 1, row.internalFormat, 16, 16)));
    EXPECT_TRUE(find(GLCall("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0)));
    EXPECT_TRUE(find(GLCall("glCheckFramebufferStatus", GL_FRAMEBUFFER)));
    EXPECT_EQ(table.CountCalls("glDeleteTextures"), 1);
    EXPECT_EQ(table.CountCalls("glDeleteFramebuffers"), 1);
    EXPECT_EQ(api.GetBoundFramebuffer(0).name, 0u);
    // GL may hand out a deleted name again. A tracked binding that still held it would make a new
    // texture look already bound.
    EXPECT_NE(api.GetBoundTexture(0), texture);
  }
  // The set-up's own probe: a driver that completes every framebuffer supports every probed format.
  table.SetResult("glCheckFramebufferStatus", GL_FRAMEBUFFER_COMPLETE);
  Settle(12);
  for (int format : {0, 1, 2, 3, 4, 5, 6, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22}) {
    EXPECT_TRUE(capabilities.renderTextureFormatSupported[format]) << format;
  }
  // These five stay unsupported although every framebuffer completes, so a complete status is not
  // enough for them. Together with the list above they cover formats 0 to 22.
  for (int format : {7, 9, 10, 20, 21}) EXPECT_FALSE(capabilities.renderTextureFormatSupported[format]) << format;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// can be read by the next line.
void WriteFile(const std::filesystem::path& path, const char* text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(GLDisplayDevice, ThePrimaryCardsPciIdsComeFromTheKernelsDeviceFolder) {
  const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "drm-cards";
  // Clears a tree left by an interrupted run, since the first query expects the folder to be
  // missing.
  std::filesystem::remove_all(root);
  // Starting from 1 shows that a missing folder makes the function write zeros and not just leave
  // the outputs alone.
  uint32_t vendor = 1, device = 1;
  OsPrimaryDisplayPciIds(root.c_str(), &vendor, &device);
  EXPECT_EQ(vendor, 0u);
  EXPECT_EQ(device, 0u);
  // A card with a malformed id is passed over; without a boot display the first card answers.
  WriteFile(root / "card0/device/vendor", "zz\n");
  WriteFile(root / "card3/device/vendor", "0x123456789\n");
  WriteFile(root / "card3/device/device", "0x1\n");
  // One bad id rules a card out even when its other id is well formed. card0 has a vendor that is
  // not a number, and card3 has nine hex digits, more than 32 bits hold. That leaves card1 as the
  // first usable card.
  WriteFile(root / "card0/device/device", "0x1234\n");
  WriteFile(root / "card1/device/vendor", "0x1af4\n");
  WriteFile(root / "card1/device/device", "0x1050\n");
  WriteFile(root / "card2/device/vendor", "0x10de\n");
  WriteFile(root / "card2/device/device", "0x1c82\n");
  OsPrimaryDisplayPciIds(root.c_str(), &vendor, &device);
  EXPECT_EQ(vendor, 0x1af4u);
  EXPECT_EQ(device, 0x1050u);
  // The boot display card wins.
  WriteFile(root / "card2/device/boot_vga", "1\n");
  // The boot flag outranks the order: card2 now answers although card1 is usable and comes before
  // it.
  OsPrimaryDisplayPciIds(root.c_str(), &vendor, &device);
  EXPECT_EQ(vendor, 0x10deu);
  EXPECT_EQ(device, 0x1c82u);
  std::filesystem::remove_all(root);
}

TEST_F(GLCapabilitySetupTest, TheContextsDedicatedMemoryIsTheVideoMemory) {
  Driver("4.6.0 NVIDIA 535.54.03", 4, 6, "NVIDIA GeForce");
  table.SetExtensionList({"GL_NVX_gpu_memory_info"});
  // The value is in KiB: 4 << 20 is 4194304, and divided by 1024 that gives the 4096 megabytes
  // expected below.
  table.SetInteger(0x9047, 4 << 20);  // KiB
  Settle(12);
  EXPECT_EQ(capabilities.videoMemoryMegabytes, 4096.0f);
  CoreString driver;
  // The folder names no card, so the release can only come from the version text of the context
  // settled above.
  EXPECT_TRUE(GetVideoControllerDriverVersion(folder_.c_str(), driver));
  EXPECT_STREQ(driver.CStr(), "535.54.03");
}

// The release is the word after the driver's name and ends at the next space, so "23.1.0-devel
// (git-1234)" gives "23.1.0-devel". A text without a known name, or with nothing after it, yields
// false.
TEST(GLDriverRelease, FollowsTheDriversNameInTheVersionText) {
  const struct {
    const char* text;
    const char* release;  // null: none found
  } cases[] = {
      {"4.5 (Core Profile) Mesa 22.3.6", "22.3.6"},
      {"4.6.0 NVIDIA 535.54.03", "535.54.03"},
      {"OpenGL ES 3.2 Mesa 23.1.0-devel (git-1234)", "23.1.0-devel"},
      {"4.6.0 Mesa ", nullptr},
      {"4.6 Compatibility", nullptr},
  };
  for (const auto& c : cases) {
    CoreString release;
    EXPECT_EQ(FindGLDriverRelease(c.text, release), c.release != nullptr) << c.text;
    // The text is compared only when a release is expected; for the null rows the returned false
    // is the whole check.
    if (c.release != nullptr) {
      EXPECT_STREQ(release.CStr(), c.release) << c.text;
    }
  }
}

}  // namespace
