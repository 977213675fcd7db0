/*
 * Turns the raw tags and passes of a parsed shader into the choices the renderer reads: which
 * sub-shader is active, which one serves each capability bit, the render queue and a few flags.
 * Loading goes through PostLoad, which prunes what the device cannot run; pruning also fills each
 * pass's light mode and tag flags from its tags. SelectSubShader then analyzes the sub-shaders and
 * picks among them by index, so it has to run again whenever the list changes. Sub-shaders share
 * passes by reference count, while ShaderData owns its sub-shaders outright. The run-time tag ids
 * are process-wide and guarded by a lock.
 */
#include "render/pipeline/shaders/shader_data.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "render/pipeline/shaders/shader_loader_services.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_system.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/pipeline/shaders/tag_name_map.h"

// Entries are addressed by light-mode number, so the order here must match
// kLightModeCapabilityBits and the kLightMode constants below.
const char* const kLightModeNames[kLightModeCount] = {
    "Always",           "PerVertex",         "PerVertexBaked", "PerVertexBakedRgb", "MainLight",
    "ExtraLight",       "LightPrepassBase",  "LightPrepassFinal", "CastShadow",      "GeometryBuffer",
    "BakeData",         "GiInput",           "MotionPass"};
// Parallel to kLightModeNames. "MainLight" is mode 4, its entry is 2, so such a pass contributes 1
// << 2 = 4 to capabilityBits. The value 6 is kNoCapabilityBit and is never shifted into a mask.
const int32_t kLightModeCapabilityBits[kLightModeCount] = {6, 0, 0, 0, 2, 2, 3, 3, 6, 4, 1, 5, 6};

// The names must stay in upper case, because ParseRenderQueue raises the text to upper case and
// then compares bytes.
const RenderQueueName kRenderQueueNames[5] = {
    {"UNDERLAYER", 1000}, {"SURFACES", 2000}, {"CUTOUTSET", 2450}, {"TRANSLUCENT", 3000}, {"TOPMOST", 4000}};

const char* const kRuntimeTagName = "RuntimeSelector";
const char* const kRuntimeTagValueSecond = "Secondary";

namespace {
// Sub-shaders and the default value sheet are deleted with this tag, so whatever is handed over to
// ShaderData has to be allocated with it, as Clone does.
constexpr MemoryTag kMemoryTagShaderData = 20;
constexpr MemoryTag kMemoryTagShaderArrays = 68;
// What a tag's value must contain to set pass tag flag bit 0 (tag 8) and bit 1 (tag 12).
constexpr const char* kTagFlagBit0Text = "True";
constexpr const char* kTagFlagBit1Text = "Yes";

// Indices into kLightModeNames.
constexpr int32_t kLightModeAlways = 0;
constexpr int32_t kLightModeMainLight = 4;
constexpr int32_t kLightModeExtraLight = 5;
constexpr int32_t kLightModeCastShadow = 8;

// The run-time tag's ids, interned once per process.
struct RuntimeTagIds {
  // An id of -1 means not interned yet; SelectSubShader checks for it before searching.
  int32_t name = -1;
  int32_t first = -1;
  int32_t second = -1;
};
RuntimeTagIds gRuntimeTags;
std::mutex gRuntimeTagsLock;
bool gRuntimeTagsInterned = false;

// Looks the ids up on the first call made while the tag map exists. Earlier calls return -1 ids
// and leave the flag clear, so a later call tries again. The result is a copy, so callers read it
// without holding the lock.
RuntimeTagIds InternRuntimeTags() {
  std::lock_guard<std::mutex> hold(gRuntimeTagsLock);
  if (!gRuntimeTagsInterned && NameToIdMap::Get() != nullptr) {
    gRuntimeTags.name = NameToIdMap::Lookup(kRuntimeTagName);
    gRuntimeTags.first = NameToIdMap::Lookup(NameToIdMap::GetName(kTagValueTrue));
    gRuntimeTags.second = NameToIdMap::Lookup(kRuntimeTagValueSecond);
    gRuntimeTagsInterned = true;
  }
  return gRuntimeTags;
}

// Absence is reported as -1, which is why callers test for a value of at least 0 before using it
// as a name id.
int32_t FindTagIn(const std::map<int32_t, int32_t>& tags, int32_t tagId) {
  auto found = tags.find(tagId);
  return found != tags.end() ? found->second : -1;
}

// The range test keeps a mode such as -1 from indexing outside the table; it yields 6, no
// capability.
int32_t CapabilityBitOf(int32_t lightMode) {
  return lightMode >= 0 && lightMode < kLightModeCount ? kLightModeCapabilityBits[lightMode] : kNoCapabilityBit;
}

// The search is case-sensitive, unlike the comparison of light-mode names.
bool NameContains(int32_t valueId, const char* text) {
  const CoreString value = NameToIdMap::GetName(valueId);
  return std::strstr(value.CStr(), text) != nullptr;
}
}  // namespace

