// The byte stream of a command buffer: each command is a 32-bit kind at the next multiple of 4,
// then its payload at the next multiple of 4 after the kind. The payload records below keep their
// recorded sizes; the slots marked "resolved" start 0 and are filled by the buffer's Prepare with
// 32-bit indices into the buffer's own tables of resolved objects (index + 1, 0 for none), never
// with pointers. Readers walk the stream with bounds checks: an unknown kind or a payload that
// would end past the stream stops the walk with one report.
#pragma once

#include <cstddef>
#include <cstdint>

enum CommandKind : uint32_t {
  kCommandDrawRenderer = 0,
  kCommandDrawMesh = 1,
  kCommandDrawProcedural = 2,
  kCommandDrawProceduralIndirect = 3,
  kCommandDrawMeshInstanced = 4,
  kCommandSetTarget = 5,
  kCommandSetTargets = 6,
  kCommandCopyTexture = 7,
  kCommandClearTarget = 8,
  kCommandAcquireTemporaryTarget = 9,
  kCommandReleaseTemporaryTarget = 10,
  kCommandSetGlobalFloat = 11,
  kCommandSetGlobalVector = 12,
  kCommandSetGlobalMatrix = 13,
  kCommandSetGlobalTexture = 14,
  kCommandSetGlobalBuffer = 15,
  kCommandSetGlobalFloatArray = 16,
  kCommandSetGlobalVectorArray = 17,
  kCommandSetGlobalMatrixArray = 18,
  kCommandSetShadowSamplingMode = 19,
  kCommandDeviceEvent = 20,
};
constexpr uint32_t kLastCommandKind = kCommandDeviceEvent;
// The "previous kind" a walk starts with: no command was read yet.
constexpr uint32_t kNoPreviousCommandKind = 21;

// A render target as scripts name it, stored in the order {object reference, type, name id}.
// Types: 0 (and every value outside 1..15) the object, or the buffer's temporary target of the name
// id when that is not -1; 1 the device's active target; 2..15 the camera's built-in target slot.
struct CommandTargetId {
  int32_t objectReference;
  int32_t type;
  int32_t nameId;
};
constexpr int32_t kTargetTypeObject = 0;
constexpr int32_t kTargetTypeActive = 1;
constexpr int32_t kTargetTypeCameraTarget = 2;
constexpr int32_t kTargetTypeLastBuiltin = 15;
// The texture type of a global texture that is a plain object reference.
constexpr int32_t kTextureTypeObject = -1;

struct DrawRendererCommand {
  int32_t renderer;
  int32_t material;
  uint16_t submesh;
  int16_t pass;  // -1: every pass
  uint32_t shader;        // resolved
  uint32_t materialData;  // resolved
  int32_t nodeIndex;      // resolved
};
struct DrawMeshCommand {
  float matrix[16];
  int32_t mesh;
  int32_t material;
  uint16_t submesh;
  int16_t pass;
  int32_t sheet;  // -1 none
  uint32_t shader;
  uint32_t materialData;
  int32_t nodeIndex;
};
struct DrawProceduralCommand {
  float matrix[16];
  int32_t material;
  int32_t pass;
  int32_t topology;
  int32_t countOrBuffer;      // vertex count (kind 2) or argument buffer (kind 3)
  int32_t instancesOrOffset;  // instance count (kind 2) or argument offset (kind 3)
  int32_t sheet;
  uint32_t shader;
  uint32_t materialData;
};
struct DrawMeshInstancedCommand {
  int32_t mesh;
  int32_t material;
  uint16_t submesh;
  int16_t pass;
  int32_t sheet;
  uint32_t shader;
  uint32_t materialData;
  int32_t nodeIndex;
};
struct SetTargetCommand {
  CommandTargetId target;
  int32_t mip;
  int32_t face;
  int32_t slice;
  uint32_t resolved;
};
constexpr int32_t kMaxCommandColorTargets = 8;
struct SetTargetsCommand {
  int32_t count;
  int32_t colorReferences[kMaxCommandColorTargets];
  int32_t colorTypes[kMaxCommandColorTargets];
  int32_t colorNameIds[kMaxCommandColorTargets];
  CommandTargetId depth;
  int32_t mip;
  int32_t face;
  int32_t slice;
  uint32_t resolvedColors[kMaxCommandColorTargets];
  uint32_t resolvedDepth;
  uint32_t colorSurfaces[kMaxCommandColorTargets];
  uint32_t depthSurface;
};
struct CopyTextureCommand {
  CommandTargetId source;
  CommandTargetId destination;
  int32_t material;
  int32_t pass;  // low 16 bits
  uint32_t resolvedSource;
  uint32_t resolvedDestination;
  uint32_t shader;
  uint32_t materialData;
  uint32_t flags;  // bit 0 always, bit 1 the material has the main-texture property
};
struct ClearTargetCommand {
  float color[4];
  uint32_t flags;  // 1 colour, 2 depth, 4 stencil
  float depth;
  int32_t stencil;
};
struct AcquireTemporaryTargetCommand {
  int32_t nameId;
  int32_t width;
  int32_t height;
  int32_t format;
  int32_t depthMode;  // 0 none, 1 16-bit, 2 with stencil
  int32_t filterMode;
  int32_t readWrite;
  int32_t antiAliasing;
  int32_t spare;
};
struct ReleaseTemporaryTargetCommand {
  int32_t nameId;
};
struct SetGlobalFloatCommand {
  int32_t nameId;
  float value;
};
struct SetGlobalVectorCommand {
  int32_t nameId;
  float value[4];
};
struct SetGlobalMatrixCommand {
  int32_t nameId;
  float value[16];
};
struct SetGlobalTextureCommand {
  int32_t nameId;
  CommandTargetId texture;  // type -1: an object reference
  uint32_t resolved;
};
struct SetGlobalBufferCommand {
  int32_t nameId;
  uint32_t buffer;
};
// Followed by count elements of 4, 16 or 64 bytes.
struct SetGlobalArrayCommand {
  int32_t nameId;
  int32_t count;
};
struct SetShadowSamplingModeCommand {
  CommandTargetId target;
  int32_t mode;
  uint32_t resolved;
};
struct DeviceEventCommand {
  int32_t first;
  int32_t second;
};

