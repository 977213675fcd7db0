// The tree renderer's instance drawables over real detail-level groups: one drawable per group
// renderer with the levels it is listed in, an impostor-only group drawn by its card alone, the
// lighting-data range, a tree of scale 0 hidden and shown again where creation would place it, and
// a wind record asking the pool once between two culling hand-overs however many drawables read it.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/entities/entity_creation.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_drawing.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/textures/materials/material.h"
#include "terrain/components/vegetation_component.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/trees/tree_instance_set.h"
#include "terrain/rendering/trees/tree_renderables.h"
#include "terrain/tests/data/terrain_test_support.h"
#include "terrain/tests/rendering/tree_test_support.h"

namespace {

// SetUp stores this function in registerClasses before it enters the base set-up, so the
// vegetation component class is registered along with the terrain ones and AddWindSource can
// create it.
void RegisterTreeInstanceTestClasses() {
  RegisterTerrainTestClasses();
  RegisterVegetationComponentClass();
}

// Counts the calls the instance set makes, so the tests can tell how often a record is refreshed
// and released. The other overrides do nothing or give zeros, which keeps sheet contents out of
// the expectations.
class CountingWindPool final : public VegetationWindPool {
 public:
  // A handle is given only while the caller holds 0, so a record refreshed again keeps its own.
  // The returned pointer is not null, which the tests see as active wind, and the 0.75 in
  // values[0] comes back to them as the phase.
  const void* RefreshRenderer(VegetationWindValues& values, uint32_t& handle, const AABB&, Object*) override {
    ++refreshes;
    if (handle == 0) handle = 9;
    values.values[0] = 0.75f;
    return this;
  }
  // Zeroing the handle marks it as given back, the same 0 that makes RefreshRenderer hand out a
  // new one.
  void ReleaseInstance(uint32_t& handle) override {
    ++releases;
    handle = 0;
  }
  void DefineResponseSheetLayout(ShaderValueSheet&, bool) override {}
  void FillResponseSheet(ShaderValueSheet&, bool, const void*, const VegetationWindValues&) override { ++fills; }
  void FillCompactResponseSheetFrom(ShaderValueSheet&, const ShaderValueSheet&) override {}
  ShaderVector SumPulsedZoneVectors(const AABB&) override { return {0, 0, 0, 0}; }
  int32_t refreshes = 0;
  int32_t releases = 0;
  int32_t fills = 0;
};

// Keeps a tree database with two group prototypes and builds the instance set on demand. A test
// adds its trees first and then calls Build; later edits to the database are reported through
// OnInstanceChanged.
class TreeInstanceSetTest : public TerrainTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineTreePrototypeClasses());
    ASSERT_TRUE(DefineMaterialClass());
    // The base set-up is entered at PhysicsTest, with registerClasses already pointing at this
    // file's registration. The matching end is still TerrainTest::TearDown.
    registerClasses = &RegisterTreeInstanceTestClasses;
    PhysicsTest::SetUp();
    previousPhysics = GetPhysics3DModuleInterface();
    SetVegetationWindPool(&pool);
    // Both name registries may already exist in the process. The two flags record whether this
    // fixture started them, and TearDown ends only those it started.
    ownsNames = NameToIdMap::Create();
    ownsPropertyNames = !ShaderPropertyName::IsRegistryStarted();
    if (ownsPropertyNames) ShaderPropertyName::InitializeRegistry();
    windOn = static_cast<Material*>(CreateObjectOfType(&Material::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    // One material with the wind switch on serves both mesh renderers and the impostor asset, so a
    // drawable without active wind in these tests lacks pool state, not the switch.
    windOn->SetFloat(ShaderPropertyName::IdFromString(kVegetationWindSwitchProperty), 1.0f);
    source = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));

    // Prototype 0: renderer R in levels 0 and 2, renderer S in level 1, a wind source on R.
    Entity* prefab = NewNode();
    auto* group = Add<DetailLevelGroup>(prefab, kClassIdDetailLevelGroup);
    MeshRenderComponent* r = Part(true, {0.0f, 1.0f, 0.0f});
    MeshRenderComponent* s = Part(false, {0.0f, 0.0f, 0.0f});
    DetailLevel levels[3];
    // R is listed twice on purpose: its two levels have to end up in one drawable with mask 1 + 4
    // = 5, while S in level 1 gets mask 2.
    levels[0].renderers.PushBack(r->GetObjectId());
    levels[1].renderers.PushBack(s->GetObjectId());
    levels[2].renderers.PushBack(r->GetObjectId());
    ASSERT_TRUE(group->SetLevels(levels, 3));
    // Prototype 1: one level holding an impostor card, the wind source on the card.
    Entity* cardPrefab = NewNode();
    auto* cardGroup = Add<DetailLevelGroup>(cardPrefab, kClassIdDetailLevelGroup);
    Entity* cardEntity = NewNode();
    auto* card = Add<ImpostorRenderer>(cardEntity, kClassIdImpostorRenderer);
    auto* asset = static_cast<ImpostorAsset*>(
        CreateObjectOfType(&ImpostorAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    asset->SetMaterial(windOn->GetObjectId());
    card->SetAsset(asset->GetObjectId());
    // The source sits on the card's own entity, so this prototype has a wind record although it
    // has no mesh renderer at all.
    AddWindSource(cardEntity);
    DetailLevel cardLevels[1];
    cardLevels[0].renderers.PushBack(card->GetObjectId());
    ASSERT_TRUE(cardGroup->SetLevels(cardLevels, 1));

    ASSERT_TRUE(ResizeArrayElements(database.prototypeRenderData, 2, kMemoryTagDefault));
    GroupPrototype(database.prototypeRenderData[0], group->GetObjectId(), 0);
    // The card's id is passed twice over, as the group's only level renderer and as the
    // prototype's impostor. Prototype 0 passes 0 there, which is why its trees get no billboard
    // sheet.
    GroupPrototype(database.prototypeRenderData[1], cardGroup->GetObjectId(), card->GetObjectId());
  }
  void TearDown() override {
    // The set goes first, while the pool is still installed, because its records give their
    // handles back on destruction. The objects and classes it draws from are taken down only after
    // that. A test that has already reset the set makes this a no-op.
    set.reset();
    SetVegetationWindPool(nullptr);
    TerrainTest::TearDown();
    if (ownsPropertyNames) ShaderPropertyName::ReleaseRegistry();
    if (ownsNames) NameToIdMap::Destroy();
    UndefineMaterialClass();
    UndefineTreePrototypeClasses();
  }
  void AddWindSource(Entity* entity) {
    auto* wind = static_cast<VegetationComponent*>(AddNewComponentOfClass(entity, kClassIdVegetationComponent));
    // A fatal assertion leaves only this helper, not the calling test, so the caller goes on with
    // an entity that has no wind source.
    ASSERT_NE(wind, nullptr);
    wind->responseSource = source->GetObjectId();
  }
  // A mesh renderer that reads the scene's lighting data, placed at offset inside its group.
  MeshRenderComponent* Part(bool windSource, const Float3& offset) {
    Entity* entity = NewNode();
    auto* holder = Add<MeshHolder>(entity, kClassIdMeshHolder);
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    // Only bounds are set, the same box GroupPrototype gives the prototype. The mesh has no
    // vertices or indices, so a test that wants a filled node has to add geometry first.
    mesh->SetLocalBounds(AABB{{0, 1, 0}, {1, 1, 1}});
    holder->SetMeshObject(mesh);
    auto* renderer = Add<MeshRenderComponent>(entity, kClassIdMeshRenderComponent);
    renderer->SetLightProbeMode(1);
    // The slot count comes before the slot: index 0 has to exist when the material is assigned.
    renderer->SetMaterialCount(1);
    renderer->SetMaterialAt(windOn->GetObjectId(), 0);
    GetTransformOfEntity(entity)->SetLocalPosition(offset);
    if (windSource) AddWindSource(entity);
    return renderer;
  }
  // Unit scale and a box from y = 0 to y = 2 keep the world positions easy to work out by hand:
  // what the placement gives is not scaled again by the prototype.
  static void GroupPrototype(TreeTemplateRenderData& data, GlobalObjectId group, GlobalObjectId impostor) {
    data.kind = kTreeTemplateLodGroup;
    data.lodGroupId = group;
    data.impostorRendererId = impostor;
    data.boundsCenter = {0.0f, 1.0f, 0.0f};
    data.boundsExtent = {1.0f, 1.0f, 1.0f};
    data.scale = {1.0f, 1.0f, 1.0f};
  }
  // The position is a fraction of the terrain size, not world units: with Build's size of 100, x =
  // 0.25 means 25 units from the terrain's origin. A verticalScale of 0 makes a tree that is
  // created hidden.
  void AddTree(int32_t prototype, float x, float verticalScale = 1.0f) {
    PlacedTree tree;
    tree.position = {x, 0.0f, 0.5f};
    tree.horizontalScale = 1.0f;
    tree.verticalScale = verticalScale;
    tree.prototype = prototype;
    ASSERT_NE(database.instances.PushBack(tree), nullptr);
  }
  // The terrain's origin and size are fixed here, and the test that builds a second set for
  // comparison has to repeat the same numbers.
  void Build() {
    set = std::make_unique<TreeInstanceSet>(&database, Float3{10.0f, 0.0f, 20.0f}, Float3{100.0f, 50.0f, 100.0f});
  }
  // Gives one tree's entries in the order of lodEntries, so for prototype 0 R comes before S. The
  // entries are copies and their flags are those of the moment of the call, while the drawables
  // belong to the set and end with it.
  std::vector<TreeRenderEntry> EntriesOf(uint32_t instance) const {
    std::vector<TreeRenderEntry> found;
    for (const TreeRenderEntry& entry : set->lodEntries) {
      if (static_cast<const TreeRenderable*>(entry.drawable)->instance == instance) found.push_back(entry);
    }
    return found;
  }

  // The pool and the database are declared before the set, which holds on to both. Members are
  // destroyed in reverse order, so neither can go before it.
  CountingWindPool pool;
  bool ownsNames = false;
  bool ownsPropertyNames = false;
  Material* windOn = nullptr;
  Mesh* source = nullptr;
  TreeDatabase database{nullptr};
  std::unique_ptr<TreeInstanceSet> set;
};