int32_t FindLightMode(const char* name) {
  for (int32_t mode = 0; mode < kLightModeCount; ++mode) {
    if (CompareStringsIgnoreCase(name, kLightModeNames[mode]) == 0) return mode;
  }
  return -1;
}

// Bytes outside a to z pass through unchanged, whatever the locale. A null text gives an empty
// string.
CoreString ToUpperAscii(const char* text) {
  CoreString copy(text != nullptr ? text : "");
  for (size_t i = 0; i < copy.Size(); ++i) {
    const char c = copy[i];
    if (c >= 'a' && c <= 'z') copy[i] = static_cast<char>(c - 'a' + 'A');
  }
  return copy;
}

// "Surfaces+10" becomes "SURFACES+10", matches the 2000 entry and gives 2010. The sign is
// optional, so "Surfaces5" gives 2005, and "Surfaces-5x" gives 1995.
bool ParseRenderQueue(const char* text, int32_t* queue) {
  const CoreString upper = ToUpperAscii(text);
  for (const RenderQueueName& entry : kRenderQueueNames) {
    const size_t length = std::strlen(entry.name);
    // The size test comes first so that memcmp never reads beyond a text shorter than the name.
    if (upper.Size() < length || std::memcmp(upper.CStr(), entry.name, length) != 0) continue;
    if (upper.Size() == length) {
      *queue = entry.queue;
      return true;
    }
    // A signed decimal offset; parsing stops at the first character that is not a digit.
    const char* rest = upper.CStr() + length;
    const char* cursor = rest;
    bool negative = false;
    if (*cursor == '+' || *cursor == '-') negative = *cursor++ == '-';
    int64_t number = 0;
    const char* digits = cursor;
    while (*cursor >= '0' && *cursor <= '9') {
      // Accumulation stops once the number reaches INT32_MAX. The last step starts below that
      // limit, so its result is under 2^35 and cannot overflow 64 bits; the remaining digits are
      // still skipped.
      if (number < INT32_MAX) number = number * 10 + (*cursor - '0');
      ++cursor;
    }
    // A name followed by something other than an offset, such as "SURFACESX" or "SURFACES+", is no
    // match; the loop goes on to the other names.
    if (cursor == digits) continue;
    if (number > INT32_MAX) number = INT32_MAX;
    // The sum is formed in 64 bits and clamped afterwards: 4000 plus an offset of INT32_MAX ends
    // as INT32_MAX instead of wrapping.
    const int64_t result = entry.queue + (negative ? -number : number);
    *queue = static_cast<int32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
    return true;
  }
  return false;
}

void InitializeGlobalMaximumLod() { SetGlobalMaximumLod(INT32_MAX); }

// Clearing the flag along with the ids makes the next InternRuntimeTags look them up in the map
// that exists then.
void ForgetRuntimeTagIds() {
  std::lock_guard<std::mutex> hold(gRuntimeTagsLock);
  gRuntimeTags = RuntimeTagIds{};
  gRuntimeTagsInterned = false;
}

// ---- the pass's tags ----

void ShaderPass::ReadTags() {
  lightMode = 0;
  const int32_t lightModeValue = FindTagIn(tags, kTagLightMode);
  if (lightModeValue >= 0) {
    const CoreString valueName = NameToIdMap::GetName(lightModeValue);
    const int32_t mode = FindLightMode(valueName.CStr());
    if (mode >= 0) {
      lightMode = mode;
    } else {
      ENGINE_ERROR("Shader pass '%s' names an unknown light mode: %s", name.CStr(), valueName.CStr());
    }
  }
  tagFlags = 0;
  const int32_t batchValue = FindTagIn(tags, kTagDisableBatch);
  if (batchValue >= 0 && NameContains(batchValue, kTagFlagBit0Text)) tagFlags |= 1;
  const int32_t shadowValue = FindTagIn(tags, kTagShadowOff);
  if (shadowValue >= 0 && NameContains(shadowValue, kTagFlagBit1Text)) tagFlags |= 2;
}

