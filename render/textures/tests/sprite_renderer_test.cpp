// The sprite renderer: batches of sprite nodes split into chunks and blocks as the limits say and
// drawn as one chunk of world-space vertices written by geometry jobs, the single draw with its
// mirroring, and the component on live entities: the sprite it follows, bounds, the single-path
// warning, extraction on jobs and the stored form in every archive kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/render_node_run.h"
#include "render/tests/named_read_back.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/textures/sprites/sprite_animation_binding.h"
#include "render/textures/sprites/sprite_drawing.h"
#include "render/textures/sprites/sprite_render_component.h"
#include "serialization/tests/stored_bytes.h"

namespace {

// Shared by the fixture and the report handler, since the handler is a plain function pointer and
// has nowhere else to put its results. SpriteRendererTest::SetUp empties it, so the counts start
// from zero in each test.
std::vector<std::string> gWarnings;
// Keeps the text of warnings alone. Reports without the warning flag are dropped, so they cannot
// disturb a test that counts warnings.
void RecordReport(const char* text, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
  if ((flags & kReportWarning) != 0) gWarnings.emplace_back(text);
}

// A mesh of the quad (0,1,2,2,1,3) with its corners at ±1, or of vertexCount vertices and
// indexCount indices cycling through them.
SpriteMeshData* NewQuadMesh() {
  SpriteMeshData* mesh = SpriteMeshData::Create();
  // The order is top-left, top-right, bottom-left, bottom-right, with v 1 along the top edge.
  // Tests pick out corners by this order: corner 1, for example, is (1, 1) with u 1.
  const SpriteVertex corners[4] = {{-1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}};
  for (const SpriteVertex& v : corners) mesh->vertices.PushBack(v);
  for (uint16_t i : {0, 1, 2, 2, 1, 3}) mesh->indices.PushBack(i);
  return mesh;
}
// vertexCount must be above zero, because the index pattern takes a remainder by it, and no more
// than 65536, so that the indices fit 16 bits. The caller gets the reference that Create made and
// must release it or hand it to AddNode.
SpriteMeshData* NewMesh(int32_t vertexCount, int32_t indexCount) {
  SpriteMeshData* mesh = SpriteMeshData::Create();
  EXPECT_TRUE(mesh->vertices.ReserveElements(static_cast<size_t>(vertexCount)));
  EXPECT_TRUE(mesh->indices.ReserveElements(static_cast<size_t>(indexCount)));
  for (int32_t i = 0; i < vertexCount; ++i) mesh->vertices.PushBack({static_cast<float>(i), 0, 0, 0, 0});
  for (int32_t i = 0; i < indexCount; ++i) mesh->indices.PushBack(static_cast<uint16_t>(i % vertexCount));
  return mesh;
}

// Sprite nodes as the renderer's extraction leaves them, drawn through the recording device with the
// job system running the geometry jobs.
class SpriteBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateGlobalJobScheduler("sprites", "sprites.worker", 3));
    SetCurrentRenderDevice(&device);
    ResolvePredefinedVertexLayouts();
  }
  // Releases the one mesh reference each record still holds. A test that releases a mesh itself
  // must null the pointer or clear both vectors, or the reference would be dropped twice here.
  void TearDown() override {
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (records[i].mesh != nullptr) records[i].mesh->Release();
    }
    SetCurrentRenderDevice(nullptr);
    device.DestroyDynamicVertexBuffer();
    DestroyGlobalJobScheduler();
  }
  // Adds a node drawing mesh (its reference passes to the node) at x, tinted.
  void AddNode(SpriteMeshData* mesh, float x, bool flipX = false) {
    RenderNode node{};
    node.block.worldMatrix.SetIdentity();
    // Element 12 is the x translation of the matrix, so a corner at local x 1 in a node at 30 ends
    // up at world x 31.
    node.block.worldMatrix.m[12] = x;
    nodes.push_back(node);
    // The tint is opaque red, which the vertex writer packs to 0xFF0000FF. nodes and records grow
    // together, and index i in one belongs to index i in the other.
    records.push_back(SpriteDrawRecord{mesh, static_cast<uint8_t>(flipX ? 1 : 0), 0, {1, 0, 0, 1}});
  }
  // Binds each node to its record only now, because a push_back in AddNode may move the records
  // and leave earlier pointers dangling. The returned run points into entries, so it is good only
  // until the next call of Run or the end of the fixture.
  RenderNodeRun Run() {
    entries.clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
      nodes[i].customData = &records[i];
      entries.push_back({static_cast<int32_t>(i), 0});
    }
    return RenderNodeRun{entries.data(), static_cast<int32_t>(entries.size()), 1, nullptr};
  }
  // The blocks the run makes: per block its chunks' first vertices and the entries it consumed.
  std::vector<std::pair<std::vector<uint32_t>, int32_t>> PlanBlocks() {
    const RenderNodeRun run = Run();
    std::vector<std::pair<std::vector<uint32_t>, int32_t>> blocks;
    int32_t position = 0;
    const SpriteVertexFormat format = ChooseSpriteVertexFormat(kSpriteBaseChannels);
    while (position < run.count) {
      const int32_t before = position;
      // Moves position past the entries it took, which is what lets the loop end and what the
      // difference from before measures.
      SpriteBatchBlock* block = BuildSpriteBatchBlock(nodes.data(), run, &position, format);
      EXPECT_NE(block, nullptr);
      // Without this exit a failed block would be dereferenced below, as EXPECT_NE does not stop
      // the function.
      if (block == nullptr) break;
      std::vector<uint32_t> firsts;
      for (int32_t c = 0; c < block->chunkCount; ++c) firsts.push_back(block->chunks[c].firstVertex);
      blocks.emplace_back(firsts, position - before);
      FreeSpriteBatchBlock(block);
    }
    return blocks;
  }
  std::vector<RecordedCall> DrawBatch(uint32_t channels = kSpriteBaseChannels) {
    const RenderNodeRun run = Run();
    // Forgets the calls of earlier draws, so that the returned list and any later device.Count
    // cover this batch alone.
    device.calls.clear();
    DrawSpriteBatch(nodes.data(), run, &channels);
    return device.Only(kRenderDeviceOperationDrawBuffers);
  }

  RecordingRenderDevice device;
  std::vector<RenderNode> nodes;
  std::vector<SpriteDrawRecord> records;
  std::vector<RenderNodeDrawRecord> entries;
};

