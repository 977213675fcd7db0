// The GLApi's buffer and vertex-input operations: the binding point each operation uses, cached
// binds, deletion that first clears every cached binding of the buffer, attribute pointers skipped
// when unchanged, and per-context vertex arrays.
#include <algorithm>
#include <cstring>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"

namespace {

// Length of each run of indexed binding points that the cache tracks. The capability set-up caps
// the driver's own limits at the same 64, 4, 24 and 8, so a change here must be matched there.
constexpr int32_t kUniformBufferIndices = 64;
constexpr int32_t kTransformFeedbackIndices = 4;
constexpr int32_t kShaderStorageIndices = 24;
constexpr int32_t kAtomicCounterIndices = 8;

}  // namespace

// Unless the device needs each buffer bound on its own kind's target, the caller's slot is ignored
// and all updates share one default slot. When that is the copy-write slot, updating an index
// buffer leaves the current vertex array's element binding alone, because GL stores that binding
// in the vertex array.
int32_t GLApi::BufferSlot(int32_t slot) const {
  return glCapabilities_->glBindBuffersByKind ? slot : glCapabilities_->glDefaultBufferSlot;
}

// Binds first and then returns the target of the slot really used, so callers can nest this call
// as the target argument of a GL function.
GLenum GLApi::BindBufferForSlot(GLuint name, int32_t slot) {
  const int32_t used = BufferSlot(slot);
  BindBuffer(used, name);
  return translation->GetBufferTarget(used);
}

// Touches only the plain slots from the element-array one to the draw-indirect one; any other slot
// stays bound.
void GLApi::UnbindAfterUpdate(int32_t slot) {
  if (!glCapabilities_->glUnbindAfterBufferUpdate) return;
  const int32_t used = BufferSlot(slot);
  if (used < kGLElementArraySlot || used > kGLDrawIndirectSlot) return;
  // The cache entry and the GL binding are cleared together. If only GL were cleared, a later bind
  // of the same name could be skipped as already current.
  buffers_[used] = 0;
  glBindBuffer(translation->GetBufferTarget(used), 0);
}

// The matrices are marked dirty only after a real bind; a cached hit returns before that.
void GLApi::BindIndexBuffer(GLuint name) {
  if (cacheValid_ && buffers_[kGLElementArraySlot] == name) return;
  buffers_[kGLElementArraySlot] = name;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
  // The draw that follows uploads the built-in matrices again.
  *matrixDirtyBits_ |= kGLBuiltInMatrixBits;
}

// The cache entry is firstSlot + index, so uniform index 3 lives at kGLUniformBufferSlots + 3. An
// index outside 0 to count - 1 is dropped silently, which keeps one target's run from spilling
// into another's.
void GLApi::BindIndexedBuffer(int firstSlot, int32_t count, GLenum target, int32_t index, GLuint name) {
  if (index < 0 || index >= count) return;
  GLuint& cached = buffers_[firstSlot + index];
  if (cacheValid_ && cached == name) return;
  cached = name;
  glBindBufferBase(target, static_cast<GLuint>(index), name);
}

void GLApi::BindUniformBuffer(int32_t index, GLuint name) {
  BindIndexedBuffer(kGLUniformBufferSlots, kUniformBufferIndices, GL_UNIFORM_BUFFER, index, name);
}

void GLApi::BindTransformFeedbackBuffer(int32_t index, GLuint name) {
  BindIndexedBuffer(kGLTransformFeedbackSlots, kTransformFeedbackIndices, GL_TRANSFORM_FEEDBACK_BUFFER, index, name);
}

void GLApi::BindShaderStorageBuffer(int32_t index, GLuint name) {
  BindIndexedBuffer(kGLShaderStorageSlots, kShaderStorageIndices, GL_SHADER_STORAGE_BUFFER, index, name);
}

void GLApi::BindAtomicCounterBuffer(int32_t index, GLuint name) {
  BindIndexedBuffer(kGLAtomicCounterSlots, kAtomicCounterIndices, GL_ATOMIC_COUNTER_BUFFER, index, name);
}

// Null data reserves the storage with undefined contents. The new buffer stays bound afterwards,
// unlike in the update methods below, and a name of 0 is not entered in liveBuffers_.
GLuint GLApi::CreateBuffer(int32_t slot, GLsizeiptr size, const void* data, GLenum usage) {
  GLuint name = 0;
  glGenBuffers(1, &name);
  if (name != 0) liveBuffers_.insert(name);
  glBufferData(BindBufferForSlot(name, slot), size, data, usage);
  return name;
}

