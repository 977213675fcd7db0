/*
 * Turns what the running OpenGL context reports, its version, texts, limits and extensions, into
 * the capability records that the back-end consults. SetUpGLCapabilities settles the context level
 * first, because most later rules combine that level with extension tests and renderer markers.
 * Its sections also read flags written by earlier ones, so their order matters.
 * ProbeGLRenderTextureFormats is the second step: it relies on the level and flags left in the
 * records and tries out real framebuffers through the GLApi.
 */
#include "graphics/gl/gl_capability_setup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/diagnostics/video_memory.h"
#include "app/window/gl_context.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_adapter_query.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_capability_names.h"
#include "graphics/gl/gl_program_binary_cache.h"
#include "platform/system_info/os_system_info.h"

namespace {

// Only the pointer is kept, so a replacement folder text must stay alive while it is set.
const char* gDisplayDeviceFolder = kDrmDeviceFolder;

// Both ends are included: 10 to 12 means GL 4.3 to 4.5, and 3 to 4 means ES 3.1 or later.
bool InRange(int32_t level, int32_t first, int32_t last) { return level >= first && level <= last; }

// The extension tests of one set-up: every test counts as false while extensions are ignored,
// except the ones made regardless.
class ExtensionTests {
 public:
  // Keeps a reference to the GLApi and a copy of the ignore flag, so the flag must be final before
  // the object is made.
  ExtensionTests(const GLApi& api, bool ignore) : api_(api), ignore_(ignore) {}
  bool Has(const char* name) const { return !ignore_ && api_.FindExtension(name); }
  bool HasRegardless(const char* name) const { return api_.FindExtension(name); }
  bool Any(const char* const* names) const {
    for (; *names != nullptr; ++names) {
      if (Has(*names)) return true;
    }
    return false;
  }
  bool AnyRegardless(const char* const* names) const {
    for (; *names != nullptr; ++names) {
      if (HasRegardless(*names)) return true;
    }
    return false;
  }
  // An empty list counts as fulfilled here, while Any finds nothing in one.
  bool All(const char* const* names) const {
    for (; *names != nullptr; ++names) {
      if (!Has(*names)) return false;
    }
    return true;
  }