// Matches the stream byte for byte, since the tests copy into it with memcpy: 12 bytes of
// position, 4 of packed colour and 8 of UV make the stride of 24. A change to the base channels
// must be followed here.
struct PlainVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};

TEST_F(SpriteBatchTest, SixtyFiveSpritesMakeTwoChunksOfOneDrawInWorldSpace) {
  // 65 is one sprite more than the first chunk takes: 64 quads of 4 vertices fill it, so the
  // second chunk starts at vertex 256. In all there are 65 * 6 = 390 indices and 65 * 4 = 260
  // vertices. Only the last sprite is flipped.
  for (int i = 0; i < 65; ++i) AddNode(NewQuadMesh(), static_cast<float>(10 * i), i == 64);
  const auto blocks = PlanBlocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].first, (std::vector<uint32_t>{0, 256}));
  EXPECT_EQ(blocks[0].second, 65);

  const std::vector<RecordedCall> draws = DrawBatch();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].ranges.size(), 1u);
  EXPECT_EQ(draws[0].ranges[0].indexCount, 390);
  ASSERT_EQ(draws[0].streamBytes.size(), 1u);
  ASSERT_EQ(draws[0].streamStrides[0], 24);
  ASSERT_GE(draws[0].streamBytes[0].size(), 260u * 24);
  ASSERT_GE(draws[0].indexBytes.size(), 390u * 2);
  std::vector<uint16_t> indices(390);
  std::memcpy(indices.data(), draws[0].indexBytes.data(), 390 * 2);
  // The 65th sprite's indices are rebased past the first chunk's 256 vertices.
  EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 384, indices.end()),
            (std::vector<uint16_t>{256, 257, 258, 258, 257, 259}));
  // The second sprite is rebased within the first chunk: its quad 0,1,2,2,1,3 moves up by the 4
  // vertices of the sprite before it.
  EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 6, indices.begin() + 12), (std::vector<uint16_t>{4, 5, 6, 6, 5, 7}));
  std::vector<PlainVertex> vertices(260);
  std::memcpy(vertices.data(), draws[0].streamBytes[0].data(), 260 * 24);
  // Each sprite's corners in world space: translated by its node, the last mirrored in x.
  EXPECT_FLOAT_EQ(vertices[4 * 3 + 1].x, 31.0f);
  EXPECT_FLOAT_EQ(vertices[4 * 3 + 1].y, 1.0f);
  // The last sprite stands at 640. Its corner 1 has local x 1, mirrored to -1, which gives 639.
  // The UV stays with the vertex, so u is still 1 and the picture turns with the shape.
  EXPECT_FLOAT_EQ(vertices[256 + 1].x, 640.0f - 1.0f);
  EXPECT_FLOAT_EQ(vertices[256 + 1].u, 1.0f);
  EXPECT_EQ(vertices[7].color, 0xFF0000FFu);  // red, opaque: r in the lowest byte
  // Two chunks still share one scheduled geometry job, because they belong to one block.
  EXPECT_EQ(device.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
}

