/*
 * Records rendering commands as aligned kind-and-payload entries in one byte stream and plays them
 * back in two steps. The Record methods store plain values, object references and indices into the
 * buffer's own list of sheet copies. Prepare walks the stream once, resolves references into
 * per-frame lists, reserves render nodes and writes slots and node indices back into the payloads.
 * Execute walks the same stream in the same order and reads those slots, so it needs a Prepare
 * first; ReleaseFrameResources then drops what the frame held. ApplyGlobalValues is a separate
 * walk that only puts global shader values into the render state.
 */
#include "render/pipeline/loop/command_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/math/gradient.h"
#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/pipeline/instancing/instanced_mesh_request.h"
#include "render/pipeline/instancing/instancing_layout.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "render/textures/texture.h"
#include "serialization/shader/shader.h"

namespace {
// Sheet copies are allocated under this tag, not under the tag the buffer was constructed with.
constexpr MemoryTag kSheetTag = 20;
constexpr uint32_t kWarningOnce = kReportWarning;
// The instancing keyword the instanced draws add for their span.
constexpr int32_t kInstancingKeyword = 24;
// Scale tolerance of command matrices.
constexpr float kCommandMatrixTolerance = 1e-5f;
constexpr const char* kMainTextureName = "_MainTex";

// Points straight into the stream, so a value written through it during Prepare is still there
// when Execute reads the same command. T must be the payload type of the command's kind, because
// nothing here checks it, and the pointer is good only until the stream's storage moves.
template <typename T>
T* PayloadAs(const CommandView& command) {
  return reinterpret_cast<T*>(command.payload);
}

// The object a reference names when it is of class T (or derived), else null.
template <typename T>
T* ResolveAs(int32_t reference) {
  // Reference 0 means no object. The class check comes before the cast, so a reference to an
  // object of another class ends as null instead of a wrongly typed pointer.
  if (reference == 0) return nullptr;
  Object* object = ResolveObjectReference(&reference);
  return object != nullptr && IsA(object, &T::typeInfo) ? static_cast<T*>(object) : nullptr;
}
Material* ResolveMaterial(int32_t reference) { return ResolveAs<Material>(reference); }
Mesh* ResolveMesh(int32_t reference) { return ResolveAs<Mesh>(reference); }
Renderer* ResolveRenderer(int32_t reference) { return ResolveAs<Renderer>(reference); }
RenderTarget* ResolveRenderTargetObject(int32_t reference) { return ResolveAs<RenderTarget>(reference); }
Texture* ResolveTexture(int32_t reference) { return ResolveAs<Texture>(reference); }

int32_t MainTexturePropertyId() {
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1.
  static thread_local RegistryKeptValue<int32_t> kept;
  return kept.Get([] { return ShaderPropertyName::IdFromString(kMainTextureName); });
}

// A node that Prepare gave up on: nothing to clean up, no sheet, no materials, so clearing the
// queue releases nothing for it and Execute skips it.
void NeutraliseNode(RenderNode& node) {
  // The order matters: the memset clears both matrices along with everything else, and a zero
  // matrix is not an identity, so the identities are written afterwards.
  std::memset(&node, 0, sizeof node);
  node.block.worldMatrix.SetIdentity();
  node.block.previousWorldMatrix.SetIdentity();
}

// The cleanup callback Prepare installs on the nodes of mesh draws. It gives back the record that
// Prepare placed in customData and clears the pointer, so a second call on the same node releases
// nothing.
void ReleaseMeshRecord(RenderNodeQueue* queue, int32_t nodeIndex) {
  RenderNode& node = (*queue)[static_cast<size_t>(nodeIndex)];
  if (auto* references = static_cast<MeshDrawReferences*>(node.customData)) references->Release();
  node.customData = nullptr;
}

const SubShader* ActiveSubShader(Shader* shader) {
  const ShaderData* data = GetShaderDataOf(shader);
  return data != nullptr ? data->GetActiveSubShader() : nullptr;
}

// The text is built before the once-only report is asked for, so it carries the buffer's name and
// the pass number. snprintf cuts a very long name at the array's size.
void ReportPassOutOfRange(int32_t pass, const char* bufferName) {
  char text[200];
  std::snprintf(text, sizeof text, "Command buffer '%s': shader pass %d does not exist; nothing is drawn", bufferName,
                pass);
  ReportMessageOnce(text, kReportError, 0, __FILE__, __LINE__);
}

// Calls draw(pass, passIndex) for every pass the command asks for (-1: all of the active
// sub-shader's) that the application accepts.
template <typename Draw>
void ForEachAppliedPass(ShaderRenderState* state, MaterialValueBlock* data, Shader* shader, int32_t pass,
                        const char* bufferName, Draw draw) {
  // Shared by every draw command that has a material. A missing sub-shader or missing material
  // data means nothing is drawn and nothing is reported; a pass number outside the sub-shader is
  // reported. With three passes, -1 runs 0, 1 and 2, a pass of 1 runs only 1, and a pass of 3 or
  // -2 ends in the report.
  const SubShader* subShader = ActiveSubShader(shader);
  if (subShader == nullptr || data == nullptr) return;
  const int32_t count = subShader->passCount;
  if (pass >= count || pass < -1) {
    ReportPassOutOfRange(pass, bufferName);
    return;
  }
  // Both cases become one half-open range: with three passes, -1 gives 0 to 3 and pass 1 gives 1
  // to 2.
  const int32_t first = pass < 0 ? 0 : pass;
  const int32_t end = pass < 0 ? count : pass + 1;
  for (int32_t i = first; i < end; ++i) {
    ShaderPass* shaderPass = subShader->passes[static_cast<size_t>(i)];
    // A null result means this pass was not applied, so draw is left out for it and the loop goes
    // on to the next one. The keywords in the render state take part here, so a caller that wants
    // extra keywords has to set them before calling.
    const uint32_t* applied = Material::ApplyPassCachedWithKeywords(data, state, shader, shaderPass, i, true);
    if (applied != nullptr) draw(applied, i);
  }
}

void CopyIdentifier(CommandTargetId& out, const RenderTargetIdentifier& in) {
  out.objectReference = in.objectReference;
  out.type = in.type;
  out.nameId = in.nameId;
}

// Tells the types that stand for a fixed target, the active one included, from those that name an
// object or a temporary target.
bool IsBuiltinType(int32_t type) { return type >= kTargetTypeActive && type <= kTargetTypeLastBuiltin; }
}  // namespace

// Turns a depth bit count into the mode number: 0 or a negative count gives 0, 1 to 16 give 1, and
// anything above 16, such as 24, gives 2.
int32_t DepthModeFromBits(int32_t bits) { return bits <= 0 ? 0 : (bits <= 16 ? 1 : 2); }

// ---------------------------------------------------------------------------------------------
// Lifetime

CommandBuffer::CommandBuffer(MemoryTag memoryTag) : name_(kCommandBufferDefaultName), memoryTag_(memoryTag) {
  // Each list is given the buffer's tag before it first allocates, so its storage is requested
  // under that tag.
  stream_.tag = memoryTag;
  sheets_.tag = memoryTag;
  temporaryTargets_.tag = memoryTag;
  materialData_.tag = memoryTag;
  resolved_.tag = memoryTag;
}

CommandBuffer::~CommandBuffer() { Destroy(); }

// The tag is passed twice: once for the allocation and once as the constructor's argument. The
// stream's initial room is reserved here, so a buffer that is returned can take its first commands
// without growing. On failure the half-made buffer is deleted directly, since nobody else holds it
// yet, and null is returned.
CommandBuffer* CommandBuffer::Construct(MemoryTag memoryTag) {
  CommandBuffer* buffer = NewTagged<CommandBuffer>(memoryTag, memoryTag);
  if (buffer == nullptr || !buffer->stream_.ReserveElements(kCommandStreamInitialCapacity)) {
    if (buffer != nullptr) DeleteTagged(buffer, memoryTag);
    ENGINE_REPORT(kReportMemoryError, "CommandBuffer: no memory for a new command buffer");
    return nullptr;
  }
  return buffer;
}

