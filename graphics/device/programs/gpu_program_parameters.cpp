/*
 * Collects the values, textures, buffers and bindings a GPU program reads and writes their current
 * contents as one flat byte stream. The Add methods fill the lists; Finalize then sorts each value
 * list into floats, vectors and matrices and counts them. The stream writers walk by those counts,
 * so Finalize has to run after the last Add and before a write. WriteStream and
 * WriteResolvedValues share one frame and differ in where the contents come from. Block headers
 * name a parameter by its place in the sorted list, so a reader such as MeasureProgramValueStream
 * needs the same finalized lists.
 */
#include "graphics/device/programs/gpu_program_parameters.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"

namespace {

constexpr MemoryTag kMemoryTagProgramParameters = 20;

// True also when there is nothing to note: no array was given, or the name carries the
// kBuiltinVectorFlag bit. False means the array could not grow. Repeated names are not filtered,
// so a name added twice is listed twice.
bool NoteUsedName(int32_t name, DynamicArray<int32_t>* usedNames) {
  if (usedNames == nullptr || (static_cast<uint32_t>(name) & kBuiltinVectorFlag) != 0) return true;
  return usedNames->PushBack(name) != nullptr;
}

// An array size of 0 marks a plain value, which still takes one element in the stream.
int32_t ElementCount(int32_t arraySize) { return arraySize == 0 ? 1 : arraySize; }

// Appends bytes to a stream that grows by doubling; false (nothing appended) without memory.
class StreamWriter {
 public:
  // The array may already hold bytes. start_ remembers where this writer began, so that Offset
  // counts from there and Abandon keeps what was there before.
  explicit StreamWriter(DynamicArray<uint8_t>& out) : out_(out), start_(out.size) {}
  // Null bytes append zeros, which the block writers use to fill elements that have no value.
  bool Append(const void* bytes, size_t count) {
    if (!Room(count)) return false;
    if (bytes != nullptr) {
      std::memcpy(out_.data + out_.size, bytes, count);
    } else {
      std::memset(out_.data + out_.size, 0, count);
    }
    out_.size += count;
    return true;
  }
  bool Word(uint32_t word) { return Append(&word, 4); }
  // The position of the next word, for a count written later.
  size_t Position() const { return out_.size; }
  // The same, counted from the start of what this writer appends.
  int32_t Offset() const { return static_cast<int32_t>(out_.size - start_); }
  // Takes a position from Position, an index from the start of the array and not a pointer, so it
  // stays right when growth has moved the storage in between.
  void Patch(size_t position, uint32_t word) { std::memcpy(out_.data + position, &word, 4); }
  // Drops what this writer appended (a stream cut short by a failed growth is never handed on).
  void Abandon() { out_.size = start_; }