// Checks each limit on both sides, first through the planned blocks and then through the draws
// they turn into. A sprite too big for the limits still gets a block of its own; otherwise the run
// could not move past it.
TEST_F(SpriteBatchTest, BlocksCloseAtTheIndexAndVertexLimitsAndAlwaysTakeOneSprite) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> meshes;  // vertices, indices
    std::vector<int32_t> spritesPerBlock;
  };
  // In the third case 16002 + 15996 = 31998 indices fit, and 3 more would make 32001, so the last
  // sprite opens a new block. In the fourth 40000 + 25535 = 65535 vertices still fit, and one more
  // does not.
  const Case cases[] = {
      {"a 40000-index sprite alone", {{3, 40000}}, {1}},
      {"after an open block", {{4, 6}, {3, 40000}, {4, 6}}, {1, 1, 1}},
      {"the index total reaching 32000", {{3, 16002}, {3, 15996}, {3, 3}}, {2, 1}},
      {"the vertex total passing 65535", {{40000, 3}, {25535, 3}, {1, 3}}, {2, 1}},
  };
  for (const Case& c : cases) {
    // Drops the meshes of the previous case. Both vectors are then cleared, so TearDown sees only
    // those of the last case. No null check is needed, as every node here gets a mesh.
    for (size_t i = 0; i < nodes.size(); ++i) records[i].mesh->Release();
    nodes.clear();
    records.clear();
    for (const auto& [v, i] : c.meshes) AddNode(NewMesh(v, i), 0);
    std::vector<int32_t> taken;
    for (const auto& block : PlanBlocks()) taken.push_back(block.second);
    EXPECT_EQ(taken, c.spritesPerBlock) << c.name;
    // Each block is one draw of its own indices; the frame's draws end.
    const std::vector<RecordedCall> draws = DrawBatch();
    ASSERT_EQ(draws.size(), c.spritesPerBlock.size()) << c.name;
    int32_t firstBlockIndices = 0;
    // Sums the indices of the sprites expected in the first block. For the case with 16002 and
    // 15996 that is 31998, and the third sprite must not be counted in.
    for (int32_t k = 0; k < c.spritesPerBlock[0]; ++k) firstBlockIndices += c.meshes[static_cast<size_t>(k)].second;
    EXPECT_EQ(draws[0].ranges[0].indexCount, firstBlockIndices) << c.name;
  }
}

