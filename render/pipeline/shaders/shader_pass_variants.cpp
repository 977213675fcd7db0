// The variant half of a shader pass: its stage programs, the selection of one variant per stage for
// the enabled keywords with its retries, and the keyword sets whose variants failed.
#include <algorithm>

#include "foundation/reporting/report.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_loader_services.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_render_state.h"

namespace {
// A selection that keeps failing gives up after this many attempts and draws with the default shader.
constexpr int32_t kMaxVariantAttempts = 10;
// The kind of a fragment device program that cannot draw alone.
constexpr int32_t kProgramKindUnusableFragment = 6;
}  // namespace

void ShaderPass::SetProgram(int32_t stage, ShaderProgram* program) {
  if (program == nullptr || stage < 0 || stage >= kShaderStageCount) return;
  if (!program->IsUsable()) {
    // The flag stays set until ConstructState runs again, and the slot keeps its previous program.
    // From then on SelectVariants draws with the default shader.
    unusable = 1;
    return;
  }
  CollectFailedKeywordSets(program);
  if (programs[stage] != nullptr) programs[stage]->Release();
  programs[stage] = program;
  // This reference belongs to the pass and is given back when the program is replaced or in
  // DestroyState.
  program->AddReference();
  program->UpdateInstancingFlag();
}

void ShaderPass::CollectFailedKeywordSets(ShaderProgram* program) {
  // The pass's lock comes before the program's.
  SpinWriteHold hold(lock);
  program->VisitFailedSets([this](const DynamicArray<ShaderKeywordSet>& sets) {
    if (sets.size == 0) return;
    // Reserves the larger of the exact need and double the capacity: with 3 sets in a capacity of
    // 4 and 2 arriving, 5 are needed and 8 are reserved.
    const size_t needed = failedKeywordSets.size + sets.size;
    const size_t doubled = failedKeywordSets.Capacity() * 2;
    if (!failedKeywordSets.ReserveElements(doubled > needed ? doubled : needed)) {
      ENGINE_REPORT(kReportMemoryError, "A pass's failed keyword sets cannot grow: out of memory");
      return;
    }
    for (const ShaderKeywordSet& set : sets) failedKeywordSets.PushBack(set);
  });
}

// Stale means that a program still has a variant for a keyword set recorded as failed. The list
// alone is not enough: after a removal it stays filled.
bool ShaderPass::HasStaleVariants() {
  SpinReadHold hold(lock);
  if (failedKeywordSets.size == 0) return false;
  for (ShaderProgram* program : programs) {
    if (program != nullptr && program->HasVariantFor(failedKeywordSets)) return true;
  }
  return false;
}

void ShaderPass::RemoveStaleVariants(Shader*) {
  if (!HasStaleVariants()) return;
  // HasStaleVariants has released its own hold by now, so the two do not nest. A read hold
  // suffices because the pass's list is only read here.
  SpinReadHold hold(lock);
  for (ShaderProgram* program : programs) {
    if (program == nullptr) continue;
    program->RemoveVariants(failedKeywordSets);
    // Removal can leave a program unusable, and that makes the whole pass unusable.
    if (!program->IsUsable()) unusable = 1;
  }
}

bool ShaderPass::UsesInstancingKeywords() const {
  for (const ShaderProgram* program : programs) {
    if (program != nullptr && program->usesInstancingKeywords != 0) return true;
  }
  return false;
}

void ShaderPass::UseDefaultShaderVariants(ShaderVariant** variants) {
  // Clearing first means the early returns below leave six nulls instead of variants that failed.
  std::fill(variants, variants + kShaderStageCount, nullptr);
  const ShaderData* data = GetShaderLoaderServices().GetDefaultShaderData();
  const SubShader* active = data != nullptr ? data->GetActiveSubShader() : nullptr;
  if (active == nullptr || active->passes.size == 0) return;
  const ShaderPass* first = active->passes[0];
  for (int32_t stage = 0; stage < kShaderStageCount; ++stage) {
    ShaderProgram* program = first->programs[stage];
    if (program == nullptr || program->variants.size == 0) continue;
    // Takes the first variant without matching keywords. FindVariant is bypassed, so the device
    // program is requested explicitly.
    variants[stage] = program->variants[0];
    variants[stage]->EnsureDeviceProgram();
  }
}

void ShaderPass::SelectVariants(Shader* shader, ShaderVariant** variants, const ShaderRenderState* globalState) {
  ShaderKeywordSet requested;
  if (globalState != nullptr) requested = globalState->keywords;
  ShaderKeywordSet resolved;
  bool failed = false;
  bool retried = false;
  int32_t attempts = 0;
  const uint32_t stageMask = StageMask();
  for (;;) {
    for (int32_t stage = 0; stage < kShaderStageCount; ++stage) {
      if (programs[stage] == nullptr) {
        variants[stage] = nullptr;
        continue;
      }
      int32_t status = kVariantFound;
      variants[stage] = programs[stage]->FindVariant(shader, this, requested, stageMask, &resolved, &status);
      if (status != kVariantFailed) continue;
      // A set that failed in one stage is recorded in every stage of the pass.
      retried = true;
      for (ShaderProgram* program : programs) {
        if (program == nullptr) continue;
        program->AddFailedKeywords(requested);
        program->AddFailedKeywords(resolved);
      }
      std::fill(variants, variants + kShaderStageCount, nullptr);
      if (++attempts < kMaxVariantAttempts) {
        // The loop's increment turns -1 into 0, so selection restarts at the first stage and finds
        // variants that agree on the newly recorded failures.
        stage = -1;
      } else {
        // After the tenth failure the walk still visits the remaining stages, but whatever they
        // fill in is replaced by the default shader below.
        failed = true;
      }
    }
    if (!retried) break;
    for (ShaderProgram* program : programs) {
      if (program != nullptr) CollectFailedKeywordSets(program);
    }
    // Nothing stale is left, so the variants chosen by the retry stand.
    if (!HasStaleVariants()) break;
    if (globalState != nullptr && globalState->graphicsJobs != 0) {
      // Draws may be recorded on job threads: variants are only removed on the main thread.
      ReportFormatted(kReportWarning, __FILE__, __LINE__, ShaderObjectIdForMessages(shader),
                      "Shader '%s' keeps variants that failed: they are not removed while draws are recorded on jobs",
                      ShaderNameForMessages(shader));
      break;
    }
    // The entries in variants may point at what is removed here, so the outer loop selects again.
    // The attempt count carries over between rounds, which bounds the repetition.
    RemoveStaleVariants(shader);
    if (attempts >= kMaxVariantAttempts) {
      failed = true;
      break;
    }
  }
  if (unusable != 0) failed = true;
  if (!failed) {
    // A vertex variant is enough to draw. Without one the selection is still accepted, unless the
    // fragment's device program is of the kind that cannot draw alone.
    if (variants[kShaderStageVertex] != nullptr) return;
    const ShaderVariant* fragment = variants[kShaderStageFragment];
    const GpuProgramBindings* program = fragment != nullptr ? fragment->GetDeviceProgram() : nullptr;
    if (program == nullptr || program->stage != kProgramKindUnusableFragment) return;
  }
  UseDefaultShaderVariants(variants);
  // Failed variants send the shader to revalidation. Getting here without a retry means an
  // unusable pass or a lone fragment program, and the shader is queued for replacement instead.
  if (retried) {
    GetShaderLoaderServices().QueueShaderForRevalidation(shader);
  } else {
    GetShaderLoaderServices().QueueShaderForDefaultReplacement(shader);
  }
}
