// GLSL programs: stage splitting, per-context patching, compilation, attribute binding and linking.
#include "graphics/gl/glsl_gpu_program.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_program_binary_cache.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_program_reflection.h"
#include "graphics/gl/glsl_program_texts.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// Turns one combined GLSL source into a linked OpenGL program. The constructor drives the work in
// a fixed order: SplitProgramStages cuts the text into stages, Build loads a cached binary or
// hands over to CompileAndLink, RegisterProgramParameters collects the parameters of the finished
// program, and BuildValueLayout lays out the value cache from them. Both routes through Build use
// BindVertexAttributeLocations, which also records the vertex channels the program reads. The
// notSupported and failed flags are raised before the build and cleared at the very end, so a
// return part-way leaves the program marked unusable.
constexpr MemoryTag kMemoryTagProgramValues = 20;
// These numbers are what CreateShader takes as its stage. The kGLSLSlot constants, which index
// shadersByStage, are a separate set, so the two must not be mixed.
constexpr int32_t kStageVertex = 0;
constexpr int32_t kStageHull = 1;
constexpr int32_t kStageDomain = 2;
constexpr int32_t kStageGeometry = 3;
constexpr int32_t kStageFragment = 4;

std::string Trimmed(const CoreString& text) {
  const CoreString trimmed = TrimCharacters(text.CStr(), kGLSLTrimCharacters);
  return std::string(trimmed.CStr(), trimmed.Size());
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

const char* Named(const char* name) { return name != nullptr ? name : "<unnamed>"; }

}  // namespace

const GLSLNamePair kGLSLRenamedUniforms[kGLSLRenamedUniformCount] = {
    {"ModelMatrix", "_ModelMatrix"},
    {"ViewMatrix", "_ViewMatrix"},
    {"ProjectionMatrix", "_ProjectionMatrix"},
    {"ViewProjectionMatrix", "_ViewProjectionMatrix"},
    {"WorldToCameraMatrix", "_WorldToCameraMatrix"},
};

// The rows must stay sorted by channel: BindVertexAttributeLocations hands out locations in row
// order, while the draws feed the channels in ascending order. Rows that share a channel are
// alternative names for one input, such as in_Position and in_Vertex for channel 0.
const GLSLAttributeName kGLSLAttributeNames[kGLSLAttributeNameCount] = {
    {"in_Position", 0},        {"in_Vertex", 0},          {"in_Normal", 1},          {"in_Color", 2},
    {"in_TexCoord0", 3},       {"in_MultiTexCoord0", 3},  {"in_TexCoord1", 4},       {"in_MultiTexCoord1", 4},
    {"in_TexCoord2", 5},       {"in_MultiTexCoord2", 5},  {"in_TexCoord3", 6},       {"in_MultiTexCoord3", 6},
    {"in_Tangent", 7},         {"in_TexCoord4", 8},       {"in_TexCoord5", 9},       {"in_TexCoord6", 10},
    {"in_TexCoord7", 11},      {"in_BlendIndices", 12},
};

// The stage texts are put together only after the fifth cut, because only then does the remaining
// text hold nothing but the shared part. A null source is treated as an empty one.
GLSLProgramStages SplitProgramStages(const char* source) {
  // Each cut passes the remaining text on to the next one; what is left is the shared text.
  const char* markers[5] = {kGLSLVertexMarker, kGLSLFragmentMarker, kGLSLGeometryMarker, kGLSLDomainMarker,
                            kGLSLHullMarker};
  CoreString sections[5];
  CoreString remaining(source != nullptr ? source : "");
  for (int i = 0; i < 5; ++i) {
    CoreString rest;
    ExtractProgramSection(sections[i], markers[i], remaining.CStr(), rest);
    remaining = rest;
  }
  auto stage = [&](const CoreString& section, bool optional) {
    // An optional section of up to two characters, such as a lone line break, counts as absent and
    // gives an empty string, which Build and CompileAndLink read as "no such stage". Without this
    // test the shared text alone would make the stage look present.
    if (optional && section.Size() <= 2) return std::string();
    CoreString text(remaining);
    text.Append(section);
    return Trimmed(text);
  };
  GLSLProgramStages stages;
  // The vertex and fragment stages are not dropped for a short section: with no section of their
  // own they still consist of the shared text.
  stages.vertex = stage(sections[0], false);
  stages.fragment = stage(sections[1], false);
  stages.geometry = stage(sections[2], true);
  stages.domain = stage(sections[3], true);
  stages.hull = stage(sections[4], true);
  return stages;
}