TEST_F(TreeInstanceSetTest, GroupRenderersCarryTheirLevelsAndAnImpostorOnlyGroupOnlyItsCard) {
  AddTree(0, 0.25f);
  AddTree(1, 0.75f);
  Build();
  const std::vector<TreeRenderEntry> group = EntriesOf(0);
  // Two entries for three levels: R is listed in two of them but gets a single drawable.
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(set->instanceEntry[0], 0);
  EXPECT_EQ(group[0].detailLevelMask, 5u) << "listed in levels 0 and 2";
  EXPECT_EQ(group[1].detailLevelMask, 2u);
  for (const TreeRenderEntry& entry : group) {
    EXPECT_EQ(static_cast<const TreeRenderable*>(entry.drawable)->treeRenderableKind, kTreeRenderableLod);
    EXPECT_EQ(entry.detailManagerId, static_cast<uint16_t>(set->lodSet.id));
    EXPECT_EQ(entry.detailGroupIndex, group[0].detailGroupIndex) << "one detail-level entry per tree";
  }
  const std::vector<TreeRenderEntry> cards = EntriesOf(1);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(static_cast<const TreeRenderable*>(cards[0].drawable)->treeRenderableKind, kTreeRenderableBillboard);
  EXPECT_EQ(cards[0].detailLevelMask, 1u);
  // There is one record per tree, not per renderer. Tree 0 has a record because R carries a
  // source, and S, which has none, shares it.
  ASSERT_EQ(set->windRecords.size, 2u);
  EXPECT_NE(set->windRecords[0].meshSheet, nullptr);
  EXPECT_EQ(set->windRecords[0].billboardSheet, nullptr);
  EXPECT_EQ(set->windRecords[1].meshSheet, nullptr) << "an impostor-only group has no mesh level";
  EXPECT_NE(set->windRecords[1].billboardSheet, nullptr);
  // The group renderer sits at its offset inside the turned and scaled tree, at the world position.
  const Matrix44& m = group[0].drawable->block.worldMatrix;
  // x is 10 + 0.25 x 100 = 35 and z is 20 + 0.5 x 100 = 70. R's offset of (0, 1, 0) lies on the
  // vertical axis, so a turn of the tree about that axis leaves it where it is.
  EXPECT_FLOAT_EQ(m.Get(0, 3), 10.0f + 25.0f);
  EXPECT_FLOAT_EQ(m.Get(1, 3), 1.0f);
  EXPECT_FLOAT_EQ(m.Get(2, 3), 20.0f + 50.0f);
}

