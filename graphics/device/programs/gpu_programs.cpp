/*
 * Chooses, for a GPU program type and the active renderer kind, the registered factory that builds
 * the program object, and cuts shader source text into the pieces the back-ends need. Factories
 * and hooks live in file-level tables, so a renderer or pipeline has to register itself before a
 * request can succeed; until then requests give null, false or a reported error. The value-stream
 * functions and the variant destruction only forward to their hooks and hold no stream or variant
 * logic themselves. The text functions are independent of that state and work purely on their
 * arguments.
 */
#include "graphics/device/programs/gpu_programs.h"

#include <atomic>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"

namespace {
// Indexed by renderer kind; entries start null, and a null entry makes Create return null.
GpuProgramFactory gFactories[kRendererKindCount];
WriteValueStreamHook gWriteHook = nullptr;
std::atomic<DestroyShaderVariantHook> gDestroyVariantHook{nullptr};
std::atomic<ApplyShaderVariantsHook> gApplyVariantsHook{nullptr};
RecordValueBlocksHook gRecordHook = nullptr;

// A missing device counts as kind 0, so callers compare kinds without a null check of their own.
int32_t KindOf(RenderDevice* device) { return device != nullptr ? device->GetRendererKind() : 0; }

// The capability mask holds one bit per program type: type 3 tests 1 << 3 = 8. Callers check that
// the type lies in the OpenGL range first, which keeps the shift meaningful.
bool OpenGLServes(int32_t kind, int32_t type) {
  if (!IsOpenGLRendererKind(kind)) return false;
  return (GetGraphicsCapabilities()->gl.programTypes & (1u << type)) != 0;
}

int32_t Direct3D11LevelIndex() { return GetGraphicsCapabilities()->backend.direct3D11.featureLevelIndex; }

GpuProgramBindings* Create(int32_t kind, int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra) {
  GpuProgramFactory factory = kind >= 0 && kind < kRendererKindCount ? gFactories[kind] : nullptr;
  return factory != nullptr ? factory(type, source, extra) : nullptr;
}
}  // namespace

// A second call for the same kind replaces the earlier factory, and null unregisters it. A kind
// out of range is reported and leaves the table unchanged.
void SetGpuProgramFactory(int32_t rendererKind, GpuProgramFactory factory) {
  if (rendererKind < 0 || rendererKind >= kRendererKindCount) {
    ENGINE_ERROR("SetGpuProgramFactory: renderer kind %d does not exist", rendererKind);
    return;
  }
  gFactories[rendererKind] = factory;
}

// Null means that the active renderer cannot take the type, that no factory is registered for it,
// or that the factory itself returned null. Only a type number outside the known ranges is also
// logged.
GpuProgramBindings* CreateGpuProgramForType(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra) {
  const int32_t kind = KindOf(GetBackendRenderDevice());
  if (type >= kProgramTypeFirstOpenGL && type <= kProgramTypeLastOpenGL) {
    return OpenGLServes(kind, type) ? Create(kind, type, source, extra) : nullptr;
  }
  if (type >= 9 && type <= 12) return kind == kRendererDirect3D9 ? Create(kind, type, source, extra) : nullptr;
  if (type >= 13 && type <= 22) {
    if (kind == kRendererDirect3D12) return Create(kind, type, source, extra);
    if (kind != kRendererDirect3D11) return nullptr;
    const int32_t level = Direct3D11LevelIndex();
    // On Direct3D 11 the level index splits these types: index 2 admits 13 and 14 but refuses 15
    // to 18, index 3 does the reverse.
    if (type <= 14 && level > 2) return nullptr;
    if (type >= 15 && type <= 18 && level < 3) return nullptr;
    return Create(kind, type, source, extra);
  }
  if (type == kProgramTypeVulkan) return kind == kRendererVulkan ? Create(kind, type, source, extra) : nullptr;
  if (type == kProgramTypeNone || type == 23 || type == 24) return nullptr;
  ENGINE_WARNING("CreateGpuProgram: unknown GPU program type %d", type);
  return nullptr;
}

bool IsGpuProgramTypeSkipped(int32_t type) {
  const int32_t kind = KindOf(GetCurrentOrMainRenderDevice());
  // Tested before everything else, so with the null renderer even the empty program type is not
  // skipped.
  if (kind == kRendererNull) return false;
  if (type == kProgramTypeNone) return true;
  if (type >= kProgramTypeFirstOpenGL && type <= kProgramTypeLastOpenGL) return !OpenGLServes(kind, type);
  if (type >= 9 && type <= 12) return kind != kRendererDirect3D9;
  if (type == 13 || type == 14) return !(kind == kRendererDirect3D11 && Direct3D11LevelIndex() < 3);
  if (type == 23 || type == 24) return true;
  if (type >= 15 && type <= 22) {
    return !((kind == kRendererDirect3D11 && Direct3D11LevelIndex() >= 3) || kind == kRendererDirect3D12);
  }
  if (type == kProgramTypeVulkan) return kind != kRendererVulkan;
  // Unknown type numbers are not skipped here; CreateGpuProgramForType is where they get a
  // warning.
  return false;
}

