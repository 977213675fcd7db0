// A shader's parsed form: an ordered list of sub-shader alternatives, each an ordered list of
// passes with tags. One sub-shader is active: the first that still has passes and whose level of
// detail is within the allowed maximum. Passes the device cannot run are pruned, and a sub-shader left
// without passes is removed. Tags (NameToIdMap ids) steer the renderer: the render queue of a
// sub-shader, the light mode of a pass and a few flags.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"

class Shader;
class ShaderPass;
class ShaderValueSheet;

constexpr int32_t kLightModeCount = 13;
// The pass that draws a material's albedo and emission into the GI input images ("GiInput"). Mode
// 10 ("BakeData") is the deferred path's G-buffer pass.
constexpr int32_t kLightModeGiInput = 11;
constexpr int32_t kCapabilityBitCount = 6;
constexpr int32_t kNoCapabilityBit = 6;
constexpr int32_t kDefaultRenderQueue = 2000;

// The light-mode names (compared without regard to case) and the capability bit of each (6: none).
extern const char* const kLightModeNames[kLightModeCount];
extern const int32_t kLightModeCapabilityBits[kLightModeCount];
// The index of a light-mode name, or -1.
int32_t FindLightMode(const char* name);

// The five render-queue names, in the order they are tried, with their queues.
struct RenderQueueName {
  const char* name;
  int32_t queue;
};
extern const RenderQueueName kRenderQueueNames[5];

// Copies text with only a to z changed to upper case.
CoreString ToUpperAscii(const char* text);
// A queue name, optionally followed by a signed offset ("QUEUENAME+5"); false (queue unchanged) when
// the text matches no name.
bool ParseRenderQueue(const char* text, int32_t* queue);

class SubShader {
 public:
  SubShader();
  ~SubShader();
  SubShader(const SubShader&) = delete;
  SubShader& operator=(const SubShader&) = delete;

  // Shares the source's passes (a reference each), its tags, level of detail, enabled byte and
  // light-mode-8 index; the derived values wait for Analyze.
  void CopyFrom(const SubShader& source);
  // A new sub-shader (tag 20) copied from the source; null when memory runs out.
  static SubShader* Clone(const SubShader& source);
  // Takes over one reference to the pass.
  bool AddPass(ShaderPass* pass);

  void Analyze(Shader* shader);
  // False when the sub-shader cannot run: a pass that decides the whole sub-shader is unsupported,
  // or no pass is left.
  bool RemoveUnsupportedPasses(const char* shaderName);
  int32_t FindPassByLightMode(int32_t lightMode) const;
  // Appends every pass of that name with a reference taken (the caller releases them).
  void FindPassesByName(const CoreString& name, DynamicArray<ShaderPass*>* passList) const;
  int32_t FindTag(int32_t tagId) const;

  DynamicArray<ShaderPass*> passes;
  int32_t passCount = 0;
  std::map<int32_t, int32_t> tags;
  int32_t levelOfDetail = 0;
  int32_t capabilityBits = 0;
  uint8_t hasLightMode5Pass = 0;
  uint8_t lightMode4Flag = 0;
  uint8_t instancingFlag = 0;
  uint8_t capabilityFlag = 0;
  uint8_t enabled = 1;
  int32_t lightMode8Pass = -1;
  int32_t queue = -1;

 private:
  void RemovePassAt(size_t index);
};

struct ShaderDependency {
  CoreString name;
  CoreString shaderName;
};

class ShaderData {
 public:
  ShaderData();
  ~ShaderData();
  ShaderData(const ShaderData&) = delete;
  ShaderData& operator=(const ShaderData&) = delete;

  void SelectSubShader(Shader* shader);
  void SetMaximumLod(Shader* shader, int32_t lod);
  void PostLoad(Shader* shader, const DynamicArray<int32_t>* shaderList, bool search);
  void AppendFallbackSubShaders(const DynamicArray<int32_t>* shaderList, bool search);
  void RemoveUnsupportedSubShaders();
  void DeleteRemovedSubShaders();
  // The tag's value in the active sub-shader (activeOnly), or in the first sub-shader that has it;
  // -1 when none.
  int32_t FindTag(int32_t tagId, bool activeOnly) const;
  int32_t GetSubShaderQueue(int32_t index) const;
  const CoreString* FindDependency(const CoreString& dependencyName) const;
  // Caches the states for the key in every pass of every sub-shader.
  void CacheDeviceStates(int32_t stateKey, const ShaderValueSheet* perDrawSheet, const ShaderValueSheet* globalSheet);
  SubShader* GetActiveSubShader() const;
  // Takes over the sub-shader.
  bool AddSubShader(SubShader* subShader);
  // Shares a reference to the sheet of declared properties (null for none).
  void SetDefaultValues(ShaderValueSheet* sheet);

  std::vector<SubShader*> subShaders;
  std::vector<SubShader*> removedSubShaders;
  int32_t capabilitySubShaders[kCapabilityBitCount] = {-1, -1, -1, -1, -1, -1};
  int32_t activeSubShader = 0;
  int32_t queue = kDefaultRenderQueue;
  int32_t maximumLod = -1;  // -1: the global maximum
  uint8_t shaderFlag = 0;
  int32_t mode = 0;
  uint8_t anyCapabilityFlag = 0;
  // Set: objects drawn with this shader are never drawn again by decal projectors (from the
  // kExcludeFromProjectorsTag sub-shader tag at load).
  uint8_t excludeFromProjectors = 0;
  // The six-sided flag (from the active sub-shader's kSixSidedSkyTag tag). A sky material of six
  // passes draws six textured faces, one pass each, while it is clear; with it set, the sky sphere.
  uint8_t sixSided = 0;
  DynamicArray<int32_t> statePropertyIds;
  ShaderValueSheet* defaultValues = nullptr;
  CoreString name;
  CoreString secondName;
  CoreString fallbackName;
  std::vector<ShaderDependency> dependencies;
};

// The sub-shader tag and value that set ShaderData::excludeFromProjectors when the shader loads.
extern const char* const kExcludeFromProjectorsTag;
// The sub-shader tag that, with the value "True", sets ShaderData::sixSided.
extern const char* const kSixSidedSkyTag;
extern const char* const kExcludeFromProjectorsValue;

// The run-time tag a sub-shader may carry and its two values; interned once, on first use.
extern const char* const kRuntimeTagName;
extern const char* const kRuntimeTagValueSecond;
// The tag map they were numbered in goes with the shader system: they are numbered again after.
void ForgetRuntimeTagIds();
// Sets the maximum level of detail every shader is limited to, to the largest value.
void InitializeGlobalMaximumLod();

// A shader's unique errors, ordered: by the flag byte, then (equal third strings) by value,
// position and message; different third strings by the third string.
struct ShaderError {
  CoreString message;
  CoreString second;
  CoreString third;
  int32_t position = -1;
  int32_t value = 0;
  uint8_t flag = 0;
  uint8_t extra = 0;
};
struct ShaderErrorLess {
  bool operator()(const ShaderError& a, const ShaderError& b) const;
};
class ShaderErrorSet {
 public:
  // Adds {message, "", "", -1, value, flag, 0} unless an equal record is present; true when added.
  bool Add(const CoreString& message, int32_t value, uint8_t flag);
  const std::set<ShaderError, ShaderErrorLess>& Records() const { return records_; }

 private:
  std::set<ShaderError, ShaderErrorLess> records_;
};
// Frees the long storage of the record's three strings and leaves them empty.
// Entry point for callers outside the engine: nothing in game calls it.
void DestroyThreeStringRecord(ShaderError* record);
