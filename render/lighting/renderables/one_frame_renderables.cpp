/*
 * Makes drawables that last one frame and turns them into render nodes. A Create call takes a
 * block from a fixed-size pool, fills the common kind-9 state and hands the object to the list of
 * a camera or of the scene. FillRenderNode later copies what the draw needs into scratch space and
 * sets the callbacks that draw the node and clean it up. Shader-value sheets and draw sources are
 * reference counted, so a node can outlast the renderable it came from. One live count covers both
 * kinds and keeps the pools from being freed under existing objects.
 */
#include "render/lighting/renderables/one_frame_renderables.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/containers/pool_allocator.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/instancing/instanced_mesh_request.h"
#include "render/pipeline/instancing/instancing_layout.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "graphics/device/programs/shader_value_sheet.h"

namespace {

constexpr size_t kPoolChunkBytes = 65536;
constexpr int32_t kLayerCount32 = 32;
// Bits 6 to 11 of the flags word: shadow modes and the motion bits a transform set clears.
constexpr uint32_t kTransformSetClearedBits = 0xFC0u;
// The local bounds of a mesh renderable without a mesh.
constexpr AABB kDefaultBounds{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};

// The pools must outlive the renderables, whose blocks lie inside them and return to them through
// the class operator delete.
PoolAllocator* gMeshPool = nullptr;
PoolAllocator* gEntryPool = nullptr;
// Raised in both Create functions and lowered in both destructors. It is a plain integer, so
// creation and destruction have to stay on one thread.
int32_t gLiveCount = 0;

PoolAllocator* MakePool(const char* name, size_t blockSize, size_t alignment) {
  void* memory = AllocateTagged(sizeof(PoolAllocator), alignof(PoolAllocator), kMemoryTagOneFrameRenderables, 0,
                                __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* pool = new (memory) PoolAllocator;
  pool->Construct(name, blockSize, kPoolChunkBytes, kMemoryTagOneFrameRenderables, alignment);
  return pool;
}

// Takes the pointer by reference so that the global itself becomes null: a second call then does
// nothing, and CreateOneFrameRenderablePools can make the pool anew.
void FreePool(PoolAllocator*& pool) {
  if (pool == nullptr) return;
  pool->Destroy();
  pool->~PoolAllocator();
  FreeTagged(pool, kMemoryTagOneFrameRenderables);
  pool = nullptr;
}

AABB CachedBounds(Renderable& renderable) {
  AABB box;
  GetCachedBounds(renderable, box);
  return box;
}

// Relaxed order is enough for an increment, because the caller already holds a reference that
// keeps the sheet alive meanwhile.
void AddSheetReference(ShaderValueSheet* sheet) {
  if (sheet != nullptr) std::atomic_ref<int32_t>(sheet->referenceCount).fetch_add(1, std::memory_order_relaxed);
}

// The scripts' instanced draws join the same one-frame lists.
class OneFrameInstancedServices final : public InstancedMeshServices {
 public:
  bool AddOneFrameRenderable(Renderable& renderable, Object* camera) override {
    TemporaryRendererList* list = FindTemporaryRendererList(camera);
    if (list == nullptr) return false;
    // The room first: a refused renderable stays the caller's to destroy.
    list->renderers.tag = list->bounds.tag = kMemoryTagSceneRendererSet;
    // Renderers and bounds are parallel arrays with one box for each renderable, so both need room
    // for one more before anything is added. AddTemporaryRenderer is not used here because it
    // deletes a renderable that finds no list.
    if (!list->renderers.ReserveElements(list->renderers.size + 1) || !list->bounds.ReserveElements(list->bounds.size + 1)) {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for a one-frame instanced draw");
      return false;
    }
    return list->Add(&renderable, CachedBounds(renderable));
  }
};
OneFrameInstancedServices gInstancedServices;

// What a draw-entry node keeps in scratch space.
struct DrawEntryNodeData {
  DrawEntrySource* vertexSource;
  DrawEntrySource* indexSource;
  uint32_t drawWord1;
  // Replaces the topology word of every entry's draw range.
  uint32_t drawWord2;
  int32_t entryCount;
  // A copy in scratch space, in which each non-null sheet carries a reference that belongs to the
  // node.
  DrawEntry* entries;
  // Borrowed, unlike the sources and sheets: no reference is taken, so the layout has to stay
  // valid until the node has drawn.
  VertexLayoutEntry* layout;
};

// Issues one device draw for each entry, in the order they were added, all over the same vertex
// stream. A list without an index source draws with null indices, while an index source that has
// lost its buffer stops the whole node.
void DrawEntryNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t) {
  const auto* data = static_cast<const DrawEntryNodeData*>(nodes[nodeIndex].customData);
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (data == nullptr || device == nullptr || data->vertexSource == nullptr) return;
  const VertexStream stream{data->vertexSource->GetDeviceBuffer(), static_cast<int32_t>(data->drawWord1)};
  DeviceBuffer* indices = data->indexSource != nullptr ? data->indexSource->GetDeviceBuffer() : nullptr;
  // A source whose buffer went (its owner deleted it this frame) draws nothing.
  if (stream.buffer == nullptr || (data->indexSource != nullptr && indices == nullptr)) return;
  for (int32_t i = 0; i < data->entryCount; ++i) {
    const DrawEntry& entry = data->entries[i];
    // An entry without a sheet makes no call, so it does not undo values that an earlier entry of
    // the list has set.
    if (entry.sheet != nullptr) device->SetShaderValues(entry.sheet);
    DrawRange range;
    static_assert(sizeof range == sizeof entry.parameters);
    std::memcpy(&range, entry.parameters, sizeof range);
    // The copy above also filled topology from the entry's words. The list's own word wins, so all
    // entries of one list share a topology whatever their parameters say.
    range.topology = static_cast<int32_t>(data->drawWord2);
    device->DrawBuffers(indices, &stream, 1, &range, 1, data->layout, appliedPass != nullptr ? *appliedPass : 0u);
  }
}

// Drops exactly the references that DrawEntryRenderable::FillRenderNode took. The data itself is
// scratch memory and is not freed here; clearing customData makes a second cleanup of the same
// node do nothing.
void ReleaseDrawEntryNode(RenderNodeQueue* queue, int32_t nodeIndex) {
  RenderNode& node = (*queue)[static_cast<size_t>(nodeIndex)];
  auto* data = static_cast<DrawEntryNodeData*>(node.customData);
  if (data == nullptr) return;
  if (data->vertexSource != nullptr) data->vertexSource->Release();
  if (data->indexSource != nullptr) data->indexSource->Release();
  for (int32_t i = 0; i < data->entryCount; ++i) ReleasePropertySheetReference(data->entries[i].sheet);
  node.customData = nullptr;
}

// A mesh node of one submesh: the references first, so that the mesh cleanup reads them.
struct SubmeshNodeData {
  MeshDrawReferences references;
  int32_t submesh;
};

// A null appliedPass means no draw here, whereas DrawEntryNode goes on with 0 in its place.
void DrawSubmeshNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t) {
  const auto* data = static_cast<const SubmeshNodeData*>(nodes[nodeIndex].customData);
  if (data == nullptr || appliedPass == nullptr) return;
  DrawMeshNode(nodes, nodeIndex, *appliedPass, data->submesh);
}

}  // namespace