int32_t GetGpuProgramTypeStage(int32_t type) {
  // Direct3D 11 vertex programs below level 10 and from it, then the fragment ones.
  if (type == 13 || type == 15 || type == 16) return kProgramStageVertex;
  if (type == 14 || type == 17 || type == 18) return kProgramStageFragment;
  return 0;
}

// Hands the entries to the device in place and returns the position after them, so a caller can go
// on reading its stream. With 12-byte entries and a count of 3 that is 4 + 36 = 40 bytes past the
// list's start. A count of 0 makes no device call, and a negative one returns the position just
// after the count word.
const uint8_t* SubmitProgramBindingList(const void* list, RenderDevice& device, int32_t stage) {
  const uint8_t* bytes = static_cast<const uint8_t*>(list);
  int32_t count = 0;
  std::memcpy(&count, bytes, sizeof count);
  bytes += sizeof count;
  if (count < 0) {
    ENGINE_ERROR("SubmitProgramBindingList: negative binding count %d", count);
    return bytes;
  }
  if (count != 0) device.SetTextures(stage, count, reinterpret_cast<const TextureBinding*>(bytes));
  return bytes + static_cast<size_t>(count) * sizeof(TextureBinding);
}

// hasSuffix reports on the name alone, while the result also accepts a declared size: an
// unsuffixed name with arraySize 8 returns true and sets *hasSuffix to false. A null name counts
// as unsuffixed.
bool IsArrayUniformName(const char* name, int32_t length, int32_t arraySize, bool* hasSuffix) {
  const size_t suffix = std::strlen(kArrayUniformSuffix);
  const bool suffixed = name != nullptr && length >= 4 &&
                        std::memcmp(name + length - suffix, kArrayUniformSuffix, suffix) == 0;
  if (hasSuffix != nullptr) *hasSuffix = suffixed;
  return arraySize > 1 || suffixed;
}

// Appends to out and rest without clearing them, so repeated calls accumulate. Each matching block
// goes to out and the text between blocks to rest, in source order; a null source changes neither.
void ExtractShaderBlocks(CoreString& out, const char* keyword, const char* source, CoreString& rest) {
  if (source == nullptr) return;
  CoreString full(kShaderBlockKeywordPrefix);
  if (keyword != nullptr) full.Append(keyword);
  const size_t keywordLength = full.Size();
  const size_t length = std::strlen(source);
  size_t copied = 0;
  size_t position = 0;
  while (position < length) {
    const char* found = std::strstr(source + position, full.CStr());
    if (found == nullptr) break;
    size_t start = static_cast<size_t>(found - source);
    size_t cursor = start + keywordLength;
    if (cursor >= length || (source[cursor] != ' ' && source[cursor] != '\t' && source[cursor] != '\n' &&
                             source[cursor] != '\r')) {
      // The keyword is only the start of a longer word here. Since copied stays put, the skipped
      // text still reaches rest with the next append.
      position = start + 1;
      continue;
    }
    // The block runs to the parenthesis that closes its first opening one.
    int depth = 0;
    // Until an opening parenthesis is seen, closing ones are ignored and cannot push the depth
    // below zero. For "(a (b)) c" the depth runs 1, 2, 1, 0 and the block ends before " c". A
    // block that never closes extends to the end of the source.
    bool opened = false;
    size_t end = cursor;
    for (; end < length; ++end) {
      if (source[end] == '(') {
        ++depth;
        opened = true;
      } else if (source[end] == ')' && opened && --depth == 0) {
        ++end;
        break;
      }
    }
    rest.Append(source + copied, start - copied);
    out.Append(source + start, end - start);
    out.PushBack('\n');
    copied = end;
    position = end;
  }
  rest.Append(source + copied, length - copied);
}

namespace {

// The directive a line begins with after its white space, or null.
const char* LineDirective(const char* line, const char* end) {
  while (line < end && (*line == ' ' || *line == '\t')) ++line;
  return line < end && *line == '#' ? line : nullptr;
}

// The length test comes first because the line is not null-terminated at its end, and memcmp must
// not read beyond it.
bool StartsWith(const char* text, const char* end, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return static_cast<size_t>(end - text) >= length && std::memcmp(text, prefix, length) == 0;
}

}  // namespace