// Replaces the whole storage, so the size may change; UpdateBuffer rewrites a range inside the
// existing storage.
void GLApi::SetBufferData(GLuint name, int32_t slot, GLsizeiptr size, const void* data, GLenum usage) {
  glBufferData(BindBufferForSlot(name, slot), size, data, usage);
  UnbindAfterUpdate(slot);
}

void GLApi::UpdateBuffer(GLuint name, int32_t slot, GLintptr offset, GLsizeiptr size, const void* data) {
  glBufferSubData(BindBufferForSlot(name, slot), offset, size, data);
  UnbindAfterUpdate(slot);
}

// The mapping belongs to the buffer object and not to the binding, so the returned pointer stays
// usable after the unbind. UnmapBuffer and FlushMappedRange bind the buffer again by name.
void* GLApi::MapBuffer(GLuint name, int32_t slot, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  void* mapped = glMapBufferRange(BindBufferForSlot(name, slot), offset, length, access);
  UnbindAfterUpdate(slot);
  return mapped;
}

void GLApi::UnmapBuffer(GLuint name, int32_t slot) {
  glUnmapBuffer(BindBufferForSlot(name, slot));
  UnbindAfterUpdate(slot);
}

void GLApi::FlushMappedRange(GLuint name, int32_t slot, GLintptr offset, GLsizeiptr length) {
  glFlushMappedBufferRange(BindBufferForSlot(name, slot), offset, length);
  UnbindAfterUpdate(slot);
}