// ---- Kind 9 -------------------------------------------------------------------------------------------

Kind9Renderable::Kind9Renderable() : Renderable(kOneFrameRenderableKind) {}

Kind9Renderable::~Kind9Renderable() {
  // The shared sheet may be the own one: each holds its own reference.
  ReleasePropertySheetReference(ownSheet_);
  ownSheet_ = nullptr;
  ReleasePropertySheetReference(block.propertySheet);
  block.propertySheet = nullptr;
}

// Out-of-range arguments are reduced, not refused: layer 32 or -1 becomes 0, a castShadowsMode of
// 5 keeps its low two bits and becomes 1, and a receiveShadows of 2 counts as off because only its
// lowest bit is read. This has to run before the renderable joins a list, since
// AddTemporaryRenderer passes the cached bounds along at that moment.
void Kind9Renderable::SetTransformAndBounds(const Matrix44& matrix, const AABB& localBounds,
                                            GlobalObjectId referenceWord, int32_t layer, int32_t castShadowsMode,
                                            int32_t receiveShadows) {
  referenceWord_ = referenceWord;
  layer_ = layer >= 0 && layer < kLayerCount32 ? layer : 0;
  // The old bits are cleared first because the new ones are only OR-ed in; without this a second
  // call would mix both shadow modes.
  uint32_t flags = block.flags & ~kTransformSetClearedBits;
  flags |= (static_cast<uint32_t>(castShadowsMode) & 3u) << kRenderableShadowCastingShift;
  if ((receiveShadows & 1) != 0) flags |= kRenderableReceivesShadows;
  block.flags = flags;
  block.worldMatrix = matrix;
  block.transformType = static_cast<uint32_t>(ClassifyMatrixScale(matrix, kRenderableScaleTolerance));
  block.localBounds = localBounds;
  block.worldBounds = TransformAABB(localBounds, matrix);
  UpdateTransformAndBounds();
  RefreshRenderableIfDirty(*this);
}

