/*
 * Works out from a pass's program parameters which values vary per instance and how many instances
 * one draw may hold, then packs those values into sheets and issues the draws. Build comes first;
 * while it has found no per-instance array, maxInstances is 0 and both draw methods return without
 * drawing. DrawRenderers takes a run of scene nodes, lets SplitRun cut it up and gathers each
 * object's values from its node. DrawWithArrays takes values that the caller has already laid out
 * as arrays and slices them into batches. Both send instance values in shared sheets and the
 * starting index in a separate small sheet.
 */
#include "render/pipeline/instancing/instancing_layout.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/math/matrix44.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/vertex_layouts/mesh_gpu_buffers.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"

namespace {
constexpr MemoryTag kMemoryTagInstancingLayout = 20;
// v x 16 rounded down, at most 15, times 1/15: full fade stays exactly 1.
constexpr float kFadeScale = static_cast<float>(kInstanceFadeSteps);
constexpr float kFadeStep = 1.0f / static_cast<float>(kInstanceFadeSteps - 1);
constexpr int32_t kMatrixFloats = 16;
// Room for the largest element, a matrix; the fallback buffers that DefaultValue writes to have
// this size.
constexpr int32_t kElementFloatsMax = 16;

// A one-row value with more than one column counts as a vector; several rows make a matrix even
// without the flag.
int32_t KindOf(const ValueParameter& parameter) {
  if ((parameter.flags & kValueParameterMatrix) != 0 || parameter.rows > 1) return kInstancedMatrix;
  return parameter.columns == 1 ? kInstancedFloat : kInstancedVector;
}

// Kinds are numbered one above the sheet's categories; code that reads a category from a sheet
// adds the 1 back.
int32_t CategoryOf(int32_t kind) { return kind - 1; }

uint32_t ElementBytes(int32_t kind) { return ShaderValueSheet::ElementSize(CategoryOf(kind)); }

// Sorts by id, keeping the first of equal ids.
void SortUnique(DynamicArray<InstancedProperty>& list) {
  // The sort is stable, so the entry added first stays first among equal ids and std::unique keeps
  // it. Ids 7, 3, 7 become 3, 7, with the kind of the earlier 7. Such repeats arise when two
  // stages declare the same property.
  std::stable_sort(list.begin(), list.end(),
                   [](const InstancedProperty& a, const InstancedProperty& b) { return a.name < b.name; });
  InstancedProperty* end = std::unique(list.begin(), list.end(), [](const InstancedProperty& a, const InstancedProperty& b) {
    return a.name == b.name;
  });
  list.size = static_cast<size_t>(end - list.begin());
}

// A binary search: the list must have gone through SortUnique, or an entry that is present may be
// missed.
const InstancedProperty* FindSorted(const DynamicArray<InstancedProperty>& list, int32_t name) {
  const InstancedProperty* it = std::lower_bound(list.begin(), list.end(), name,
                                                 [](const InstancedProperty& p, int32_t id) { return p.name < id; });
  return it != list.end() && it->name == name ? it : nullptr;
}

int32_t ArrayCount(const ShaderValueSheet& sheet, int32_t index) {
  return static_cast<int32_t>((sheet.entries[index] >> kSheetEntryCountShift) & kSheetEntryCountMask);
}

// The category a property index of the sheet lies in.
int32_t CategoryOfIndex(const ShaderValueSheet& sheet, int32_t index) {
  // With category ends 2, 2 and 6, index 2 passes the first category and the empty second one and
  // lands in the third.
  int32_t category = 0;
  while (category + 1 < kSheetCategoryCount && index >= sheet.CategoryEnd(category)) ++category;
  return category;
}

const InstancedNodeGeometry* GeometryOf(const RenderNode& node) {
  return static_cast<const InstancedNodeGeometry*>(node.customData);
}

// The range comes by value, so the caller's copy keeps its own instance fields. The first instance
// stays 0 because the offset into the arrays reaches the shader through the base-instance value.
void DrawOneRange(const InstancedDrawInfo& info, const MeshGpuBuffers& buffers, DrawRange range, int32_t instances) {
  range.instanceCount = instances;
  range.firstInstance = 0;
  info.device->DrawBuffers(buffers.indexBuffer, buffers.vertexBuffers, kVertexStreamCount, &range, 1,
                           buffers.layoutEntry, info.channelMask);
}

bool IsDrawable(const DrawRange& range) { return range.indexCount > 0 || range.vertexCount > 0; }
}  // namespace