// Empty nodes stand before and after the real one, so skipping is tested at both ends of a run.
// The normal sits between position and colour, which moves the stride from 24 to 36 bytes and puts
// the normal at byte 12.
TEST_F(SpriteBatchTest, NodesWithoutMeshesAreSkippedAndNormalsFollowThePass) {
  AddNode(nullptr, 0);
  AddNode(NewQuadMesh(), 5);
  AddNode(nullptr, 0);
  // Position, normal, colour, texture set 0: 36 bytes, the normal facing -z.
  const std::vector<RecordedCall> draws = DrawBatch(kSpriteBaseChannels | 0x2);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].ranges[0].indexCount, 6);
  ASSERT_EQ(draws[0].streamStrides[0], 36);
  float normal[3];
  std::memcpy(normal, draws[0].streamBytes[0].data() + 12, 12);
  EXPECT_FLOAT_EQ(normal[2], -1.0f);
  float x;
  std::memcpy(&x, draws[0].streamBytes[0].data(), 4);
  // Corner 0 has local x -1 and its node stands at 5, so the first vertex written belongs to the
  // middle node and not to the empty one before it.
  EXPECT_FLOAT_EQ(x, 4.0f);

  // Nothing but empty nodes: nothing drawn, no job.
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (records[i].mesh != nullptr) records[i].mesh->Release();
    // Nulling the pointer serves twice: it makes the node an empty one for the next draw, and it
    // keeps TearDown from releasing the mesh again.
    records[i].mesh = nullptr;
  }
  EXPECT_TRUE(DrawBatch().empty());
  EXPECT_EQ(device.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 0u);
}

TEST_F(SpriteBatchTest, ASingleSpriteIsMirroredInItsOwnSpaceAndDrawnWithItsWorldMatrix) {
  AddNode(NewQuadMesh(), 7);
  records[0].flipY = 1;
  // Called only to point customData at the record, which DrawSprite reads; the returned run is not
  // needed.
  Run();
  const uint32_t channels = kSpriteBaseChannels;
  device.calls.clear();
  DrawSprite(nodes.data(), 0, &channels, 0);
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].ranges[0].indexCount, 6);
  PlainVertex first;
  std::memcpy(&first, draws[0].streamBytes[0].data(), sizeof(first));
  // The vertex stays in local space: x is -1 and not 6, because the translation by 7 travels in
  // the world matrix instead. The y of corner 0 goes from 1 to -1 through flipY.
  EXPECT_FLOAT_EQ(first.x, -1.0f);
  EXPECT_FLOAT_EQ(first.y, -1.0f);
  const std::vector<RecordedCall> worlds = device.Only(kRenderDeviceOperationSetWorldMatrixAndType);
  EXPECT_EQ(worlds.size(), 1u);
}

TEST(SpriteColorTest, ColoursPackToBytesInRgbaOrder) {
  const float color[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  // From the high byte down: alpha 0.25 * 255 = 63.75 becomes 0x40, blue is 0, green 127.5 becomes
  // 0x80 and red is 0xFF. The fractions are rounded, not cut off, which would give 0x3F and 0x7F.
  EXPECT_EQ(PackVertexColor(color), 0x400080FFu);
}

// ---- The component on live entities --------------------------------------------------------------

class SpriteRendererTest : public RendererTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineSpriteClass());
    ASSERT_TRUE(DefineSpriteRenderComponentClass());
    RendererTest::SetUp();
    gWarnings.clear();
    SetReportHandler(&RecordReport);
    queue.Construct(kMemoryTagDefault);
    // The writer takes its memory from the queue's arena, so the queue has to be constructed
    // first.
    writer.Construct(&queue.arena);
    ResolvePredefinedVertexLayouts();
  }
  void TearDown() override {
    // Clearing comes first because queued nodes hold references to sprite meshes, which their
    // cleanup gives back. Entities go before the sprites they use, and the classes are undefined
    // last, once no object of them is left.
    queue.Clear();
    queue.Destroy();
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    for (Sprite* sprite : sprites) {
      // A null entry marks a sprite that the test has already destroyed itself.
      if (sprite != nullptr) DestroyObjectNow(sprite);
    }
    SetReportHandler(nullptr);
    RendererTest::TearDown();
    UndefineSpriteRenderComponentClass();
    UndefineSpriteClass();
  }
  // At 16 pixels per unit the default 64 x 32 rectangle is 4 x 2 units around a centred pivot. The
  // sprite has no texture, so its UVs stay dirty unless a test clears the flag.
  Sprite* NewSprite(float width = 64, float height = 32) {
    auto* sprite = static_cast<Sprite*>(CreateObjectOfType(&Sprite::typeInfo, 0, kMemoryTagDefault, 0));
    const float rect[4] = {0, 0, width, height};
    const float pivot[2] = {kSpriteCentreFactor, kSpriteCentreFactor};
    const float border[4] = {0, 0, 0, 0};
    sprite->Initialize(0, rect, pivot, 16, 0, 0, border, 0, false, nullptr);
    sprites.push_back(sprite);
    return sprite;
  }
  SpriteRenderComponent* NewRenderer() {
    // The entity's name matters: the warning about several materials is searched for it.
    Entity* entity = CreateEntityWithComponents(CoreString("sprite"), "TransformComponent", "SpriteRenderComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    return static_cast<SpriteRenderComponent*>(FindComponentOfType(entity, &SpriteRenderComponent::typeInfo));
  }

  std::vector<Sprite*> sprites;
  std::vector<Entity*> entities;
  RenderNodeQueue queue{};
  LinearBlockWriter writer{};
};