// The block holds a reference of its own. When SetPropertyOverride passes ownSheet_, the sheet is
// therefore counted twice by this object, which matches the two releases in the destructor.
void Kind9Renderable::SetSharedPropertySheet(ShaderValueSheet* sheet) {
  if (sheet == block.propertySheet) return;
  AddSheetReference(sheet);
  ReleasePropertySheetReference(block.propertySheet);
  block.propertySheet = sheet;
}

// A sheet that is both the own and the shared one has a count of at least 2, so the next write
// through GetOwnSheet gets a fresh copy. The block goes on showing the former sheet until
// SetSharedPropertySheet is called with the new one.
int32_t Kind9Renderable::MakeOwnSheetUnique() {
  if (ownSheet_ == nullptr) return 0;
  const int32_t count = std::atomic_ref<int32_t>(ownSheet_->referenceCount).load(std::memory_order_acquire);
  if (count == 1) return count;
  ShaderValueSheet* copy = ShaderValueSheet::ConstructCopy(kMemoryTagCommandStreamPropertySheet, *ownSheet_);
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy the shader values of a drawable; they stay shared");
    return -1;
  }
  // The old reference goes only after the copy exists, so a failed copy leaves the object with the
  // sheet it had.
  ReleasePropertySheetReference(ownSheet_);
  ownSheet_ = copy;
  return count;
}

