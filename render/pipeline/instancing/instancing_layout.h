// InstancingLayout: what one shader pass needs to draw many renderers that share mesh and material
// with one instanced draw. Built from the pass's GPU programs: the per-instance constant buffers
// (kind 1) give the instances per draw (their smallest array size) and the per-instance properties;
// the other value parameters are kept to test whether a renderer's own sheet keeps it drawable
// instanced. A run of renderers is split into draws of at most max instances, each with a sheet of
// per-instance arrays (memory tag 20, counted atomically: the threaded device keeps it until the
// worker replayed the draw), and drawn with RenderDevice::DrawBuffers. Render thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/device_types.h"
#include "objects/rendering/renderable.h"

class GpuProgramParameters;
class Mesh;
class MeshGpuBuffers;
class RenderDevice;

constexpr int32_t kInstancingProgramCount = 6;
constexpr int32_t kConstantBufferPerInstance = 1;
// Bit 2 of a renderer's transform flags: its matrix mirrors, so culling is inverted.
constexpr uint32_t kTransformFlagMirrored = 1u << 2;
// The fade value is written in 16 steps; the largest index is 15.
constexpr int32_t kInstanceFadeSteps = 16;

enum InstancedPropertyKind : int32_t {
  kInstancedFloat = 1,
  kInstancedVector = 2,
  kInstancedMatrix = 3,
};

struct InstancedProperty {
  int32_t name;
  int32_t kind;
};

// {first object, instance count, running total}.
struct InstanceDraw {
  int32_t firstObject;
  int32_t instanceCount;
  int32_t runningTotal;
};
static_assert(sizeof(InstanceDraw) == 12);

// {first object, count, base instance, submesh change flag}.
struct InstanceRange {
  int32_t firstObject;
  int32_t count;
  uint32_t baseInstance;
  int32_t subMeshChanged;
};
static_assert(sizeof(InstanceRange) == 16);

// One object of a sorted run: a node of the queue and the submesh it draws.
struct InstancedObject {
  int32_t node;
  int32_t subMesh;
};

// The geometry an instanced node draws, kept in the node's custom data by the fill of its drawable:
// the mesh, its device buffers (one reference, the node's), the key of its draw range (renderers
// with other keys start a new range) and, for script requests, the per-instance arrays (one
// reference, the node's; null for renderers).
struct InstancedNodeGeometry {
  Mesh* mesh;
  MeshGpuBuffers* buffers;
  uint32_t drawRangeKey;
  ShaderValueSheet* arrays;
  int32_t subMesh = -1;  // the one submesh a script's instanced request draws; -1 draws every submesh
};

struct InstancedDrawInfo {
  RenderDevice* device;
  // The vertex channels the pass's vertex program reads.
  uint32_t channelMask;
};

// The built-in property ids used here: the object-to-world and world-to-object matrices, the
// per-instance fade value and the base-instance value (both floats).
// The built-in matrices _ObjectToWorld and _WorldToObject, at their indices in the name table.
constexpr int32_t kBuiltinMatrixObjectToWorld = 0;
constexpr int32_t kBuiltinMatrixWorldToObject = 1;
int32_t GetObjectToWorldPropertyId();
int32_t GetWorldToObjectPropertyId();
int32_t GetInstanceFadePropertyId();
int32_t GetBaseInstancePropertyId();

// An empty sheet of tag 20 with one reference (ReleasePropertySheetReference lets it go); null when
// memory runs out.
ShaderValueSheet* NewInstanceValueSheet();

// The stored form of a fade value: v <= 0 negated, v > 0 rounded down to one of 16 steps.
float QuantizeInstanceFade(float value);

class InstancingLayout {
 public:
  InstancingLayout();
  ~InstancingLayout();
  InstancingLayout(const InstancingLayout&) = delete;
  InstancingLayout& operator=(const InstancingLayout&) = delete;

  // Rebuilds from the six programs (null entries skipped). False (reported) when memory runs out;
  // the layout then has max instances 0 and is never drawn instanced.
  bool Build(GpuProgramParameters* const programs[kInstancingProgramCount]);
  bool IsInstanced() const { return maxInstances > 0; }
  // Whether a renderer with this per-object sheet (null: none) may be drawn instanced.
  bool IsSheetCompatible(const ShaderValueSheet* sheet) const;
  // A new sheet (tag 20, one reference) with one array of the length for every per-instance
  // property and built-in, zero-filled; null (reported) when memory runs out.
  ShaderValueSheet* CreateInstanceSheet(int32_t instances) const;
  // Writes the values of count objects' nodes into slots firstSlot... of every array of the sheet.
  void FillInstances(ShaderValueSheet& sheet, int32_t firstSlot, const InstancedObject* objects, int32_t count,
                     const RenderNode* nodes) const;
  // Splits a sorted run into draws and ranges (the first step of DrawRenderers). False when memory
  // runs out (reported).
  bool SplitRun(const RenderNode* nodes, const InstancedObject* objects, int32_t count, DynamicArray<InstanceDraw>& draws,
                DynamicArray<InstanceRange>& ranges) const;
  // Draws a sorted run of nodes instanced; nodes name their geometry with an InstancedNodeGeometry.
  void DrawRenderers(const RenderNode* nodes, const InstancedObject* objects, int32_t count,
                     const InstancedDrawInfo& drawInfo) const;
  // Draws the caller's per-instance arrays (the script path): the object-to-world array gives the
  // instance total.
  void DrawWithArrays(const ShaderValueSheet& arrays, const DrawRange& drawRange, const MeshGpuBuffers& buffers,
                      const InstancedDrawInfo& drawInfo) const;

  int32_t maxInstances;
  bool hasObjectToWorld;
  bool hasWorldToObject;
  bool hasFadeValue;
  // Values neither the renderer nor the caller gives come from here (null: zeros); not owned.
  const ShaderValueSheet* defaultValues;
  uint8_t sortFlag;
  // The other per-instance members, sorted by id without duplicates.
  DynamicArray<InstancedProperty> properties;
  int32_t propertyCount;
  int32_t bytesPerInstance;
  // The value parameters that are not per-instance, sorted by id without duplicates.
  DynamicArray<InstancedProperty> otherParameters;

 private:
  void Reset();
  // The default of a property as one element of its kind (zeros when there is none).
  void DefaultValue(int32_t name, int32_t kind, float* out) const;
  // Sets the sheet's array of the property from a source array of sourceCount elements, padding
  // with the default, for slots [0, n) from element first.
  void CopyArrayRange(ShaderValueSheet& sheet, int32_t name, int32_t kind, const uint8_t* source, int32_t sourceCount,
                      int32_t first, int32_t n) const;
};