TEST_F(SpriteRendererTest, TheRendererFollowsItsSpriteAndForgetsItWhenItGoes) {
  SpriteRenderComponent* renderer = NewRenderer();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->GetKind(), kSpriteRendererKind);
  EXPECT_EQ(renderer->color[3], 1.0f);
  EXPECT_EQ(renderer->block.flags & ((0x3u << 6) | (1u << 8) | (0xFu << 14)), 0u);
  Sprite* sprite = NewSprite();
  renderer->SetSprite(sprite->GetObjectId());
  EXPECT_EQ(renderer->GetCachedSprite(), sprite);
  EXPECT_TRUE(renderer->IsDirty(1));
  // Clears the dirty bit that the first SetSprite left, so the check below can tell whether the
  // repeated id sets it again.
  RefreshRenderableIfDirty(*renderer);
  // The same id again changes nothing.
  renderer->SetSprite(sprite->GetObjectId());
  EXPECT_FALSE(renderer->IsDirty(1));
  // Bounds: the rectangle in units (64 x 32 pixels at 16 per unit), mirrored through the origin.
  renderer->flipX = renderer->flipY = 1;
  const AABB box = renderer->ComputeLocalBounds();
  EXPECT_FLOAT_EQ(box.extent.x, 2.0f);
  EXPECT_FLOAT_EQ(box.extent.y, 1.0f);
  EXPECT_EQ(renderer->block.transformType & 0x7u, 0x2u);
  // The texture's vectors reach the renderer's own sheet.
  ASSERT_NE(renderer->block.propertySheet, nullptr);
  EXPECT_TRUE(renderer->block.propertySheet->HasProperty(ShaderPropertyName::IdFromString(kSpriteTextureSizeName)));

  const int32_t index = renderer->ExtractRenderNode(queue, writer);
  ASSERT_EQ(index, 0);
  const auto* record = static_cast<const SpriteDrawRecord*>(queue[0].customData);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->mesh, sprite->GetRenderData().mesh);
  // One reference is the sprite's own and the other the queued record's. The record's keeps the
  // mesh alive until the queue is cleared, after which the count is back to 1.
  EXPECT_EQ(record->mesh->GetReferenceCount(), 2);
  EXPECT_EQ(queue[0].draw, &DrawSprite);
  EXPECT_EQ(queue[0].batchDraw, &DrawSpriteBatch);
  queue.Clear();
  EXPECT_EQ(sprite->GetRenderData().mesh->GetReferenceCount(), 1);

  DestroyObjectNow(sprite);
  // Keeps TearDown from destroying the sprite a second time. The renderer still exists, so the
  // checks below show that it dropped its pointer when the sprite went.
  sprites.back() = nullptr;
  EXPECT_EQ(renderer->GetCachedSprite(), nullptr);
  EXPECT_EQ(renderer->ExtractRenderNode(queue, writer), -1);
}