 private:
  // With 60 bytes used of 64, a request for 16 needs 76 and reserves 128; an empty array takes
  // exactly what is needed, since twice zero is too little.
  bool Room(size_t count) {
    const size_t needed = out_.size + count;
    if (out_.Capacity() >= needed) return true;
    const size_t doubled = out_.Capacity() * 2;
    return out_.ReserveElements(doubled > needed ? doubled : needed);
  }
  DynamicArray<uint8_t>& out_;
  size_t start_;
};

// One block of the stream. recorded: every parameter with its own count, zeros for what the sheet
// lacks; otherwise only present parameters with the smaller count. patches (recorded streams of a
// command list only): where each value's elements lie in the stream.
bool WriteBlock(const ValueParameterList& list, const ShaderValueSheet& values, bool recorded, StreamWriter& out,
                CommandPatchTables* patches) {
  const int32_t counts[3] = {list.floatCount, list.vectorCount, list.matrixCount};
  const int32_t categories[3] = {kSheetFloat, kSheetVector, kSheetMatrix};
  const uint32_t sizes[3] = {4, 16, 64};
  // Runs on across the three kinds, because the list holds its floats first, then vectors, then
  // matrices. With 2 floats, the first vector has position 2.
  int32_t position = 0;
  for (int kind = 0; kind < 3; ++kind) {
    for (int32_t k = 0; k < counts[kind]; ++k, ++position) {
      const ValueParameter& parameter = list.values[position];
      const int32_t wanted = ElementCount(parameter.arraySize);
      const int32_t index = values.Find(categories[kind], parameter.name);
      if (index < 0 && !recorded) continue;
      int32_t stored = 0;
      if (index >= 0) {
        // The sheet packs the element count into the entry word; a stored 0 stands for a single
        // value. stored stays 0 only when the sheet lacks the name.
        stored = static_cast<int32_t>((values.entries[index] >> kSheetEntryCountShift) & kSheetEntryCountMask);
        if (stored == 0) stored = 1;
      }
      // For a parameter of 4 elements with 2 in the sheet, a recorded stream writes count 4, two
      // values and two zeroed elements; the other form writes count 2 and the two values.
      // Recording the full count leaves room for a later patch to fill the whole array.
      const int32_t written = recorded ? wanted : std::min(stored, wanted);
      const int32_t copied = std::min(stored, written);
      // Position in the low half, count in the high half: position 3 with 2 elements gives
      // 0x00020003. Readers take 0xFFFF in the low half as the end of the block, so a list must
      // stay shorter than that.
      const uint32_t header = static_cast<uint32_t>(position & 0xFFFF) | (static_cast<uint32_t>(written) << 16);
      if (!out.Word(header)) return false;
      // Taken after the header is written, so the offset is that of the first value byte. The
      // loop's kinds 0 to 2 equal the float, vector and matrix patch kinds, and index -1 makes the
      // patch look its value up by name. A patch that cannot be stored is counted by Add as
      // unpatchable and does not stop the stream.
      if (patches != nullptr && written > 0) {
        patches->Add(kind, {-1, parameter.name, out.Offset(), 0, static_cast<uint16_t>(written)});
      }
      // A name the sheet lacks has copied at 0, so ValueAt is not reached with a negative index.
      if (copied > 0 && !out.Append(values.ValueAt(index), sizes[kind] * static_cast<size_t>(copied))) return false;
      if (written > copied && !out.Append(nullptr, sizes[kind] * static_cast<size_t>(written - copied))) return false;
    }
  }
  return out.Word(kValueStreamBlockEnd);
}

// The frame every stream shares: the loose block, a block per constant buffer (only its end for a
// buffer the engine does not stream), the texture list after its count, the {position, value}
// buffer pairs and the end word. texture and buffer answer false for an entry that is left out; note
// hears where each texture id and buffer value that is written lies (kind, index, offset).
template <typename Block, typename Texture, typename Buffer, typename Note>
bool WriteStreamFrame(StreamWriter& writer, const ValueParameterList& loose,
                      const DynamicArray<ConstantBufferParameters>& constantBuffers, size_t textureCount,
                      size_t bufferCount, Block block, Texture texture, Buffer buffer, Note note) {
  bool written = block(loose);
  for (size_t b = 0; written && b < constantBuffers.size; ++b) {
    // The end word is written even for a buffer that is not streamed: readers expect one block per
    // constant buffer and would otherwise take the next block for this one.
    written = constantBuffers[b].kind == kConstantBufferNotStreamed ? writer.Word(kValueStreamBlockEnd)
                                                                    : block(constantBuffers[b].list);
  }
  // Entries may be left out below, so the count is known only after the loop; a zero word holds
  // its place until Patch fills it in.
  const size_t countPosition = writer.Position();
  written = written && writer.Word(0);
  uint32_t textures = 0;
  for (size_t t = 0; written && t < textureCount; ++t) {
    TextureBinding entry;
    if (!texture(t, &entry)) continue;
    // Must come before the append: the writer then stands at the start of the entry, and adding
    // the field's offset gives the place of the texture id itself.
    note(kCommandPatchTexture, t, writer.Offset() + static_cast<int32_t>(offsetof(TextureBinding, texture)));
    written = writer.Append(&entry, sizeof entry);
    ++textures;
  }
  if (written) writer.Patch(countPosition, textures);
  for (size_t i = 0; written && i < bufferCount; ++i) {
    uint32_t value;
    if (!buffer(i, &value)) continue;
    // The pair starts with the buffer's place in the list, not its register, so a reader can match
    // pairs even when some buffers are left out. The note follows this word so that it hears the
    // offset of the value.
    written = writer.Word(static_cast<uint32_t>(i));
    note(kCommandPatchBuffer, i, writer.Offset());
    written = written && writer.Word(value);
  }
  // Negative when read as a signed number, unlike a buffer position, which is how a reader knows
  // the pairs have ended.
  written = written && writer.Word(0xFFFFFFFFu);
  if (!written) writer.Abandon();
  return written;
}

// Null parameters or values answer false with nothing written; otherwise the result is that of
// WriteValueStream.
bool WriteStreamHook(const GpuProgramParameters* parameters, const ShaderValueSheet* values,
                     DynamicArray<uint8_t>& out) {
  return parameters != nullptr && values != nullptr && parameters->WriteValueStream(*values, out);
}

// With null parameters or values, unresolved is left as the caller set it; otherwise WriteStream
// clears it before it starts.
bool RecordBlocksHook(const GpuProgramParameters* parameters, const ShaderValueSheet* values, RenderDevice* device,
                      DynamicArray<uint8_t>& out, bool* unresolved, CommandPatchTables* patches) {
  return parameters != nullptr && values != nullptr &&
         parameters->RecordValueBlocks(*values, device, out, unresolved, patches);
}

}  // namespace

