// GpuProgramParameters: the parameter lists of one GPU program (loose values, constant buffers,
// textures, buffers, bindings) and the value stream a back-end receives for it from a shader value
// sheet. Stream words are little-endian 32-bit:
//   loose block, then one block per constant buffer: for each parameter the sheet holds (floats,
//     vectors, matrices) a header {position in its list (bits 0-15), element count (bits 16-31)}
//     and the values; each block ends with 0x0000FFFF (a buffer of kind 2 has only the end word);
//   texture list: a count word, then 12-byte entries {register, sampler, texture id};
//   buffer list: {position, value} pairs, ended by -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/programs/command_patch.h"
#include "graphics/device/programs/builtin_matrix_bindings.h"

class RenderDevice;
class ShaderValueSheet;
struct TextureParameter;
struct TextureBinding;

// A value as a source answers it: the elements and how many there are (data null, count 0: none).
struct ProgramValueRef {
  const void* data = nullptr;
  uint16_t count = 0;
};

// Where resolved parameter values come from. The render pipeline answers from its per-draw and
// global sheets, its built-in values and its default textures; the parameter layout only knows
// which values a program takes and how they are laid out.
class ProgramValueSource {
 public:
  // kind 0 floats, 1 vectors, 2 matrices.
  virtual ProgramValueRef Value(int32_t kind, int32_t id) const = 0;
  virtual TextureBinding Texture(const TextureParameter& parameter) const = 0;
  // The buffer's handle, 0 for none.
  virtual uint32_t Buffer(int32_t id) const = 0;

 protected:
  ~ProgramValueSource() = default;
};

constexpr uint32_t kValueStreamBlockEnd = 0x0000FFFFu;
constexpr int32_t kConstantBufferNotStreamed = 2;
constexpr uint8_t kValueParameterMatrix = 1;

struct ValueParameter {
  int32_t name;
  int32_t registerOrOffset;
  int32_t arraySize;  // 0 counts as 1
  int32_t fourth;
  uint8_t rows, columns, flags, unused;
};

struct TextureParameter {
  int32_t name;
  int32_t registerIndex;
  int32_t sampler;
  int32_t dimension;  // 1 accepts any
};

struct BufferParameter {
  int32_t name;
  int32_t registerIndex;
  int32_t a, b;
};

struct BindingParameter {
  int32_t name;
  int32_t a, b;
};

struct ValueParameterList {
  DynamicArray<ValueParameter> values;
  int32_t floatCount = 0, vectorCount = 0, matrixCount = 0;
};

struct ConstantBufferParameters {
  int32_t name;
  int32_t index;
  int32_t size;
  int32_t kind;  // kConstantBufferNotStreamed: the engine does not stream its values
  ValueParameterList list;
  int32_t bindIndex = -1;  // the slot the program binds the buffer at; -1 when it names none
};

class GpuProgramParameters {
 public:
  GpuProgramParameters();
  ~GpuProgramParameters();
  GpuProgramParameters(const GpuProgramParameters&) = delete;
  GpuProgramParameters& operator=(const GpuProgramParameters&) = delete;

  // Appends to the loose list (constantBuffer < 0) or to a constant buffer's list; names that are
  // not built-in go into usedNames when it is given. False when memory runs out or the buffer index
  // is unknown.
  bool AddValue(int32_t name, int32_t registerOrOffset, int32_t arraySize, int32_t fourth, int32_t columns,
                int32_t constantBuffer, DynamicArray<int32_t>* usedNames);
  // Nothing (true) when the constant buffer already holds this member.
  bool AddValueEx(int32_t name, int32_t registerOrOffset, int32_t arraySize, int32_t fourth, int32_t rows,
                  int32_t columns, int32_t constantBuffer, uint8_t flags, DynamicArray<int32_t>* usedNames);
  bool AddTexture(int32_t name, int32_t registerIndex, int32_t sampler, int32_t dimension,
                  DynamicArray<int32_t>* usedNames);
  bool AddBuffer(int32_t name, int32_t registerIndex, int32_t a, int32_t b, DynamicArray<int32_t>* usedNames);
  bool AddBinding(int32_t name, int32_t a, int32_t b, DynamicArray<int32_t>* usedNames);
  // Index of the new constant buffer, -1 when memory runs out.
  int32_t AddConstantBuffer(int32_t name, int32_t size, int32_t kind);

  // Sorts every list by (rows, columns, matrix flag), counts its floats, vectors and matrices, and
  // computes the stream size.
  void Finalize();

  // The stream for a back-end: present parameters only, counts the smaller of the sheet's and the
  // parameter's. False when memory runs out (out keeps what it had).
  bool WriteValueStream(const ShaderValueSheet& values, DynamicArray<uint8_t>& out) const;
  // The recorded stream: every parameter with its own count, what the sheet lacks as zeros;
  // textures of built-in names from the device; *unresolved when a texture was found nowhere.
  // patches: while a command list is recorded, where each value taken from a sheet lies.
  bool RecordValueBlocks(const ShaderValueSheet& values, const RenderDevice* device, DynamicArray<uint8_t>& out,
                         bool* unresolved, CommandPatchTables* patches = nullptr) const;

  // The values of every parameter as the look-up family resolves them (built-in values, the
  // per-draw sheet, the global sheet, defaults): the blocks of the recorded stream with each
  // parameter's own count, the bound textures (the default texture of a dimension where none is
  // found) and the buffers whose handle is not 0. Either sheet may be null. False when memory runs
  // out (out keeps what it had).
  bool WriteResolvedValues(const ProgramValueSource& source, DynamicArray<uint8_t>& out) const;