// The caller owns the returned reference and gives it back with ReleasePropertySheetReference.
// Null means out of memory and is not reported here.
ShaderValueSheet* NewInstanceValueSheet() {
  void* memory = AllocateTagged(sizeof(ShaderValueSheet), alignof(ShaderValueSheet), kMemoryTagCommandStreamPropertySheet,
                                0, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* sheet = new (memory) ShaderValueSheet;
  sheet->Construct(kMemoryTagCommandStreamPropertySheet);
  return sheet;
}

int32_t GetObjectToWorldPropertyId() {
  return static_cast<int32_t>(kBuiltinMatrixFlag | static_cast<uint32_t>(kBuiltinMatrixObjectToWorld));
}
int32_t GetWorldToObjectPropertyId() {
  return static_cast<int32_t>(kBuiltinMatrixFlag | static_cast<uint32_t>(kBuiltinMatrixWorldToObject));
}
// Registered names are numbered per run of the registry, so they are looked up each time.
int32_t GetInstanceFadePropertyId() { return ShaderPropertyName::IdFromString("_InstanceFade"); }
int32_t GetBaseInstancePropertyId() { return ShaderPropertyName::IdFromString("_BaseInstance"); }

float QuantizeInstanceFade(float value) {
  // The negated test also catches NaN. Zero and negative values skip the steps and come back with
  // the sign flipped, so -0.5 gives 0.5. Positive ones are stepped: 0.5 x 16 = 8 gives 8/15, about
  // 0.533, and a positive value below 1/16 gives 0.
  if (!(value > 0.0f)) return -value;
  const int32_t step = std::min(static_cast<int32_t>(value * kFadeScale), kInstanceFadeSteps - 1);
  return static_cast<float>(step) * kFadeStep;
}

InstancingLayout::InstancingLayout() : defaultValues(nullptr), sortFlag(0) {
  properties.tag = kMemoryTagInstancingLayout;
  otherParameters.tag = kMemoryTagInstancingLayout;
  Reset();
}

InstancingLayout::~InstancingLayout() {
  properties.FreeStorage();
  otherParameters.FreeStorage();
}

// Leaves defaultValues and sortFlag alone, so both survive a rebuild. The default sheet is
// borrowed; the destructor does not release it either.
void InstancingLayout::Reset() {
  maxInstances = 0;
  hasObjectToWorld = hasWorldToObject = hasFadeValue = false;
  properties.Clear();
  otherParameters.Clear();
  propertyCount = 0;
  bytesPerInstance = 0;
}

bool InstancingLayout::Build(GpuProgramParameters* const programs[kInstancingProgramCount]) {
  Reset();
  const int32_t objectToWorld = GetObjectToWorldPropertyId();
  const int32_t worldToObject = GetWorldToObjectPropertyId();
  const int32_t fade = GetInstanceFadePropertyId();
  bool ok = true;
  // Loose values and members of ordinary constant buffers are recorded for their kinds, which
  // IsSheetCompatible compares with a renderer's sheet. After one failed push, ok short-circuits
  // the later ones and the check below the loops deals with it once.
  auto addOther = [&](const ValueParameterList& list) {
    for (const ValueParameter& value : list.values) ok = ok && otherParameters.PushBack({value.name, KindOf(value)});
  };
  for (int32_t stage = 0; stage < kInstancingProgramCount; ++stage) {
    const GpuProgramParameters* program = programs[stage];
    if (program == nullptr) continue;
    addOther(program->GetLooseList());
    for (int32_t buffer = 0; buffer < program->GetConstantBufferCount(); ++buffer) {
      const ValueParameterList& list = program->GetConstantBufferList(buffer);
      if (program->GetConstantBuffer(buffer).kind != kConstantBufferPerInstance) {
        addOther(list);
        continue;
      }
      for (const ValueParameter& member : list.values) {
        if (member.arraySize != 0) {
          // The shortest array limits the draw: arrays of 500 and 250 give 250. Zero stands for no
          // limit found yet, and members that are not arrays do not count.
          maxInstances = maxInstances == 0 ? member.arraySize : std::min(maxInstances, member.arraySize);
        }
        const int32_t kind = KindOf(member);
        // The object matrices and the fade value become flags instead of list entries, because
        // FillInstances computes them from the node's matrix and fade. The kind must fit as well:
        // a vector under a matrix id goes into the list.
        if (kind == kInstancedMatrix && member.name == objectToWorld) {
          hasObjectToWorld = true;
        } else if (kind == kInstancedMatrix && member.name == worldToObject) {
          hasWorldToObject = true;
        } else if (kind != kInstancedMatrix && member.name == fade) {
          hasFadeValue = true;
        } else {
          ok = ok && properties.PushBack({member.name, kind});
        }
      }
    }
  }
  if (!ok) {
    ENGINE_REPORT(kReportMemoryError, "Could not build the instancing layout of a pass; it is drawn without instancing");
    // Drops the half-built lists and puts maxInstances back to 0, the value that tells the draw
    // methods not to draw.
    Reset();
    return false;
  }
  // A sheet array holds at most this many values.
  maxInstances = std::min(maxInstances, kSheetMaxArrayCount);
  // Without a per-instance array both totals stay 0. Example with the two matrices, the fade value
  // and no other property: propertyCount is 3 and bytesPerInstance is 64 + 64 + 4 = 132.
  if (maxInstances != 0) {
    SortUnique(properties);
    propertyCount = static_cast<int32_t>(properties.size) + (hasObjectToWorld ? 1 : 0) + (hasWorldToObject ? 1 : 0) +
                    (hasFadeValue ? 1 : 0);
    for (const InstancedProperty& property : properties) bytesPerInstance += static_cast<int32_t>(ElementBytes(property.kind));
    bytesPerInstance += (hasObjectToWorld ? 64 : 0) + (hasWorldToObject ? 64 : 0) + (hasFadeValue ? 4 : 0);
  }
  SortUnique(otherParameters);
  return true;
}

bool InstancingLayout::IsSheetCompatible(const ShaderValueSheet* sheet) const {
  if (sheet == nullptr) return true;
  // Textures and buffers cannot be given per instance.
  if (sheet->CategoryEnd(kSheetMatrix) != sheet->Count()) return false;
  for (int32_t index = 0; index < sheet->Count(); ++index) {
    // An array has no single value to hand to one instance.
    if (ArrayCount(*sheet, index) != 0) return false;
    const int32_t name = sheet->names[index];
    const int32_t kind = CategoryOfIndex(*sheet, index) + 1;
    // A name that the pass does not declare is let through. A declared one must have the same
    // kind: FillInstances looks values up by category, so it would miss a per-instance value of
    // another kind and use the default.
    const InstancedProperty* property = FindSorted(properties, name);
    if (property == nullptr) property = FindSorted(otherParameters, name);
    if (property != nullptr && property->kind != kind) return false;
  }
  return true;
}

ShaderValueSheet* InstancingLayout::CreateInstanceSheet(int32_t instances) const {
  ShaderValueSheet* sheet = NewInstanceValueSheet();
  bool ok = sheet != nullptr;
  // SetArray gets no source here, so this just makes room; FillInstances has to write the slots
  // before the sheet is used.
  auto add = [&](int32_t name, int32_t kind) {
    ok = ok && sheet->SetArray(name, CategoryOf(kind), nullptr, ElementBytes(kind), instances) >= 0;
  };
  if (hasFadeValue) add(GetInstanceFadePropertyId(), kInstancedFloat);
  for (const InstancedProperty& property : properties) add(property.name, property.kind);
  if (hasObjectToWorld) add(GetObjectToWorldPropertyId(), kInstancedMatrix);
  if (hasWorldToObject) add(GetWorldToObjectPropertyId(), kInstancedMatrix);
  if (!ok) {
    ENGINE_REPORT(kReportMemoryError, "Could not make the instance values of %d instances", instances);
    ReleasePropertySheetReference(sheet);
    return nullptr;
  }
  return sheet;
}

// Zeroing comes first, so a property without a default, or a layout without a default sheet, reads
// as 0. The caller's buffer must hold a full element, up to 16 floats for a matrix.
void InstancingLayout::DefaultValue(int32_t name, int32_t kind, float* out) const {
  const uint32_t bytes = ElementBytes(kind);
  std::memset(out, 0, bytes);
  if (defaultValues == nullptr) return;
  const int32_t index = defaultValues->Find(CategoryOf(kind), name);
  if (index >= 0) std::memcpy(out, defaultValues->ValueAt(index), bytes);
}

void InstancingLayout::FillInstances(ShaderValueSheet& sheet, int32_t firstSlot, const InstancedObject* objects,
                                     int32_t count, const RenderNode* nodes) const {
  const int32_t fade = GetInstanceFadePropertyId();
  const int32_t objectToWorld = GetObjectToWorldPropertyId();
  const int32_t worldToObject = GetWorldToObjectPropertyId();
  // Goes array by array and, inside that, object by object, so the kind is worked out once per
  // array and the default is fetched at most once.
  for (int32_t index = 0; index < sheet.CategoryEnd(kSheetMatrix); ++index) {
    const int32_t slots = ArrayCount(sheet, index);
    if (slots == 0) continue;
    const int32_t name = sheet.names[index];
    const int32_t kind = CategoryOfIndex(sheet, index) + 1;
    const uint32_t bytes = ElementBytes(kind);
    // Keeps the writes inside the array: 10 slots with firstSlot 8 and count 5 leave room for 2
    // objects.
    const int32_t n = std::min(count, slots - firstSlot);
    uint8_t* slot = sheet.ValueAt(index) + static_cast<size_t>(firstSlot) * bytes;
    float fallback[kElementFloatsMax];
    bool haveFallback = false;
    for (int32_t k = 0; k < n; ++k, slot += bytes) {
      const RenderNode& node = nodes[objects[k].node];
      if (kind == kInstancedFloat && name == fade) {
        const float value = QuantizeInstanceFade(node.detailFade);
        std::memcpy(slot, &value, sizeof value);
      } else if (kind == kInstancedMatrix && name == objectToWorld) {
        std::memcpy(slot, node.block.worldMatrix.m, bytes);
      } else if (kind == kInstancedMatrix && name == worldToObject) {
        Matrix44 inverse;
        // A matrix without an inverse, such as one with a zero scale, yields the identity, so the
        // slot still gets defined values.
        if (!InvertAffineMatrix(node.block.worldMatrix, inverse)) inverse.SetIdentity();
        std::memcpy(slot, inverse.m, bytes);
      } else {
        // The object's own sheet wins over the default. The lookup runs per object, so neighbours
        // in one draw may get their values from different places.
        const ShaderValueSheet* own = node.block.propertySheet;
        const int32_t found = own != nullptr ? own->Find(CategoryOf(kind), name) : -1;
        if (found >= 0) {
          std::memcpy(slot, own->ValueAt(found), bytes);
        } else {
          if (!haveFallback) DefaultValue(name, kind, fallback);
          haveFallback = true;
          std::memcpy(slot, fallback, bytes);
        }
      }
    }
  }
}

// Cuts the objects into draws, which share one sheet, and each draw into ranges, which share one
// submesh and key. With maxInstances 4 and five objects of one mesh and hash in submeshes 0, 0, 1,
// 1, 1, the draws hold 4 and 1 instances, and the ranges hold 2, 2 and 1 with bases 0, 2 and 0.
// False means out of memory; a layout without instancing gives true and empty lists.
bool InstancingLayout::SplitRun(const RenderNode* nodes, const InstancedObject* objects, int32_t count,
                                DynamicArray<InstanceDraw>& draws, DynamicArray<InstanceRange>& ranges) const {
  draws.Clear();
  ranges.Clear();
  if (maxInstances <= 0) return true;
  const Mesh* previousMesh = nullptr;
  uint32_t previousHash = 0, previousKey = 0;
  int32_t previousSubMesh = -1;
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    const RenderNode& node = nodes[objects[i].node];
    const InstancedNodeGeometry* geometry = GeometryOf(node);
    const Mesh* mesh = geometry != nullptr ? geometry->mesh : nullptr;
    const uint32_t key = geometry != nullptr ? geometry->drawRangeKey : 0;
    const uint32_t hash = node.sheetHashes[0];
    const bool newDraw = i == 0 || draws[draws.size - 1].instanceCount == maxInstances || mesh != previousMesh ||
                         hash != previousHash;
    if (newDraw) {
      // The first range of a draw counts as a submesh change even if the submesh is the same as
      // before, because DrawRenderers starts each draw with an empty DrawRange.
      if (draws.PushBack({i, 0, total}) == nullptr || ranges.PushBack({i, 0, 0, 1}) == nullptr) return false;
    } else if (objects[i].subMesh != previousSubMesh || key != previousKey) {
      // The instances already in this draw are the slots taken in its sheet, so their number is
      // where the new range's values begin.
      const auto base = static_cast<uint32_t>(draws[draws.size - 1].instanceCount);
      if (ranges.PushBack({i, 0, base, objects[i].subMesh != previousSubMesh ? 1 : 0}) == nullptr) return false;
    }
    ++draws[draws.size - 1].instanceCount;
    ++ranges[ranges.size - 1].count;
    ++total;
    previousMesh = mesh;
    previousHash = hash;
    previousKey = key;
    previousSubMesh = objects[i].subMesh;
  }
  return true;
}