ShaderValueSheet* Kind9Renderable::GetOwnSheet() {
  // A negative result means that the sheet is still shared. Handing it out for writing would
  // change the values of its other holders too, hence null.
  if (MakeOwnSheetUnique() < 0) return nullptr;
  if (ownSheet_ == nullptr) ownSheet_ = NewInstanceValueSheet();
  if (ownSheet_ == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not make the shader values of a drawable");
  return ownSheet_;
}

bool Kind9Renderable::SetPropertyOverride(const ShaderValueSheet& sheet) {
  // Equal full hashes are taken to mean equal values, so repeating an override costs neither a
  // copy nor a new sheet.
  if (ownSheet_ == nullptr || ownSheet_->fullHash != sheet.fullHash) {
    ShaderValueSheet* own = GetOwnSheet();
    if (own == nullptr) return false;
    if (!own->CopyFrom(sheet)) {
      ENGINE_REPORT(kReportMemoryError, "Could not copy the override values of a drawable");
      return false;
    }
  }
  // Needed on both paths: GetOwnSheet may have replaced the sheet that the block refers to, and
  // after a hash match another shared sheet may have been set in between.
  SetSharedPropertySheet(ownSheet_);
  return true;
}

// ---- Mesh renderables ---------------------------------------------------------------------------------

MeshRenderable::MeshRenderable() {
  userLink_.deliver = &Deliver;
  // The mesh hands its users' object pointers back; this one names the renderable itself.
  userLink_.object = reinterpret_cast<Object*>(this);
}

MeshRenderable::~MeshRenderable() {
  // A link that never joined a mesh's list has a null next and must not be unlinked.
  if (userLink_.next != nullptr) Mesh::Unlink(userLink_);
  --gLiveCount;
}

// The destructor is virtual, so deleting through a Renderable pointer also ends here and the block
// goes back to its pool instead of the general heap.
void MeshRenderable::operator delete(void* memory) {
  if (memory != nullptr && gMeshPool != nullptr) gMeshPool->Deallocate(memory);
}

// The object pointer is really the renderable that the constructor stored, so it may only be cast
// back and never used as an Object. With mesh_ null, FillRenderNode returns -1 and the drawable
// stays in its list without drawing.
void MeshRenderable::Deliver(Object* object, MeshMessage message, Mesh*) {
  if (message != kMeshMessageReleased) return;
  auto* renderable = reinterpret_cast<MeshRenderable*>(object);
  Mesh::Unlink(renderable->userLink_);
  renderable->mesh_ = nullptr;
}

// A non-null result belongs to the list it joined, so the caller may use it during the frame but
// must not delete it. After a null result there is nothing to free.
MeshRenderable* MeshRenderable::Create(const Matrix44& matrix, Mesh* mesh, const AABB& localBounds,
                                       GlobalObjectId material, int32_t layer, int32_t castShadowsMode,
                                       int32_t receiveShadows, int32_t submesh, Object* camera) {
  if (gMeshPool == nullptr && !CreateOneFrameRenderablePools()) return nullptr;
  void* memory = gMeshPool->AllocateBlock();
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not make a one-frame mesh draw");
    return nullptr;
  }
  auto* renderable = new (memory) MeshRenderable;
  // Has to come before AddTemporaryRenderer, whose failure path deletes the renderable and so
  // lowers the count again.
  ++gLiveCount;
  renderable->Init(matrix, mesh, localBounds, material, layer, castShadowsMode, receiveShadows, submesh);
  return AddTemporaryRenderer(renderable, camera) ? renderable : nullptr;
}

MeshRenderable* MeshRenderable::CreateWithMeshBounds(const Matrix44& matrix, Mesh* mesh, GlobalObjectId material,
                                                     int32_t layer, int32_t castShadowsMode, int32_t receiveShadows,
                                                     int32_t submesh, Object* camera) {
  const AABB bounds = mesh != nullptr ? mesh->GetLocalBounds() : kDefaultBounds;
  return Create(matrix, mesh, bounds, material, layer, castShadowsMode, receiveShadows, submesh, camera);
}

void MeshRenderable::Init(const Matrix44& matrix, Mesh* mesh, const AABB& localBounds, GlobalObjectId material,
                          int32_t layer, int32_t castShadowsMode, int32_t receiveShadows, int32_t submesh) {
  mesh_ = mesh;
  if (mesh != nullptr) {
    // The link can sit in only one mesh's list, so a repeated Init leaves the old list before it
    // joins the new one.
    if (userLink_.next != nullptr) Mesh::Unlink(userLink_);
    mesh->AddUser(userLink_);
    // With three submeshes, 0 to 2 are kept while 3 or -1 becomes 0. Without a mesh the index is
    // stored unchecked, which has no effect because FillRenderNode stops at the null mesh.
    if (submesh < 0 || static_cast<uint32_t>(submesh) >= mesh->GetSubMeshCount()) submesh = 0;
  }
  submesh_ = submesh;
  SetTransformAndBounds(matrix, localBounds, material, layer, castShadowsMode, receiveShadows);
}