  // Replaces every list with a copy of the source's; false (this unchanged) when memory runs out.
  bool CopyFrom(const GpuProgramParameters& source);
  // Calls visit for the property id of every parameter (values, textures, buffers, bindings).
  template <typename Visit>
  void ForEachPropertyId(Visit visit) const {
    for (const ValueParameter& value : loose_.values) visit(value.name);
    for (const ConstantBufferParameters& buffer : constantBuffers_) {
      for (const ValueParameter& value : buffer.list.values) visit(value.name);
    }
    for (const TextureParameter& texture : textures_) visit(texture.name);
    for (const BufferParameter& bufferParameter : buffers_) visit(bufferParameter.name);
    for (const BindingParameter& binding : bindings_) visit(binding.name);
  }

  int32_t GetStreamSize() const { return streamSize_; }
  const ValueParameterList& GetLooseList() const { return loose_; }
  const ValueParameterList& GetConstantBufferList(int32_t index) const { return constantBuffers_[index].list; }
  int32_t GetConstantBufferCount() const { return static_cast<int32_t>(constantBuffers_.size); }
  const ConstantBufferParameters& GetConstantBuffer(int32_t index) const { return constantBuffers_[index]; }
  void SetConstantBufferBindIndex(int32_t index, int32_t bindIndex) { constantBuffers_[index].bindIndex = bindIndex; }
  size_t GetTextureCount() const { return textures_.size; }
  size_t GetBufferCount() const { return buffers_.size; }
  size_t GetBindingCount() const { return bindings_.size; }
  const TextureParameter& GetTexture(size_t index) const { return textures_[index]; }
  const BufferParameter& GetBuffer(size_t index) const { return buffers_[index]; }
  const BindingParameter& GetBinding(size_t index) const { return bindings_[index]; }
  // Where the program reads the built-in matrices: filled by the parameter scan instead of the
  // value lists; every entry without a location until then.
  BuiltinMatrixBindings& GetBuiltinMatrixBindings() { return builtinMatrices_; }
  const BuiltinMatrixBindings& GetBuiltinMatrixBindings() const { return builtinMatrices_; }

 private:
  ValueParameterList* ListFor(int32_t constantBuffer);
  bool WriteStream(const ShaderValueSheet& values, const RenderDevice* device, bool recorded,
                   DynamicArray<uint8_t>& out, bool* unresolved, CommandPatchTables* patches) const;

  ValueParameterList loose_;
  DynamicArray<TextureParameter> textures_;
  DynamicArray<BindingParameter> bindings_;
  DynamicArray<BufferParameter> buffers_;
  DynamicArray<ConstantBufferParameters> constantBuffers_;
  BuiltinMatrixBindings builtinMatrices_;
  int32_t streamSize_ = 8;
};

// The bytes of one element of a value parameter in a stream: 64 for a matrix, 4 for a one-column
// value, 16 for a vector.
size_t ValueStreamElementSize(const ValueParameter& parameter);
void ReportUnknownStreamParameter(uint32_t index, size_t listSize);
// The length of a stream that the device layer wrote for the parameters (the render worker passes
// streams without their sizes): its lists up to their end markers, the texture bindings and the
// storage-buffer pairs up to their end. A list naming a parameter the program lacks ends the stream
// there (ApplyProgramValues reports it).
size_t MeasureProgramValueStream(const GpuProgramParameters& parameters, const uint8_t* stream);
// Reads one value list of a stream, calling apply(index, parameter, values, count) for each entry
// with its count cut to the parameter's declared elements (entries left with none are skipped).
// The position after the list's end word, or null when the stream is cut short or names a parameter
// the list does not have (reported).
template <typename Apply>
const uint8_t* ReadValueList(const ValueParameterList& list, const uint8_t* position, const uint8_t* end, Apply apply) {
  while (end - position >= 4) {
    uint32_t header;
    std::memcpy(&header, position, 4);
    position += 4;
    const uint32_t index = header & 0xFFFF;
    if (index == 0xFFFF) return position;
    int32_t count = static_cast<int32_t>(header >> 16);
    if (index >= list.values.size) {
      ReportUnknownStreamParameter(index, list.values.size);
      return nullptr;
    }
    const ValueParameter& parameter = list.values[index];
    const size_t elementSize = ValueStreamElementSize(parameter);
    if (static_cast<size_t>(end - position) < elementSize * static_cast<size_t>(count)) return nullptr;
    const uint8_t* values = position;
    position += elementSize * static_cast<size_t>(count);
    const int32_t declared = parameter.arraySize > 0 ? parameter.arraySize : 1;
    if (count > declared) count = declared;
    if (count > 0) apply(index, parameter, values, count);
  }
  return nullptr;
}

// OpenGL programs keep their uniform values in one flat float array: for each value parameter, the
// loose list first and then every constant buffer's list in order, appends its running offset to
// bindingTable and advances by rows x columns x max(array size, 1); then grows defaultValues to the
// total, filling the new entries with defaultValue. The total, or -1 (nothing changed) when memory
// runs out.
int32_t ComputeUniformOffsets(DynamicArray<int32_t>& bindingTable, const GpuProgramParameters& parameters,
                              DynamicArray<float>& defaultValues, float defaultValue);

// Installs WriteValueStream and RecordValueBlocks as the device layer's value-stream hooks.
void InstallProgramValueStreamHooks();
void RemoveProgramValueStreamHooks();