// Steps over leading white space and the #version and #extension lines at the top, and stops at
// the first other text, be it a comment or an #if. For a "#version 150" line followed by "void
// main", the preamble is the first line with its line break and the body starts at "void". Either
// output may be null.
void SplitGLSLPreamble(const std::string& text, std::string* preamble, std::string* body) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t position = 0;
  while (position < text.size() && isSpace(text[position])) ++position;
  while (position < text.size() && text[position] == '#' &&
         (text.compare(position + 1, 3, "ver") == 0 || text.compare(position + 1, 3, "ext") == 0)) {
    while (position < text.size() && text[position] != '\r' && text[position] != '\n') ++position;
    while (position < text.size() && isSpace(text[position])) ++position;
  }
  if (preamble != nullptr) *preamble = text.substr(0, position);
  if (body != nullptr) *body = text.substr(position);
}

// GLSL wants #version ahead of everything else and #extension ahead of ordinary code, so added
// text cannot simply be put in front of the source.
std::string InsertAfterPreamble(const std::string& text, const char* insert) {
  std::string preamble, body;
  SplitGLSLPreamble(text, &preamble, &body);
  return preamble + insert + body;
}

std::string RewriteExtensionDirectives(const std::string& text) {
  if (!Contains(text, kGLSLExtensionTriggers[0]) && !Contains(text, kGLSLExtensionTriggers[1])) return text;
  LogFormatted("A fragment stage failed to compile; it is compiled again with its extension directives\n");
  LogFormatted("rewritten: %s prefixes lose their vendor part,\n", kGLSLExtensionBlankPrefix);
  LogFormatted("%s prefixes take the ARB vendor part.\n", kGLSLExtensionArbPrefix);
  std::string out = text;
  const size_t directive = std::strlen(kGLSLExtensionDirective);
  const size_t blank = std::strlen(kGLSLExtensionBlankPrefix);
  const size_t arb = std::strlen(kGLSLExtensionArbPrefix);
  // Both replacements swap three characters for three, so the string keeps its length and the
  // search can go on from found + 1. The size tests make sure that all three characters exist
  // before they are replaced.
  for (size_t found = out.find(kGLSLExtensionDirective); found != std::string::npos;
       found = out.find(kGLSLExtensionDirective, found + 1)) {
    const size_t end = found + directive;
    if (out.compare(end, blank, kGLSLExtensionBlankPrefix) == 0 && end + 6 <= out.size()) {
      out.replace(end + 3, 3, "   ");
    } else if (out.compare(end, arb, kGLSLExtensionArbPrefix) == 0 && end + 7 <= out.size()) {
      out.replace(end + 4, 3, "ARB");
    }
  }
  return out;
}

GLSLGpuProgram::GLSLGpuProgram(OpenGLRenderDevice* device, const char* source,
                               const GLSLProgramDescription& description)
    : device_(device), api_(device != nullptr ? &device->GetApi() : GetActiveGLApi()) {
  valueOffsets.tag = kMemoryTagProgramValues;
  valueCache.tag = kMemoryTagProgramValues;
  buffers.tag = kMemoryTagProgramValues;
  images.tag = kMemoryTagProgramValues;
  blocks.tag = kMemoryTagProgramValues;
  stage = kProgramStageVertex;
  // An empty source leaves before the two flags are raised and before OpenGL is used, so the flags
  // keep their initial values.
  if (source == nullptr || source[0] == '\0') return;
  notSupported = 1;
  failed = 1;
  if (api_ == nullptr) return;
  if (!Build(SplitProgramStages(source), description.name)) {
    LogFormatted("The GLSL program %s could not be built\n", Named(description.name));
    return;
  }
  parameters = NewTagged<GpuProgramParameters>(kMemoryTagProgramValues);
  if (parameters == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the parameters of GLSL program %s", Named(description.name));
    return;
  }
  RegisterProgramParameters(*api_, device_, *this, description.usedNames);
  // What the driver reports is what the shader pipeline writes values for: without it a stored
  // program that lists no parameters of its own would get none of its uniforms or textures.
  reportedParameters = parameters;
  if (!BuildValueLayout()) return;
  // Equal counts pass: with 16 units, 16 textures clear both flags, while 17 leave them set even
  // though the program has linked.
  if (textureParameterCount <= api_->GetCapabilities().textureUnits) {
    notSupported = 0;
    failed = 0;
  } else {
    LogFormatted("The GLSL program %s samples %d textures, more than the %d units the device has\n",
                 Named(description.name), textureParameterCount, api_->GetCapabilities().textureUnits);
  }
}