// Returns the node's index, or -1 when there is nothing to draw or no scratch room. All these
// tests come before the node is written, so a refused node is left untouched.
int32_t MeshRenderable::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  if (mesh_ == nullptr) return -1;
  // A pending upload is done first, because the buffers tested next may exist only after it.
  if ((mesh_->meshFlags & kMeshUploadPendingBits) != 0) mesh_->UploadToDevice();
  if (mesh_->GetSharedData() == nullptr || mesh_->GetGpuBuffers() == nullptr) return -1;
  auto* data = static_cast<SubmeshNodeData*>(TakeScratchRoom(*arguments.writer, sizeof(SubmeshNodeData)));
  if (data == nullptr) return -1;
  RenderNode& node = nodes[arguments.nodeIndex];
  CopyToRenderNode(*this, arguments.detailFade, node);
  ClearProbeState(node);
  // An unresolved material draws with the default material's entry.
  FillMaterialList(*this, *arguments.writer, node);
  // Scratch room is raw memory, so the references object is constructed in place before Init is
  // called on it.
  new (&data->references) MeshDrawReferences;
  data->references.Init(*mesh_, nullptr, 0, nullptr, nullptr);
  data->submesh = submesh_;
  node.batchKey = static_cast<int32_t>(mesh_->renderId);
  // Because references is the first member, its address is also that of the SubmeshNodeData which
  // DrawSubmeshNode reads back. The general mesh callbacks are set first and then partly replaced
  // below; the other order would lose the single-submesh draw.
  SetMeshNodeCallbacks(node, &data->references);
  // One submesh: drawn alone, never joined into a run of the mesh nodes' submesh-by-material draws.
  node.draw = &DrawSubmeshNode;
  node.batchDraw = nullptr;
  node.batchingFlags = 0;
  node.layer = layer_;
  return arguments.nodeIndex;
}

// ---- Draw-entry renderables ---------------------------------------------------------------------------

DrawEntryRenderable::DrawEntryRenderable() {
  userLink_.deliver = &Deliver;
  userLink_.object = reinterpret_cast<Object*>(this);
  entries_.tag = kMemoryTagDrawEntries;
}

DrawEntryRenderable::~DrawEntryRenderable() {
  if (userLink_.next != nullptr) Mesh::Unlink(userLink_);
  ClearEntries();
  --gLiveCount;
}

void DrawEntryRenderable::operator delete(void* memory) {
  if (memory != nullptr && gEntryPool != nullptr) gEntryPool->Deallocate(memory);
}

// Drops the sources and empties the list. The renderable itself stays in its one-frame list, where
// FillRenderNode then returns -1 for it.
void DrawEntryRenderable::Deliver(Object* object, MeshMessage message, Mesh*) {
  if (message == kMeshMessageReleased) reinterpret_cast<DrawEntryRenderable*>(object)->ClearEntries();
}

// Makes an empty list of draws: the entries follow through AddEntry on the returned pointer, which
// the one-frame list owns. They have to be added before the render node is filled, since that step
// copies them.
DrawEntryRenderable* DrawEntryRenderable::Create(MeshListNode* canvasList, DrawEntrySource* vertexSource,
                                                 uint32_t drawWord2, uint32_t drawWord1, DrawEntrySource* indexSource,
                                                 const Matrix44& matrix, uint16_t sortValue, const AABB& localBounds,
                                                 GlobalObjectId referenceWord, int32_t layer, int32_t castShadowsMode,
                                                 int32_t receiveShadows, Object* camera) {
  if (gEntryPool == nullptr && !CreateOneFrameRenderablePools()) return nullptr;
  void* memory = gEntryPool->AllocateBlock();
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not make a one-frame list of draws");
    return nullptr;
  }
  auto* renderable = new (memory) DrawEntryRenderable;
  ++gLiveCount;
  if (canvasList != nullptr) {
    // Linked behind the owner's list head, as meshes link their users.
    MeshListNode& link = renderable->userLink_;
    link.previous = canvasList;
    // A head whose next is null counts as an empty ring: the link's next becomes the head, and
    // both then point at each other. If the head already leads to A, the order becomes head, link,
    // A.
    link.next = canvasList->next != nullptr ? canvasList->next : canvasList;
    link.next->previous = &link;
    canvasList->next = &link;
  }
  renderable->sortValue_ = sortValue;
  renderable->vertexSource_ = vertexSource;
  renderable->indexSource_ = indexSource;
  // One reference for each source is held from here on and given back by ClearEntries. It is taken
  // before the list is joined, because a refused renderable is destroyed at once and releases
  // them.
  if (vertexSource != nullptr) vertexSource->AddReference();
  if (indexSource != nullptr) indexSource->AddReference();
  renderable->drawWord1_ = drawWord1;
  renderable->drawWord2_ = drawWord2;
  renderable->SetTransformAndBounds(matrix, localBounds, referenceWord, layer, castShadowsMode, receiveShadows);
  return AddTemporaryRenderer(renderable, camera) ? renderable : nullptr;
}

