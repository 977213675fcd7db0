// GameEngine.CommandBuffer and GameEngine.ShaderValueSheet: the records behind the managed objects
// and the hand bodies of both blocks.
#include "scripting/bindings/command_buffer_bindings.h"

#include <cstring>

#include "foundation/jobs/background_job_queue.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "render/pipeline/instancing/instancing_layout.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/global_shader_values.h"
#include "render/textures/texture_id_registry.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/sheet_array_values.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"

namespace {

// Also the length of the local target array below, so the range check against it is what keeps the
// copy within bounds.
constexpr int32_t kMaximumColorTargets = 8;

// These two give both record kinds the one void* signature that the main thread's queue takes.
void ReleaseBufferOnMainThread(void* buffer) { static_cast<CommandBuffer*>(buffer)->Release(); }
void ReleaseSheetOnMainThread(void* sheet) { ReleasePropertySheetReference(static_cast<ShaderValueSheet*>(sheet)); }

// The last reference destroys the record, which only the main thread may do.
void ReleaseOnMainThread(void (*release)(void*), void* record) {
  // On the main thread the release happens before this returns. On another thread it is only
  // posted, so the record lives on until the main thread runs the job.
  if (IsMainThread()) {
    release(record);
  } else {
    GetBackgroundJobQueue()->PostToMainThread(release, record);
  }
}

}  // namespace

void CreateCommandBufferForScript(ManagedObject* self) {
  CommandBuffer* buffer = CommandBuffer::Construct(kMemoryTagCommandBuffer);
  if (buffer == nullptr) {
    // On failure the wrapper's word is not written and the script sees the pending exception.
    SetPendingBindingException(kBindingRaiseEngine, "%s", "No command buffer could be made");
    return;
  }
  WriteWrapperRecord(self, buffer);
}

void ReleaseCommandBufferOfScript(ManagedObject* self, CommandBuffer* buffer) {
  // The word is emptied before the reference is dropped, so the managed object never points to a
  // record that the release has destroyed. The buffer must not be null.
  WriteWrapperRecord(self, nullptr);
  buffer->Release();
}

void QueueCommandBufferRelease(ManagedObject* self, CommandBuffer* buffer) {
  // The word is emptied at once on the calling thread, and only the release may wait. The queued
  // job gets the record alone, so it does not depend on the managed object still existing.
  WriteWrapperRecord(self, nullptr);
  ReleaseOnMainThread(&ReleaseBufferOnMainThread, buffer);
}

void RecordCommandBufferTargetArray(CommandBuffer& buffer, ManagedObject* colors, const RenderTargetIdentifier& depth) {
  const uintptr_t count = GetManagedArrayLength(colors);
  // Zero is refused along with counts above the maximum. A count of 9 would make the copy below
  // run past the 8 local entries.
  if (count == 0 || count > static_cast<uintptr_t>(kMaximumColorTargets)) {
    ENGINE_ERROR("A command buffer takes 1 to %d colour targets at once, not %zu", kMaximumColorTargets,
                 static_cast<size_t>(count));
    return;
  }
  RenderTargetIdentifier targets[kMaximumColorTargets];
  // Entries past the array's length keep this filler. With three colours the copy replaces the
  // first three, and the recorded count of 3 leaves the other five out.
  for (RenderTargetIdentifier& target : targets) target = {16, -1, 0};
  // The elements are copied as raw bytes, so the managed element type must have the layout of
  // RenderTargetIdentifier.
  std::memcpy(targets, ManagedArrayElementAddress(colors, 0, sizeof(RenderTargetIdentifier)),
              static_cast<size_t>(count) * sizeof(RenderTargetIdentifier));
  buffer.RecordSetTargets(targets, static_cast<int32_t>(count), depth, 0, -1, 0);
}

void CreateValueSheetForScript(ManagedObject* self) {
  ShaderValueSheet* sheet = NewInstanceValueSheet();
  if (sheet == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "No shader value sheet could be made");
    return;
  }
  // The word takes the sheet pointer as it is; the two release functions below give up the
  // reference that goes with it.
  WriteWrapperRecord(self, sheet);
}

void ReleaseValueSheetOfScript(ManagedObject* self, ShaderValueSheet* sheet) {
  // As with command buffers, the word is cleared first, because dropping the reference may end the
  // sheet's life.
  WriteWrapperRecord(self, nullptr);
  ReleasePropertySheetReference(sheet);
}