TEST_F(TreeInstanceSetTest, TheLightingDataRangeIndexesTheTreesInsideItOnly) {
  for (int32_t i = 0; i < 5; ++i) AddTree(0, 0.1f + 0.1f * static_cast<float>(i));
  Build();
  // The first index is 10 and the count 3, so trees 0, 1 and 2 get 10, 11 and 12. Trees 3 and 4
  // lie outside and need both the index -1 and a cleared flag, since a flag left set would point
  // at no data.
  set->SetInstanceDataRange(10, 3);
  for (uint32_t i = 0; i < 5; ++i) {
    for (const TreeRenderEntry& entry : EntriesOf(i)) {
      const RenderableBlock& block = entry.drawable->block;
      if (i < 3) {
        EXPECT_EQ(block.probeHint, 10 + static_cast<int32_t>(i)) << i;
        EXPECT_NE(block.flags & kRenderableProbesByHint, 0u) << i;
      } else {
        EXPECT_EQ(block.probeHint, -1) << i;
        EXPECT_EQ(block.flags & kRenderableProbesByHint, 0u) << i;
      }
    }
  }
  // A range of no trees takes back the indices given just before, so the first three trees drop
  // from 10, 11 and 12 to -1.
  set->SetInstanceDataRange(-1, 0);
  for (const TreeRenderEntry& entry : set->lodEntries) EXPECT_EQ(entry.drawable->block.probeHint, -1);
}