 private:
  const GLApi& api_;
  bool ignore_;
};

// Plain substring search: the marker may stand anywhere in the text, and upper and lower case
// differ.
bool Contains(const char* text, const char* marker) { return std::strstr(text, marker) != nullptr; }

bool ContainsAny(const char* text, const char* const* markers) {
  for (; *markers != nullptr; ++markers) {
    if (Contains(text, *markers)) return true;
  }
  return false;
}

// The result does not rise with the level number, because ES levels are numbered below the desktop
// ones: level 3 (ES 3.1) gives 50, while level 8 (GL 4.1) gives 41.
int32_t ShaderLevelFor(int32_t level) {
  if (InRange(level, 10, 12)) return 50;
  if (InRange(level, 8, 9)) return 41;
  if (InRange(level, 5, 7)) return 40;
  if (InRange(level, 3, 4)) return 50;
  if (level == 2) return 40;
  return 30;
}

// The leading integer of a version word; 0 when there is none or it does not fit.
int32_t ParseVersionNumber(const char* text) {
  // strtol reports overflow only by setting errno and never clears it, so an old ERANGE would
  // spoil a good result. Parsing stops at the first character that is not a digit: "3.2" gives 3.
  // The 32-bit range is tested separately because long may be wider.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// The context serves the program type; program creation asks the mask.
void AppendShaderVariant(GLCapabilities& gl, int32_t variant) {
  // A full list drops further entries, but the mask still receives the bit. The variant is a shift
  // count and must stay below 32.
  if (gl.glShaderVariantCount < kGLMaxShaderVariants) gl.glShaderVariants[gl.glShaderVariantCount++] = variant;
  gl.programTypes |= 1u << variant;
}

}  // namespace

// Returns the lower of the requested level and the one the version allows, so a newer context
// never raises the request. Requesting 12 on GL 4.1 gives 7 + 1 = 8; requesting 6 on GL 4.5 stays
// 6.
int32_t SettleGLContextLevel(int32_t requested, int32_t major, int32_t minor) {
  // 12 is the highest level, so a version that no branch below handles leaves the request as it
  // is. ES 3.2 with a request of 4 takes this path and stays 4.
  int32_t versionLevel = 12;
  // Requests above 4 are desktop levels. The two families number their versions separately: 3.0
  // means level 5 on desktop but level 2 on ES.
  if (requested > 4) {
    if (major == 3) versionLevel = minor < 3 ? 5 : 6;
    else if (major == 4) versionLevel = 7 + minor;
  } else if (major == 2) {
    versionLevel = 1;
  } else if (major == 3 && minor == 0) {
    versionLevel = 2;
  }
  return std::min(requested, versionLevel);
}

// Tests replace the folder here; `game` looks in the kernel's DRM folder.
void SetGLDisplayDeviceFolder(const char* folder) { gDisplayDeviceFolder = folder != nullptr ? folder : kDrmDeviceFolder; }

// Returns the settled level, which the caller must use in place of the requested one. The context
// has to be current. The records are not cleared first: fields such as glShaderStorageBindings and
// glUniformBufferBindings are written only where the feature exists and otherwise keep the value
// they came with.
int32_t SetUpGLCapabilities(GLApi& api, GraphicsCapabilities& caps, GLCapabilities& gl, int32_t requested) {
  // 1
  if (requested == kGLLevelES2) {
    // ES 2.0 has no integer queries for the version numbers, so they are set by hand.
    gl.glMajorVersion = 2;
    gl.glMinorVersion = 0;
  } else {
    gl.glMajorVersion = api.GetInteger(GL_MAJOR_VERSION);
    gl.glMinorVersion = api.GetInteger(GL_MINOR_VERSION);
  }
  const int32_t major = gl.glMajorVersion, minor = gl.glMinorVersion;
  // Two-digit form for the driver comparisons below: 3.2 becomes 32 and 4.0 becomes 40.
  const int32_t version = minor + 10 * major;
  // 2
  const int32_t L = SettleGLContextLevel(requested, major, minor);
  gl.glLevel = L;
  caps.shaderLevel = ShaderLevelFor(L);
  const bool desktop = IsDesktopGLLevel(L);
  const bool es3 = IsES3GLLevel(L);
  const bool computeClass = InRange(L, 10, 12) || InRange(L, 3, 4);
  // 3
  uint32_t pciVendor = 0, pciDevice = 0;
  // Both ids stay 0 if the call does not fill them in.
  OsPrimaryDisplayPciIds(gDisplayDeviceFolder, &pciVendor, &pciDevice);
  caps.vendorId = static_cast<int32_t>(pciVendor);
  caps.deviceId = static_cast<int32_t>(pciDevice);
  // 4
  auto text = [&api](int32_t index) {
    const char* value = api.GetString(index);
    return value != nullptr ? value : "";
  };
  const char* vendor = text(0);
  const char* renderer = text(1);
  const char* versionText = text(2);
  caps.vendorName.Assign(vendor);
  caps.rendererName.Assign(renderer);
  caps.driverVersion.Assign(versionText);
  // Must be set before the extension tests are built on the next line, as they copy it.
  gl.glIgnoreExtensions = HasCommandLineOption(kIgnoreGLExtensionsOption);
  const ExtensionTests ext(api, gl.glIgnoreExtensions != 0);
  // At level 4 some extensions are looked for even while extensions are ignored.
  auto level4Any = [&](const char* const* names) { return L == 4 ? ext.AnyRegardless(names) : ext.Any(names); };
  caps.extraInformation.Assign(kGLDefaultVersionDetail);
  gl.glEsVersionFromString = 0;
  // 5
  DynamicArray<CoreString> words;
  // "OpenGL ES 3.2 build7" yields an ES version of 3 and "build7" as the extra information. The
  // word count is checked before each index, so a short or empty text leaves the defaults set
  // above.
  SplitString(versionText, ' ', words, 4);
  const bool startsWithApiName = words.size >= 1 && words.data[0] == kGLApiName;
  if (words.size >= 3 && startsWithApiName && words.data[1] == kGLEsMark) {
    gl.glEsVersionFromString = ParseVersionNumber(words.data[2].CStr());
    if (words.size >= 4) caps.extraInformation = words.data[3];
  }
  // The words are destroyed by hand before their storage is released. Nothing below may read them;
  // startsWithApiName was worked out earlier for that reason.
  for (CoreString& word : words) word.~CoreString();
  words.FreeStorage();
  // Desktop version texts begin with the number, so "4.5.0" becomes "OpenGL 4.5.0", while an ES
  // text already has the name in front.
  if (startsWithApiName) {
    caps.apiVersion.Assign(versionText);
  } else {
    caps.apiVersion = FormatString("%s %s", kGLApiName, versionText);
  }
  // 6
  caps.maxVSyncCount = 4;
  gl.glBackBufferFormatCode = 0;
  for (int i = 0; i < kGLRendererMarkerCount; ++i) gl.glRendererMarkers[i] = Contains(renderer, kGLRendererMarkers[i]);
  // The seventh marker has two spellings, and either one sets it.
  gl.glRendererMarkers[6] = gl.glRendererMarkers[6] || Contains(renderer, kGLSeventhRendererMarkerAlternative);
  // Indices here start at 0 while the list in the names header counts from 1: m[4] is marker 5 and
  // m[6] is marker 7.
  const uint8_t* m = gl.glRendererMarkers;
  gl.glVendorMarker = Contains(vendor, kGLVendorMarker);
  gl.glEs2RendererMarker = L == kGLLevelES2 && ContainsAny(renderer, kGLEs2RendererMarkers);
  gl.isMobileGpuVendor = m[0] || m[1] || m[2] || gl.glVendorMarker;
  gl.isVendor104A = m[0];
  // Tier 0 is for the listed renderers at ES 2.0, tier 1 for the other ES contexts and tier 2 for
  // desktop.
  caps.graphicsTier = L >= 1 && L <= 4 ? (gl.glEs2RendererMarker ? 0 : 1) : 2;
  // 7: the context's own answer first, then the kernel's devices.
  InstallGLAdapterQuery();
  const char* memorySource = nullptr;
  caps.videoMemoryMegabytes = static_cast<float>(GetVideoMemoryMB(&memorySource));
  // 8
  caps.featureFlags[kFeatureStereoOutput] = desktop && api.GetInteger(GL_STEREO) == 1;
  caps.supportsCompute = computeClass || ext.All(kGLComputeExtensions);
  caps.maxRandomWriteTargets = 0;
  // These limits are known to the driver only where compute is, so they are not asked for
  // otherwise. With 96 storage bindings and 8 image units, the storage count is capped at 24 and
  // maxRandomWriteTargets becomes 8.
  if (caps.supportsCompute) {
    gl.glShaderStorageBindings = std::min(api.GetInteger(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), 24);
    gl.glAtomicCounterBindings = std::min(api.GetInteger(GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS), 8);
    caps.maxRandomWriteTargets = std::min(gl.glShaderStorageBindings, api.GetInteger(GL_MAX_IMAGE_UNITS));
  }
  // Driver texts are arguments of fixed formats.
  LogFormatted("OpenGL renderer: %s\n", renderer);
  LogFormatted("OpenGL vendor: %s\n", vendor);
  LogFormatted("OpenGL version: %s\n", versionText);
  LogFormatted("OpenGL video memory: %d MB (%s)\n", static_cast<int32_t>(caps.videoMemoryMegabytes), memorySource);
  LogFormatted("OpenGL ES version from the version text: %d\n", gl.glEsVersionFromString);
  const CoreString extensions = api.GetExtensionsString();
  if (extensions.Empty()) {
    LogFormatted("The OpenGL context lists no extensions\n");
  } else if (GetGraphicsOptions().logExtensions) {
    LogTextLines(extensions.CStr(), -1);
  } else {
    int32_t count = 0;
    // Counts the starts of words, so double or trailing spaces add nothing. The test for the first
    // character comes before c[-1] and keeps that read inside the text.
    for (const char* c = extensions.CStr(); *c != '\0'; ++c) {
      if (*c != ' ' && (c == extensions.CStr() || c[-1] == ' ')) ++count;
    }
    LogFormatted("OpenGL: %d extensions (-log-graphics-extensions lists them)\n", count);
  }
  // 9
  gl.hasMultisampleRenderToTexture = ext.Any(kGLMultisampleRenderToTextureExtensions);
  // On this marker, versions below 3.2 get no multisampled targets whatever the extensions say.
  // Multisampled render-to-texture is decided separately, just above.
  if (m[4] && version < 32) {
    gl.hasMultisampledRenderTargets = 0;
  } else {
    gl.hasMultisampledRenderTargets =
        desktop || es3 || ext.Any(kGLMultisampleExtensions) || ext.All(kGLMultisamplePairExtensions);
  }
  if (gl.hasMultisampledRenderTargets || gl.hasMultisampleRenderToTexture) {
    gl.glMaxSamples = api.GetInteger(ext.Has(kGLImgRenderToTextureExtension) ? GL_MAX_SAMPLES_IMG : GL_MAX_SAMPLES);
    // A driver that claims the feature but reports 0 samples loses both flags. The count then
    // becomes 1, so glMaxSamples is not left at 0.
    if (gl.glMaxSamples == 0) {
      gl.hasMultisampledRenderTargets = gl.hasMultisampleRenderToTexture = 0;
      gl.glMaxSamples = 1;
    }
  } else {
    gl.glMaxSamples = 1;
  }
  caps.featureFlags[kFeatureMultisampledRenderTargets] = gl.hasMultisampledRenderTargets;
  caps.featureFlags[kFeatureMultisampleRenderToTexture] = gl.hasMultisampleRenderToTexture;
  // Flags the limits need.
  caps.supportsTextureArrays = (desktop || es3) && !gl.glVendorMarker;
  gl.glHasUniformBuffers = desktop || es3 || ext.Has(kGLUniformBufferExtension);
  // 10
  caps.textureUnits = std::min(api.GetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 32);
  gl.glHasVertexTextureFetch = api.GetInteger(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS) > 0;
  caps.featureFlags[kFeatureVertexTextureFetch] = gl.glHasVertexTextureFetch;
  caps.maxTextureSize = api.GetInteger(GL_MAX_TEXTURE_SIZE);
  // Texture uploads take every colour as stored.
  caps.takesUploadMode2Data = 1;
  caps.maxCubeMapSize = api.GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
  // Without array textures the layer query has no meaning, and a texture counts as a single slice.
  caps.maxTextureArraySlices = caps.supportsTextureArrays ? api.GetInteger(GL_MAX_ARRAY_TEXTURE_LAYERS) : 1;
  // The limit's name comes from the extension, so it is asked for only when that is listed. 1
  // means no anisotropy, and the feature flag turns on from 2.
  caps.maxAnisotropy = ext.Any(kGLAnisotropyExtensions) ? api.GetInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) : 1;
  caps.featureFlags[kFeatureAnisotropicFiltering] = caps.maxAnisotropy > 1;
  if (L < kGLLevelFirstDesktop) {
    const GLFramebufferBits bits = api.GetFramebufferBits();
    // A 5-6-5 window sets code 4; any other layout keeps the 0 written earlier.
    if (bits.red == 5 && bits.green == 6 && bits.blue == 5) gl.glBackBufferFormatCode = 4;
  }
  gl.glSetsDrawBuffers =
      L == kGLLevelES2 ? ext.Has(kGLDrawBuffersExtension) || ext.All(kGLDrawBuffersPairExtensions) : true;
  // Clamped to 1 to 8: an answer of 0 still leaves one target, and 16 becomes 8. A context that
  // cannot set draw buffers has exactly one.
  caps.maxRenderTargets = gl.glSetsDrawBuffers ? std::clamp(api.GetInteger(GL_MAX_COLOR_ATTACHMENTS), 1, 8) : 1;
  caps.deferredHdrAllowed = L != kGLLevelES2 ? 1 : 0;
  // Attributes take 16-bit floats from OpenGL 3 and ES 3 on; signed bytes are bound unnormalised, so
  // signed 8-bit channels are converted.
  caps.supportsHalfFloatVertices = L != kGLLevelES2 || ext.Has(kGLVertexHalfFloatExtension) ? 1 : 0;
  caps.supportsSignedByteVertices = 0;
  caps.maxRenderTextureSize = api.GetInteger(GL_MAX_RENDERBUFFER_SIZE);
  gl.glMaxVertexAttribs = std::min(api.GetInteger(GL_MAX_VERTEX_ATTRIBS), 15);
  if (gl.glHasUniformBuffers) {
    gl.glUniformBufferBindings = std::min(api.GetInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS), 64);
    gl.glMaxUniformBlockSize = api.GetInteger(GL_MAX_UNIFORM_BLOCK_SIZE);
  }
  // ES 2.0 reports vectors of four components, so 128 vectors become 512, the unit that the other
  // levels report directly.
  gl.glMaxVertexUniformComponents = L == kGLLevelES2 ? api.GetInteger(GL_MAX_VERTEX_UNIFORM_VECTORS) * 4
                                                      : api.GetInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
  // 11
  if (ContainsAny(renderer, kGLNoBgraRendererMarkers)) {
    gl.glBgraSupport = 0;
  } else if (L == 5) {
    gl.glBgraSupport = 1;
  } else if (L != kGLLevelES2) {
    gl.glBgraSupport = 2;
  } else {
    gl.glBgraSupport = ext.Any(kGLBgraFullExtensions) ? 2 : ext.Any(kGLBgraUploadExtensions) ? 1 : 0;
  }
  // 12: the driver is asked for its count at levels 2 to 6 with the extension, and 1 is kept.
  if (L == kGLLevelES2) {
    gl.glTransformFeedbackBuffers = 0;
  } else if (InRange(L, 7, 12)) {
    gl.glTransformFeedbackBuffers = std::min(api.GetInteger(GL_MAX_TRANSFORM_FEEDBACK_BUFFERS), 4);
  } else {
    if (ext.Has(kGLTransformFeedbackBuffersExtension)) api.GetInteger(GL_MAX_TRANSFORM_FEEDBACK_BUFFERS);
    gl.glTransformFeedbackBuffers = 1;
  }
  gl.hasTransformFeedback = gl.glTransformFeedbackBuffers > 0;
  // 13
  const bool binaryLevel = InRange(L, 8, 12) || InRange(L, 2, 4);
  bool binaries = !Contains(renderer, kGLNoBinaryCacheRendererMarker) && !gl.glVendorMarker &&
                  (binaryLevel || ext.Any(kGLProgramBinaryExtensions));
  // A driver can offer the program-binary calls and still report no format, which makes them
  // useless. The count is asked for only once the calls are known to exist.
  if (binaries) binaries = api.GetInteger(GL_NUM_PROGRAM_BINARY_FORMATS) != 0;
  // A cache that cannot be prepared stays off without a message.
  gl.glBinaryCacheEnabled = binaries && PrepareProgramBinaryCache();
  // Stricter than the test for the cache itself: below the built-in levels only the one named
  // extension counts, so the other entry of the list allows the cache without this flag.
  gl.glRetrievableProgramBinaries = gl.glBinaryCacheEnabled && (binaryLevel || ext.Has(kGLRetrievableBinaryExtension));
  // 14
  gl.glShaderVariantCount = 0;
  gl.programTypes = 0;
  if (InRange(L, 5, 12)) AppendShaderVariant(gl, 6);
  if (InRange(L, 8, 12)) AppendShaderVariant(gl, 7);
  if (InRange(L, 10, 12)) AppendShaderVariant(gl, 8);
  if (L == 1) AppendShaderVariant(gl, 5);
  if (InRange(L, 2, 4)) AppendShaderVariant(gl, 4);
  if (InRange(L, 3, 4)) AppendShaderVariant(gl, 3);
  if (L == 4) AppendShaderVariant(gl, 2);

  // The OpenGL section's flags.
  gl.glDefaultBufferSlot = desktop || es3 || ext.Has(kGLCopyBufferExtension) ? kGLCopyWriteSlot : kGLArraySlot;
  gl.glHasSrgbDecode = ext.Has(kGLSrgbDecodeExtension);
  gl.glHasFramebufferSrgb = desktop || ext.Any(kGLFramebufferSrgbExtensions);
  gl.glHasGeometryShaders = desktop || level4Any(kGLGeometryShaderExtensions);
  gl.hasTessellation = InRange(L, 7, 12) || level4Any(kGLTessellationExtensions);
  gl.glHasKhrDebug = 0;
  // Labels are looked for even while extensions are ignored, as HasRegardless bypasses that
  // option.
  gl.glHasDebugLabels = ext.HasRegardless(kGLDebugLabelExtension);
  gl.glHasFramebufferBlit =
      desktop || es3 || ext.All(kGLFramebufferBlitPairExtensions) || ext.Has(kGLFramebufferBlitExtension);
  // Depends on the blit flag set just above. The separate-framebuffer extension is enough on its
  // own, without blits.
  gl.glHasSeparateReadDrawFramebuffers = gl.glHasFramebufferBlit || ext.HasRegardless(kGLSeparateFramebufferExtension);
  gl.glFramebufferTarget =
      gl.glHasSeparateReadDrawFramebuffers && gl.glVendorMarker ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
  gl.glHasScaledResolve = ext.Has(kGLScaledResolveExtension);
  // The extension lifts the need on desktop, except on markers m[4] and m[6], where it remains.
  gl.glNeedsDrawBufferNone = desktop && !(ext.Has(kGLNoDrawBufferNoneExtension) && !m[4] && !m[6]);
  gl.glHasDepth24 = L == kGLLevelES2 ? ext.HasRegardless(kGLDepth24Extension) : true;
  // The marker is tested first, so on versions below 4.0 neither level nor extension can turn
  // texture storage back on.
  if (m[6] && version < 40) {
    gl.glHasTextureStorage = 0;
  } else if (InRange(L, 9, 12) || InRange(L, 2, 4)) {
    gl.glHasTextureStorage = 1;
  } else if (ext.Has(kGLTextureStorageExtension)) {
    gl.glHasTextureStorage = 1;
  } else {
    // On an ES level the extension alone is not enough: sized formats must be listed too, or the
    // version text must name ES 3 or later. A context settled at level 1 whose text says ES 3.0
    // therefore passes.
    gl.glHasTextureStorage = ext.Has(kGLTextureStorageEsExtension) &&
                             (!IsESGLLevel(L) || ext.Has(kGLSizedFormatsEsExtension) || gl.glEsVersionFromString > 2);
  }
  gl.glHasTextureBaseLevel = L != kGLLevelES2;
  gl.glHasCopyImage = InRange(L, 10, 12) || L == 4 || ext.Any(kGLCopyImageExtensions);
  gl.glHasSeamlessCubeMaps = desktop || HasCommandLineOption(kGLSeamlessCubeMapsOption);
  gl.glHasSamplerObjects = InRange(L, 6, 12) || es3 || ext.Has(kGLSamplerObjectExtension);
  gl.glExplicitMappedFlush = desktop || es3 || ext.Any(kGLMappedFlushExtensions);
  gl.glHasCopyBuffer = desktop || es3 || ext.Has(kGLCopyBufferExtension);
  gl.glHasVertexArrayObjects = desktop || InRange(L, 3, 4) || ext.AnyRegardless(kGLVertexArrayExtensions);
  gl.glHasDrawIndirect = InRange(L, 7, 12) || InRange(L, 3, 4) || ext.Has(kGLDrawIndirectExtension);
  caps.supportsIndirectArguments = gl.glHasDrawIndirect;
  gl.glHasBaseVertex = desktop || ext.Any(kGLBaseVertexExtensions);
  gl.glHasPackedDepthStencil = L == kGLLevelES2 ? ext.Any(kGLPackedDepthStencilExtensions) : true;
  gl.glHasSyncObjects = desktop || es3;
  if (L == kGLLevelES2) {
    GLint range[2] = {0, 0};
    GLint precision = 0;
    // The entry point may be absent. All three numbers then stay 0, which is also how a driver
    // reports that fragment shaders have no high precision.
    if (api.glGetShaderPrecisionFormat != nullptr) {
      api.glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
    }
    gl.glFragmentHighPrecision = precision != 0 || range[0] != 0 || range[1] != 0;
  } else {
    gl.glFragmentHighPrecision = 1;
  }
  gl.glNoStorageForEtc = 0;
  gl.glNoStorageForS3tc = gl.glVendorMarker;
  gl.glNoSeparateStencilBuffer = L == kGLLevelES2 && m[2] && !ext.Has(kGLSeparateStencilExtension);
  gl.glBindBuffersByKind = m[1];
  gl.glHasPolygonMode = desktop;
  gl.glHasClearDepthf = InRange(L, 8, 12) || InRange(L, 1, 4) || ext.Has(kGLClearDepthfExtension);
  // ES contexts always use the driver's read format. Desktop has it built in from GL 4.1 (level 8)
  // and needs the extension before that; marker m[4] turns it off on desktop in both cases.
  if (InRange(L, 1, 4)) {
    gl.glUseImplementationReadFormat = 1;
  } else if (InRange(L, 8, 12)) {
    gl.glUseImplementationReadFormat = !m[4];
  } else {
    gl.glUseImplementationReadFormat = ext.Has(kGLReadFormatExtension) && !m[4];
  }
  gl.glUseNonlinearDepth16 = ext.Has(kGLNonlinearDepthExtension);
  gl.glHasCoverageSampling = ext.Has(kGLCoverageSampleExtension);
  // Dynamic geometry maps its ring where ranges can be mapped and flushed explicitly.
  gl.glUseMappedDynamicBuffers = gl.glExplicitMappedFlush;
  // Desktop contexts take the point size from the program only when asked; ES always does.
  gl.glEnableProgramPointSizeForPoints = desktop;
  // Desktop drivers convert writes to any target while the sRGB switch is on, linear ones too.
  gl.glLinearTargetsDisableSrgb = desktop && gl.glHasFramebufferSrgb;
  // Set only where advanced equations exist and no coherent variant is listed, which is the case
  // where overlapping draws need a barrier between them.
  gl.glHasNonCoherentBlendEquations =
      ext.Any(kGLAdvancedBlendExtensions) && !ext.Any(kGLCoherentBlendExtensions);
  gl.glHasMultisampledTextures = InRange(L, 6, 12) || InRange(L, 3, 4) || ext.Has(kGLTextureMultisampleExtension);
  gl.glResetFrameFlag = 0;
  gl.glClearAlphaBeforePresent = 0;
  gl.glRetryFragmentCompile = 0;
  gl.glFinishBeforeFirstUpload = 0;

  // The general flags.
  caps.featureFlags[kFeatureMipLodBias] = desktop;
  gl.hasMipLevelLimit = L != kGLLevelES2 || ext.Has(kGLMipLevelLimitExtension);
  caps.featureFlags[kFeatureMipLevelLimit] = gl.hasMipLevelLimit;
  // The three markers block only the disjoint extension. A renderer carrying one of them still
  // gets timer queries if an extension from the first list is present.
  caps.featureFlags[kFeatureTimerQueries] =
      InRange(L, 6, 12) || ext.Any(kGLTimerQueryExtensions) ||
      (ext.Has(kGLDisjointTimerQueryExtension) && !m[2] && !m[3] && !m[5]);
  caps.supports3DTextures = L == kGLLevelES2 ? ext.Has(kGL3DTextureExtension) : true;
  caps.supportsCubeMapArrays = InRange(L, 7, 12) || ext.Any(kGLCubeArrayExtensions);
  // ES 2.0 by itself takes such sizes only without mipmaps and with clamped coordinates, so it
  // gets 1 unless an extension lifts the limit.
  gl.hasNpotTextures = desktop || es3 || ext.Any(kGLNpotExtensions) ? 2 : 1;
  gl.hasNpotRenderTextures = gl.hasNpotTextures;
  if (InRange(L, 1, 4)) {
    gl.hasSrgbTextures = GetGLWindowSrgbFlag();
  } else if (desktop) {
    gl.hasSrgbTextures = 1;
  } else {
    gl.hasSrgbTextures = ext.Has(kGLSrgbExtension) && (ext.Has(kGLSrgbWriteExtension) || m[4]);
  }
  caps.supportsLinearRendering = gl.hasSrgbTextures;
  // Needs uniform buffers as well, and desktop contexts below level 8 are excluded: ES 3.0 (level
  // 2) qualifies, while GL 3.3 (level 6) does not.
  caps.supportsInstancing = (desktop || es3 || ext.Any(kGLInstancingExtensions)) && gl.glHasUniformBuffers &&
                            !(desktop && L < 8);
  gl.hasDepthRenderTexture = L == kGLLevelES2 ? ext.Any(kGLDepthTextureExtensions) : true;
  // Combines three flags settled above, so this line must stay after all of them.
  gl.canSampleDepthStencil = gl.hasDepthRenderTexture && !gl.glNoSeparateStencilBuffer && gl.glHasPackedDepthStencil;
  gl.hasShadowMapRenderTexture = L != kGLLevelES2;
  caps.tiledResourcesTier = ext.Any(kGLSparseTextureExtensions) ? 1 : 0;
  gl.srgbWriteAffectsBlit = 0;

  // 15
  uint8_t* formats = caps.textureFormatSupported;
  // Cleared first so that a format enabled by an earlier run does not survive; the lines below
  // index the table by texture format number.
  std::fill(formats, formats + kTextureFormatCount, uint8_t{0});
  for (int format : {1, 3, 4, 7, 13, 21}) formats[format] = 1;
  formats[8] = desktop;
  formats[9] = gl.glBgraSupport == 2 && (InRange(L, 5, 12) || ext.Has(kGLBgraTextureExtension));
  formats[14] = gl.glBgraSupport != 0;
  formats[10] = formats[11] = formats[12] = desktop || ext.Any(kGLS3tcExtensions);
  const bool halfFloat = desktop || es3 || ext.Has(kGLHalfFloatTextureExtension);
  const bool redGreen = desktop || es3 || ext.Has(kGLRedGreenTextureExtension);
  const bool fullFloat = desktop || es3 || ext.Has(kGLFloatTextureExtension);
  // Format 17 needs only half floats, while 15 and 16 also need the red-green extension. An ES 2.0
  // driver listing half floats alone therefore gets 17 only. Formats 18 to 20 follow the same
  // pattern for full floats.
  formats[17] = halfFloat;
  formats[15] = formats[16] = halfFloat && redGreen;
  formats[20] = fullFloat;
  formats[18] = formats[19] = fullFloat && redGreen;
  formats[24] = formats[25] = InRange(L, 9, 12) || ext.Any(kGLBptcExtensions);
  formats[26] = formats[27] = desktop || ext.Any(kGLRgtcExtensions);
  for (int format = 30; format <= 33; ++format) formats[format] = ext.Any(kGLPvrtcExtensions);
  formats[35] = formats[36] = ext.Any(kGLAtcExtensions);
  // The marker overrides level and extension alike, because that driver decodes ETC2 wrongly.
  const bool etc2 = (InRange(L, 10, 12) || InRange(L, 2, 4) || ext.Any(kGLEtc2Extensions)) && !m[6];
  for (int format = 41; format <= 47; ++format) formats[format] = etc2;
  // ETC2 decoders also read ETC1 data, so either one enables this format.
  formats[34] = ext.Any(kGLEtc1Extensions) || etc2;
  const bool astc = level4Any(kGLAstcExtensions);
  for (int format = 48; format <= 59; ++format) formats[format] = astc;
  // 16
  std::fill(std::begin(gl.supportsRandomWriteFormat), std::end(gl.supportsRandomWriteFormat), uint8_t{0});
  if (caps.supportsCompute) {
    for (int format : {0, 2, 11, 14, 17, 19}) gl.supportsRandomWriteFormat[format] = 1;
    // ES guarantees fewer formats for image writes than desktop, so these six are added to the
    // common six only there.
    if (desktop) {
      for (int format : {8, 12, 13, 15, 16, 18}) gl.supportsRandomWriteFormat[format] = 1;
    }
  }
  return L;
}

