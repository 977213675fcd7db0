// Decal projectors: the queue they are filed under, their limits, the callback nodes a camera's
// extraction gets from them in queue order, the objects they select and redraw (never those on an
// ignored layer or with a shader that excludes projectors), and the block storage's append.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/block_layout.h"
#include "objects/entities/entity_creation.h"
#include "render/lighting/cameras/camera_constants.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/decals/decal_projector.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/tests/lighting/stored_component_head.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/version_one_bit_mask.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"

namespace {

// Places decal projectors in a camera world and follows them from registration to drawing. A
// projector is filed in the camera registry under a queue number, the node source hands out
// projectors in that order, and each fills one spare node of the render queue with a record of the
// ordinary nodes it selected. Drawing that node then replays the selected ones. The fixture
// provides the current camera, the node queue and the lists through which entities and materials
// are destroyed. The limits and the block writer are tested without any of this.
class DecalProjectorTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineDecalProjectorClass());
    RenderLoopTest::SetUp();
    camera = NewCamera();
    GetCameraRegistry()->SetCurrentCamera(camera);
    queue.Construct(kMemoryTagFrame);
  }
  void TearDown() override {
    queue.Destroy();
    // The projectors go before the materials in objects that they refer to by id.
    for (Entity* entity : projectorEntities) DestroyEntityHierarchy(entity);
    for (Object* object : objects) DestroyObjectNow(object);
    RenderLoopTest::TearDown();
    // Undefined only after the base has taken the world down, the reverse of the order in SetUp.
    UndefineDecalProjectorClass();
  }
  DecalProjector* NewProjector(Material* projected) {
    Entity* entity = CreateEntityWithComponents("projector", "TransformComponent", nullptr);
    projectorEntities.push_back(entity);
    auto* projector = static_cast<DecalProjector*>(AddComponentByName(entity, "DecalProjector", nullptr));
    EXPECT_NE(projector, nullptr);
    // Adding the component has already filed the projector, without a material and so under the
    // default queue. A material set afterwards counts only once AddToRegistry files it again,
    // which replaces the earlier entry.
    if (projected != nullptr) {
      projector->material = projected->GetObjectId();
      projector->AddToRegistry();
    }
    return projector;
  }
  Material* NewMaterial(int32_t shaderQueue) {
    Material* material = Material::CreateForShader(MakeShader({kLightModeAlways}, shaderQueue));
    objects.push_back(material);
    return material;
  }
  // count ordinary nodes at z = 5 (inside a projector at the origin looking along +z), one material
  // each of block, on the layers given.
  void FillNodes(const std::vector<int32_t>& layers, MaterialValueBlock* block) {
    // Two nodes more than the layers ask for: the spare ones at the end are where projectors put
    // theirs.
    ASSERT_TRUE(queue.Resize(layers.size() + 2));
    // Sized before the loop because the nodes keep pointers to its elements; growing it later
    // could move them.
    entries.resize(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
      RenderNode& node = queue[i];
      std::memset(&node, 0, sizeof node);
      node.block.worldMatrix.SetIdentity();
      // The centres stand half a unit apart in x, so three nodes are at 0, 0.5 and 1.
      node.block.worldBounds = AABB{{0.5f * static_cast<float>(i), 0.0f, 5.0f}, {0.25f, 0.25f, 0.25f}};
      node.layer = layers[i];
      // All the nodes share one block, and each entry takes a reference of its own to it.
      block->AddReference();
      entries[i] = {block, -1};
      node.materials = &entries[i];
      node.materialCount = 1;
      node.draw = &DrawOne;
    }
    // Zeroed so that a spare node's customData stays null until a projector fills it, which
    // RecordAt's callers check for.
    for (size_t i = layers.size(); i < queue.Count(); ++i) std::memset(&queue[i], 0, sizeof(RenderNode));
    // Counts the ordinary nodes only; the spare ones are not yet filled.
    queue.filledCount = static_cast<int32_t>(layers.size());
  }
  const DecalDrawRecord* RecordAt(size_t index) {
    return static_cast<const DecalDrawRecord*>(queue[index].customData);
  }

  Camera* camera = nullptr;
  RenderNodeQueue queue;
  std::vector<RenderNodeMaterial> entries;
  std::vector<Entity*> projectorEntities;
  std::vector<Object*> objects;
};