TEST_F(TreeInstanceSetTest, ATreeOfScaleZeroIsHiddenAndAChangeShowsItWhereCreationPlacesIt) {
  AddTree(0, 0.25f, 0.0f);
  AddTree(1, 0.75f, 0.0f);
  Build();
  // A hidden tree keeps its entries and only carries the flag, so showing it later needs no new
  // drawables and the indices of the other entries stay put.
  for (const TreeRenderEntry& entry : set->lodEntries) EXPECT_NE(entry.flags & kTreeEntryHidden, 0);
  for (uint32_t i = 0; i < 2; ++i) {
    database.instances[i].verticalScale = 1.0f;
    // Moving the tree as well as scaling it matters: with the old x, matrices left over from
    // creation could pass the comparison below unnoticed.
    database.instances[i].position.x = 0.5f;
    set->OnInstanceChanged(i);
  }
  for (const TreeRenderEntry& entry : set->lodEntries) EXPECT_EQ(entry.flags & kTreeEntryHidden, 0);
  // The same tree built afresh is the reference for where a change puts its drawables.
  TreeInstanceSet fresh(&database, Float3{10.0f, 0.0f, 20.0f}, Float3{100.0f, 50.0f, 100.0f});
  // The two sets are compared index by index, so their sizes have to agree before the loop.
  // lodBounds runs parallel to lodEntries and uses the same k.
  ASSERT_EQ(fresh.lodEntries.size, set->lodEntries.size);
  for (size_t k = 0; k < set->lodEntries.size; ++k) {
    const RenderableBlock& changed = set->lodEntries[k].drawable->block;
    const RenderableBlock& created = fresh.lodEntries[k].drawable->block;
    for (int32_t row = 0; row < 4; ++row) {
      for (int32_t column = 0; column < 4; ++column) {
        EXPECT_FLOAT_EQ(changed.worldMatrix.Get(row, column), created.worldMatrix.Get(row, column)) << k;
      }
    }
    EXPECT_FLOAT_EQ(set->lodBounds[k].center.x, fresh.lodBounds[k].center.x) << k;
    EXPECT_FLOAT_EQ(set->lodBounds[k].extent.y, fresh.lodBounds[k].extent.y) << k;
  }
}