// Tests a format by building it: a 16 by 16 texture is attached to a temporary framebuffer and the
// driver is asked whether that is complete. A missing translation table or a row of 0 or less
// answers false before any GL object is made.
bool ProbeGLRenderTextureFormat(GLApi& api, int32_t format) {
  const int32_t row = api.translation != nullptr ? api.translation->GetRowForRenderTextureFormat(format, false) : 0;
  if (row <= 0) return false;
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  GLuint texture = api.CreateTexture(kGLTexture2D, row, 1, 16, 16, 1);
  GLObjectPair framebuffer = api.GenFramebuffer();
  // Read before the bind below, which would otherwise replace the value to be restored.
  const GLObjectPair previous = api.GetBoundFramebuffer(0);
  api.BindFramebuffer(0, framebuffer);
  // Falls back to the ordinary target when the record holds 0, as it does if the first step has
  // not filled it.
  const GLenum target = gl.glFramebufferTarget != 0 ? gl.glFramebufferTarget : GLenum{GL_FRAMEBUFFER};
  api.glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const bool complete = api.CheckFramebuffer(framebuffer, false);
  // The previous framebuffer is bound again before the temporary objects are deleted, so the
  // deletions do not act on the current framebuffer.
  api.BindFramebuffer(0, previous);
  api.DeleteTexture(&texture);
  api.DeleteFramebuffer(&framebuffer, previous);
  return complete;
}