TEST_F(DecalProjectorTest, ProjectorsAreFiledUnderTheirMaterialsQueueAndTheGeometryQueueMovesBehindTheOpaques) {
  DecalProjector* none = NewProjector(nullptr);
  DecalProjector* geometry = NewProjector(NewMaterial(2000));
  DecalProjector* late = NewProjector(NewMaterial(3000));
  const auto& map = GetCameraRegistry()->projectorQueues;
  auto queueOf = [&](const DecalProjector* projector) {
    EXPECT_EQ(map.count(projector), 1u) << "one entry per projector";
    auto it = map.find(projector);
    // A projector that is not registered gives -1, which matches none of the expected queues.
    return it != map.end() ? it->second : -1;
  };
  // No material and a material at 2000 both lead to 2501, behind the opaque queue but ahead of
  // 3000. A material at 3000 keeps its own number.
  EXPECT_EQ(queueOf(none), kDecalDefaultQueue);
  EXPECT_EQ(queueOf(geometry), kDecalDefaultQueue);
  EXPECT_EQ(queueOf(late), 3000);
  late->SetEnabled(false);
  EXPECT_EQ(map.count(late), 0u);
}

TEST(DecalProjectorLimits, RangesAndMagnitudesAreKeptApart) {
  struct Case {
    const char* what;
    bool orthographic;
    float nearClip, farClip, fieldOfView, aspect;
    float expectNear, expectFar, expectFieldOfView, expectAspect;
  };
  // Each row holds near, far, field of view and aspect as given, then the same four as expected. A
  // value too close to zero is pushed out to the minimum with its sign kept, and zero counts as
  // positive: a range of -0.0001 becomes -kMinClipRange, a range of 0 becomes +kMinClipRange. An
  // orthographic range may run backwards, so 5 to 4 is left alone.
  const Case cases[] = {
      {"orthographic, no range", true, 5, 5, 60, 1, 5, 5 + kMinClipRange, 60, 1},
      {"orthographic, a tiny negative range", true, 5, 4.9999f, 60, 1, 5, 5 - kMinClipRange, 60, 1},
      {"orthographic, a range kept", true, 5, 4, 60, 1, 5, 4, 60, 1},
      {"perspective, near raised", false, 0, 10, 60, 1, kDecalMinRange, 10, 60, 1},
      {"perspective, far raised", false, 2, 2, 60, 1, 2, 2 + kMinClipRange, 60, 1},
      {"aspect 0", false, 1, 10, 60, 0, 1, 10, 60, kDecalMinValue},
      {"a tiny negative field of view", false, 1, 10, -0.0001f, 1, 1, 10, -kDecalMinValue, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecalProjector projector(kMemoryTagDefault, 0);
    projector.orthographic = c.orthographic ? 1 : 0;
    projector.nearClip = c.nearClip;
    projector.farClip = c.farClip;
    projector.fieldOfView = c.fieldOfView;
    projector.aspect = c.aspect;
    projector.CheckConsistency();
    EXPECT_FLOAT_EQ(projector.nearClip, c.expectNear);
    EXPECT_FLOAT_EQ(projector.farClip, c.expectFar);
    EXPECT_FLOAT_EQ(projector.fieldOfView, c.expectFieldOfView);
    EXPECT_FLOAT_EQ(projector.aspect, c.expectAspect);
  }
}

TEST_F(DecalProjectorTest, ProjectorsAddTheirNodesInQueueOrderAndSkipIgnoredLayers) {
  // The later queue is created and registered first, so the order of the nodes below cannot come
  // from the order of creation.
  Material* late = NewMaterial(3000);
  Material* early = NewMaterial(2000);
  DecalProjector* first = NewProjector(late);
  DecalProjector* second = NewProjector(early);
  // Bit 3 stands for layer 3, which is the layer of node 1 alone.
  second->ignoreLayers = 1u << 3;
  Shader* shader = MakeShader({kLightModeAlways});
  FillNodes({0, 3, 0}, MakeBlock(shader));
  DecalProjectorNodeSource source;
  ASSERT_EQ(source.GetCustomNodeCount(), 2);
  // The first argument is the projector's place in queue order, the last the node it fills. Nodes
  // 0 to 2 are ordinary, so the spare ones are 3 and 4.
  ASSERT_TRUE(source.FillCustomNode(0, queue, 3));
  ASSERT_TRUE(source.FillCustomNode(1, queue, 4));
  const DecalDrawRecord* a = RecordAt(3);
  const DecalDrawRecord* b = RecordAt(4);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->callback.queue, kDecalDefaultQueue) << "2501 before 3000";
  EXPECT_EQ(a->callback.kind, kCallbackNodeKind);
  EXPECT_EQ(b->callback.queue, 3000);
  // In a projector's node the layer field holds the queue number, not a layer.
  EXPECT_EQ(queue[3].layer, kDecalDefaultQueue);
  EXPECT_EQ(a->material, early);
  EXPECT_EQ(std::vector<int32_t>(a->nodes, a->nodes + a->nodeCount), (std::vector<int32_t>{0, 2}))
      << "the node on an ignored layer is not selected, though it is inside the frustum";
  EXPECT_EQ(std::vector<int32_t>(b->nodes, b->nodes + b->nodeCount), (std::vector<int32_t>{0, 1, 2}));
  (void)first;

  // Drawing redraws the selected nodes once per pass; a node whose shader excludes projectors is left out.
  drawn().clear();
  DrawDecalNode(&queue, 3, GetGlobalShaderRenderState());
  // The projector's material has one pass and its record lists nodes 0 and 2, which makes two
  // draws.
  ASSERT_EQ(drawn().size(), 2u);
  EXPECT_EQ(drawn()[0].node, 0);
  EXPECT_EQ(drawn()[1].node, 2);
  // The tag sets the byte when the shader loads.
  ShaderData* data = GetShaderDataOf(shader);
  data->subShaders[0]->tags[NameToIdMap::Lookup(kExcludeFromProjectorsTag)] = NameToIdMap::Lookup(kExcludeFromProjectorsValue);
  // The tag was added to a shader that was already loaded, so PostLoad has to run again to turn it
  // into the byte.
  data->PostLoad(shader, nullptr, false);
  EXPECT_EQ(data->excludeFromProjectors, 1);
  drawn().clear();
  DrawDecalNode(&queue, 4, GetGlobalShaderRenderState());
  // This record was filled before the tag existed and still lists nodes 0, 1 and 2, so the
  // exclusion is applied while drawing and not only while selecting.
  EXPECT_TRUE(drawn().empty());
}