bool DrawEntryRenderable::AddEntry(const uint32_t parameters[8], ShaderValueSheet* sheet) {
  // Capacity doubles from 1 to 2, 4 and 8, so the fifth entry grows the array from 4 to 8. The
  // sheet's reference is taken only once there is room, so a failure leaves its count unchanged.
  if (entries_.size == entries_.Capacity() &&
      !entries_.ReserveElements(entries_.Capacity() == 0 ? 1 : entries_.Capacity() * 2)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for a draw of a one-frame list");
    return false;
  }
  DrawEntry entry;
  std::memcpy(entry.parameters, parameters, sizeof entry.parameters);
  entry.sheet = sheet;
  AddSheetReference(sheet);
  entries_.PushBack(entry);
  return true;
}

// May run more than once, as the release message and the destructor both call it: the sources are
// nulled and the array is emptied, so a second run releases nothing.
void DrawEntryRenderable::ClearEntries() {
  if (vertexSource_ != nullptr) vertexSource_->Release();
  if (indexSource_ != nullptr) indexSource_->Release();
  vertexSource_ = indexSource_ = nullptr;
  for (DrawEntry& entry : entries_) ReleasePropertySheetReference(entry.sheet);
  entries_.FreeStorage();
  // Replaces the whole array object, tag included, which is why the tag is set again afterwards.
  entries_ = {};
  entries_.tag = kMemoryTagDrawEntries;
}

int32_t DrawEntryRenderable::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  if (entries_.size == 0) return -1;
  const uint32_t entryBytes = static_cast<uint32_t>(entries_.size * sizeof(DrawEntry));
  auto* data = static_cast<DrawEntryNodeData*>(TakeScratchRoom(*arguments.writer, sizeof(DrawEntryNodeData)));
  auto* entries = data != nullptr ? static_cast<DrawEntry*>(TakeScratchRoom(*arguments.writer, entryBytes)) : nullptr;
  // Covers both requests, since entries also stays null when the node data got no room.
  if (entries == nullptr) return -1;
  RenderNode& node = nodes[arguments.nodeIndex];
  CopyToRenderNode(*this, arguments.detailFade, node);
  ClearProbeState(node);
  FillMaterialList(*this, *arguments.writer, node);
  // The byte copy duplicates the sheet pointers without counting them, so the loop that follows
  // adds one reference for each. ReleaseDrawEntryNode later takes them off again.
  std::memcpy(entries, entries_.data, entryBytes);
  for (size_t i = 0; i < entries_.size; ++i) AddSheetReference(entries[i].sheet);
  if (vertexSource_ != nullptr) vertexSource_->AddReference();
  if (indexSource_ != nullptr) indexSource_->AddReference();
  *data = {vertexSource_, indexSource_, drawWord1_, drawWord2_, static_cast<int32_t>(entries_.size), entries,
           vertexLayout_};
  node.customData = data;
  // The unsigned value is stored in a signed field: 40000 becomes -25536, and a reader has to cast
  // it back to uint16_t to get 40000 again.
  node.reservedShort = static_cast<int16_t>(sortValue_);
  node.draw = &DrawEntryNode;
  node.spare = nullptr;
  node.batchDraw = nullptr;
  node.batchingFlags = 0;
  node.cleanup = &ReleaseDrawEntryNode;
  node.layer = layer_;
  return arguments.nodeIndex;
}