// Moves the body of the first #ifdef block naming the marker into section and everything around
// the block into rest; the #ifdef and its #endif go to neither. Both outputs are cleared before
// text is read, so text must not point into either. Without a match, or with a null or empty
// marker, rest receives the whole text.
void ExtractProgramSection(CoreString& section, const char* marker, const char* text, CoreString& rest) {
  section.Assign("");
  rest.Assign("");
  if (text == nullptr) return;
  const size_t length = std::strlen(text);
  const size_t markerLength = marker != nullptr ? std::strlen(marker) : 0;
  const char* const end = text + length;
  const char* blockStart = nullptr;
  const char* sectionStart = nullptr;
  const char* sectionEnd = end;
  const char* blockEnd = end;
  int depth = 0;
  for (const char* line = text; line < end;) {
    const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    const char* next = lineEnd != nullptr ? lineEnd + 1 : end;
    if (lineEnd == nullptr) lineEnd = end;
    const char* directive = LineDirective(line, lineEnd);
    if (blockStart == nullptr) {
      if (directive != nullptr && markerLength > 0 && StartsWith(directive, lineEnd, "#ifdef")) {
        const char* word = directive + 6;
        while (word < lineEnd && (*word == ' ' || *word == '\t')) ++word;
        const char* after = word + markerLength;
        // The character after the marker must end the word, so marker "AB" does not match "#ifdef
        // ABC".
        if (StartsWith(word, lineEnd, marker) &&
            (after == lineEnd || *after == ' ' || *after == '\t' || *after == '\r')) {
          blockStart = line;
          sectionStart = next;
          depth = 1;
        }
      }
    } else if (directive != nullptr) {
      // The prefix also covers #ifdef and #ifndef, so nested conditionals stay balanced: a nested
      // #if raises the depth to 2, its #endif lowers it to 1, and only the next #endif closes the
      // section. If none does, the section runs to the end of the text.
      if (StartsWith(directive, lineEnd, "#if")) {
        ++depth;
      } else if (StartsWith(directive, lineEnd, "#endif") && --depth == 0) {
        sectionEnd = line;
        blockEnd = next;
        break;
      }
    }
    line = next;
  }
  if (blockStart == nullptr) {
    rest.Assign(text, length);
    return;
  }
  section.Assign(sectionStart, static_cast<size_t>(sectionEnd - sectionStart));
  rest.Append(text, static_cast<size_t>(blockStart - text));
  rest.Append(blockEnd, static_cast<size_t>(end - blockEnd));
}

// Sets both hooks together; these are plain pointers, unlike the atomic variant hooks, so the call
// must not overlap with stream writing on another thread.
void SetProgramValueStreamHooks(WriteValueStreamHook write, RecordValueBlocksHook record) {
  gWriteHook = write;
  gRecordHook = record;
}

bool WriteProgramValueStream(const GpuProgramParameters* parameters, const ShaderValueSheet* values,
                             DynamicArray<uint8_t>& out) {
  // False stands both for a missing hook and for a failure the hook reports.
  return gWriteHook != nullptr && gWriteHook(parameters, values, out);
}

bool RecordProgramValueBlocks(const GpuProgramParameters* parameters, const ShaderValueSheet* values,
                              RenderDevice* device, DynamicArray<uint8_t>& out, bool* unresolved,
                              CommandPatchTables* patches) {
  // Cleared before the hook is looked at, so the flag is defined even when no hook is installed.
  if (unresolved != nullptr) *unresolved = false;
  return gRecordHook != nullptr && gRecordHook(parameters, values, device, out, unresolved, patches);
}

// The base device's program creation: the back-end's program object for the type.
GpuProgramBindings* RenderDevice::CreateGpuProgram(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra) {
  return CreateGpuProgramForType(type, source, extra);
}

void SetDestroyShaderVariantHook(DestroyShaderVariantHook hook) { gDestroyVariantHook.store(hook); }
DestroyShaderVariantHook GetDestroyShaderVariantHook() { return gDestroyVariantHook.load(); }
void SetApplyShaderVariantsHook(ApplyShaderVariantsHook hook) { gApplyVariantsHook.store(hook); }
ApplyShaderVariantsHook GetApplyShaderVariantsHook() { return gApplyVariantsHook.load(); }

void RenderDevice::DestroyShaderVariant(ShaderVariant* variant) {
  if (variant == nullptr) return;
  // Loaded once into a local, so a hook cleared by another thread after the test cannot turn the
  // call below into a null call. Without a hook the variant is left as it is.
  DestroyShaderVariantHook hook = gDestroyVariantHook.load();
  if (hook == nullptr) {
    ENGINE_ERROR("A shader variant cannot be destroyed: the render pipeline has not started");
    return;
  }
  hook(this, variant);
}