GLSLGpuProgram::~GLSLGpuProgram() {
  // The constructor returns before building when api_ is null, so in that case it has created no
  // OpenGL objects that would need deleting.
  if (api_ != nullptr) {
    for (GLuint& shader : shadersByStage) api_->DeleteShader(&shader);
    api_->DeleteProgram(&glProgram);
  }
  valueOffsets.FreeStorage();
  valueCache.FreeStorage();
  buffers.FreeStorage();
  images.FreeStorage();
  blocks.FreeStorage();
  // The constructor points reportedParameters at this same object, so deleting that pointer as
  // well would free it twice.
  DeleteTagged(parameters, kMemoryTagProgramValues);
}

// Both arrays are cleared first so that a repeated call replaces the layout instead of adding to
// it. A negative result means failure; zero counts as success.
bool GLSLGpuProgram::BuildValueLayout() {
  if (parameters == nullptr) return false;
  valueOffsets.Clear();
  valueCache.Clear();
  // Every uniform starts at zero in OpenGL, so the cache starts there too.
  return ComputeUniformOffsets(valueOffsets, *parameters, valueCache, 0.0f) >= 0;
}

GLuint GLSLGpuProgram::CompileVertexStage(const std::string& text) {
  const GLCapabilities& gl = api_->GetGLCapabilitiesRecord();
  if (!gl.glHasVertexTextureFetch &&
      (Contains(text, kGLSLTextureFetchMarkers[0]) || Contains(text, kGLSLTextureFetchMarkers[1]))) {
    ENGINE_ERROR("A vertex stage samples textures, which this device cannot do in vertex stages");
    // The 0 makes CompileAndLink skip the compile check for this slot and fail the build.
    return 0;
  }
  const std::string source = gl.glRendererMarkers[2] ? InsertAfterPreamble(text, kGLSLDriverWorkaroundText) : text;
  return api_->CreateShader(kStageVertex, source.c_str());
}

std::string GLSLGpuProgram::PrepareFragmentSource(const std::string& text, bool retry) const {
  const GLCapabilities& gl = api_->GetGLCapabilitiesRecord();
  std::string source = text;
  // OpenGL ES gives fragment stages no default float precision, so a stage that names neither
  // precision gets one here. Text that already contains either statement is left alone.
  if (IsESGLLevel(gl.glLevel) && !Contains(source, kGLSLHighPrecision) && !Contains(source, kGLSLMediumPrecision)) {
    const std::string statement =
        std::string(gl.glFragmentHighPrecision ? kGLSLHighPrecision : kGLSLMediumPrecision) + kGLSLPrecisionSeparator;
    source = InsertAfterPreamble(source, statement.c_str());
  }
  // Each insertion lands directly after the preamble, so this text ends up ahead of the precision
  // statement added above.
  if (gl.glRendererMarkers[2]) source = InsertAfterPreamble(source, kGLSLDriverWorkaroundText);
  if (retry) source = RewriteExtensionDirectives(source);
  return source;
}

GLuint GLSLGpuProgram::CompileFragmentStage(const std::string& text, bool retry) {
  return api_->CreateShader(kStageFragment, PrepareFragmentSource(text, retry).c_str());
}