void InstancingLayout::DrawRenderers(const RenderNode* nodes, const InstancedObject* objects, int32_t count,
                                     const InstancedDrawInfo& drawInfo) const {
  if (count <= 0 || maxInstances <= 0 || drawInfo.device == nullptr) return;
  DynamicArray<InstanceDraw> draws;
  DynamicArray<InstanceRange> ranges;
  draws.tag = ranges.tag = kMemoryTagInstancingLayout;
  if (!SplitRun(nodes, objects, count, draws, ranges)) {
    ENGINE_REPORT(kReportMemoryError, "Could not split %d renderers into instanced draws", count);
    draws.FreeStorage();
    ranges.FreeStorage();
    return;
  }
  RenderDevice& device = *drawInfo.device;
  // The first object decides culling for the whole run, so a run must not mix mirrored and
  // unmirrored objects.
  device.SetObjectInvertCulling((nodes[objects[0].node].block.transformType & kTransformFlagMirrored) != 0);
  ShaderValueSheet baseSheet;
  baseSheet.Construct(kMemoryTagInstancingLayout);
  const int32_t baseName = GetBaseInstancePropertyId();
  baseSheet.SetFloat(baseName, 0.0f);
  size_t range = 0;
  for (const InstanceDraw& draw : draws) {
    const int32_t end = draw.firstObject + draw.instanceCount;
    // Ranges are in object order, so those of this draw are the ones from the cursor up to the
    // first that starts at or past its end.
    size_t rangeEnd = range;
    while (rangeEnd < ranges.size && ranges[rangeEnd].firstObject < end) ++rangeEnd;
    ShaderValueSheet* sheet = CreateInstanceSheet(std::min(maxInstances, draw.instanceCount));
    if (sheet == nullptr) {  // reported; the draw is skipped
      // Moves the cursor past the skipped draw's ranges; otherwise the next draw would take them
      // for its own.
      range = rangeEnd;
      continue;
    }
    // The draw's ranges fill different parts of one sheet, which must be complete before it goes
    // to the device.
    for (size_t r = range; r < rangeEnd; ++r) {
      FillInstances(*sheet, static_cast<int32_t>(ranges[r].baseInstance), objects + ranges[r].firstObject,
                    ranges[r].count, nodes);
    }
    device.SetSharedShaderValues(sheet);
    ReleasePropertySheetReference(sheet);
    // The first object can speak for the whole draw, since SplitRun starts a new draw when the
    // mesh changes.
    const InstancedNodeGeometry* geometry = GeometryOf(nodes[objects[draw.firstObject].node]);
    DrawRange drawRange{};
    for (; range < rangeEnd; ++range) {
      const InstanceRange& current = ranges[range];
      if (current.subMeshChanged != 0) {
        const int32_t subMesh = objects[current.firstObject].subMesh;
        // Cleared first, so a missing mesh or a submesh out of range leaves an empty range that is
        // skipped below. Ranges that differ just by key keep the DrawRange already found.
        drawRange = {};
        if (geometry != nullptr && geometry->mesh != nullptr && subMesh >= 0 &&
            static_cast<uint32_t>(subMesh) < geometry->mesh->GetSubMeshCount()) {
          drawRange = geometry->mesh->GetSubMeshPrimitiveRange(static_cast<uint32_t>(subMesh), false);
        }
      }
      if (geometry == nullptr || geometry->buffers == nullptr || !IsDrawable(drawRange)) continue;
      // The added half guards the index against rounding: base 2 is sent as 2.5, which still
      // truncates to 2 after a small error.
      baseSheet.SetFloat(baseName, static_cast<float>(current.baseInstance) + 0.5f);
      device.SetShaderValues(&baseSheet);
      DrawOneRange(drawInfo, *geometry->buffers, drawRange, current.count);
    }
  }
  baseSheet.DestroyStorage();
  draws.FreeStorage();
  ranges.FreeStorage();
}