void QueueValueSheetRelease(ManagedObject* self, ShaderValueSheet* sheet) {
  WriteWrapperRecord(self, nullptr);
  ReleaseOnMainThread(&ReleaseSheetOnMainThread, sheet);
}

Texture* SheetTextureOrNull(const ShaderValueSheet& sheet, int32_t id) {
  const int32_t index = sheet.Find(kSheetTexture, id);
  if (index < 0) return nullptr;
  // The sheet stores a texture id and not a pointer, so the texture is looked up again on each
  // read.
  const uint32_t textureId = reinterpret_cast<const ShaderTextureValue*>(sheet.ValueAt(index))->binding.textureId;
  return textureId != 0 ? FindTextureById(textureId) : nullptr;
}

float SheetFloatOrZero(const ShaderValueSheet& sheet, int32_t id) {
  const int32_t index = sheet.Find(kSheetFloat, id);
  return index >= 0 ? sheet.GetFloatAt(index) : 0.0f;
}

ShaderVector SheetVectorOrZero(const ShaderValueSheet& sheet, int32_t id) {
  const int32_t index = sheet.Find(kSheetVector, id);
  // An absent vector reads as the same constant that stands for an absent global one.
  return index >= 0 ? sheet.GetVectorAt(index) : kAbsentGlobalVector;
}

Matrix44 SheetMatrixOrIdentity(const ShaderValueSheet& sheet, int32_t id) {
  // The result starts as the value for an absent matrix and is overwritten only when the sheet has
  // an entry for the id.
  Matrix44 matrix = GetAbsentGlobalMatrix();
  const int32_t index = sheet.Find(kSheetMatrix, id);
  if (index >= 0) std::memcpy(matrix.m, sheet.ValueAt(index), sizeof matrix.m);
  return matrix;
}

namespace {

// A script's array into the sheet. An empty one is still a value, of zero elements, which the
// sheet's own setter refuses for its other callers: the entry is added here.
void StoreSheetArray(ShaderValueSheet& sheet, int32_t id, int32_t category, const void* elements, int32_t count) {
  if (count > 0) {
    sheet.SetArray(id, category, elements, ShaderValueSheet::ElementSize(category), count);
  } else if (sheet.Find(category, id) < 0) {
    sheet.InsertEntry(category, 0, 0, 0, id);
  }
}

}  // namespace

void SetSheetArray(ShaderValueSheet& sheet, int32_t id, int32_t category, ManagedObject* values) {
  const uintptr_t count = GetManagedArrayLength(values);
  const uint32_t elementSize = ShaderValueSheet::ElementSize(category);
  // An empty array has no first element to take the address of, so null is passed; StoreSheetArray
  // does not read the pointer at a count of 0. Elements are read at the category's size, so the
  // array's element type must match the category.
  StoreSheetArray(sheet, id, category, count > 0 ? ManagedArrayElementAddress(values, 0, elementSize) : nullptr,
                  static_cast<int32_t>(count));
}

void SetSheetArrayFromList(ShaderValueSheet& sheet, int32_t id, int32_t category, ManagedObject* list) {
  const void* elements = nullptr;
  int32_t count = 0;
  // If the list cannot be read, the sheet is left as it was and the exception is already pending.
  if (!ReadSheetListElementsOrRaise(list, category, &elements, &count)) return;
  StoreSheetArray(sheet, id, category, elements, count);
}

void RecordCommandBufferGlobalArray(CommandBuffer& buffer, int32_t id, int32_t category, ManagedObject* list) {
  const void* elements = nullptr;
  int32_t count = 0;
  if (!ReadSheetListElementsOrRaise(list, category, &elements, &count)) return;
  const auto* values = static_cast<const float*>(elements);
  // Any category other than float or vector is recorded as matrices, so callers must pass one of
  // the three. The values go on as a float pointer in each case, but the count stays the number of
  // list items, not of floats.
  if (category == kSheetFloat) {
    buffer.RecordSetGlobalFloatArray(id, values, count);
  } else if (category == kSheetVector) {
    buffer.RecordSetGlobalVectorArray(id, values, count);
  } else {
    buffer.RecordSetGlobalMatrixArray(id, values, count);
  }
}