// Gives the names found in the text consecutive locations from 0 and collects their channels as
// bits. A stage with in_Vertex, in_Normal and in_TexCoord0 gets locations 0, 1 and 2 and the mask
// 1 + 2 + 8 = 11. A second call with the same text yields the same mask, which matters when a
// cached binary is tried first and the program is then compiled after all.
bool GLSLGpuProgram::BindVertexAttributeLocations(const std::string& vertex) {
  const int32_t limit = api_->GetGLCapabilitiesRecord().glMaxVertexAttribs;
  GLuint bound = 0;
  for (const GLSLAttributeName& attribute : kGLSLAttributeNames) {
    if (!Contains(vertex, attribute.name)) continue;
    if (static_cast<int32_t>(bound) >= limit) {
      ENGINE_ERROR("A vertex stage uses more vertex attributes than the %d the device has", limit);
      return false;
    }
    api_->glBindAttribLocation(glProgram, bound++, attribute.name);
    attributeMask |= 1u << (attribute.channel % 32);
  }
  // The draws feed exactly these channels, in channel order, to the locations bound above.
  inputChannelMask = attributeMask;
  return true;
}

// 4 to 7: the stages compiled and linked into glProgram.
bool GLSLGpuProgram::CompileAndLink(const GLSLProgramStages& stages, const std::string& vertex,
                                    const std::string& fragment) {
  GLApi& api = *api_;
  // 4 and 5
  shadersByStage[kGLSLSlotVertex] = CompileVertexStage(vertex);
  shadersByStage[kGLSLSlotFragment] = CompileFragmentStage(fragment, false);
  if (!stages.geometry.empty()) shadersByStage[kGLSLSlotGeometry] = api.CreateShader(kStageGeometry, stages.geometry.c_str());
  if (!stages.hull.empty()) shadersByStage[kGLSLSlotHull] = api.CreateShader(kStageHull, stages.hull.c_str());
  if (!stages.domain.empty()) shadersByStage[kGLSLSlotDomain] = api.CreateShader(kStageDomain, stages.domain.c_str());
  // 6: every stage that was asked for must have compiled.
  bool compiled = shadersByStage[kGLSLSlotVertex] != 0 && api.CheckShaderCompiled(&shadersByStage[kGLSLSlotVertex]);
  bool fragmentCompiled =
      shadersByStage[kGLSLSlotFragment] != 0 && api.CheckShaderCompiled(&shadersByStage[kGLSLSlotFragment]);
  // The second attempt replaces the shader in the slot, and its result alone decides whether the
  // fragment stage counts as compiled.
  if (!fragmentCompiled && api.GetGLCapabilitiesRecord().glRetryFragmentCompile) {
    shadersByStage[kGLSLSlotFragment] = CompileFragmentStage(fragment, true);
    fragmentCompiled =
        shadersByStage[kGLSLSlotFragment] != 0 && api.CheckShaderCompiled(&shadersByStage[kGLSLSlotFragment]);
  }
  compiled = fragmentCompiled && compiled;
  const std::string* optional[3] = {&stages.geometry, &stages.hull, &stages.domain};
  const int slots[3] = {kGLSLSlotGeometry, kGLSLSlotHull, kGLSLSlotDomain};
  for (int i = 0; i < 3; ++i) {
    // The check stands to the left of && so that it runs for each optional stage present, even
    // when an earlier stage has failed.
    if (!optional[i]->empty()) compiled = api.CheckShaderCompiled(&shadersByStage[slots[i]]) && compiled;
  }
  // Slots holding the deleted marker go back to 0, the value for an absent stage, so the marker is
  // not carried on to CreateProgram or the destructor.
  for (GLuint& shader : shadersByStage) {
    if (shader == kDeletedGLName) shader = 0;
  }
  if (!compiled) return false;
  // 7
  glProgram = api.CreateProgram(shadersByStage[kGLSLSlotVertex], shadersByStage[kGLSLSlotHull],
                                shadersByStage[kGLSLSlotDomain], shadersByStage[kGLSLSlotGeometry],
                                shadersByStage[kGLSLSlotFragment]);
  // Attribute locations take effect at the next link, so they have to be bound between creating
  // the program and linking it.
  BindVertexAttributeLocations(vertex);
  api.LinkProgram(glProgram);
  if (!api.CheckProgramLinked(&glProgram)) {
    glProgram = 0;
    return false;
  }
  return true;
}

