// Applying a material's pass: the material's keywords are added to the render state's for the
// application, and the pass's device calls are recorded once per keyword set (on a device that
// records) and replayed on later applications instead of running the pass again.
#include <cstring>

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/threaded/device_command_list.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"

namespace {
// Saves the render state's keywords and adds the block's for the span of one application.
class KeywordScope {
 public:
  // The member initialiser copies the keyword set before the constructor body changes it, so
  // saved_ holds the state as the caller left it.
  KeywordScope(ShaderRenderState* state, const ShaderKeywordSet& added) : state_(state), saved_(state->keywords) {
    // Bits are only added: a word 0101 with 0011 added becomes 0111. The lowest bit was set on
    // both sides, so clearing the added bits afterwards would lose a keyword of the caller; the
    // destructor puts the whole saved set back instead.
    for (int32_t i = 0; i < 8; ++i) state->keywords.words[i] |= added.words[i];
  }
  ~KeywordScope() { state_->keywords = saved_; }
  KeywordScope(const KeywordScope&) = delete;
  KeywordScope& operator=(const KeywordScope&) = delete;

 private:
  ShaderRenderState* state_;
  ShaderKeywordSet saved_;
};
}  // namespace

const uint32_t* Material::ApplyPass(int32_t passIndex, ShaderRenderState* renderState, int32_t subShaderIndex,
                                    bool allowCache) {
  Shader* shader = GetShaderOrDefault();
  ShaderData* data = GetShaderDataOf(shader);
  if (data == nullptr || renderState == nullptr) return nullptr;
  // The active index passes through the same range check as a caller's index, so a negative or too
  // large one also ends in null.
  if (subShaderIndex < 0) subShaderIndex = data->activeSubShader;
  if (subShaderIndex < 0 || static_cast<size_t>(subShaderIndex) >= data->subShaders.size()) return nullptr;
  const SubShader* subShader = data->subShaders[subShaderIndex];
  if (passIndex < 0 || passIndex >= subShader->passCount) return nullptr;
  return ApplyPassObject(subShader->passes[passIndex], renderState, shader, passIndex, allowCache);
}

const uint32_t* Material::ApplyPassObject(ShaderPass* pass, ShaderRenderState* renderState, Shader* shader,
                                          int32_t passIndex, bool allowCache) {
  if (pass == nullptr || renderState == nullptr) return nullptr;
  EnsureBuilt();
  if (block == nullptr) return nullptr;
  // The pass is given the block's renderStateKey, so stale keys are refreshed before anything is
  // applied.
  if ((block->flags & MaterialValueBlock::kStateKeysStale) != 0) UpdateStateKeys();
  // The scope lasts until the return value has been computed, so cache lookup, pass and cache
  // store all see the merged keywords.
  KeywordScope scope(renderState, block->keywordMask);
  return ApplyPassCached(block, renderState, shader, pass, passIndex, allowCache);
}

const uint32_t* Material::ApplyPassCachedWithKeywords(MaterialValueBlock* block, ShaderRenderState* renderState,
                                                      Shader* shader, ShaderPass* pass, int32_t passIndex,
                                                      bool allowCache, ShaderVariant** variantsOut) {
  if (block == nullptr || renderState == nullptr) return nullptr;
  // Nothing is built or refreshed on this path, unlike ApplyPassObject: the caller brings a built
  // block whose state keys are current.
  KeywordScope scope(renderState, block->keywordMask);
  return ApplyPassCached(block, renderState, shader, pass, passIndex, allowCache, variantsOut);
}

// Adds no keywords itself. The render state's set is used as it stands for the cache key, so the
// block's keywords must already be merged into it.
const uint32_t* Material::ApplyPassCached(MaterialValueBlock* block, ShaderRenderState* renderState, Shader* shader,
                                          ShaderPass* pass, int32_t passIndex, bool allowCache,
                                          ShaderVariant** variantsOut) {
  RenderDevice* device = GetCurrentRenderDevice();
  const bool caching = allowCache && renderState->noStateCaching == 0 && device != nullptr;
  bool recording = false;
  if (caching) {
    // Replays fill no variants: a caller that wants them does not get the cached path.
    if (variantsOut == nullptr) {
      const uint32_t* cachedResult = nullptr;
      if (DeviceCommandList* recorded = block->TakeCachedPass(pass, renderState->keywords, &cachedResult)) {
        // The replay takes the current global values from the render state. The list is released
        // only after it has run.
        recorded->ExecuteOn(device, &renderState->globalValues);
        ReleaseDeviceCommandList(recorded);
        return cachedResult;
      }
    }
    // Passes excluded here still run below; they are just not recorded. The device can also
    // decline, which leaves recording false.
    if (pass->kind != kShaderPassScreenCopy && pass->noStateRecording == 0 && variantsOut == nullptr) {
      recording = device->BeginCommandListRecording();
    }
  }
  const uint32_t* result =
      pass->Apply(block->renderStateKey, &block->sheet, renderState, shader, passIndex, nullptr, variantsOut);
  if (recording) {
    DeviceCommandList* recorded = nullptr;
    if (device->EndCommandListRecording(&recorded, &renderState->globalValues) && recorded != nullptr) {
      // The result is kept with the commands because a replay returns it without running the pass,
      // so what it points to must stay valid as long as the entry. The list goes to the block with
      // the entry and is not released here.
      MaterialPassStateEntry entry;
      entry.recorded = recorded;
      entry.key = renderState->keywords;
      entry.result = result;
      block->StoreCachedPass(pass, entry);
    } else {
      ReleaseDeviceCommandList(recorded);
    }
  }
  return result;
}