// Makes an independent buffer with the same commands. A byte copy of the stream is enough because
// payloads hold references, indices and values but no pointers. The frame lists are not copied, so
// the copy needs a Prepare of its own before its slots lead to anything.
CommandBuffer* CommandBuffer::CopyConstruct(const CommandBuffer& source) {
  CommandBuffer* copy = Construct(source.memoryTag_);
  if (copy == nullptr) return nullptr;
  if (!copy->SetStreamBytes(source.stream_.data, source.stream_.size) ||
      !copy->sheets_.ReserveElements(source.sheets_.size)) {
    ENGINE_REPORT(kReportMemoryError, "CommandBuffer: no memory to copy command buffer '%s'", source.GetName());
    copy->Release();
    return nullptr;
  }
  // Sheets are copied in their original order, and an empty entry stays an empty entry, because
  // the copied payloads address them by index. Skipping one would shift every later index: the
  // command that uses sheet 2 would read what was sheet 3.
  for (const ShaderValueSheet* sheet : source.sheets_) {
    ShaderValueSheet* sheetCopy = sheet != nullptr ? ShaderValueSheet::ConstructCopy(kSheetTag, *sheet) : nullptr;
    if (sheet != nullptr && sheetCopy == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "CommandBuffer: no memory to copy the sheets of '%s'", source.GetName());
      copy->Release();
      return nullptr;
    }
    copy->sheets_.PushBack(sheetCopy);
  }
  // The stream was copied as raw bytes and not through Append, so the two values Append keeps
  // beside it have to be carried over by hand. Without them Prepare would reserve no nodes and
  // ApplyGlobalValues would return at once.
  copy->nodeCommandCount_ = source.nodeCommandCount_;
  copy->hasGlobalValues_ = source.hasGlobalValues_;
  copy->name_ = source.name_;
  return copy;
}

void CommandBuffer::Release() {
  // Only the caller that takes the count from 1 to 0 goes on. The acquire-release order makes the
  // writes other threads made before their own release visible to the one that deletes.
  if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The tag is read into a local first because it lives in the object that is about to be
  // destroyed.
  const MemoryTag tag = memoryTag_;
  DeleteTagged(this, tag);
}

void CommandBuffer::ReleaseSheets() {
  // The references are given back while the list can still be walked; only then is its storage
  // freed, and the size and capacity are set to zero so that the list starts from nothing when
  // recording resumes.
  for (ShaderValueSheet* sheet : sheets_) ReleasePropertySheetReference(sheet);
  sheets_.FreeStorage();
  sheets_.size = 0;
  sheets_.capacity = 0;
}

// Forgets the recorded commands but keeps the stream's storage for the next recording. Temporary
// targets and material data are not touched here; they belong to the frame and stay until
// ReleaseFrameResources. The counter, the flag and the sheets have to go with the stream, since
// all three describe its commands.
void CommandBuffer::Clear() {
  stream_.size = 0;
  nodeCommandCount_ = 0;
  hasGlobalValues_ = 0;
  ReleaseSheets();
}

void CommandBuffer::Destroy() {
  // Clear and ReleaseFrameResources have to run before the storage is freed: they walk the lists
  // to give back sheets, pooled targets and material data, which would otherwise stay held.
  Clear();
  ReleaseFrameResources();
  temporaryTargets_.FreeStorage();
  materialData_.FreeStorage();
  resolved_.FreeStorage();
  stream_.FreeStorage();
}

// A null name brings back the default one. The name is what the buffer's reports show.
void CommandBuffer::SetName(const char* name) { name_ = name != nullptr ? name : kCommandBufferDefaultName; }