// ---- SubShader ----

SubShader::SubShader() { passes.tag = kMemoryTagShaderArrays; }

// Drops the one reference held for each entry; a pass shared with a clone lives on through the
// clone's own reference.
SubShader::~SubShader() {
  for (ShaderPass* pass : passes) pass->Release();
  passes.FreeStorage();
}

// Takes no reference of its own. When it returns false the pass was neither stored nor released,
// so the reference is still the caller's.
bool SubShader::AddPass(ShaderPass* pass) {
  if (pass == nullptr) return false;
  if (passes.PushBack(pass) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A pass cannot be added to a sub-shader: out of memory");
    return false;
  }
  ++passCount;
  return true;
}

// The passes themselves are not duplicated: a later ReadTags on a shared pass is seen by every
// sub-shader holding it.
void SubShader::CopyFrom(const SubShader& source) {
  for (ShaderPass* pass : passes) pass->Release();
  passes.Clear();
  if (!passes.ReserveElements(source.passes.size)) {
    ENGINE_REPORT(kReportMemoryError, "A sub-shader cannot be copied: out of memory");
  }
  for (ShaderPass* pass : source.passes) {
    if (passes.PushBack(pass) == nullptr) break;
    // The reference is taken only after the pass is stored, so the destructor's releases match
    // even if the loop stops early.
    pass->AddReference();
  }
  // Counted from this array and not from the source, so a copy cut short by lack of memory still
  // has a matching count.
  passCount = static_cast<int32_t>(passes.size);
  tags = source.tags;
  levelOfDetail = source.levelOfDetail;
  enabled = source.enabled;
  lightMode8Pass = source.lightMode8Pass;
  capabilityBits = 0;
  hasLightMode5Pass = lightMode4Flag = instancingFlag = capabilityFlag = 0;
  queue = -1;
}

SubShader* SubShader::Clone(const SubShader& source) {
  SubShader* copy = NewTagged<SubShader>(kMemoryTagShaderData);
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A sub-shader cannot be cloned: out of memory");
    return nullptr;
  }
  copy->CopyFrom(source);
  return copy;
}

int32_t SubShader::FindTag(int32_t tagId) const { return FindTagIn(tags, tagId); }

// Derives the capability mask, flags, shadow pass index and queue from the passes and tags. It
// reads lightMode and tagFlags as ReadTags left them, so the tags have to be read first;
// RemoveUnsupportedPasses does that.
void SubShader::Analyze(Shader* shader) {
  capabilityBits = 0;
  instancingFlag = 0;
  capabilityFlag = 0;
  bool sawAlways = false;
  for (ShaderPass* pass : passes) {
    const int32_t mode = pass->lightMode;
    const int32_t bit = CapabilityBitOf(mode);
    if (bit != kNoCapabilityBit) capabilityBits |= 1 << bit;
    // 0xD selects bits 0, 2 and 3. A MainLight pass gives mask 4 and sets the flag; a BakeData
    // pass alone gives mask 2 and does not.
    capabilityFlag = capabilityFlag | ((capabilityBits & 0xD) != 0 ? 1 : 0);
    if (mode == kLightModeExtraLight) {
      hasLightMode5Pass = 1;
      if (pass->UsesInstancingKeywords() || pass->tags.count(kTagBatchedLights) != 0) instancingFlag = 1;
    }
    if (mode == kLightModeMainLight && (pass->tagFlags & 2) != 0) lightMode4Flag = 1;
    if (mode == kLightModeAlways) sawAlways = true;
  }
  // With nothing but Always passes among those that matter, the sub-shader stands in for
  // capabilities 0 and 2 (1 + 4 = 5). This happens after the loop, so capabilityFlag stays 0 in
  // that case.
  if (capabilityBits == 0 && sawAlways) capabilityBits = 5;
  lightMode8Pass = FindPassByLightMode(kLightModeCastShadow);
  if (FindTag(kTagSubShaderEnabled) == kTagValueTrue) enabled = 0;
  // -1 stands for no queue of its own; GetSubShaderQueue then answers with the shader's queue.
  queue = -1;
  const int32_t queueValue = FindTag(kTagQueue);
  if (queueValue >= 0) {
    const CoreString text = NameToIdMap::GetName(queueValue);
    if (!ParseRenderQueue(text.CStr(), &queue)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, ShaderObjectIdForMessages(shader),
                      "Shader '%s' names an unknown render queue in a sub-shader: %s", ShaderNameForMessages(shader),
                      text.CStr());
      queue = -1;
    }
  }
}