// Elements past the end of the source, or all of them for a null source, get the property's
// default. With 10 source values, first 8 and n 4, elements 8 and 9 are copied and the last two
// slots are defaults.
void InstancingLayout::CopyArrayRange(ShaderValueSheet& sheet, int32_t name, int32_t kind, const uint8_t* source,
                                      int32_t sourceCount, int32_t first, int32_t n) const {
  const uint32_t bytes = ElementBytes(kind);
  const int32_t index = sheet.SetArray(name, CategoryOf(kind), nullptr, bytes, n);
  if (index < 0) return;  // reported by the sheet
  float fallback[kElementFloatsMax];
  bool haveFallback = false;
  uint8_t* slot = sheet.ValueAt(index);
  for (int32_t k = 0; k < n; ++k, slot += bytes) {
    const int32_t element = first + k;
    if (source != nullptr && element < sourceCount) {
      std::memcpy(slot, source + static_cast<size_t>(element) * bytes, bytes);
      continue;
    }
    if (!haveFallback) DefaultValue(name, kind, fallback);
    haveFallback = true;
    std::memcpy(slot, fallback, bytes);
  }
}

void InstancingLayout::DrawWithArrays(const ShaderValueSheet& arrays, const DrawRange& drawRange,
                                      const MeshGpuBuffers& buffers, const InstancedDrawInfo& drawInfo) const {
  if (maxInstances <= 0 || drawInfo.device == nullptr) return;
  RenderDevice& device = *drawInfo.device;
  const int32_t objectToWorld = GetObjectToWorldPropertyId();
  const int32_t matrices = arrays.Find(kSheetMatrix, objectToWorld);
  if (matrices < 0) return;
  // A matrix stored as a single value has the count 0 and is drawn as one instance.
  const int32_t total = std::max(ArrayCount(arrays, matrices), 1);
  const auto* matrixValues = reinterpret_cast<const float*>(arrays.ValueAt(matrices));

  ShaderValueSheet baseSheet;
  baseSheet.Construct(kMemoryTagInstancingLayout);
  baseSheet.SetFloat(GetBaseInstancePropertyId(), 0.0f);
  device.SetShaderValues(&baseSheet);
  baseSheet.DestroyStorage();

  // The per-instance properties with the fade value among them: those the caller gives as arrays,
  // and those it lacks (drawn with their defaults).
  auto forEachProperty = [&](auto visit) {
    if (hasFadeValue) visit(InstancedProperty{GetInstanceFadePropertyId(), kInstancedFloat});
    for (const InstancedProperty& property : properties) visit(property);
  };
  auto heldIndex = [&](const InstancedProperty& property) {
    const int32_t index = arrays.Find(CategoryOf(property.kind), property.name);
    // A value given singly, not as an array, counts as lacking and is drawn with the default.
    return index >= 0 && ArrayCount(arrays, index) > 0 ? index : -1;
  };
  // The first batch is the largest: 600 instances with a limit of 250 go out as 250, 250 and 100.
  // Default arrays of this length therefore serve all batches and are sent once, before the loop;
  // the batch sheets leave those properties out.
  const int32_t firstBatch = std::min(total, maxInstances);
  bool anyLacking = false;
  forEachProperty([&](const InstancedProperty& property) { anyLacking = anyLacking || heldIndex(property) < 0; });
  if (anyLacking) {
    ShaderValueSheet* lacking = NewInstanceValueSheet();
    if (lacking == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not make the default instance values");
      return;
    }
    forEachProperty([&](const InstancedProperty& property) {
      if (heldIndex(property) < 0) CopyArrayRange(*lacking, property.name, property.kind, nullptr, 0, 0, firstBatch);
    });
    device.SetSharedShaderValues(lacking);
    ReleasePropertySheetReference(lacking);
  }

  for (int32_t base = 0; base < total; base += maxInstances) {
    const int32_t n = std::min(maxInstances, total - base);
    ShaderValueSheet* sheet = NewInstanceValueSheet();
    // Batches sent before this point stay drawn; the rest of the request is dropped.
    if (sheet == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not make the instance values of %d instances", n);
      return;
    }
    forEachProperty([&](const InstancedProperty& property) {
      const int32_t index = heldIndex(property);
      if (index >= 0) {
        CopyArrayRange(*sheet, property.name, property.kind, arrays.ValueAt(index), ArrayCount(arrays, index), base, n);
      }
    });
    if (hasObjectToWorld) {
      // Batches index the caller's matrices in floats: base 250 starts at float 250 x 16 = 4000.
      sheet->SetArray(objectToWorld, kSheetMatrix, matrixValues + static_cast<size_t>(base) * kMatrixFloats, 64, n);
    }
    // The inverses are computed from the caller's matrices, one per instance. Reading uses base +
    // k and writing uses k, because each batch's sheet starts again at slot 0, matching the base
    // instance of 0 set above.
    if (hasWorldToObject) {
      const int32_t index = sheet->SetArray(GetWorldToObjectPropertyId(), kSheetMatrix, nullptr, 64, n);
      if (index >= 0) {
        auto* out = reinterpret_cast<float*>(sheet->ValueAt(index));
        for (int32_t k = 0; k < n; ++k) {
          Matrix44 world, inverse;
          std::memcpy(world.m, matrixValues + static_cast<size_t>(base + k) * kMatrixFloats, sizeof world.m);
          if (!InvertAffineMatrix(world, inverse)) inverse.SetIdentity();
          std::memcpy(out + static_cast<size_t>(k) * kMatrixFloats, inverse.m, sizeof inverse.m);
        }
      }
    }
    device.SetSharedShaderValues(sheet);
    // Gives back the reference from NewInstanceValueSheet; each batch makes a new sheet instead of
    // rewriting one already handed to the device.
    ReleasePropertySheetReference(sheet);
    DrawOneRange(drawInfo, buffers, drawRange, n);
  }
}