// Replaces the whole stream with given bytes. It does not look into them, so the node count, the
// global-value flag and the sheets are the caller's to bring in line, as CopyConstruct does. A
// size of zero is allowed with null bytes, because the copy is then skipped.
bool CommandBuffer::SetStreamBytes(const void* bytes, size_t size) {
  if (!stream_.ReserveElements(std::max<size_t>(size, kCommandStreamInitialCapacity))) {
    ENGINE_REPORT(kReportMemoryError, "CommandBuffer '%s': no memory for %zu stream bytes", GetName(), size);
    return false;
  }
  if (size != 0) std::memcpy(stream_.data, bytes, size);
  stream_.size = size;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Recording

uint8_t* CommandBuffer::Append(uint32_t kind, size_t payloadBytes) {
  // Lays out one entry: aligned kind, aligned payload, aligned end. The reader finds the next
  // entry by these same offsets, so the alignment steps must stay in step with it. The returned
  // pointer leads into the stream and is valid only until the next Append, which may move the
  // storage.
  const size_t kindOffset = AlignCommandOffset(stream_.size);
  const size_t payloadOffset = AlignCommandOffset(kindOffset + sizeof(uint32_t));
  const size_t end = AlignCommandOffset(payloadOffset + payloadBytes);
  if (end > stream_.Capacity()) {
    // Grows by the missing bytes or by the fixed growth step, whichever is larger, so that many
    // small commands do not each cause an allocation. When no memory is found the size has not
    // been changed yet, and the stream still ends after the last complete command.
    const size_t grown = stream_.Capacity() + std::max<size_t>(end - stream_.size, kCommandStreamGrowth);
    if (!stream_.ReserveElements(std::max(grown, end))) {
      ENGINE_REPORT(kReportMemoryError, "CommandBuffer '%s': no memory to record command kind %u", GetName(), kind);
      return nullptr;
    }
  }
  // Clears everything from the old end to the new one, so the gaps left by alignment hold zeros
  // and not old bytes of a cleared recording.
  std::memset(stream_.data + stream_.size, 0, end - stream_.size);
  std::memcpy(stream_.data + kindOffset, &kind, sizeof kind);
  stream_.size = end;
  // This is a range test, so a new global-value kind sets the flag only if its number lies between
  // the float and the matrix-array kinds.
  if (kind >= kCommandSetGlobalFloat && kind <= kCommandSetGlobalMatrixArray) hasGlobalValues_ = 1;
  // Counts the commands that take a render node. Prepare reserves exactly this many nodes in one
  // step, so the list of kinds here has to match the cases that call takeNode there.
  if (kind == kCommandDrawRenderer || kind == kCommandDrawMesh || kind == kCommandDrawMeshInstanced) {
    ++nodeCommandCount_;
  }
  return stream_.data + payloadOffset;
}

// Copies the sheet, so the caller may change or drop its own afterwards. The result is an index
// into sheets_, -1 when there is no sheet, or -2 when memory ran out. Callers have to keep the two
// negative values apart: -1 is recorded as it is, -2 stops the recording.
int32_t CommandBuffer::AddSheet(const ShaderValueSheet* sheet) {
  if (sheet == nullptr) return -1;
  ShaderValueSheet* copy = ShaderValueSheet::ConstructCopy(kSheetTag, *sheet);
  if (copy == nullptr || sheets_.PushBack(copy) == nullptr) {
    ReleasePropertySheetReference(copy);
    ENGINE_REPORT(kReportMemoryError, "CommandBuffer '%s': no memory to copy a property sheet", GetName());
    return -2;
  }
  return static_cast<int32_t>(sheets_.size - 1);
}

template <typename Payload>
bool CommandBuffer::Emit(uint32_t kind, const Payload& payload) {
  // The payload is copied byte by byte into the stream, so payload types have to stay plain data
  // without owned members.
  uint8_t* room = Append(kind, sizeof(Payload));
  if (room == nullptr) return false;
  std::memcpy(room, &payload, sizeof payload);
  return true;
}

namespace {
void CopyMatrix(float (&out)[16], const Matrix44& matrix) { std::memcpy(out, matrix.m, sizeof out); }
}  // namespace

bool CommandBuffer::RecordDrawRenderer(int32_t renderer, int32_t material, int32_t submesh, int32_t pass) {
  // The three trailing zeros are fields that Prepare fills in each frame. Submesh and pass are
  // narrowed to 16 bits; the pass stays signed so that -1, all passes, survives.
  return Emit(kCommandDrawRenderer, DrawRendererCommand{renderer, material, static_cast<uint16_t>(submesh),
                                                        static_cast<int16_t>(pass), 0, 0, 0});
}

bool CommandBuffer::RecordDrawMesh(const Matrix44& matrix, int32_t mesh, int32_t material, int32_t submesh,
                                   int32_t pass, const ShaderValueSheet* sheet) {
  // The sheet is stored first because the payload needs its index.
  const int32_t sheetIndex = AddSheet(sheet);
  if (sheetIndex == -2) return false;
  DrawMeshCommand command{{}, mesh, material, static_cast<uint16_t>(submesh), static_cast<int16_t>(pass),
                          sheetIndex, 0, 0, 0};
  CopyMatrix(command.matrix, matrix);
  return Emit(kCommandDrawMesh, command);
}

bool CommandBuffer::RecordDrawProcedural(const Matrix44& matrix, int32_t material, int32_t pass, int32_t topology,
                                         int32_t vertexCount, int32_t instanceCount, const ShaderValueSheet* sheet) {
  const int32_t sheetIndex = AddSheet(sheet);
  if (sheetIndex == -2) return false;
  DrawProceduralCommand command{{}, material, pass, topology, vertexCount, instanceCount, sheetIndex, 0, 0};
  CopyMatrix(command.matrix, matrix);
  return Emit(kCommandDrawProcedural, command);
}

bool CommandBuffer::RecordDrawProceduralIndirect(const Matrix44& matrix, int32_t material, int32_t pass,
                                                 int32_t topology, int32_t argumentBuffer, int32_t argumentOffset,
                                                 const ShaderValueSheet* sheet) {
  const int32_t sheetIndex = AddSheet(sheet);
  if (sheetIndex == -2) return false;
  // Uses the payload of the direct draw. The two fields that hold vertex and instance count there
  // hold the argument buffer and the offset into it here, and only the command kind tells which is
  // meant.
  DrawProceduralCommand command{{}, material, pass, topology, argumentBuffer, argumentOffset, sheetIndex, 0, 0};
  CopyMatrix(command.matrix, matrix);
  return Emit(kCommandDrawProceduralIndirect, command);
}

bool CommandBuffer::RecordDrawMeshInstanced(int32_t mesh, int32_t submesh, int32_t material, int32_t pass,
                                            const Matrix44* matrices, int32_t count, const ShaderValueSheet* sheet) {
  // Always a private sheet: the given values and the matrices as the instance-matrix array.
  ShaderValueSheet* instances = NewInstanceValueSheet();
  // The instance matrices travel inside the sheet and not in the payload, so this draw cannot do
  // without one, unlike the other draws, where the sheet is optional. The sheet is handed to
  // sheets_ only when it is complete; on any failure it is released here.
  if (instances == nullptr || !BuildMatrixArraySheet(*instances, matrices, count, sheet) ||
      sheets_.PushBack(instances) == nullptr) {
    ReleasePropertySheetReference(instances);
    ENGINE_ERROR("CommandBuffer '%s': the instanced draw of %d matrices cannot be recorded", GetName(), count);
    return false;
  }
  const auto sheetIndex = static_cast<int32_t>(sheets_.size - 1);
  return Emit(kCommandDrawMeshInstanced, DrawMeshInstancedCommand{mesh, material, static_cast<uint16_t>(submesh),
                                                                  static_cast<int16_t>(pass), sheetIndex, 0, 0, 0});
}

bool CommandBuffer::RecordSetTarget(const RenderTargetIdentifier& target, int32_t mip, int32_t face, int32_t slice) {
  SetTargetCommand command{};
  CopyIdentifier(command.target, target);
  command.mip = mip;
  command.face = face;
  command.slice = slice;
  return Emit(kCommandSetTarget, command);
}

bool CommandBuffer::RecordSetTargets(const RenderTargetIdentifier* colors, int32_t count,
                                     const RenderTargetIdentifier& depth, int32_t mip, int32_t face, int32_t slice) {
  // The upper limit is the size of the payload's fixed arrays, so a larger count must not reach
  // the loop below.
  if (colors == nullptr || count < 1 || count > kMaxCommandColorTargets) {
    ENGINE_ERROR("CommandBuffer '%s': %d colour targets asked for; 1 to 8 can be set", GetName(), count);
    return false;
  }
  SetTargetsCommand command{};
  command.count = count;
  for (int32_t i = 0; i < kMaxCommandColorTargets; ++i) {
    // Unused places are filled too: reference 0 names no object and name id -1 no temporary
    // target. With two colours, places 2 to 7 get these values.
    command.colorReferences[i] = i < count ? colors[i].objectReference : 0;
    command.colorTypes[i] = i < count ? colors[i].type : 0;
    command.colorNameIds[i] = i < count ? colors[i].nameId : -1;
  }
  CopyIdentifier(command.depth, depth);
  command.mip = mip;
  command.face = face;
  command.slice = slice;
  return Emit(kCommandSetTargets, command);
}

bool CommandBuffer::RecordCopyTexture(const RenderTargetIdentifier& source, const RenderTargetIdentifier& destination,
                                      int32_t material, int32_t pass) {
  CopyTextureCommand command{};
  CopyIdentifier(command.source, source);
  CopyIdentifier(command.destination, destination);
  command.material = material;
  // Keeps the low 16 bits only, so -1 is stored as 65535. Execute casts the value back to a signed
  // 16-bit number, which makes it -1 again and so selects all passes.
  command.pass = pass & 0xFFFF;
  return Emit(kCommandCopyTexture, command);
}

bool CommandBuffer::RecordClearTarget(uint32_t flags, const float color[4], float depth, int32_t stencil) {
  ClearTargetCommand command{{color[0], color[1], color[2], color[3]}, flags, depth, stencil};
  return Emit(kCommandClearTarget, command);
}

bool CommandBuffer::RecordAcquireTemporaryTarget(int32_t nameId, int32_t width, int32_t height, int32_t depthMode,
                                                 int32_t filter, int32_t format, int32_t readWrite,
                                                 int32_t antiAliasing) {
  // The payload's order is not the parameters' order: the format comes before the depth mode and
  // the filter. The values are all plain integers, so the compiler would not notice a swap.
  return Emit(kCommandAcquireTemporaryTarget, AcquireTemporaryTargetCommand{nameId, width, height, format, depthMode,
                                                                            filter, readWrite, antiAliasing, 0});
}

bool CommandBuffer::RecordReleaseTemporaryTarget(int32_t nameId) {
  return Emit(kCommandReleaseTemporaryTarget, ReleaseTemporaryTargetCommand{nameId});
}

bool CommandBuffer::RecordSetGlobalFloat(int32_t nameId, float value) {
  return Emit(kCommandSetGlobalFloat, SetGlobalFloatCommand{nameId, value});
}

bool CommandBuffer::RecordSetGlobalVector(int32_t nameId, const float value[4]) {
  return Emit(kCommandSetGlobalVector, SetGlobalVectorCommand{nameId, {value[0], value[1], value[2], value[3]}});
}

bool CommandBuffer::RecordSetGlobalMatrix(int32_t nameId, const Matrix44& value) {
  SetGlobalMatrixCommand command{nameId, {}};
  CopyMatrix(command.value, value);
  return Emit(kCommandSetGlobalMatrix, command);
}

bool CommandBuffer::RecordSetGlobalTexture(int32_t nameId, const RenderTargetIdentifier& texture) {
  SetGlobalTextureCommand command{nameId, {}, 0};
  CopyIdentifier(command.texture, texture);
  return Emit(kCommandSetGlobalTexture, command);
}

bool CommandBuffer::RecordSetGlobalBuffer(int32_t nameId, uint32_t buffer) {
  return Emit(kCommandSetGlobalBuffer, SetGlobalBufferCommand{nameId, buffer});
}

bool CommandBuffer::AppendArray(uint32_t kind, int32_t nameId, const void* values, int32_t count) {
  // An empty array is a valid command and may come with null values; a negative count, or null
  // with a positive count, is refused before anything is appended.
  if (count < 0 || (count > 0 && values == nullptr)) {
    ENGINE_ERROR("CommandBuffer '%s': an array of %d values cannot be recorded", GetName(), count);
    return false;
  }
  // The count is in elements of the command's kind, not in floats, so values has to cover count
  // times the element size of that kind.
  const size_t bytes = static_cast<size_t>(count) * GetCommandElementSize(kind);
  auto* head = reinterpret_cast<SetGlobalArrayCommand*>(Append(kind, sizeof(SetGlobalArrayCommand) + bytes));
  if (head == nullptr) return false;
  head->nameId = nameId;
  head->count = count;
  // The elements lie directly behind the header in the same payload. ApplyGlobalCommand finds them
  // by the header's size alone, so nothing may be put between the two.
  if (bytes != 0) std::memcpy(reinterpret_cast<uint8_t*>(head) + sizeof *head, values, bytes);
  return true;
}

bool CommandBuffer::RecordSetGlobalFloatArray(int32_t nameId, const float* values, int32_t count) {
  return AppendArray(kCommandSetGlobalFloatArray, nameId, values, count);
}
bool CommandBuffer::RecordSetGlobalVectorArray(int32_t nameId, const float* values, int32_t count) {
  return AppendArray(kCommandSetGlobalVectorArray, nameId, values, count);
}
bool CommandBuffer::RecordSetGlobalMatrixArray(int32_t nameId, const float* values, int32_t count) {
  return AppendArray(kCommandSetGlobalMatrixArray, nameId, values, count);
}

bool CommandBuffer::RecordSetShadowSamplingMode(const RenderTargetIdentifier& target, int32_t mode) {
  SetShadowSamplingModeCommand command{{}, mode, 0};
  CopyIdentifier(command.target, target);
  return Emit(kCommandSetShadowSamplingMode, command);
}

bool CommandBuffer::RecordDeviceEvent(int32_t first, int32_t second) {
  return Emit(kCommandDeviceEvent, DeviceEventCommand{first, second});
}

// ---------------------------------------------------------------------------------------------
// Resolution

uint32_t CommandBuffer::Remember(void* object) {
  // Stores a plain pointer without taking a reference and returns its place counted from one: the
  // first object gets slot 1. Slot 0 is left free to mean none, which is also the answer when the
  // object is null or the list cannot grow.
  if (object == nullptr) return 0;
  if (resolved_.PushBack(object) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "CommandBuffer '%s': no memory for a resolved object", GetName());
    return 0;
  }
  return static_cast<uint32_t>(resolved_.size);
}