bool GLSLGpuProgram::Build(const GLSLProgramStages& stages, const char* name) {
  GLApi& api = *api_;
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  // 2
  std::string vertex = stages.vertex;
  std::string fragment = stages.fragment;
  if (IsESGLLevel(gl.glLevel)) {
    // The header is added before the cache key is computed, so the key is taken from the text that
    // includes it.
    if (!Contains(vertex, kGLSLVersionDirective)) vertex = kGLSLDefaultESHeader + vertex;
    if (!Contains(fragment, kGLSLVersionDirective)) fragment = kGLSLDefaultESHeader + fragment;
  }
  // 3
  if (!stages.geometry.empty() && !gl.glHasGeometryShaders) {
    ENGINE_ERROR("The GLSL program %s has a geometry stage, which this device does not run", Named(name));
    return false;
  }
  if ((!stages.hull.empty() || !stages.domain.empty()) && !gl.hasTessellation) {
    ENGINE_ERROR("The GLSL program %s has tessellation stages, which this device does not run", Named(name));
    return false;
  }
  // A binary kept from an earlier build of the same sources takes the place of compiling.
  std::string entry;
  if (gl.glBinaryCacheEnabled && !GetProgramBinaryCacheFolder().empty()) {
    entry = GetProgramBinaryCacheFolder() +
            ComputeProgramCacheKey(vertex, fragment, stages.geometry, stages.hull, stages.domain);
    // The callback stores the program in glProgram first because BindVertexAttributeLocations
    // works on that member. It also fills the channel masks, which would otherwise stay empty when
    // CompileAndLink is skipped. A result of 0 leads on to compiling.
    glProgram = LoadProgramFromBinaryCache(api, entry, [&](GLuint program) {
      glProgram = program;
      return BindVertexAttributeLocations(vertex);
    });
  }
  const bool fromBinaryCache = glProgram != 0;
  if (glProgram == 0 && !CompileAndLink(stages, vertex, fragment)) return false;
  // A program that came from the cache is not written back, and entry stays empty when the cache
  // is off or has no folder.
  if (!entry.empty() && gl.glRetrievableProgramBinaries && !fromBinaryCache) SaveProgramBinary(api, glProgram, entry);
  // 8
  built = linked = 1;
  hasHullStage = !stages.hull.empty();
  hasDomainStage = !stages.domain.empty();
  hasGeometryStage = !stages.geometry.empty();
  // OpenGL answers this query with an error for a program without a tessellation control stage,
  // hence the condition.
  if (hasHullStage) api.glGetProgramiv(glProgram, GL_TESS_CONTROL_OUTPUT_VERTICES, &patchVertexCount);
  if (hasGeometryStage) {
    GLint input = 0;
    api.glGetProgramiv(glProgram, GL_GEOMETRY_INPUT_TYPE, &input);
    switch (input) {
      case GL_POINTS: geometryInputTopology = kTopologyPoints; break;
      case GL_LINES: geometryInputTopology = kTopologyLines; break;
      case GL_LINE_STRIP: geometryInputTopology = kTopologyLineStrip; break;
      case GL_TRIANGLES: geometryInputTopology = kTopologyTriangles; break;
      case GL_TRIANGLE_STRIP: geometryInputTopology = kTopologyTriangleStrip; break;
      // Inputs with adjacency, which OpenGL also allows for geometry stages, end up here. The
      // linked program is deleted and the state set above is taken back, so the object does not
      // pass for a built one.
      default:
        ENGINE_ERROR("The geometry stage of GLSL program %s takes input 0x%x, which the engine does not draw",
                     Named(name), static_cast<uint32_t>(input));
        api.DeleteProgram(&glProgram);
        glProgram = 0;
        built = linked = 0;
        return false;
    }
  }
  return true;
}

GpuProgramBindings* CreateGLSLProgramForType(int32_t, const DynamicArray<uint8_t, 4>& source, int32_t) {
  // The text is built from pointer and size because the byte array need not end in a zero; c_str
  // then supplies the terminator the constructor relies on.
  std::string text(reinterpret_cast<const char*>(source.data), source.size);
  return NewTagged<GLSLGpuProgram>(kMemoryTagDeviceObject, GetOpenGLDevice(), text.c_str(), GLSLProgramDescription{});
}