TEST_F(SpriteRendererTest, AnimationSwapsTheSpriteThroughItsBindingOnlyWithTheAnimationModule) {
  EXPECT_EQ(GetSpriteAnimationBinding(), nullptr);  // the class registered without the module
  int module = 0;
  // The address of a local int is enough here, since the test only needs the interface to be
  // non-null. It must be taken back before the function returns.
  SetAnimationModuleInterface(reinterpret_cast<AnimationModuleInterface*>(&module));
  CreateSpriteAnimationBinding();
  AnimationBindingHandler* binding = FindAnimationPropertyBinding(kClassIdSpriteRenderComponent, kSpriteBindingKind);
  ASSERT_NE(binding, nullptr);
  AnimationBindingKey key{};
  EXPECT_FALSE(binding->ClaimAttribute(CoreString(kSpriteBindingPropertyName), false, key));
  EXPECT_FALSE(binding->ClaimAttribute(CoreString("sprites"), true, key));
  // The claim needs both the right property name and the true flag, as the two refusals above
  // change one of them at a time. The accepted key is then used to bind.
  ASSERT_TRUE(binding->ClaimAttribute(CoreString(kSpriteBindingPropertyName), true, key));
  key.isObjectReference = 1;
  SpriteRenderComponent* renderer = NewRenderer();
  BoundAnimationProperty bound{};
  EXPECT_EQ(binding->FindBinding(renderer, key, bound), kClassIdSprite);
  Sprite* sprite = NewSprite();
  binding->SetObject(bound, sprite);
  EXPECT_EQ(renderer->GetCachedSprite(), sprite);
  EXPECT_EQ(binding->GetObject(bound), sprite);
  DestroySpriteAnimationBinding();
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdSpriteRenderComponent, kSpriteBindingKind), nullptr);
  // The interface is global, so leaving it set would let later tests see a module and a pointer to
  // a dead local.
  SetAnimationModuleInterface(nullptr);
}

TEST_F(SpriteRendererTest, TwoMaterialsKeepTheSpriteFromTheSinglePathWithAWarningEachTime) {
  SpriteRenderComponent* renderer = NewRenderer();
  renderer->SetSprite(NewSprite()->GetObjectId());
  renderer->SetMaterialCount(2);
  EXPECT_EQ(renderer->ExtractRenderNode(queue, writer), -1);
  // The second call shows that the refusal is not remembered: it warns again, and neither call
  // leaves a node in the queue.
  EXPECT_EQ(renderer->ExtractRenderNode(queue, writer), -1);
  ASSERT_EQ(gWarnings.size(), 2u);
  EXPECT_NE(gWarnings[0].find("'sprite'"), std::string::npos);
  EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(SpriteRendererTest, ExtractionOnJobsDefersSpritesWhoseUvsOrBoundsAreStale) {
  ASSERT_TRUE(CreateGlobalJobScheduler("extraction", "extraction.worker", 2));
  Sprite* sprite = NewSprite();
  SpriteRenderComponent* ready = NewRenderer();
  SpriteRenderComponent* stale = NewRenderer();
  SpriteRenderComponent* empty = NewRenderer();
  ready->SetSprite(sprite->GetObjectId());
  stale->SetSprite(sprite->GetObjectId());
  RefreshRenderableIfDirty(*ready);
  // Cleared by hand because a sprite without a texture cannot update its UVs, and a dirty flag
  // would defer the ready renderer too. Both renderers share the sprite, so the stale one now
  // differs only in its own dirty bounds.
  sprite->GetRenderData().uvDirty = false;

  SceneRendererEntry entries[3] = {};
  // The stale renderer comes first in the list on purpose: that it ends up behind the ready one in
  // the queue proves it was deferred.
  entries[0].drawable = stale;
  entries[1].drawable = empty;
  entries[2].drawable = ready;
  uint32_t indices[3] = {0, 1, 2};
  RenderNodeSource sources[kRendererListCount] = {};
  VisibleIndexList lists[kRendererListCount] = {};
  sources[0] = {entries};
  lists[0] = {indices, 3, 3};
  ASSERT_TRUE(ExtractRenderNodes(&queue, sources, lists, nullptr, 0));
  // The ready one is filled on the job; the stale one on the main thread after it; none without a sprite.
  ASSERT_EQ(queue.Count(), 2u);
  EXPECT_EQ(queue[0].drawable, static_cast<Renderable*>(ready));
  EXPECT_EQ(queue[1].drawable, static_cast<Renderable*>(stale));
  // The main-thread pass refreshed the bounds before it filled the node.
  EXPECT_FALSE(stale->IsDirty(1));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(queue[i].batchingFlags, 1u);
    EXPECT_EQ(queue[i].cleanup, &ReleaseSpriteRecord);
  }
  queue.Clear();
  EXPECT_EQ(sprite->GetRenderData().mesh->GetReferenceCount(), 1);
  DestroyGlobalJobScheduler();
}