void* CommandBuffer::Recall(uint32_t slot) const {
  // Slot 0 and slots beyond the list give null. The second test matters once ReleaseFrameResources
  // has emptied the list while the payloads still hold last frame's slot numbers.
  return slot != 0 && slot <= resolved_.size ? resolved_[slot - 1] : nullptr;
}

MaterialValueBlock* CommandBuffer::RecallMaterialData(uint32_t slot) const {
  return slot != 0 && slot <= materialData_.size ? materialData_[slot - 1] : nullptr;
}

// Holds the material's values until ReleaseFrameResources. If the list has no room, the data is
// released at once, because nothing would remember to do it later.
MaterialValueBlock* CommandBuffer::AcquireMaterialData(Material* material) {
  if (material == nullptr) return nullptr;
  MaterialValueBlock* data = material->AcquireProperties();
  if (data == nullptr) return nullptr;
  if (materialData_.PushBack(data) == nullptr) {
    data->Release();
    ENGINE_REPORT(kReportMemoryError, "CommandBuffer '%s': no memory to hold material data", GetName());
    return nullptr;
  }
  return data;
}

uint32_t CommandBuffer::RememberMaterialData(Material* material) {
  // The size after the push is the slot of the entry just added, counted from one as in Remember.
  return AcquireMaterialData(material) != nullptr ? static_cast<uint32_t>(materialData_.size) : 0;
}

RenderTarget* CommandBuffer::FindTemporary(int32_t nameId) const {
  // The first one recorded wins when two share a name.
  for (const TemporaryTarget& entry : temporaryTargets_) {
    if (entry.nameId == nameId) return entry.target;
  }
  return nullptr;
}

// The caller passes in what the object reference gave, perhaps null, and this replaces it when the
// type or the name says otherwise. False means the wanted target could not be found, was reported,
// and the command should be dropped. True does not promise a target: null can come back with it,
// so callers that need one have to test for it.
bool CommandBuffer::ResolveTarget(int32_t type, int32_t nameId, const char* context, RenderTarget** inOut) {
  char text[256];
  if (type == kTargetTypeActive) {
    RenderDevice* device = GetCurrentRenderDevice();
    *inOut = device != nullptr ? GetActiveRenderTarget(*device, 0) : nullptr;
    return true;
  }
  // These types are used directly as indices into builtinTargets_, which Prepare fills.
  if (type >= kTargetTypeCameraTarget && type <= kTargetTypeLastBuiltin) {
    *inOut = builtinTargets_[type];
    // A null camera target is a valid answer, since the camera may have no target texture set. For
    // the other built-in types null means that the target does not exist right now.
    if (*inOut != nullptr || type == kTargetTypeCameraTarget) return true;
    std::snprintf(text, sizeof text, "Command buffer '%s': built-in target %d is not available (%s)", GetName(), type,
                  context);
    ReportMessageOnce(text, kWarningOnce, 0, __FILE__, __LINE__);
    return false;
  }
  // No name to look up: the object the caller resolved stands, even when it is null.
  if (nameId == -1) return true;
  if (RenderTarget* temporary = FindTemporary(nameId)) {
    *inOut = temporary;
    return true;
  }
  ShaderPropertyName propertyName;
  propertyName.id = nameId;
  std::snprintf(text, sizeof text, "Command buffer '%s': no temporary target named '%s' (%s)", GetName(),
                propertyName.ToString(), context);
  ReportMessageOnce(text, kWarningOnce, 0, __FILE__, __LINE__);
  return false;
}