GpuProgramParameters::GpuProgramParameters() {
  loose_.values.tag = textures_.tag = bindings_.tag = buffers_.tag = constantBuffers_.tag = kMemoryTagProgramParameters;
  builtinMatrices_.Clear();
}

// The value list inside each constant buffer is freed before the array of buffers, which holds the
// only way to reach it.
GpuProgramParameters::~GpuProgramParameters() {
  loose_.values.FreeStorage();
  for (ConstantBufferParameters& buffer : constantBuffers_) buffer.list.values.FreeStorage();
  constantBuffers_.FreeStorage();
  textures_.FreeStorage();
  bindings_.FreeStorage();
  buffers_.FreeStorage();
}

// A negative number means the loose list. The result points into constantBuffers_, whose storage
// may move when a buffer is added, so it is for immediate use.
ValueParameterList* GpuProgramParameters::ListFor(int32_t constantBuffer) {
  if (constantBuffer < 0) return &loose_;
  if (static_cast<size_t>(constantBuffer) >= constantBuffers_.size) {
    ENGINE_ERROR("A program parameter names constant buffer %d of %zu", constantBuffer, constantBuffers_.size);
    return nullptr;
  }
  return &constantBuffers_[constantBuffer].list;
}

// The returned index is what AddValue and AddValueEx take as constantBuffer. Check for -1 before
// passing it on, since a negative number there would put the values into the loose list.
int32_t GpuProgramParameters::AddConstantBuffer(int32_t name, int32_t size, int32_t kind) {
  ConstantBufferParameters buffer{name, static_cast<int32_t>(constantBuffers_.size), size, kind, {}};
  buffer.list.values.tag = kMemoryTagProgramParameters;
  if (constantBuffers_.PushBack(buffer) == nullptr) return -1;
  return buffer.index;
}

// Stores one row and no flags, so Finalize counts the value as a float when it has one column and
// as a vector otherwise; matrices go through AddValueEx. On false the parameter may already be in
// the list, with only its used name not stored.
bool GpuProgramParameters::AddValue(int32_t name, int32_t registerOrOffset, int32_t arraySize, int32_t fourth,
                                    int32_t columns, int32_t constantBuffer, DynamicArray<int32_t>* usedNames) {
  ValueParameterList* list = ListFor(constantBuffer);
  if (list == nullptr) return false;
  const ValueParameter parameter{name, registerOrOffset, arraySize, fourth, 1, static_cast<uint8_t>(columns), 0, 0};
  return list->values.PushBack(parameter) != nullptr && NoteUsedName(name, usedNames);
}

bool GpuProgramParameters::AddValueEx(int32_t name, int32_t registerOrOffset, int32_t arraySize, int32_t fourth,
                                      int32_t rows, int32_t columns, int32_t constantBuffer, uint8_t flags,
                                      DynamicArray<int32_t>* usedNames) {
  ValueParameterList* list = ListFor(constantBuffer);
  if (list == nullptr) return false;
  // Inside a constant buffer the first member of a name wins: a repeat answers true, changes
  // nothing and is not noted again. The loose list takes repeats as they come.
  if (constantBuffer >= 0) {
    for (const ValueParameter& member : list->values) {
      if (member.name == name) return true;
    }
  }
  const ValueParameter parameter{name, registerOrOffset, arraySize, fourth, static_cast<uint8_t>(rows),
                                 static_cast<uint8_t>(columns), flags, 0};
  return list->values.PushBack(parameter) != nullptr && NoteUsedName(name, usedNames);
}