TEST_F(DecalProjectorTest, AProjectorOutsideTheCamerasLayersOrWithoutMaterialOrObjectsAddsNothing) {
  DecalProjector* projector = NewProjector(NewMaterial(2000));
  FillNodes({0}, MakeBlock(MakeShader({kLightModeAlways})));
  LinearBlockWriter storage;
  // The writer takes its blocks from the queue's own arena, so the stored selection lives there
  // and not in the projector.
  storage.Construct(&queue.arena);
  camera->SetCullingMask(~1u);  // the projector's entity is on layer 0
  EXPECT_FALSE(projector->AddRenderNode(2501, 1, queue, storage));
  // Each condition is put back before the next is broken, so a false result has a single cause.
  camera->SetCullingMask(~0u);
  queue[0].block.worldBounds.center = {0, 0, -5};  // behind the projector
  EXPECT_FALSE(projector->AddRenderNode(2501, 1, queue, storage));
  queue[0].block.worldBounds.center = {0, 0, 5};
  // The same projector succeeds once layer and position are right, which shows that the two
  // refusals came from those alone. It fills node 1, so the last attempt uses node 2.
  EXPECT_TRUE(projector->AddRenderNode(2501, 1, queue, storage));
  projector->material = 0;
  EXPECT_FALSE(projector->AddRenderNode(2501, 2, queue, storage));
}