// Must run after SetUpGLCapabilities, since it reads the level, the ignore flag and the depth and
// shadow flags from the record.
void ProbeGLRenderTextureFormats(GLApi& api, GraphicsCapabilities& caps, GLCapabilities& gl) {
  const int32_t L = gl.glLevel;
  const bool desktop = IsDesktopGLLevel(L);
  const bool es3 = IsES3GLLevel(L);
  const ExtensionTests ext(api, gl.glIgnoreExtensions != 0);
  // 1
  const bool A = desktop || es3 || ext.Has(kGLRedGreenTextureExtension);
  const bool B = desktop || es3 || ext.Any(kGLFloatRenderExtensions);
  const bool F = desktop || es3 || ext.Any(kGLHalfFloatRenderExtensions);
  const bool E = desktop || es3 || ext.All(kGLPackedFloatRenderPairExtensions) || ext.Has(kGLPackedFloatRenderExtension);
  const bool D = L == kGLLevelES2 ? ext.Has(kGL1010102RenderExtension) : true;
  // 2
  uint8_t* supported = caps.renderTextureFormatSupported;
  std::fill(supported, supported + kRenderTextureFormatCount, uint8_t{0});
  auto probe = [&api](int32_t format) { return static_cast<uint8_t>(ProbeGLRenderTextureFormat(api, format)); };
  // Formats 0, 1, 3 and 16 are settled without a probe: 0 is always on, 1 and 3 copy flags from
  // the first step, and 16 follows A.
  supported[0] = 1;
  supported[1] = gl.hasDepthRenderTexture;
  supported[3] = gl.hasShadowMapRenderTexture;
  // These three have no gate and are probed at every level, ES 2.0 included.
  for (int32_t format : {4, 5, 6}) supported[format] = probe(format);
  for (int32_t format : {12, 14}) supported[format] = A && B && probe(format);
  supported[11] = B && probe(11);
  for (int32_t format : {13, 15}) supported[format] = A && F && probe(format);
  supported[2] = F && probe(2);
  supported[8] = D && probe(8);
  // At ES 2.0 these are refused without a try; at higher levels the probe decides.
  for (int32_t format : {17, 18, 19}) supported[format] = L != kGLLevelES2 && probe(format);
  supported[16] = A;
  supported[22] = E && probe(22);
}