bool GpuProgramParameters::AddTexture(int32_t name, int32_t registerIndex, int32_t sampler, int32_t dimension,
                                      DynamicArray<int32_t>* usedNames) {
  return textures_.PushBack({name, registerIndex, sampler, dimension}) != nullptr && NoteUsedName(name, usedNames);
}

// The order of these calls matters: a buffer's place in the list is the number written before its
// value in the stream.
bool GpuProgramParameters::AddBuffer(int32_t name, int32_t registerIndex, int32_t a, int32_t b,
                                     DynamicArray<int32_t>* usedNames) {
  return buffers_.PushBack({name, registerIndex, a, b}) != nullptr && NoteUsedName(name, usedNames);
}

// Bindings are kept and copied with the program but take no part in the value stream or its size.
bool GpuProgramParameters::AddBinding(int32_t name, int32_t a, int32_t b, DynamicArray<int32_t>* usedNames) {
  return bindings_.PushBack({name, a, b}) != nullptr && NoteUsedName(name, usedNames);
}

// Besides sorting, sums the stream size in 64 bits. Counts and size start from zero, so it can run
// again after more parameters were added; positions in streams written before that may no longer
// fit.
void GpuProgramParameters::Finalize() {
  int64_t size = 0;
  auto finalizeList = [&size](ValueParameterList& list) {
    // Orders by rows, then columns, then the matrix flag, so single-column values without the flag
    // lead among those of one row. The stable sort keeps equal shapes in the order they were
    // added.
    std::stable_sort(list.values.begin(), list.values.end(), [](const ValueParameter& a, const ValueParameter& b) {
      if (a.rows != b.rows) return a.rows < b.rows;
      if (a.columns != b.columns) return a.columns < b.columns;
      return (a.flags & kValueParameterMatrix) < (b.flags & kValueParameterMatrix);
    });
    list.floatCount = list.vectorCount = list.matrixCount = 0;
    size_t i = 0;
    // Three runs split the sorted list: leading single-column values, then entries up to the first
    // matrix, then the rest as matrices. An entry's size is its header word plus its elements, so
    // a vector array of 3 adds 4 + 16 * 3 = 52 bytes.
    for (; i < list.values.size && list.values[i].columns == 1 && (list.values[i].flags & kValueParameterMatrix) == 0;
         ++i) {
      ++list.floatCount;
      size += 4 + 4 * int64_t{ElementCount(list.values[i].arraySize)};
    }
    for (; i < list.values.size && (list.values[i].flags & kValueParameterMatrix) == 0; ++i) {
      ++list.vectorCount;
      size += 4 + 16 * int64_t{ElementCount(list.values[i].arraySize)};
    }
    for (; i < list.values.size; ++i) {
      ++list.matrixCount;
      size += 4 + 64 * int64_t{ElementCount(list.values[i].arraySize)};
    }
    // The end word that closes the list's block, present even when the list is empty.
    size += 4;
  };
  finalizeList(loose_);
  for (ConstantBufferParameters& buffer : constantBuffers_) finalizeList(buffer.list);
  // The last 8 bytes are the texture count word and the stream's end word. A program without
  // parameters thus comes to 4 + 8 = 12 bytes.
  size += 20 * static_cast<int64_t>(buffers_.size) + 12 * static_cast<int64_t>(textures_.size) + 8;
  // A sum too large for the field is held at INT32_MAX instead of wrapping to a negative size.
  streamSize_ = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// Values the sheet lacks are left out, and without a device a built-in texture is found only if
// the sheet holds it.
bool GpuProgramParameters::WriteValueStream(const ShaderValueSheet& values, DynamicArray<uint8_t>& out) const {
  return WriteStream(values, nullptr, false, out, nullptr, nullptr);
}

// Writes every value parameter at its full count and falls back to the device's built-in textures,
// so the layout of the value blocks does not depend on what the sheet holds.
bool GpuProgramParameters::RecordValueBlocks(const ShaderValueSheet& values, const RenderDevice* device,
                                             DynamicArray<uint8_t>& out, bool* unresolved,
                                             CommandPatchTables* patches) const {
  return WriteStream(values, device, true, out, unresolved, patches);
}

bool GpuProgramParameters::WriteStream(const ShaderValueSheet& values, const RenderDevice* device, bool recorded,
                                       DynamicArray<uint8_t>& out, bool* unresolved,
                                       CommandPatchTables* patches) const {
  if (unresolved != nullptr) *unresolved = false;
  StreamWriter writer(out);
  auto block = [&](const ValueParameterList& list) { return WriteBlock(list, values, recorded, writer, patches); };
  auto texture = [&](size_t t, TextureBinding* entry) {
    const TextureParameter& parameter = textures_[t];
    ShaderTextureBinding binding{};
    const int32_t index = values.Find(kSheetTexture, parameter.name);
    // The sheet comes first, so a value set there under a built-in name overrides the device's own
    // texture.
    if (index >= 0) {
      std::memcpy(&binding, values.ValueAt(index), sizeof binding);
    } else if (recorded && device != nullptr &&
               (static_cast<uint32_t>(parameter.name) & kBuiltinKindMask) == kBuiltinTextureFlag &&
               (static_cast<uint32_t>(parameter.name) & kBuiltinIndexMask) < static_cast<uint32_t>(kBuiltinTextureCount)) {
      std::memcpy(&binding, &device->builtins.textures[static_cast<uint32_t>(parameter.name) & kBuiltinIndexMask],
                  sizeof binding);
    } else {
      // Neither the sheet nor the device knows the name. The entry is dropped and the caller told,
      // but the stream goes on.
      if (unresolved != nullptr) *unresolved = true;
      // A binding left out of the stream cannot be patched in later.
      if (patches != nullptr) ++patches->unpatchable;
      return false;
    }
    // A known texture is still left out when its id is 0 or its dimension differs; a parameter of
    // dimension 1 accepts any. A parameter of dimension 2 thus drops a binding of dimension 3.
    // This does not count as unresolved.
    if (binding.textureId == 0 || (parameter.dimension != 1 && parameter.dimension != binding.dimension)) {
      if (patches != nullptr) ++patches->unpatchable;
      return false;
    }
    *entry = TextureBinding{parameter.registerIndex, parameter.sampler, static_cast<TextureId>(binding.textureId)};
    return true;
  };
  auto buffer = [&](size_t i, uint32_t* value) {
    const int32_t offset = values.FindBufferOffset(buffers_[i].name);
    // A buffer the sheet lacks gets no pair in the stream.
    if (offset < 0) return false;
    std::memcpy(value, values.values.data + offset, 4);
    return true;
  };
  // Patches carry the name with index -1, as those for values do, and cover one element.
  auto note = [&](int32_t kind, size_t index, int32_t offset) {
    if (patches == nullptr) return;
    const int32_t name = kind == kCommandPatchTexture ? textures_[index].name : buffers_[index].name;
    patches->Add(kind, {-1, name, offset, 0, 1});
  };
  const bool written = WriteStreamFrame(writer, loose_, constantBuffers_, textures_.size, buffers_.size, block, texture,
                                        buffer, note);
  // Entries left out are no failure; the frame answers false only when the stream could not grow.
  if (!written) ENGINE_REPORT(kReportMemoryError, "A program's value stream cannot be written: out of memory");
  return written;
}

namespace {
// One block of resolved values: {position, count} headers and the values, count the parameter's own.
bool WriteResolvedBlock(const ValueParameterList& list, const ProgramValueSource& source, StreamWriter& out) {
  // Counts and sizes follow the same order of kinds as WriteBlock, so both forms are read alike.
  const int32_t counts[3] = {list.floatCount, list.vectorCount, list.matrixCount};
  const uint32_t sizes[3] = {4, 16, 64};
  int32_t position = 0;
  for (int kind = 0; kind < 3; ++kind) {
    for (int32_t k = 0; k < counts[kind]; ++k, ++position) {
      const ValueParameter& parameter = list.values[position];
      const int32_t wanted = ElementCount(parameter.arraySize);
      const ProgramValueRef value = source.Value(kind, parameter.name);
      const int32_t copied = std::min<int32_t>(value.count, wanted);
      const uint32_t header = static_cast<uint32_t>(position & 0xFFFF) | (static_cast<uint32_t>(wanted) << 16);
      if (!out.Word(header)) return false;
      // A source that gives a count without data gets zeros here. With 2 elements for a parameter
      // of 4, two are copied and the next line zeroes the other two.
      if (!out.Append(value.data, sizes[kind] * static_cast<size_t>(copied))) return false;
      if (wanted > copied && !out.Append(nullptr, sizes[kind] * static_cast<size_t>(wanted - copied))) return false;
    }
  }
  return out.Word(kValueStreamBlockEnd);
}
}  // namespace

bool GpuProgramParameters::WriteResolvedValues(const ProgramValueSource& source, DynamicArray<uint8_t>& out) const {
  StreamWriter writer(out);
  auto block = [&](const ValueParameterList& list) { return WriteResolvedBlock(list, source, writer); };
  // Nothing is left out here, so the texture count equals the length of the texture list.
  auto texture = [&](size_t t, TextureBinding* entry) {
    *entry = source.Texture(textures_[t]);
    return true;
  };
  auto buffer = [&](size_t i, uint32_t* value) {
    *value = source.Buffer(buffers_[i].name);
    // A value of 0 means there is no buffer, and its pair is left out.
    return *value != 0;
  };
  const bool written = WriteStreamFrame(writer, loose_, constantBuffers_, textures_.size, buffers_.size, block, texture,
                                        buffer, [](int32_t, size_t, int32_t) {});
  if (!written) ENGINE_REPORT(kReportMemoryError, "A program's resolved values cannot be written: out of memory");
  return written;
}

namespace {
// Room is reserved first, so the element copies that follow need no check of their own.
template <typename T>
bool CopyArray(DynamicArray<T>& target, const DynamicArray<T>& source) {
  target.Clear();
  if (!target.ReserveElements(source.size)) return false;
  for (const T& element : source) target.PushBack(element);
  return true;
}
}  // namespace

// Builds everything in a local object and swaps at the end, so a failure leaves this one as it
// was. After the swap the local holds the old lists and its destructor frees them.
bool GpuProgramParameters::CopyFrom(const GpuProgramParameters& source) {
  if (this == &source) return true;
  GpuProgramParameters copy;
  bool copied = CopyArray(copy.loose_.values, source.loose_.values) && CopyArray(copy.textures_, source.textures_) &&
                CopyArray(copy.bindings_, source.bindings_) && CopyArray(copy.buffers_, source.buffers_) &&
                copy.constantBuffers_.ReserveElements(source.constantBuffers_.size);
  for (size_t b = 0; copied && b < source.constantBuffers_.size; ++b) {
    ConstantBufferParameters buffer = source.constantBuffers_[b];
    // The struct copy above also took the source's value list. It is replaced by an empty one
    // before filling, so that the two programs do not end up freeing the same storage.
    buffer.list.values = DynamicArray<ValueParameter>{};
    buffer.list.values.tag = kMemoryTagProgramParameters;
    copied = CopyArray(buffer.list.values, source.constantBuffers_[b].list.values);
    // Added even when its list failed to copy, so that the destructor of the local object frees
    // what the list had obtained. Room was reserved above.
    copy.constantBuffers_.PushBack(buffer);
  }
  if (!copied) {
    ENGINE_REPORT(kReportMemoryError, "A program's parameters cannot be copied: out of memory");
    return false;
  }
  // The counts and the stream size come along because the copied lists are already sorted; the
  // copy needs no Finalize. The constant buffers' counts came with their structs.
  copy.loose_.floatCount = source.loose_.floatCount;
  copy.loose_.vectorCount = source.loose_.vectorCount;
  copy.loose_.matrixCount = source.loose_.matrixCount;
  copy.streamSize_ = source.streamSize_;
  std::swap(loose_, copy.loose_);
  std::swap(textures_, copy.textures_);
  std::swap(bindings_, copy.bindings_);
  std::swap(buffers_, copy.buffers_);
  std::swap(constantBuffers_, copy.constantBuffers_);
  std::swap(streamSize_, copy.streamSize_);
  builtinMatrices_ = source.builtinMatrices_;
  return true;
}

void InstallProgramValueStreamHooks() { SetProgramValueStreamHooks(&WriteStreamHook, &RecordBlocksHook); }
void RemoveProgramValueStreamHooks() { SetProgramValueStreamHooks(nullptr, nullptr); }

// Appends one offset per parameter, loose list first and then the constant buffers in order, and
// returns the number of floats they take, or -1. Offsets count floats from 0 in each call: a 1x4
// value followed by an array of two 4x4 matrices gets 0 and 4, and the result is 36.
int32_t ComputeUniformOffsets(DynamicArray<int32_t>& bindingTable, const GpuProgramParameters& parameters,
                              DynamicArray<float>& defaultValues, float defaultValue) {
  size_t count = parameters.GetLooseList().values.size;
  for (int32_t i = 0; i < parameters.GetConstantBufferCount(); ++i) count += parameters.GetConstantBufferList(i).values.size;
  // Room first, so that a failure leaves both arrays as they were.
  int64_t total = 0;
  auto add = [&total](const ValueParameterList& list) {
    for (const ValueParameter& value : list.values) {
      total += static_cast<int64_t>(value.rows) * value.columns * (value.arraySize > 0 ? value.arraySize : 1);
    }
  };
  add(parameters.GetLooseList());
  for (int32_t i = 0; i < parameters.GetConstantBufferCount(); ++i) add(parameters.GetConstantBufferList(i));
  // The 64-bit total is checked before anything is placed, so the 32-bit offset below cannot
  // overflow.
  if (total > INT32_MAX || !bindingTable.ReserveElements(bindingTable.size + count) ||
      !defaultValues.ReserveElements(static_cast<size_t>(total))) {
    ENGINE_REPORT(kReportMemoryError, "A program's uniform offsets cannot be stored: out of memory");
    return -1;
  }
  int32_t offset = 0;
  auto place = [&bindingTable, &offset](const ValueParameterList& list) {
    for (const ValueParameter& value : list.values) {
      bindingTable.PushBack(offset);
      offset += value.rows * value.columns * (value.arraySize > 0 ? value.arraySize : 1);
    }
  };
  place(parameters.GetLooseList());
  for (int32_t i = 0; i < parameters.GetConstantBufferCount(); ++i) place(parameters.GetConstantBufferList(i));
  while (defaultValues.size < static_cast<size_t>(offset)) defaultValues.PushBack(defaultValue);
  // The defaults have been filled up to this length; entries that were there before keep their
  // values.
  return offset;
}

// Has to agree with the sizes the block writers use. The matrix flag is tested first, and vectors
// take 16 bytes whatever their width: an array of two 3-column vectors spans 32 bytes.
size_t ValueStreamElementSize(const ValueParameter& parameter) {
  return (parameter.flags & kValueParameterMatrix) != 0 ? 64 : parameter.columns == 1 ? 4 : 16;
}

void ReportUnknownStreamParameter(uint32_t index, size_t listSize) {
  ENGINE_ERROR("A value stream names parameter %u of a list of %zu", index, listSize);
}

namespace {

// Copies the bytes because a position in the stream need not be aligned for a direct read.
uint32_t ReadWord(const uint8_t* position) {
  uint32_t word;
  std::memcpy(&word, position, 4);
  return word;
}

// The position after a list's end marker, or (with *unknown set) after the header of a parameter
// the list does not have.
const uint8_t* SkipValueList(const ValueParameterList& list, const uint8_t* position, bool* unknown) {
  for (;;) {
    const uint32_t header = ReadWord(position);
    position += 4;
    const uint32_t index = header & 0xFFFF;
    if (index == 0xFFFF) return position;
    // Without the parameter its element size is unknown, so the rest of the stream cannot be
    // stepped over.
    if (index >= list.values.size) {
      *unknown = true;
      return position;
    }
    // A header of 0x00020003 for a vector is parameter 3 with 2 elements and moves on by 32 bytes.
    position += ValueStreamElementSize(list.values[index]) * (header >> 16);
  }
}

}  // namespace

// Finds the length by walking the stream as WriteStreamFrame laid it out. No length is passed in,
// so the stream must be complete and written for these same parameters; null measures 0.
size_t MeasureProgramValueStream(const GpuProgramParameters& parameters, const uint8_t* stream) {
  if (stream == nullptr) return 0;
  bool unknown = false;
  const uint8_t* position = SkipValueList(parameters.GetLooseList(), stream, &unknown);
  for (int32_t b = 0; !unknown && b < parameters.GetConstantBufferCount(); ++b) {
    position = SkipValueList(parameters.GetConstantBufferList(b), position, &unknown);
  }
  // The length then covers the bytes up to and including the header that names the unknown
  // parameter.
  if (unknown) return static_cast<size_t>(position - stream);
  // Steps over the count word and the texture entries. The buffer pairs follow, 8 bytes each, up
  // to the first word that is negative as a signed number.
  position += 4 + static_cast<size_t>(ReadWord(position)) * sizeof(TextureBinding);
  while (static_cast<int32_t>(ReadWord(position)) >= 0) position += 8;
  // The added 4 bytes are the end word, on which the loop stopped without passing it.
  return static_cast<size_t>(position - stream) + 4;
}