// Zeroes through a mapping that discards the old contents. The length is rounded down to whole
// 4-byte words, so a size of 10 writes 8 bytes and a size below 4 writes none.
void GLApi::ClearBuffer(GLuint name, int32_t slot, GLsizeiptr size) {
  void* mapped =
      glMapBufferRange(BindBufferForSlot(name, slot), 0, size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  // A failed map has nothing to zero.
  if (mapped != nullptr && size >= 4) std::memset(mapped, 0, static_cast<size_t>(size) & ~size_t{3});
  glUnmapBuffer(BindBufferForSlot(name, slot));
  UnbindAfterUpdate(slot);
}

// Source and destination sit on two different targets, since one target holds only one buffer at a
// time. The source is always bound on the copy-read slot.
void GLApi::CopyBuffer(GLuint source, GLuint destination, GLintptr sourceOffset, GLintptr destinationOffset,
                       GLsizeiptr size) {
  const int32_t writeSlot = glCapabilities_->glBindBuffersByKind ? kGLCopyWriteSlot : glCapabilities_->glDefaultBufferSlot;
  BindBuffer(writeSlot, destination);
  BindBuffer(kGLCopyReadSlot, source);
  // The destination is copied through the target it was bound on (the copy-write target whenever
  // buffers can be copied at all).
  glCopyBufferSubData(GL_COPY_READ_BUFFER, translation->GetBufferTarget(writeSlot), sourceOffset, destinationOffset,
                      size);
}

// Null, zero and already deleted names return at once, so a second call through the same pointer
// does nothing. GL may hand a deleted name out again; a cache entry still holding it would make
// the bind of the new buffer look redundant and skip it.
void GLApi::DeleteBuffer(GLuint* name) {
  if (name == nullptr || *name == 0 || *name == kDeletedGLName) return;
  const GLuint buffer = *name;
  const GLCapabilities& gl = *glCapabilities_;
  if (buffers_[kGLArraySlot] == buffer) {
    buffers_[kGLArraySlot] = 0;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  // Goes through BindIndexBuffer so that the built-in matrices are marked dirty here too.
  if (buffers_[kGLElementArraySlot] == buffer) BindIndexBuffer(0);
  auto clear = [&](int32_t slot) {
    if (buffers_[slot] == buffer) BindBuffer(slot, 0);
  };
  // These targets exist only where the capability does, and binding to an unknown target is a GL
  // error, so the capability is tested before the slot.
  if (gl.glHasCopyBuffer) {
    clear(kGLCopyReadSlot);
    clear(kGLCopyWriteSlot);
  }
  if (capabilities_->supportsCompute) clear(kGLDispatchIndirectSlot);
  if (gl.glHasDrawIndirect) clear(kGLDrawIndirectSlot);
  const struct {
    int firstSlot;
    int32_t count;
    GLenum target;
  } indexed[] = {
      {kGLUniformBufferSlots, kUniformBufferIndices, GL_UNIFORM_BUFFER},
      {kGLTransformFeedbackSlots, kTransformFeedbackIndices, GL_TRANSFORM_FEEDBACK_BUFFER},
      {kGLShaderStorageSlots, kShaderStorageIndices, GL_SHADER_STORAGE_BUFFER},
      {kGLAtomicCounterSlots, kAtomicCounterIndices, GL_ATOMIC_COUNTER_BUFFER},
  };
  // One buffer may sit at several indexed points at once, so the walk does not stop at the first
  // match.
  for (const auto& binding : indexed) {
    for (int32_t i = 0; i < binding.count; ++i) {
      if (buffers_[binding.firstSlot + i] != buffer) continue;
      buffers_[binding.firstSlot + i] = 0;
      glBindBufferBase(binding.target, static_cast<GLuint>(i), 0);
    }
  }
  // Deletion comes after the unbinding, and the caller's name is overwritten last because both
  // calls here still read it.
  glDeleteBuffers(1, name);
  liveBuffers_.erase(*name);
  *name = kDeletedGLName;
}

// The attribute is enabled before the record is compared: after DisableVertexAttribute the pointer
// may be unchanged, yet the array must be switched on again.
void GLApi::SetVertexAttribute(int32_t index, GLuint buffer, int32_t kind, int32_t componentCount,
                               int32_t componentType, GLsizei stride, uintptr_t offset) {
  if (index < 0 || index >= kGLMaxVertexAttributes || translation == nullptr) return;
  const uint32_t bit = 1u << index;
  if ((enabledAttributes_ & bit) == 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(index));
    enabledAttributes_ |= bit;
  }
  // Packs the format into one word: the kind's code lowest, the component count in bits 8 to 15,
  // the component type in bits 16 to 23. A count of 3 with type 2 adds 0x020300.
  const GLVertexAttributeRecord record = {
      offset, static_cast<uint32_t>(stride), buffer,
      GetGLVertexAttributeKind(kind) | (static_cast<uint32_t>(componentCount) & 0xFF) << 8 |
          (static_cast<uint32_t>(componentType) & 0xFF) << 16};
  if (cacheValid_ && record == attributes_[index]) return;
  attributes_[index] = record;
  // GL captures the buffer bound to the array target when the pointer is set, so this bind must
  // come before the pointer calls.
  BindBuffer(kGLArraySlot, buffer);
  const GLenum type = translation->GetVertexComponentType(componentType);
  const void* pointer = reinterpret_cast<const void*>(offset);
  const GLuint attribute = static_cast<GLuint>(index);
  // Kind 0 converts integers to floats as they are and kind 1 normalises them: an unsigned byte of
  // 255 reads as 255.0 or 1.0. Kind 2 keeps integers and kind 3 keeps doubles.
  switch (kind) {
    case 0:
    case 1:
      glVertexAttribPointer(attribute, componentCount, type, kind == 1 ? GL_TRUE : GL_FALSE, stride, pointer);
      break;
    case 2:
      glVertexAttribIPointer(attribute, componentCount, type, stride, pointer);
      break;
    case 3:
      glVertexAttribLPointer(attribute, componentCount, type, stride, pointer);
      break;
    default:
      break;
  }
}

// While the cache is not valid the GL call is made even if the mask says the attribute is already
// off.
void GLApi::DisableVertexAttribute(int32_t index) {
  if (index < 0 || index >= kGLMaxVertexAttributes) return;
  const uint32_t bit = 1u << index;
  if (cacheValid_ && (enabledAttributes_ & bit) == 0) return;
  enabledAttributes_ &= ~bit;
  glDisableVertexAttribArray(static_cast<GLuint>(index));
}

// Vertex arrays are not shared between contexts, so the name travels with the context that made
// it.
GLObjectPair GLApi::GenVertexArray() {
  GLuint name = 0;
  glGenVertexArrays(1, &name);
  return {name, contextHandle_};
}

// A pair from another context is asked about as kInvalidGLName, so an array of this context with
// the same number cannot answer for it.
bool GLApi::IsVertexArray(GLObjectPair pair) {
  return glIsVertexArray(pair.name != 0 && pair.owner != contextHandle_ ? kInvalidGLName : pair.name) != 0;
}