// Compares the tag's text and not the pass's lightMode. A pass without the tag, or with an unknown
// mode name, is therefore never found, not even for mode 0, although ReadTags gives it that mode.
int32_t SubShader::FindPassByLightMode(int32_t mode) const {
  if (mode < 0 || mode >= kLightModeCount) return -1;
  for (size_t i = 0; i < passes.size; ++i) {
    const int32_t value = FindTagIn(passes[i]->tags, kTagLightMode);
    if (value < 0) continue;
    if (CompareStringsIgnoreCase(NameToIdMap::GetName(value).CStr(), kLightModeNames[mode]) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

void SubShader::FindPassesByName(const CoreString& passName, DynamicArray<ShaderPass*>* passList) const {
  for (ShaderPass* pass : passes) {
    if (pass->name.Size() != passName.Size() || std::memcmp(pass->name.CStr(), passName.CStr(), passName.Size()) != 0) {
      continue;
    }
    // If memory runs out, the passes already appended stay in the list with their references, and
    // the caller still has to release them.
    if (passList->PushBack(pass) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Passes found by name cannot be listed: out of memory");
      return;
    }
    pass->AddReference();
  }
}

// The index must be below passes.size. With 4 passes and index 1, two pointers move down; for the
// last pass nothing moves. The next pass then sits at the same index, so loops that remove must
// not advance.
void SubShader::RemovePassAt(size_t index) {
  passes[index]->Release();
  std::memmove(static_cast<void*>(passes.data + index), passes.data + index + 1,
               (passes.size - index - 1) * sizeof(ShaderPass*));
  --passes.size;
  --passCount;
}

// Works in two rounds: the first drops each unsupported pass and notes its mode and capability,
// the second drops the supported passes that share either. If a MainLight pass (mode 4, capability
// 2) fails, the ExtraLight passes go too, since they also have capability 2. A CastShadow pass has
// no capability and goes only when another CastShadow pass failed.
bool SubShader::RemoveUnsupportedPasses(const char* shaderName) {
  uint32_t removedModes = 0;
  uint32_t removedCapabilities = 0;
  bool removed = false;
  for (size_t i = 0; i < passes.size;) {
    ShaderPass* pass = passes[i];
    // Must precede the mode bookkeeping below, which relies on pass->lightMode.
    pass->ReadTags();
    if (pass->IsSupported(shaderName)) {
      ++i;
      continue;
    }
    const int32_t modeValue = FindTagIn(pass->tags, kTagLightMode);
    // An unsupported pass without a light mode, or with one of these three, condemns the whole
    // sub-shader. Passes removed before this point stay removed, so the caller must discard the
    // sub-shader.
    if (modeValue < 0 || modeValue == kTagValueOutline || modeValue == kTagValueOverlay ||
        modeValue == kTagValueSceneCapture) {
      return false;
    }
    removedModes |= 1u << pass->lightMode;
    const int32_t bit = CapabilityBitOf(pass->lightMode);
    if (bit != kNoCapabilityBit) removedCapabilities |= 1u << bit;
    RemovePassAt(i);
    removed = true;
  }
  if (removed && passes.size > 0) {
    // Passes of a light mode (or a capability) that lost a pass go with it.
    for (size_t i = 0; i < passes.size;) {
      const int32_t mode = passes[i]->lightMode;
      const int32_t bit = CapabilityBitOf(mode);
      if ((removedModes & (1u << mode)) != 0 || (bit != kNoCapabilityBit && (removedCapabilities & (1u << bit)) != 0)) {
        RemovePassAt(i);
      } else {
        ++i;
      }
    }
  }
  // Removals shift the indices, so the stored one is looked up again. An index of -1 is left
  // alone, because removing passes cannot make one appear.
  if (lightMode8Pass >= 0 && removed) lightMode8Pass = FindPassByLightMode(kLightModeCastShadow);
  if (passes.size > 0) return true;
  LogFormatted("No pass of a sub-shader can run on this device\n");
  LogFormatted("    shader '%s'\n", shaderName != nullptr ? shaderName : "");
  return false;
}

// ---- ShaderData ----

ShaderData::ShaderData() { statePropertyIds.tag = kMemoryTagShaderArrays; }

// DeleteRemovedSubShaders prunes once more and deletes what it takes out; the loop deletes the
// rest. A sub-shader is in one list at a time, so none is deleted twice.
ShaderData::~ShaderData() {
  SetDefaultValues(nullptr);
  DeleteRemovedSubShaders();
  for (SubShader* subShader : subShaders) DeleteTagged(subShader, kMemoryTagShaderData);
  subShaders.clear();
  statePropertyIds.FreeStorage();
}

// The new reference is taken before the old one is dropped, so setting the sheet already held
// cannot destroy it: its count goes from 1 to 2 and back to 1. The acquire-release decrement makes
// other threads' earlier writes visible to the thread that destroys the sheet.
void ShaderData::SetDefaultValues(ShaderValueSheet* sheet) {
  if (sheet != nullptr) __atomic_add_fetch(&sheet->referenceCount, 1, __ATOMIC_RELAXED);
  if (defaultValues != nullptr && __atomic_sub_fetch(&defaultValues->referenceCount, 1, __ATOMIC_ACQ_REL) == 0) {
    defaultValues->DestroyStorage();
    DeleteTagged(defaultValues, kMemoryTagShaderData);
  }
  defaultValues = sheet;
}

bool ShaderData::AddSubShader(SubShader* subShader) {
  if (subShader == nullptr) return false;
  subShaders.push_back(subShader);
  return true;
}

// Returns null for an empty list, even though activeSubShader is then 0.
SubShader* ShaderData::GetActiveSubShader() const {
  if (activeSubShader < 0 || static_cast<size_t>(activeSubShader) >= subShaders.size()) return nullptr;
  return subShaders[static_cast<size_t>(activeSubShader)];
}

// Analyzes every sub-shader, then picks indices into subShaders. These go stale when the list is
// changed, and this method recomputes them.
void ShaderData::SelectSubShader(Shader* shader) {
  anyCapabilityFlag = 0;
  for (SubShader* subShader : subShaders) {
    subShader->Analyze(shader);
    anyCapabilityFlag |= subShader->capabilityFlag;
  }
  const int32_t limit = maximumLod == -1 ? GetGlobalMaximumLod() : maximumLod;
  activeSubShader = -1;
  for (int32_t bit = 0; bit < kCapabilityBitCount; ++bit) {
    capabilitySubShaders[bit] = -1;
    for (size_t i = 0; i < subShaders.size(); ++i) {
      const SubShader& subShader = *subShaders[i];
      // With a limit of 300 and levels of detail 600 and 200, index 0 is skipped and index 1
      // becomes active.
      if (subShader.passCount <= 0 || subShader.levelOfDetail > limit) continue;
      // Settled while bit 0 is scanned, since this test comes before the capability test; later
      // bits never change it.
      if (activeSubShader < 0) activeSubShader = static_cast<int32_t>(i);
      if ((subShader.capabilityBits & (1 << bit)) != 0) {
        capabilitySubShaders[bit] = static_cast<int32_t>(i);
        break;
      }
    }
    // Apart from bit 1, a capability is dropped when a lower bit was found in an earlier
    // sub-shader. Bit 0 at index 0 and bit 2 at index 1 leaves bit 2 at -1; with the two indices
    // swapped, both stay.
    if (bit == 1 || capabilitySubShaders[bit] < 0) continue;
    for (int32_t earlier = 0; earlier < bit; ++earlier) {
      if (capabilitySubShaders[earlier] >= 0 && capabilitySubShaders[earlier] < capabilitySubShaders[bit]) {
        capabilitySubShaders[bit] = -1;
        break;
      }
    }
  }
  // When no sub-shader qualifies, the first one is used regardless of its passes and level of
  // detail.
  if (activeSubShader < 0) activeSubShader = 0;
  const RuntimeTagIds runtimeTags = InternRuntimeTags();
  // Defaults are set before the null test so that a shader without sub-shaders does not keep
  // values from an earlier selection.
  queue = kDefaultRenderQueue;
  shaderFlag = 0;
  sixSided = 0;
  mode = 0;
  const SubShader* active = GetActiveSubShader();
  if (active == nullptr) return;
  const int32_t queueValue = active->FindTag(kTagQueue);
  if (queueValue >= 0) {
    const CoreString text = NameToIdMap::GetName(queueValue);
    if (!ParseRenderQueue(text.CStr(), &queue)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, ShaderObjectIdForMessages(shader),
                      "Shader '%s' names an unknown render queue: %s",
                      shader != nullptr ? ShaderNameForMessages(shader) : "(unnamed shader)", text.CStr());
      queue = kDefaultRenderQueue;
    }
  }
  shaderFlag = active->FindTag(kTagIgnoreLight) == kTagValueTrue ? 1 : 0;
  if (NameToIdMap::Get() != nullptr) {
    sixSided = active->FindTag(NameToIdMap::Lookup(kSixSidedSkyTag)) == kTagValueTrue ? 1 : 0;
  }
  const int32_t runtimeValue = runtimeTags.name >= 0 ? active->FindTag(runtimeTags.name) : -1;
  // The test for at least 0 matters: without it, a missing tag (-1) would equal an id that was
  // never interned (-1).
  if (runtimeValue >= 0 && runtimeValue == runtimeTags.first) mode = 1;
  if (runtimeValue >= 0 && runtimeValue == runtimeTags.second) mode = 2;
}

// An unchanged limit returns at once, so this cannot be used to force a new selection.
void ShaderData::SetMaximumLod(Shader* shader, int32_t lod) {
  if (lod == maximumLod) return;
  maximumLod = lod;
  SelectSubShader(shader);
}

// The dependency lookup serves to find, and where needed load, the named shaders; a missing one is
// only logged. Pruning comes before the state properties are collected, so removed passes add no
// ids.
void ShaderData::PostLoad(Shader* shader, const DynamicArray<int32_t>* shaderList, bool search) {
  for (const ShaderDependency& dependency : dependencies) {
    ShaderData* found = nullptr;
    if (!GetShaderLoaderServices().FindShaderByName(dependency.shaderName, shaderList, search, &found)) {
      LogFormatted("Shader '%s': dependency '%s' names shader '%s', which is missing\n", ShaderNameForMessages(shader),
                   dependency.name.CStr(), dependency.shaderName.CStr());
    }
  }
  DeleteRemovedSubShaders();
  for (SubShader* subShader : subShaders) {
    for (ShaderPass* pass : subShader->passes) pass->CollectStateProperties(defaultValues, &statePropertyIds);
  }
  // A sub-shader tagged so keeps decal projectors off the objects drawn with the shader.
  if (NameToIdMap::Get() != nullptr) {
    const int32_t value = FindTag(NameToIdMap::Lookup(kExcludeFromProjectorsTag), false);
    excludeFromProjectors = value >= 0 && value == NameToIdMap::Lookup(kExcludeFromProjectorsValue) ? 1 : 0;
  }
}

void ShaderData::AppendFallbackSubShaders(const DynamicArray<int32_t>* shaderList, bool search) {
  if (fallbackName.Empty()) return;
  ShaderData* fallback = nullptr;
  if (!GetShaderLoaderServices().FindShaderByName(fallbackName, shaderList, search, &fallback)) {
    LogFormatted("Shader '%s': fallback shader '%s' is not found\n", name.CStr(), fallbackName.CStr());
    return;
  }
  if (fallback == nullptr) {
    LogFormatted("Shader '%s': fallback shader '%s' has no parsed data\n", name.CStr(), fallbackName.CStr());
    return;
  }
  // Reserving for both lists means the push_back calls below do not reallocate.
  subShaders.reserve(subShaders.size() + fallback->subShaders.size());
  for (const SubShader* subShader : fallback->subShaders) {
    // Clones share the fallback's passes but start without derived values, so SelectSubShader has
    // to run before they are used.
    SubShader* copy = SubShader::Clone(*subShader);
    if (copy != nullptr) subShaders.push_back(copy);
  }
}

void ShaderData::RemoveUnsupportedSubShaders() {
  // Walking from the end keeps erase from shifting entries not yet visited. Removed sub-shaders
  // are parked, not deleted, so pointers to them hold until DeleteRemovedSubShaders. The active
  // and per-capability indices are not adjusted here.
  for (size_t i = subShaders.size(); i-- > 0;) {
    if (subShaders[i]->RemoveUnsupportedPasses(name.CStr())) continue;
    removedSubShaders.push_back(subShaders[i]);
    subShaders.erase(subShaders.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void ShaderData::DeleteRemovedSubShaders() {
  RemoveUnsupportedSubShaders();
  for (SubShader* subShader : removedSubShaders) DeleteTagged(subShader, kMemoryTagShaderData);
  removedSubShaders.clear();
}

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope is otherwise local to its source file.
const char* const kExcludeFromProjectorsTag = "ExcludeFromProjectors";
const char* const kExcludeFromProjectorsValue = "True";
const char* const kSixSidedSkyTag = "SkyFaces";

int32_t ShaderData::FindTag(int32_t tagId, bool activeOnly) const {
  if (activeOnly) {
    const SubShader* active = GetActiveSubShader();
    return active != nullptr ? active->FindTag(tagId) : -1;
  }
  for (const SubShader* subShader : subShaders) {
    const int32_t value = subShader->FindTag(tagId);
    if (value >= 0) return value;
  }
  return -1;
}

int32_t ShaderData::GetSubShaderQueue(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= subShaders.size()) return queue;
  const int32_t own = subShaders[static_cast<size_t>(index)]->queue;
  return own != -1 ? own : queue;
}

// The pointer refers into dependencies, so it holds only until that vector changes. The first of
// several equal names wins.
const CoreString* ShaderData::FindDependency(const CoreString& dependencyName) const {
  for (const ShaderDependency& dependency : dependencies) {
    if (dependency.name.Size() == dependencyName.Size() &&
        std::memcmp(dependency.name.CStr(), dependencyName.CStr(), dependencyName.Size()) == 0) {
      return &dependency.shaderName;
    }
  }
  return nullptr;
}

void ShaderData::CacheDeviceStates(int32_t stateKey, const ShaderValueSheet* perDrawSheet,
                                   const ShaderValueSheet* globalSheet) {
  for (SubShader* subShader : subShaders) {
    for (ShaderPass* pass : subShader->passes) pass->CacheDeviceStates(stateKey, perDrawSheet, globalSheet);
  }
}

// ---- errors ----

namespace {
// Orders by bytes, then puts the shorter text first, so "ab" comes before "abc". Using sizes keeps
// embedded zero bytes significant.
int CompareText(const CoreString& a, const CoreString& b) {
  const size_t common = a.Size() < b.Size() ? a.Size() : b.Size();
  const int bytes = std::memcmp(a.CStr(), b.CStr(), common);
  if (bytes != 0) return bytes;
  return a.Size() < b.Size() ? -1 : (a.Size() > b.Size() ? 1 : 0);
}
}  // namespace

// The fields second and extra take no part, so two errors that differ only there count as the same
// record. Any new key must keep this a strict weak ordering, which std::set requires.
bool ShaderErrorLess::operator()(const ShaderError& a, const ShaderError& b) const {
  if (a.flag != b.flag) return a.flag < b.flag;
  const int third = CompareText(a.third, b.third);
  if (third != 0) return third < 0;
  if (a.value != b.value) return a.value < b.value;
  if (a.position != b.position) return a.position < b.position;
  return CompareText(a.message, b.message) < 0;
}

// Third strings and positions are equal in all records made here, so they sort by flag, value and
// message.
bool ShaderErrorSet::Add(const CoreString& message, int32_t value, uint8_t flag) {
  ShaderError record;
  record.message = message;
  record.value = value;
  record.flag = flag;
  return records_.insert(record).second;
}

void DestroyThreeStringRecord(ShaderError* record) {
  record->message.Reset();
  record->second.Reset();
  record->third.Reset();
}