// ---- Lists and pools ----------------------------------------------------------------------------------

TemporaryRendererList* FindTemporaryRendererList(Object* camera) {
  // Only a null camera selects the scene's list. An object that is not a Camera gives null and
  // does not fall back to the scene.
  if (camera != nullptr) {
    auto* asCamera = dynamic_cast<Camera*>(camera);
    return asCamera != nullptr ? asCamera->temporaryRenderers : nullptr;
  }
  SceneRendererSet* scene = GetSceneRendererSetInstance();
  return scene != nullptr ? &scene->GetTemporaryRenderers() : nullptr;
}

// Takes ownership of the renderable in every case: it ends up in the list or is destroyed, so a
// caller must not touch it after false.
bool AddTemporaryRenderer(Renderable* renderable, Object* camera) {
  if (renderable == nullptr) return false;
  TemporaryRendererList* list = FindTemporaryRendererList(camera);
  if (list == nullptr) {
    ENGINE_ERROR("A one-frame draw has no list to join (its camera keeps none); it is dropped");
    delete renderable;
    return false;
  }
  return list->Add(renderable, CachedBounds(*renderable));
}

// Makes only the pools that are missing, so it can be called again after a partial failure; a pool
// that was made stays in place. Both Create functions call it when their own pool is still null.
bool CreateOneFrameRenderablePools() {
  if (gMeshPool == nullptr) gMeshPool = MakePool("MeshRenderable", sizeof(MeshRenderable), alignof(MeshRenderable));
  if (gEntryPool == nullptr) {
    gEntryPool = MakePool("DrawEntryRenderable", sizeof(DrawEntryRenderable), alignof(DrawEntryRenderable));
  }
  if (gMeshPool == nullptr || gEntryPool == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not make the pools of the one-frame draws");
    return false;
  }
  return true;
}

void DestroyOneFrameRenderablePools() {
  // Live renderables occupy blocks inside the pools, so freeing the pools now would pull the
  // memory from under them.
  if (gLiveCount != 0) {
    ENGINE_ERROR("%d one-frame draws are still alive; their pools are kept", gLiveCount);
    return;
  }
  FreePool(gMeshPool);
  FreePool(gEntryPool);
}

void InstallOneFrameRenderableServices() { SetInstancedMeshServices(&gInstancedServices); }
void UninstallOneFrameRenderableServices() { SetInstancedMeshServices(nullptr); }

// ---- Helpers ------------------------------------------------------------------------------------------

bool IsBoundsFinite(const AABB& box) {
  // One NaN or infinity in any of the six values makes the whole box fail.
  const float values[6] = {box.center.x, box.center.y, box.center.z, box.extent.x, box.extent.y, box.extent.z};
  for (float value : values) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

// A NaN passes through unchanged, because both comparisons are false for it.
float ClampFloat(float value, float low, float high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// The extent is half the size: a box from (0, 0, 0) to (4, 2, 2) gives centre (2, 1, 1) and extent
// (2, 1, 1). A box with minimum and maximum swapped gives negative extents.
AABB MinMaxToCenterExtent(const MinMaxBox& box) {
  const Float3 center{(box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f,
                      (box.minimum.z + box.maximum.z) * 0.5f};
  const Float3 extent{(box.maximum.x - box.minimum.x) * 0.5f, (box.maximum.y - box.minimum.y) * 0.5f,
                      (box.maximum.z - box.minimum.z) * 0.5f};
  return {center, extent};
}

// Compares exactly, without a tolerance: 0.0 and -0.0 count as equal, and a vector holding a NaN
// differs even from itself.
bool Vector3Differs(const Float3& a, const Float3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }
