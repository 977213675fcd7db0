/*
 * Walks a program's value stream front to back: the loose list, one value list per constant
 * buffer, the texture list, then buffer pairs closed by an end word. Constant values land in the
 * CPU shadow of a ConstantBufferRecord, whose dirty flag tells that it was written; textures and
 * buffers go to the device for the program's stage. Each section begins where the one before it
 * ended, so none can be skipped without being read.
 */
#include "graphics/d3d11/d3d11_program_parameters.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/device/render_device.h"

namespace {

// Truncation toward zero; values outside the 32-bit range (and NaN) are clamped.
int32_t ToInteger(float value) {
  // The comparison is negated so that NaN, for which it is false, also lands here and becomes 0.
  if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
  // 2147483648 is one past INT32_MAX, and casting an out-of-range float is undefined in C++, so
  // such values must leave before the cast.
  if (!(value < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

bool IsInteger(const ValueParameter& parameter) { return parameter.fourth != 0; }

// count elements of words words each, 16 bytes apart in the shadow; dirty only when a word changes.
void WriteElements(ConstantBufferRecord& record, const ValueParameter& parameter, const uint8_t* values,
                   int32_t count, uint32_t words, bool compare) {
  const uint32_t offset = static_cast<uint32_t>(parameter.registerOrOffset);
  // The last element ends after its own words, without padding to 16 bytes: 3 elements of 2 words
  // reach 2 * 16 + 8 = 40 bytes.
  const uint64_t reach = static_cast<uint64_t>(count - 1) * 16 + 4ull * words;
  // Testing offset against the size first keeps record.size - offset from wrapping below zero.
  if (parameter.registerOrOffset < 0 || offset > record.size || reach > record.size - offset) {
    ENGINE_ERROR("Direct3D 11: parameter %d at offset %d leaves its constant buffer of %u bytes", parameter.name,
                 parameter.registerOrOffset, record.size);
    return;
  }
  for (int32_t element = 0; element < count; ++element) {
    uint8_t* target = record.shadow + offset + 16 * static_cast<uint32_t>(element);
    for (uint32_t w = 0; w < words; ++w) {
      uint32_t word;
      // Source values are packed while the shadow is not: with 2 words, element 1 is read at byte
      // 8 but written 16 bytes past the offset.
      memcpy(&word, values + 4 * (static_cast<uint32_t>(element) * words + w), 4);
      if (IsInteger(parameter)) {
        float number;
        memcpy(&number, &word, 4);
        const int32_t converted = ToInteger(number);
        memcpy(&word, &converted, 4);
      }
      if (compare && memcmp(target + 4 * w, &word, 4) == 0) continue;
      memcpy(target + 4 * w, &word, 4);
      record.dirty = true;
    }
  }
}

void WriteMatrices(ConstantBufferRecord& record, const ValueParameter& parameter, const uint8_t* values,
                   int32_t count) {
  const uint32_t offset = static_cast<uint32_t>(parameter.registerOrOffset);
  const uint64_t length = static_cast<uint64_t>(count) * 64;
  if (parameter.registerOrOffset < 0 || offset > record.size || length > record.size - offset) {
    ENGINE_ERROR("Direct3D 11: matrix %d at offset %d leaves its constant buffer of %u bytes", parameter.name,
                 parameter.registerOrOffset, record.size);
    return;
  }
  // Up to four matrices are compared whole first.
  if (count <= 4 && memcmp(record.shadow + offset, values, length) == 0) return;
  // More than four matrices come here uncompared, so they mark the record dirty even when nothing
  // differs.
  for (int32_t element = 0; element < count; ++element) {
    memcpy(record.shadow + offset + 64 * static_cast<uint32_t>(element), values + 64 * element, 64);
  }
  record.dirty = true;
}

}  // namespace

bool ApplyD3D11ProgramParameters(RenderDevice& device, ConstantBufferManager& manager,
                                 const D3D11ShaderProgram& program, const GpuProgramParameters& parameters,
                                 const uint8_t* stream, DynamicArray<ConstantBufferRecord*>* list) {
  if (stream == nullptr) return false;
  const uint8_t* end = stream + parameters.GetStreamSize();
  const int32_t stage = program.stage;
  // The loose section is empty for this back-end: passed over.
  const uint8_t* position =
      ReadValueList(parameters.GetLooseList(), stream, end, [](uint32_t, const ValueParameter&, const uint8_t*, int32_t) {});
  for (int32_t b = 0; b < parameters.GetConstantBufferCount() && position != nullptr; ++b) {
    const ConstantBufferParameters& buffer = parameters.GetConstantBuffer(b);
    const uint32_t nameId = static_cast<uint32_t>(buffer.name) & 0xFFFF;
    const uint32_t size = buffer.size > 0 ? static_cast<uint32_t>(buffer.size) : 0;
    ConstantBufferRecord* record = size > 0 ? manager.FindOrCreate(nameId, size, nullptr) : nullptr;
    if (record != nullptr) manager.SetStageSlot(nameId, stage, buffer.bindIndex, size);
    position = ReadValueList(buffer.list, position, end,
                             [&](uint32_t, const ValueParameter& parameter, const uint8_t* values, int32_t count) {
                               // A buffer without a record still has its list read, which moves
                               // position on to the next section; only the writes are dropped.
                               if (record == nullptr) return;
                               if ((parameter.flags & kValueParameterMatrix) != 0) {
                                 WriteMatrices(*record, parameter, values, count);
                               } else {
                                 const uint32_t words = parameter.columns > 1 ? parameter.columns : 1;
                                 // Words are held to 1 to 4, one 16-byte register. Up to 16
                                 // elements are compared with the shadow; longer arrays are
                                 // written outright.
                                 WriteElements(*record, parameter, values, count, words > 4 ? 4 : words, count <= 16);
                               }
                             });
    if (record != nullptr && list != nullptr) list->PushBack(record);
  }
  if (position == nullptr) {
    ENGINE_ERROR("Direct3D 11: the value stream of a program for stage %d is cut short", stage);
    return false;
  }
  int32_t textureCount = 0;
  if (end - position < 4) return false;
  memcpy(&textureCount, position, 4);
  // Each texture entry takes 12 bytes after the count. With 30 bytes left, 30 / 12 = 2, so a count
  // of 3 is refused; dividing avoids an overflow from multiplying the count.
  if (textureCount < 0 || static_cast<size_t>(end - position - 4) / 12 < static_cast<size_t>(textureCount)) {
    ENGINE_ERROR("Direct3D 11: the texture list of a program for stage %d is cut short", stage);
    return false;
  }
  position = SubmitProgramBindingList(position, device, stage);
  // Then (buffer parameter, compute buffer id) pairs up to the end word: each buffer's view goes to
  // the parameter's register of the stage.
  auto& d3d11 = static_cast<D3D11RenderDevice&>(device);
  while (end - position >= 4) {
    uint32_t index;
    memcpy(&index, position, 4);
    position += 4;
    // Only the end word gives success; running out of bytes or meeting an index outside the buffer
    // table leads to the error below.
    if (index == 0xFFFFFFFFu) return true;
    if (end - position < 4 || index >= parameters.GetBufferCount()) break;
    int32_t bufferId;
    memcpy(&bufferId, position, 4);
    position += 4;
    d3d11.SetStageBuffer(stage, parameters.GetBuffer(index).registerIndex, bufferId);
  }
  ENGINE_ERROR("Direct3D 11: the buffer list of a program for stage %d is cut short or names no buffer", stage);
  return false;
}