static_assert(sizeof(DrawRendererCommand) == 24);
static_assert(sizeof(DrawMeshCommand) == 92);
static_assert(sizeof(DrawProceduralCommand) == 96);
static_assert(sizeof(DrawMeshInstancedCommand) == 28);
static_assert(sizeof(SetTargetCommand) == 28);
static_assert(sizeof(SetTargetsCommand) == 196);
static_assert(sizeof(CopyTextureCommand) == 52);
static_assert(sizeof(ClearTargetCommand) == 28);
static_assert(sizeof(AcquireTemporaryTargetCommand) == 36);
static_assert(sizeof(ReleaseTemporaryTargetCommand) == 4);
static_assert(sizeof(SetGlobalFloatCommand) == 8);
static_assert(sizeof(SetGlobalVectorCommand) == 20);
static_assert(sizeof(SetGlobalMatrixCommand) == 68);
static_assert(sizeof(SetGlobalTextureCommand) == 20);
static_assert(sizeof(SetGlobalBufferCommand) == 8);
static_assert(sizeof(SetGlobalArrayCommand) == 8);
static_assert(sizeof(SetShadowSamplingModeCommand) == 20);
static_assert(sizeof(DeviceEventCommand) == 8);

// The fixed payload size of a kind (for kinds 16 to 18 the head before the elements); 0 for a kind
// above 20.
// Entry point for tests' checks: a command kind's payload size; game has no reader.
uint32_t GetCommandPayloadSize(uint32_t kind);
// The element size of the counted kinds 16 to 18, else 0.
uint32_t GetCommandElementSize(uint32_t kind);

constexpr size_t AlignCommandOffset(size_t offset) { return (offset + 3) & ~size_t{3}; }

// One command as the reader hands it out: the kind and its payload inside the stream.
struct CommandView {
  uint32_t kind;
  uint8_t* payload;
  size_t payloadSize;  // the whole payload, elements of counted kinds included
};

// Walks a stream from offset 0. Next gives the following command, or false at the end of the
// stream or when the stream is bad: then Failed() tells which, and the failure was reported once
// (naming the kind, the previous kind and the owner's name).
class CommandStreamReader {
 public:
  CommandStreamReader(uint8_t* data, size_t size, const char* ownerName);
  bool Next(CommandView* out);
  bool Failed() const { return failed_; }
  uint32_t PreviousKind() const { return previousKind_; }

 private:
  void Fail(uint32_t kind, const char* problem);

  uint8_t* data_;
  size_t size_;
  size_t cursor_ = 0;
  const char* ownerName_;
  uint32_t previousKind_ = kNoPreviousCommandKind;
  bool failed_ = false;
};