// A projector as an older layout stored it: the orthographic fields under their former names and
// the ignore mask in a version-1 record.
struct OldProjector {
  StoredComponentHead head;
  uint8_t orthographic = 1;
  float size = 3.5f;
  BitMask32 mask{0x20u};
  template <class Archive>
  void Transfer(Archive& archive) {
    head.Transfer(archive);
    archive.Transfer(orthographic, "isOrthographic", kFieldBool);
    // Pads the single byte so that the float after it starts on a multiple of 4.
    archive.Align();
    archive.Transfer(size, "orthoSize");
    TransferVersionOneBitMask(archive, mask, "ignoreLayers");
  }
};

TEST_F(DecalProjectorTest, OlderStoresFindTheRenamedFieldsAndUpgradeTheMask) {
  OldProjector old;
  StoredObject stored;
  // Stored under the current class name, so that the read below takes the older fields for a
  // projector's.
  stored.Store(old, "DecalProjector");
  DecalProjector* read = NewProjector(nullptr);
  // The older layout has no such field, so a value set beforehand shows whether reading overwrites
  // what it does not find.
  read->farClip = 7.0f;
  stored.ReadNamed(*read, "DecalProjector");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(read->orthographic, 1);
  EXPECT_EQ(read->orthographicSize, 3.5f);
  // The version-1 mask 0x20 comes back with its upper 16 bits set, so layers 16 to 31 are ignored
  // as well as layer 5.
  EXPECT_EQ(read->ignoreLayers, 0xFFFF0020u);
  EXPECT_EQ(read->farClip, 7.0f) << "absent: kept";

  // The current form: five floats, the orthographic byte aligned to 4, the reference, the mask.
  DecalProjector* source = NewProjector(nullptr);
  source->ignoreLayers = 0x20;
  source->orthographicSize = 2.0f;
  StoredObject current;
  current.Store(*source, "DecalProjector");
  // The base part is stored separately so that the difference in size covers the projector's own
  // fields alone.
  StoredObject base;
  base.Store(static_cast<EnableableComponent&>(*source), "EnableableComponent");
  // The sum is 40 bytes: 20 for the five floats, 4 for the padded byte, 12 for the reference and 4
  // for the mask.
  EXPECT_EQ(current.Size(), base.Size() + 16 + 4 + 4 + 12 + 4);
  DecalProjector* copy = NewProjector(nullptr);
  current.ReadBinary<BinaryReader>(*copy);
  // A mask in the current form is read back as it was written; the upper bits are added only to
  // version-1 records.
  EXPECT_EQ(copy->ignoreLayers, 0x20u);
  EXPECT_EQ(copy->orthographicSize, 2.0f);
}

TEST(LinearBlockWriterAppend, CopiesAreRoundedAndALargeOneGetsABlockOfItsOwn) {
  BlockArena arena;
  arena.Construct("append", kMemoryTagDefault);
  LinearBlockWriter writer;
  writer.Construct(&arena);
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  auto* a = static_cast<uint8_t*>(writer.Append(bytes, 5));
  auto* b = static_cast<uint8_t*>(writer.Append(bytes, 3));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::memcmp(a, bytes, 5), 0);
  // Five bytes take up one whole granule, so the second copy starts exactly one granule after the
  // first.
  EXPECT_EQ(b - a, static_cast<ptrdiff_t>(LinearBlockWriter::kAppendGranule));
  std::vector<uint8_t> large(40000, 7);
  auto* c = static_cast<uint8_t*>(writer.Append(large.data(), large.size()));
  ASSERT_NE(c, nullptr);
  // The request exceeds the usual block, so the block is made exactly as large as the copy.
  EXPECT_EQ(writer.blockSize, 40000u);
  // The last byte shows that the copy reached the end of the large block.
  EXPECT_EQ(c[39999], 7);
  writer.Append(bytes, 1);
  EXPECT_EQ(writer.blockSize, LinearBlockWriter::kFirstBlockSize) << "the next copy starts a block of the usual size";
  // The arena owns every block the writer used, so a, b and c must not be read after this.
  arena.Destroy();
}

}  // namespace