// Does both steps at once, reference first and then type and name, and folds a failed resolution
// into null. A caller therefore cannot tell a missing target from a valid null one.
RenderTarget* CommandBuffer::ResolveReference(int32_t reference, int32_t nameId, int32_t type, const char* context) {
  RenderTarget* target = ResolveRenderTargetObject(reference);
  return ResolveTarget(type, nameId, context, &target) ? target : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Prepare

void CommandBuffer::Prepare(ShaderRenderState* renderState, RenderNodeQueue* queue) {
  (void)renderState;
  // Runs once before Execute in each frame. It starts a new slot list, but temporary targets and
  // material data are only added to; ReleaseFrameResources empties them, so it belongs between two
  // Prepares.
  if (stream_.size == 0) return;
  resolved_.Clear();
  // Cleared first so that no target of an earlier camera remains when there is no current camera
  // now.
  std::fill(std::begin(builtinTargets_), std::end(builtinTargets_), nullptr);
  CameraRegistry* registry = GetCameraRegistry();
  if (Camera* camera = registry != nullptr ? registry->GetCurrentCamera() : nullptr) {
    for (int32_t i = 0; i < kBuiltinTargetCount; ++i) {
      builtinTargets_[i] = camera->renderLoop != nullptr ? camera->renderLoop->builtinTargets[i] : nullptr;
    }
    // Has to follow the loop, which writes every place including this one. The camera's own target
    // texture decides here, not the render loop's entry.
    builtinTargets_[kTargetTypeCameraTarget] = ResolveRenderTargetObject(camera->settings.targetTexture);
  }
  int32_t next = 0;
  LinearBlockWriter writer{};
  if (queue != nullptr) {
    // The reserved nodes go behind those already in the queue. With 10 nodes there and 3 node
    // commands, the queue grows to 13 and the commands get nodes 10, 11 and 12 in recording order.
    next = static_cast<int32_t>(queue->Count());
    if (nodeCommandCount_ > 0) {
      if (!queue->Resize(queue->Count() + static_cast<size_t>(nodeCommandCount_))) return;
      // All new nodes are made harmless before any command is looked at, so one whose command
      // finds no mesh or material can still be walked and cleaned up with the rest.
      for (size_t i = static_cast<size_t>(next); i < queue->Count(); ++i) NeutraliseNode((*queue)[i]);
      // The writer is tied to the queue's arena only when there are node commands. PrepareCommand
      // checks for the arena before it takes room from it.
      writer.Construct(&queue->arena);
    }
  }
  CommandStreamReader reader(stream_.data, stream_.size, GetName());
  CommandView command;
  while (reader.Next(&command)) PrepareCommand(command, queue, &next, &writer);
}

void CommandBuffer::PrepareCommand(const CommandView& command, RenderNodeQueue* queue, int32_t* nextNode,
                                   void* writerPointer) {
  auto* writer = static_cast<LinearBlockWriter*>(writerPointer);
  // Hands out the next reserved node and writes its index into the payload, or writes -1 when
  // there is no queue or no node left. Execute skips a command whose index is -1.
  auto takeNode = [&](int32_t* slot) -> RenderNode* {
    if (queue == nullptr || static_cast<size_t>(*nextNode) >= queue->Count()) {
      *slot = -1;
      return nullptr;
    }
    *slot = (*nextNode)++;
    return &(*queue)[static_cast<size_t>(*slot)];
  };
  switch (command.kind) {
    case kCommandDrawRenderer: {
      auto* c = PayloadAs<DrawRendererCommand>(command);
      // The payload still holds the numbers of the last Prepare. They are cleared before anything
      // can leave this case early, because an old slot could lead to a different object in the new
      // list.
      c->shader = c->materialData = 0;
      Material* material = ResolveMaterial(c->material);
      Renderer* renderer = ResolveRenderer(c->renderer);
      RenderNode* node = takeNode(&c->nodeIndex);
      if (node == nullptr) break;
      // The index is kept aside because the payload's copy is about to be overwritten with the
      // result of the fill, which may be -1.
      const int32_t index = c->nodeIndex;
      if (material != nullptr && renderer != nullptr) {
        c->shader = Remember(material->GetShaderOrDefault());
        c->materialData = RememberMaterialData(material);
        Renderable& renderable = *renderer;
        renderable.NotifyKindCallbacks();
        const RenderNodeFillArguments arguments{&renderable, 0.0f, index, writer};
        c->nodeIndex = renderable.FillRenderNode(queue->Nodes(), arguments);
      } else {
        c->nodeIndex = -1;
      }
      if (c->nodeIndex == -1) {
        // The node stays in the queue although nothing will draw it. Whatever the fill wrote
        // before it gave up, these three fields are reset so that clearing the queue has no
        // callback, sheet or materials to deal with.
        RenderNode& reserved = (*queue)[static_cast<size_t>(index)];
        reserved.cleanup = nullptr;
        reserved.block.propertySheet = nullptr;
        reserved.materialCount = 0;
      }
      break;
    }
    case kCommandDrawMesh:
    case kCommandDrawMeshInstanced: {
      // Both payload types have the same five fields, but at different offsets. Pointers to them
      // let the two commands share everything below.
      int32_t meshReference;
      int32_t materialReference;
      uint32_t* shaderSlot;
      uint32_t* dataSlot;
      int32_t* nodeSlot;
      if (command.kind == kCommandDrawMesh) {
        auto* c = PayloadAs<DrawMeshCommand>(command);
        meshReference = c->mesh;
        materialReference = c->material;
        shaderSlot = &c->shader;
        dataSlot = &c->materialData;
        nodeSlot = &c->nodeIndex;
      } else {
        auto* c = PayloadAs<DrawMeshInstancedCommand>(command);
        meshReference = c->mesh;
        materialReference = c->material;
        shaderSlot = &c->shader;
        dataSlot = &c->materialData;
        nodeSlot = &c->nodeIndex;
      }
      *shaderSlot = *dataSlot = 0;
      RenderNode* node = takeNode(nodeSlot);
      if (node == nullptr) break;
      Material* material = ResolveMaterial(materialReference);
      Mesh* mesh = ResolveMesh(meshReference);
      // The record is placed in the queue's arena and not on the heap. It is taken only when
      // material and mesh both exist, so one null test below covers a missing material, a missing
      // mesh, a missing arena and an arena without room.
      auto* references = (material != nullptr && mesh != nullptr && writer->arena != nullptr)
                             ? static_cast<MeshDrawReferences*>(TakeScratchRoom(*writer, sizeof(MeshDrawReferences)))
                             : nullptr;
      if (references == nullptr) {
        NeutraliseNode(*node);
        *nodeSlot = -1;
        break;
      }
      *shaderSlot = Remember(material->GetShaderOrDefault());
      *dataSlot = RememberMaterialData(material);
      // Pending vertex or index changes have to reach the device before the record is set up from
      // the mesh.
      if ((mesh->meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty)) != 0) mesh->UploadToDevice();
      references->Init(*mesh, nullptr, 0, nullptr, nullptr);
      node->block.propertySheet = nullptr;
      node->materialCount = 0;
      // The node's draw callback stays null: Execute draws meshes from the record in customData.
      // The cleanup goes with it, so that the record is released when the queue is cleared.
      node->customData = references;
      node->cleanup = &ReleaseMeshRecord;
      break;
    }
    case kCommandDrawProcedural:
    case kCommandDrawProceduralIndirect: {
      // Procedural draws have no mesh and no renderer and so take no node; they are prepared even
      // when there is no queue.
      auto* c = PayloadAs<DrawProceduralCommand>(command);
      Material* material = ResolveMaterial(c->material);
      c->shader = material != nullptr ? Remember(material->GetShaderOrDefault()) : 0;
      c->materialData = material != nullptr ? RememberMaterialData(material) : 0;
      break;
    }
    case kCommandSetTarget: {
      auto* c = PayloadAs<SetTargetCommand>(command);
      c->resolved = Remember(ResolveRenderTargetObject(c->target.objectReference));
      break;
    }
    case kCommandSetTargets: {
      auto* c = PayloadAs<SetTargetsCommand>(command);
      const int32_t count = std::clamp(c->count, 0, kMaxCommandColorTargets);
      for (int32_t i = 0; i < kMaxCommandColorTargets; ++i) {
        // All places are written, the unused ones with slot 0, so no slot number of an earlier
        // frame is left in them.
        c->resolvedColors[i] = i < count ? Remember(ResolveRenderTargetObject(c->colorReferences[i])) : 0;
      }
      c->resolvedDepth = Remember(ResolveRenderTargetObject(c->depth.objectReference));
      break;
    }
    case kCommandCopyTexture: {
      auto* c = PayloadAs<CopyTextureCommand>(command);
      RenderTarget* source = ResolveRenderTargetObject(c->source.objectReference);
      // The active target is known only when the command runs, because earlier commands may change
      // it, so that type is left to Execute. Other sources are looked up now. A temporary source
      // must have been acquired by an earlier command in the stream, since only those are in the
      // list at this point.
      if (source == nullptr && c->source.type != kTargetTypeActive) {
        ResolveTarget(c->source.type, c->source.nameId, "copy source", &source);
      }
      Material* material = ResolveMaterial(c->material);
      c->flags = 1;
      // Value 2 records that a source was found and that the material has the main texture
      // property. Execute tests it before it puts the source into the material's values.
      if (source != nullptr && material != nullptr && material->HasProperty(MainTexturePropertyId())) c->flags |= 2;
      c->resolvedSource = Remember(source);
      c->resolvedDestination = Remember(ResolveRenderTargetObject(c->destination.objectReference));
      c->materialData = material != nullptr ? RememberMaterialData(material) : 0;
      c->shader = material != nullptr ? Remember(material->GetShaderOrDefault()) : 0;
      break;
    }
    case kCommandAcquireTemporaryTarget: {
      auto* c = PayloadAs<AcquireTemporaryTargetCommand>(command);
      const int32_t sRGBMode = GetColorSpaceSetting() == 1 ? 2 : 0;
      // Temporary targets are acquired while preparing and not while executing, so that all of
      // them exist before the first command runs. If none can be had, the name stays unknown and
      // commands that use it report it through ResolveTarget.
      RenderTarget* target = GetRenderTargetPool().Acquire(c->width, c->height, c->depthMode, c->format, 0,
                                                           sRGBMode, nullptr, c->antiAliasing);
      if (target == nullptr) break;
      target->SetFilterMode(c->filterMode);
      if (temporaryTargets_.PushBack({c->nameId, target}) == nullptr) {
        // Without an entry in the list nobody would return the target later, so it goes back to
        // the pool at once.
        GetRenderTargetPool().Release(target);
        ENGINE_REPORT(kReportMemoryError, "CommandBuffer '%s': no memory to hold a temporary target", GetName());
      }
      break;
    }
    case kCommandSetGlobalTexture: {
      auto* c = PayloadAs<SetGlobalTextureCommand>(command);
      // Only the object reference is resolved here. Built-in and temporary targets are looked up
      // by type and name in Execute.
      c->resolved = Remember(ResolveTexture(c->texture.objectReference));
      break;
    }
    case kCommandSetShadowSamplingMode: {
      auto* c = PayloadAs<SetShadowSamplingModeCommand>(command);
      c->resolved = Remember(ResolveRenderTargetObject(c->target.objectReference));
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Execute

struct CommandBuffer::ExecuteState {
  RenderDevice* device;
  ShaderRenderState* renderState;
  RenderNodeQueue* queue;
  // Set by each command that binds, or may bind, other targets. Only then does Execute bind the
  // saved ones again at the end.
  bool targetChanged;
  // The target whose sampling mode was switched, with its filter from before, so that both can be
  // put back after the last command.
  RenderTarget* samplingTarget;
  int32_t samplingFilter;
};

void CommandBuffer::Execute(ShaderRenderState* renderState, RenderNodeQueue* queue) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (stream_.size == 0 || device == nullptr || renderState == nullptr) return;
  // Everything a command may change about the bound targets and matrices is saved first, so that a
  // buffer that stops half-way still leaves the device as it found it.
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  // Limited to the size of the two arrays below. Surfaces and targets are saved side by side
  // because binding them again takes both.
  const int32_t colorCount = std::clamp(device->GetActiveColorSurfaceCount(), 0, kMaxCommandColorTargets);
  RenderSurface* savedColors[kMaxCommandColorTargets] = {};
  RenderTarget* savedTargets[kMaxCommandColorTargets] = {};
  for (int32_t i = 0; i < colorCount; ++i) {
    device->GetActiveColorSurface(&savedColors[i], i);
    savedTargets[i] = GetActiveRenderTarget(*device, i);
  }
  RenderSurface* savedDepth = nullptr;
  device->GetActiveDepthSurface(&savedDepth);
  const int32_t savedFace = device->activeCubeFace;
  // Only the low byte is replaced while the commands run, and only that byte is put back at the
  // end, so a change to the higher bits in the meantime is kept.
  const uint32_t savedFlagByte = renderState->stateFlags & 0xFFu;
  renderState->stateFlags = (renderState->stateFlags & ~0xFFu) | 1u;

  ExecuteState state{device, renderState, queue, false, nullptr, 0};
  CommandStreamReader reader(stream_.data, stream_.size, GetName());
  CommandView command;
  while (reader.Next(&command)) ExecuteCommand(command, state);

  // Done after the whole stream, because later draws in the buffer are meant to sample with the
  // switched mode.
  if (state.samplingTarget != nullptr) {
    state.samplingTarget->SetShadowSamplingMode(0);
    state.samplingTarget->SetFilterMode(state.samplingFilter);
  }
  if (state.targetChanged) {
    // At least one colour entry is passed. If no colour surface was active, that entry is null,
    // since the arrays start out empty.
    SetRenderTargetSurfaces(std::max(colorCount, 1), savedColors, savedDepth, savedTargets, 0, savedFace, 0, 0);
  }
  renderState->stateFlags = (renderState->stateFlags & ~0xFFu) | savedFlagByte;
  matrices.Restore();
}

void CommandBuffer::ExecuteCommand(const CommandView& command, ExecuteState& state) {
  RenderDevice& device = *state.device;
  ShaderRenderState* renderState = state.renderState;
  switch (command.kind) {
    case kCommandDrawRenderer: {
      const auto* c = PayloadAs<DrawRendererCommand>(command);
      // The index is checked against the queue passed to this call, which has to be the one
      // Prepare reserved nodes in.
      if (c->nodeIndex < 0 || state.queue == nullptr || static_cast<size_t>(c->nodeIndex) >= state.queue->Count()) {
        break;
      }
      RenderNode* nodes = state.queue->Nodes();
      RenderNode& node = nodes[c->nodeIndex];
      device.SetWorldMatrixAndType(node.block.worldMatrix, static_cast<int32_t>(node.block.transformType));
      int32_t submesh = c->submesh;
      if (node.block.staticBatch.submeshCount != 0) {
        // A statically batched renderer owns a run of submeshes in a shared mesh. The recorded
        // submesh is limited to the run and then moved to its start: with 2 submeshes from 5 on, a
        // recorded 4 becomes min(4, 1) + 5 = 6.
        submesh = std::min<int32_t>(submesh, node.block.staticBatch.submeshCount - 1) + node.block.staticBatch.firstSubmesh;
      }
      const int32_t nodeIndex = c->nodeIndex;
      ForEachAppliedPass(renderState, RecallMaterialData(c->materialData), static_cast<Shader*>(Recall(c->shader)),
                         c->pass, GetName(), [&](const uint32_t* applied, int32_t) {
                           if (node.draw != nullptr) node.draw(nodes, nodeIndex, applied, submesh);
                         });
      break;
    }
    case kCommandDrawMesh: {
      const auto* c = PayloadAs<DrawMeshCommand>(command);
      if (c->nodeIndex < 0 || state.queue == nullptr || static_cast<size_t>(c->nodeIndex) >= state.queue->Count()) {
        break;
      }
      // The record Prepare put on the node; the draw below does nothing when it or its mesh is
      // missing.
      const auto* references = static_cast<const MeshDrawReferences*>((*state.queue)[c->nodeIndex].customData);
      Matrix44 matrix;
      std::memcpy(matrix.m, c->matrix, sizeof c->matrix);
      // The matrix comes from the command, not from the node, which keeps its identity. Its scale
      // is classified now because the device takes the kind of transform together with the matrix.
      device.SetWorldMatrixAndType(matrix, ClassifyMatrixScale(matrix, kCommandMatrixTolerance));
      const ShaderValueSheet* sheet =
          c->sheet >= 0 && static_cast<size_t>(c->sheet) < sheets_.size ? sheets_[c->sheet] : nullptr;
      ForEachAppliedPass(renderState, RecallMaterialData(c->materialData), static_cast<Shader*>(Recall(c->shader)),
                         c->pass, GetName(), [&](const uint32_t* applied, int32_t) {
                           // The sheet's values go to the device after the pass has been applied,
                           // so they are the last ones set before the draw.
                           if (sheet != nullptr) device.SetShaderValues(sheet);
                           if (references == nullptr || references->mesh == nullptr) return;
                           MeshDrawBuffers buffers{};
                           if (references->GetDrawBuffers(*applied, buffers, false, false)) {
                             DrawSubMeshNow(buffers, *references->mesh, *applied, c->submesh);
                           }
                         });
      break;
    }
    case kCommandDrawProcedural:
    case kCommandDrawProceduralIndirect: {
      const auto* c = PayloadAs<DrawProceduralCommand>(command);
      MaterialValueBlock* data = RecallMaterialData(c->materialData);
      // Checked before the world matrix is set, so a draw without a usable material leaves the
      // device's matrix alone.
      if (data == nullptr) break;
      Matrix44 matrix;
      std::memcpy(matrix.m, c->matrix, sizeof c->matrix);
      device.SetWorldMatrixAndType(matrix, 1);
      const ShaderValueSheet* sheet =
          c->sheet >= 0 && static_cast<size_t>(c->sheet) < sheets_.size ? sheets_[c->sheet] : nullptr;
      ForEachAppliedPass(renderState, data, static_cast<Shader*>(Recall(c->shader)), c->pass, GetName(),
                         [&](const uint32_t*, int32_t) {
                           if (sheet != nullptr) device.SetShaderValues(sheet);
                           // The two payload fields change meaning with the kind: vertex and
                           // instance count here, argument buffer and byte position below.
                           if (command.kind == kCommandDrawProcedural) {
                             DrawProcedural(c->topology, c->countOrBuffer, c->instancesOrOffset);
                           } else {
                             DrawProceduralIndirect(c->topology, c->countOrBuffer, c->instancesOrOffset);
                           }
                         });
      break;
    }
    case kCommandDrawMeshInstanced: {
      const auto* c = PayloadAs<DrawMeshInstancedCommand>(command);
      if (c->nodeIndex < 0 || state.queue == nullptr || static_cast<size_t>(c->nodeIndex) >= state.queue->Count()) {
        break;
      }
      const auto* references = static_cast<const MeshDrawReferences*>((*state.queue)[c->nodeIndex].customData);
      const ShaderValueSheet* sheet =
          c->sheet >= 0 && static_cast<size_t>(c->sheet) < sheets_.size ? sheets_[c->sheet] : nullptr;
      // The instancing keyword has to be in the state while the passes are applied, since applying
      // a pass takes the keywords into account. The whole set is saved and put back, so the next
      // command does not inherit it. No world matrix is set, because the sheet holds one matrix
      // per instance.
      const ShaderKeywordSet savedKeywords = renderState->keywords;
      renderState->keywords.Set(kInstancingKeyword);
      ForEachAppliedPass(renderState, RecallMaterialData(c->materialData), static_cast<Shader*>(Recall(c->shader)),
                         c->pass, GetName(), [&](const uint32_t* applied, int32_t) {
                           if (references == nullptr || sheet == nullptr) return;
                           uint32_t channels = 0;
                           InstancedMeshServices& services = GetInstancedMeshServices();
                           // The layout belongs to the pass just applied, so it is asked for again
                           // for each pass. The channels it reports are what the submesh's buffers
                           // are chosen by.
                           const InstancingLayout* layout = services.GetAppliedPassLayout(applied, &channels);
                           MeshDrawBuffers buffers{};
                           DrawRange range{};
                           if (layout == nullptr || references->gpuBuffers == nullptr ||
                               !GetSubMeshDrawRange(*references, channels, c->submesh, buffers, range)) {
                             return;
                           }
                           layout->DrawWithArrays(*sheet, range, *references->gpuBuffers,
                                                  InstancedDrawInfo{&device, channels});
                         });
      renderState->keywords = savedKeywords;
      break;
    }
    case kCommandSetTarget: {
      auto* c = PayloadAs<SetTargetCommand>(command);
      // The slot gives the object named by reference, if there was one; ResolveTarget then
      // replaces it for a built-in type or a temporary name. If that fails, the targets bound
      // before stay bound.
      auto* target = static_cast<RenderTarget*>(Recall(c->resolved));
      if (!ResolveTarget(c->target.type, c->target.nameId, "set render target", &target)) break;
      RenderTarget::SetActive(target, c->mip, c->face, c->slice, 0);
      state.targetChanged = true;
      break;
    }
    case kCommandSetTargets: {
      auto* c = PayloadAs<SetTargetsCommand>(command);
      const int32_t count = std::clamp(c->count, 1, kMaxCommandColorTargets);
      RenderTarget* targets[kMaxCommandColorTargets] = {};
      RenderSurface* colors[kMaxCommandColorTargets] = {};
      bool resolved = true;
      // Everything is resolved before anything is bound. The loop stops at the first target that
      // cannot be found and the command is dropped, so a half-resolved set never reaches the
      // device.
      for (int32_t i = 0; i < count && resolved; ++i) {
        targets[i] = static_cast<RenderTarget*>(Recall(c->resolvedColors[i]));
        resolved = ResolveTarget(c->colorTypes[i], c->colorNameIds[i], "set render targets", &targets[i]);
        // The surfaces have to exist before their pointers are read on the next line. A null
        // target, or one without a colour surface, falls back to the back buffer.
        if (targets[i] != nullptr) targets[i]->CreateSurfaces();
        colors[i] = targets[i] != nullptr ? targets[i]->colorSurface : nullptr;
        if (colors[i] == nullptr) device.GetBackBufferColorSurface(&colors[i]);
      }
      auto* depthTarget = static_cast<RenderTarget*>(Recall(c->resolvedDepth));
      resolved = resolved && ResolveTarget(c->depth.type, c->depth.nameId, "set render targets", &depthTarget);
      if (!resolved) break;
      if (depthTarget != nullptr) depthTarget->CreateSurfaces();
      RenderSurface* depth = depthTarget != nullptr ? depthTarget->depthSurface : nullptr;
      // Same fallback as for the colours: no depth target, or one without a depth surface, means
      // the back buffer's depth.
      if (depth == nullptr) device.GetBackBufferDepthSurface(&depth);
      SetRenderTargetSurfaces(count, colors, depth, targets, c->mip, c->face, c->slice, 0);
      state.targetChanged = true;
      break;
    }
    case kCommandCopyTexture: {
      auto* c = PayloadAs<CopyTextureCommand>(command);
      auto* source = static_cast<RenderTarget*>(Recall(c->resolvedSource));
      // The active target is read here, before the destination is bound below; afterwards the
      // question would return the destination itself.
      if (source == nullptr && c->source.type == kTargetTypeActive) source = GetActiveRenderTarget(device, 0);
      auto* destination = static_cast<RenderTarget*>(Recall(c->resolvedDestination));
      if (!ResolveTarget(c->destination.type, c->destination.nameId, "copy destination", &destination)) break;
      MaterialValueBlock* data = RecallMaterialData(c->materialData);
      state.targetChanged = true;
      // Without material data this is a plain copy on the device, and it needs both textures; if
      // one is null, nothing is copied.
      if (data == nullptr) {
        if (source != nullptr && destination != nullptr) device.CopyTexture(source->textureId, destination->textureId);
        break;
      }
      // A full-target draw of the material's pass with the source as its main texture.
      RenderTarget::SetActive(destination, 0, -1, 0, 0);
      // Has to come before the passes are applied, so that they see the source as the main
      // texture.
      if ((c->flags & 2u) != 0 && source != nullptr) data->sheet.SetTexture(MainTexturePropertyId(), source);
      DeviceMatrixScope scope;
      scope.Save(device);
      // Maps the unit square to the whole target, so the corners 0 and 1 below cover it
      // completely, and the depth of 0.1 lies within the range of -1 to 100. The scope around it
      // brings back the matrices that later commands of this buffer rely on.
      SetUnitOrthoMatrices(-1.0f, 100.0f, device);
      ForEachAppliedPass(renderState, data, static_cast<Shader*>(Recall(c->shader)),
                         static_cast<int16_t>(c->pass & 0xFFFF), GetName(), [&](const uint32_t*, int32_t) {
                           const int32_t texCoords = 1;
                           device.ImmediateBegin(2, &texCoords);
                           const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
                           for (const auto& corner : corners) {
                             device.ImmediateTexCoordUnit(0, corner[0], corner[1], 0.0f);
                             device.ImmediateVertex(corner[0], corner[1], 0.1f);
                           }
                           device.ImmediateEnd();
                         });
      scope.Restore();
      break;
    }
    case kCommandClearTarget: {
      const auto* c = PayloadAs<ClearTargetCommand>(command);
      device.Clear(c->flags, c->color, c->depth, c->stencil);
      break;
    }
    case kCommandSetShadowSamplingMode: {
      auto* c = PayloadAs<SetShadowSamplingModeCommand>(command);
      auto* target = static_cast<RenderTarget*>(Recall(c->resolved));
      // Only shadow-map targets have this mode; for any other format, or without a target, the
      // command does nothing.
      if (!ResolveTarget(c->target.type, c->target.nameId, "shadow sampling mode", &target) || target == nullptr ||
          target->format != kRenderTargetFormatShadowMap) {
        break;
      }
      target->SetShadowSamplingMode(c->mode);
      if (c->mode == 1) {
        state.samplingTarget = target;
        // The old filter has to be read before the next line overwrites it.
        state.samplingFilter = target->settings.filterMode;
        target->SetFilterMode(0);
      }
      break;
    }
    case kCommandDeviceEvent: {
      const auto* c = PayloadAs<DeviceEventCommand>(command);
      device.RunRecordedEvent(c->first, c->second);
      break;
    }
    case kCommandSetGlobalTexture: {
      auto* c = PayloadAs<SetGlobalTextureCommand>(command);
      // This type names an ordinary texture by reference, so there is no built-in or temporary
      // target to look for.
      if (c->texture.type == kTextureTypeObject) {
        if (auto* texture = static_cast<Texture*>(Recall(c->resolved))) {
          renderState->globalValues.SetTexture(c->nameId, texture);
        }
        break;
      }
      auto* object = static_cast<Texture*>(Recall(c->resolved));
      // The object may be a render target or an ordinary texture. Only a render target may be
      // handed on as one; otherwise the lookup starts from null and the object itself is used
      // further down if its type allows it.
      RenderTarget* target = object != nullptr && IsA(object, &RenderTarget::typeInfo) ? static_cast<RenderTarget*>(object)
                                                                                    : nullptr;
      if (!ResolveTarget(c->texture.type, c->texture.nameId, "global texture", &target)) break;
      if (target != nullptr) {
        renderState->globalValues.SetTexture(c->nameId, target);
      } else if (object != nullptr && c->texture.type == kTargetTypeObject) {
        renderState->globalValues.SetTexture(c->nameId, object);
      }
      break;
    }
    default:
      // Every kind without a case above ends up here. Those that are not global values either
      // match no case there and have no effect.
      ApplyGlobalCommand(command, renderState, true);
      break;
  }
}

// Kinds 9, 11 to 13 and 15 to 18 into the sheet; with viaDeviceTables, built-in vectors and matrices go
// straight into the device's tables, for a table index below their size only.
void CommandBuffer::ApplyGlobalCommand(const CommandView& command, ShaderRenderState* renderState,
                                       bool viaDeviceTables) {
  ShaderValueSheet& sheet = renderState->globalValues;
  // With no device pointer, because it was not asked for or there is none, built-in vectors and
  // matrices go into the sheet like any other value.
  RenderDevice* device = viaDeviceTables ? GetCurrentRenderDevice() : nullptr;
  // Sorts an id into three results: the table index for a built-in of the wanted kind, -1 for an
  // ordinary property, -2 for a built-in beyond the table. An id made of the vector flag and index
  // 5 gives 5 if the table is longer than that. The bounds test protects the memcpy into the
  // device's tables below.
  auto builtinIndex = [&](int32_t nameId, uint32_t kindBits, int32_t limit, const char* table) -> int32_t {
    const auto id = static_cast<uint32_t>(nameId);
    if ((id & kBuiltinKindMask) != kindBits) return -1;
    const auto index = id & kBuiltinIndexMask;
    if (index < static_cast<uint32_t>(limit)) return static_cast<int32_t>(index);
    char text[200];
    std::snprintf(text, sizeof text, "Command buffer '%s': built-in %s id 0x%08X is outside the table; the command is skipped",
                  GetName(), table, id);
    ReportMessageOnce(text, kReportError, 0, __FILE__, __LINE__);
    return -2;
  };
  switch (command.kind) {
    case kCommandAcquireTemporaryTarget: {
      // The temporary Prepare acquired becomes a global texture under its name.
      const auto* c = PayloadAs<AcquireTemporaryTargetCommand>(command);
      RenderTarget* target = nullptr;
      // The name lookup uses the list filled by Prepare, so the texture can be set only between
      // Prepare and ReleaseFrameResources.
      if (ResolveTarget(kTargetTypeObject, c->nameId, "temporary target", &target) && target != nullptr) {
        sheet.SetTexture(c->nameId, target);
      }
      break;
    }
    case kCommandSetGlobalFloat: {
      const auto* c = PayloadAs<SetGlobalFloatCommand>(command);
      sheet.SetFloat(c->nameId, c->value);
      break;
    }
    case kCommandSetGlobalVector: {
      const auto* c = PayloadAs<SetGlobalVectorCommand>(command);
      const int32_t index = builtinIndex(c->nameId, kBuiltinVectorFlag, kBuiltinVectorCount, "vector");
      if (index == -2) break;
      if (index >= 0 && device != nullptr) {
        std::memcpy(device->builtins.vectors[index], c->value, sizeof c->value);
      } else {
        sheet.SetVector(c->nameId, ShaderVector{c->value[0], c->value[1], c->value[2], c->value[3]});
      }
      break;
    }
    case kCommandSetGlobalMatrix: {
      const auto* c = PayloadAs<SetGlobalMatrixCommand>(command);
      const int32_t index = builtinIndex(c->nameId, kBuiltinMatrixFlag, kBuiltinMatrixCount, "matrix");
      if (index == -2) break;
      if (index >= 0 && device != nullptr) {
        std::memcpy(device->builtins.matrices[index].m, c->value, sizeof c->value);
      } else {
        sheet.SetMatrix(c->nameId, c->value);
      }
      break;
    }
    case kCommandSetGlobalBuffer: {
      const auto* c = PayloadAs<SetGlobalBufferCommand>(command);
      sheet.SetBuffer(c->nameId, c->buffer);
      break;
    }
    case kCommandSetGlobalFloatArray:
    case kCommandSetGlobalVectorArray:
    case kCommandSetGlobalMatrixArray: {
      const auto* c = PayloadAs<SetGlobalArrayCommand>(command);
      // The distance from the float-array kind: float arrays give 0, and the other two follow by
      // their kind numbers, so renumbering the array kinds changes what SetArray is told.
      const int32_t category = static_cast<int32_t>(command.kind - kCommandSetGlobalFloatArray);
      sheet.SetArray(c->nameId, category, command.payload + sizeof *c, GetCommandElementSize(command.kind), c->count);
      break;
    }
    default:
      break;
  }
}

// Applies the global values without drawing or binding targets. Object references are resolved
// again here and the slots in the payloads are not used. Built-in and temporary targets still come
// from the lists Prepare fills. The flag spares buffers without global values the walk.
void CommandBuffer::ApplyGlobalValues(ShaderRenderState* renderState) {
  if (hasGlobalValues_ == 0 || renderState == nullptr) return;
  CommandStreamReader reader(stream_.data, stream_.size, GetName());
  CommandView command;
  while (reader.Next(&command)) {
    switch (command.kind) {
      case kCommandSetTarget: {
        const auto* c = PayloadAs<SetTargetCommand>(command);
        RenderTarget* target = ResolveRenderTargetObject(c->target.objectReference);
        ResolveTarget(c->target.type, c->target.nameId, "set render target", &target);
        break;
      }
      case kCommandSetTargets: {
        const auto* c = PayloadAs<SetTargetsCommand>(command);
        RenderTarget* target = ResolveRenderTargetObject(c->colorReferences[0]);
        ResolveTarget(c->colorTypes[0], c->colorNameIds[0], "set render targets", &target);
        break;
      }
      case kCommandSetGlobalTexture: {
        const auto* c = PayloadAs<SetGlobalTextureCommand>(command);
        Texture* texture = ResolveTexture(c->texture.objectReference);
        // Plain textures are the declared texture type, or an object reference with neither a
        // built-in type nor a temporary name. Everything else is looked up as a target below,
        // starting from null.
        if (c->texture.type == kTextureTypeObject || (!IsBuiltinType(c->texture.type) && c->texture.nameId == -1)) {
          if (texture != nullptr) renderState->globalValues.SetTexture(c->nameId, texture);
          break;
        }
        RenderTarget* target = nullptr;
        if (ResolveTarget(c->texture.type, c->texture.nameId, "global texture", &target) && target != nullptr) {
          renderState->globalValues.SetTexture(c->nameId, target);
        }
        break;
      }
      default:
        // Here the device's tables are left alone: false sends built-in vectors and matrices into
        // the render state's sheet.
        ApplyGlobalCommand(command, renderState, false);
        break;
    }
  }
}

void CommandBuffer::ReleaseFrameResources() {
  // The slots' objects were this frame's: an Execute without a new Prepare finds none of them.
  resolved_.Clear();
  // Temporary targets go back to the pool here, whether or not a release command was recorded for
  // them, so they stay usable for the whole stream.
  for (const TemporaryTarget& entry : temporaryTargets_) GetRenderTargetPool().Release(entry.target);
  temporaryTargets_.Clear();
  // Gives back the reference AcquireMaterialData took for each entry. The list is emptied right
  // after, so a second call, such as the one from Destroy, releases nothing twice.
  for (MaterialValueBlock* data : materialData_) data->Release();
  materialData_.Clear();
}