TEST_F(TreeInstanceSetTest, AWindRecordAsksThePoolOnceBetweenTwoCullingHandOvers) {
  AddTree(0, 0.25f);
  AddTree(1, 0.75f);
  Build();
  const TreeWindSheet first = set->GetWindSheet(0, false);
  // This asks record 0 for its billboard sheet. The answer is null, yet the call still shares the
  // refresh made by the line before, so the pool's count stays at 1.
  const TreeWindSheet second = set->GetWindSheet(0, true);
  EXPECT_EQ(pool.refreshes, 1);
  EXPECT_EQ(first.sheet, set->windRecords[0].meshSheet);
  EXPECT_EQ(second.sheet, nullptr) << "the group has no billboard";
  EXPECT_TRUE(first.active);
  EXPECT_FLOAT_EQ(first.phase, 0.75f);
  // An index of -1 stands for a tree without a wind record and gives an empty result instead of
  // reading the array.
  EXPECT_EQ(set->GetWindSheet(-1, false).sheet, nullptr);

  // A culling hand-over lets each record refresh once more, for every drawable of the tree.
  DynamicArray<TreeRenderEntry> entries;
  DynamicArray<AABB> bounds;
  entries.tag = bounds.tag = kMemoryTagDefault;
  const DynamicArray<uint32_t> noCandidates;
  set->AppendCullingInput(noCandidates, entries, bounds);
  // No mesh candidates are passed, so only the group drawables arrive: R and S of tree 0, then the
  // card of tree 1. The casts at indices 0 and 2 below rely on that order.
  ASSERT_EQ(entries.size, 3u);
  std::vector<Renderable*> renderables;
  std::vector<int32_t> visible;
  for (size_t k = 0; k < entries.size; ++k) {
    renderables.push_back(entries[k].drawable);
    visible.push_back(static_cast<int32_t>(k));
  }
  // One byte per drawable remembers across calls whether it was refreshed. The same array goes
  // into both calls, which is what makes the second one do nothing.
  std::vector<uint8_t> done(entries.size, 0);
  set->RefreshVisibleWind(visible.data(), visible.size(), renderables.data(), done.data());
  EXPECT_EQ(pool.refreshes, 3) << "both group renderers read record 0, refreshed once; the card reads record 1";
  EXPECT_EQ(set->visibleGroupDrawables, 3);
  // The pool has counted 3 refreshes in all, but this counter shows 2: the one made before the
  // hand-over is no longer in it. The drawables above are counted one by one, so they come to 3.
  EXPECT_EQ(set->windRefreshes, 2);
  set->RefreshVisibleWind(visible.data(), visible.size(), renderables.data(), done.data());
  EXPECT_EQ(pool.refreshes, 3) << "done drawables are not refreshed again";
  EXPECT_EQ(set->visibleGroupDrawables, 3);
  EXPECT_EQ(set->windRefreshes, 2);
  auto* lod = static_cast<LodTreeRenderable*>(renderables[0]);
  EXPECT_EQ(lod->block.propertySheet, set->windRecords[0].meshSheet);
  EXPECT_EQ(lod->windActive, 1);
  auto* card = static_cast<BillboardTreeRenderable*>(renderables[2]);
  EXPECT_EQ(card->windSwitchedOff, 0);
  EXPECT_FLOAT_EQ(card->windPhase, 0.75f);
  entries.FreeStorage();
  bounds.FreeStorage();
  set.reset();
  // One release for each of the two records, although three drawables read them.
  EXPECT_EQ(pool.releases, 2);
}

// Until a wind pool is installed no simulated state exists: a record still refreshes once per
// hand-over, its sheets keep no values, its drawables are not simulated, and nothing is held.
TEST_F(TreeInstanceSetTest, WithoutAWindPoolRecordsRefreshToNeutralValuesAndHoldNothing) {
  // The pool is taken out before Build, so the records are created without one and their sheets
  // get no layout. The pool object itself lives on, and its release count can still be checked at
  // the end.
  SetVegetationWindPool(nullptr);
  AddTree(0, 0.25f);
  Build();
  ASSERT_EQ(set->windRecords.size, 1u);
  // This refers into the set's own array, so it must not be used after the reset at the end.
  const TreeWindRecord& record = set->windRecords[0];
  ASSERT_NE(record.meshSheet, nullptr);
  EXPECT_EQ(record.meshSheet->Count(), 0) << "no layout without a pool";
  const TreeWindSheet wind = set->GetWindSheet(0, false);
  EXPECT_EQ(wind.sheet, record.meshSheet);
  EXPECT_FALSE(wind.active);
  EXPECT_FLOAT_EQ(wind.phase, 0.0f);
  EXPECT_EQ(record.poolHandle, 0u);
  EXPECT_EQ(set->windRefreshes, 1);
  set->GetWindSheet(0, false);
  EXPECT_EQ(set->windRefreshes, 1) << "once between two hand-overs";
  for (const TreeRenderEntry& entry : set->lodEntries) {
    auto* lod = static_cast<LodTreeRenderable*>(entry.drawable);
    lod->RefreshWind();
    EXPECT_EQ(lod->windActive, 0);
  }
  set.reset();
  // The handle stayed 0, so destroying the record has nothing to give back.
  EXPECT_EQ(pool.releases, 0);
}