TEST_F(SpriteRendererTest, TheStoredFormReadsBackThroughTheBinaryAndNamedReaders) {
  SpriteRenderComponent* renderer = NewRenderer();
  Sprite* sprite = NewSprite();
  renderer->SetSprite(sprite->GetObjectId());
  renderer->color[1] = 0.5f;
  renderer->flipY = 1;
  const std::vector<uint8_t> bytes = WriteStoredBytes(*renderer);

  SpriteRenderComponent* copy = NewRenderer();
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*copy, bytes));
  EXPECT_EQ(copy->GetSpriteReference(), sprite->GetObjectId());
  EXPECT_EQ(copy->color[1], 0.5f);
  EXPECT_EQ(copy->flipX, 0);
  EXPECT_EQ(copy->flipY, 1);
  // Writing the copy again and comparing all bytes also covers the stored fields that have no
  // check of their own above.
  EXPECT_EQ(WriteStoredBytes(*copy), bytes);

  SpriteRenderComponent* named = NewRenderer();
  ExpectNamedReadWritesBytes(*renderer, *named, "SpriteRenderComponent", bytes);

  // Reads prefixes of 0, 5, 10 and so on bytes. The result is not checked; the point is that each
  // cut read returns and leaves a renderer that TearDown can still destroy.
  for (size_t length = 0; length < bytes.size(); length += 5) {
    SpriteRenderComponent* damaged = NewRenderer();
    ReadStoredBytes<BinaryReader>(*damaged, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
  }
}

TEST_F(SpriteRendererTest, StoredSpriteIndicesGetTheGeometryChecks) {
  Sprite* sprite = NewSprite();
  std::vector<uint8_t> bytes = WriteStoredBytes(*sprite);
  // The last index of the quad, 3, becomes 4: past the four vertices.
  const uint16_t pattern[6] = {0, 1, 2, 2, 1, 3};
  // Finds the indices by their bytes in memory, so the test does not depend on the offset of the
  // index array in the stored form.
  auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(pattern),
                        reinterpret_cast<const uint8_t*>(pattern) + sizeof(pattern));
  ASSERT_NE(at, bytes.end());
  // The sixth index starts at byte 5 * 2 = 10, and this is its low byte in little-endian order.
  at[10] = 4;
  Sprite* damaged = NewSprite();
  ReadStoredBytes<BinaryReader>(*damaged, bytes);
  // One bad index empties the whole mesh, vertices included, so no half-checked geometry remains
  // to be drawn.
  EXPECT_EQ(damaged->GetRenderData().mesh->indices.size, 0u);
  EXPECT_EQ(damaged->GetRenderData().mesh->vertices.size, 0u);
  // A renderer of it makes a node that draws nothing.
  SpriteRenderComponent* renderer = NewRenderer();
  renderer->SetSprite(damaged->GetObjectId());
  // The sprite itself still exists, so extraction returns node 0 and not -1. Its record has no
  // mesh, the same state as the empty nodes that the batch test skips.
  ASSERT_EQ(renderer->ExtractRenderNode(queue, writer), 0);
  EXPECT_EQ(static_cast<const SpriteDrawRecord*>(queue[0].customData)->mesh, nullptr);
}

}  // namespace