// The nodes the drawables fill: a group renderer's mesh draws as kind 3, or 2 while its wind is
// simulated; a card draws as kind 1 through the impostor callbacks, its record carrying the card's
// scales, turn and wind phase.
TEST_F(TreeInstanceSetTest, DrawablesFillMeshNodesByTheirWindAndCardNodesWithTheirPhase) {
  RecordingRenderDevice device;
  SetCurrentRenderDevice(&device);
  AddTree(0, 0.25f);
  AddTree(1, 0.75f);
  Build();
  RenderNodeQueue queue;
  queue.Construct(kMemoryTagDefault);
  LinearBlockWriter writer;
  // One node at a time; the queue's clear gives back what the node holds.
  auto fill = [&](TreeRenderable& drawable) {
    // The -2 tells a queue that could not grow apart from a refusal by FillRenderNode, whose
    // success value is 0.
    if (!queue.Resize(1)) return -2;
    // The node is zeroed first, so a field the drawable fails to fill reads as null or 0 and the
    // checks below catch it.
    std::memset(static_cast<void*>(queue.Nodes()), 0, sizeof(RenderNode));
    writer.Construct(&queue.arena);
    return drawable.FillRenderNode(queue.Nodes(), RenderNodeFillArguments{&drawable, 1.0f, 0, &writer});
  };
  auto clean = [&]() { queue.Clear(); };

  std::vector<TreeRenderEntry> group = EntriesOf(0);
  ASSERT_FALSE(group.empty());
  auto* lod = static_cast<LodTreeRenderable*>(group[0].drawable);
  // The pointer is kept apart from the drawable because the set, and the drawable with it, is gone
  // by the time the mesh's device resources are released.
  Mesh* groupMesh = lod->mesh;
  ASSERT_NE(groupMesh, nullptr);
  const Float3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const uint16_t triangle[3] = {0, 1, 2};
  // Part gives the mesh bounds only, so one triangle is added here to give the node something to
  // draw.
  ASSERT_TRUE(lod->mesh->ResizeVertices(3, 1u) && lod->mesh->SetVertices(corners, 3));
  ASSERT_TRUE(lod->mesh->SetSubMeshCount(1, false));
  ASSERT_TRUE(lod->mesh->SetIndices16(triangle, 3, 0, kTopologyTriangles, true));
  for (const auto& [windActive, kind] : {std::pair{0, kTreeDrawKindMesh}, std::pair{1, kTreeDrawKindWindMesh}}) {
    // The flag is set by hand, so the choice of draw kind is tested without a pool refresh.
    lod->windActive = static_cast<uint8_t>(windActive);
    ASSERT_EQ(fill(*lod), 0) << windActive;
    EXPECT_EQ(queue[0].passVariant, kind) << windActive;
    EXPECT_NE(queue[0].draw, nullptr);
    EXPECT_NE(queue[0].customData, nullptr) << "the mesh's draw references";
    clean();
  }

  std::vector<TreeRenderEntry> cards = EntriesOf(1);
  ASSERT_EQ(cards.size(), 1u);
  auto* card = static_cast<BillboardTreeRenderable*>(cards[0].drawable);
  // This differs from the 0.75 the pool would give, so the value in the record can only have come
  // from the drawable.
  card->windPhase = 0.375f;
  ASSERT_EQ(fill(*card), 0);
  EXPECT_EQ(queue[0].passVariant, kTreeDrawKindBillboard);
  EXPECT_EQ(queue[0].draw, &DrawImpostorNode);
  const auto* record = static_cast<const ImpostorNodeRecord*>(queue[0].customData);
  ASSERT_NE(record, nullptr);
  EXPECT_FLOAT_EQ(record->windPhase, 0.375f);
  EXPECT_FLOAT_EQ(record->widthScale, card->billboardWidth);
  EXPECT_FLOAT_EQ(record->heightScale, card->billboardHeight);
  EXPECT_FLOAT_EQ(record->viewAngle, card->rotation);
  clean();
  set.reset();
  queue.Destroy();
  // The mesh outlives the set, and its device resources have to go while the device is still
  // current. The device is a local, so the global pointer is cleared before the test returns.
  groupMesh->ReleaseDeviceResources();
  SetCurrentRenderDevice(nullptr);
}

}  // namespace
