// The vegetation component on real mesh renderers: the pre-draw message without source or zones,
// a material that turns the wind off, a group's master refreshing once per frame for any number of
// cameras with its members copying its sheet, and the stored source reference in every archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/frame_clock.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/camera_culling_hooks.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/textures/materials/material.h"
#include "serialization/archives/archives.h"
#include "serialization/archives/reference_remapper.h"
#include "serialization/layouts/layout_tree.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "serialization/tests/stored_bytes.h"
#include "terrain/components/vegetation_component.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

// Registered as one function because the fixture's registerClasses takes a single pointer; the
// terrain classes come first.
void RegisterVegetationTestClasses() {
  RegisterTerrainTestClasses();
  RegisterVegetationComponentClass();
}

// Turns a property name into the id that sheets and materials are keyed by. SetUp makes sure the
// name registry runs before a test calls this.
int32_t Id(const char* name) { return ShaderPropertyName::IdFromString(name); }

// A pool that simulates one value per refresh and counts its calls.
class CountingPool final : public VegetationWindPool {
 public:
  // Handle 0 means no entry yet: the first refresh hands out 7 and later ones keep it, so a test
  // can tell which component holds an entry. The returned pointer serves only as a state that is
  // not null, which FillResponseSheet turns into the active marker.
  const void* RefreshRenderer(VegetationWindValues& values, uint32_t& handle, const AABB& bounds, Object*) override {
    ++refreshes;
    lastBounds = bounds;
    if (handle == 0) handle = 7;
    values.stamp = 1.0f;
    values.values[0] = 0.25f;
    return this;
  }
  // Setting the handle back to 0 lets a later refresh hand out an entry again.
  void ReleaseInstance(uint32_t& handle) override {
    ++releases;
    handle = 0;
  }
  void DefineResponseSheetLayout(ShaderValueSheet& sheet, bool) override { sheet.Clear(true); }
  // The hash is computed last so that it covers both values; the group test compares the hashes of
  // master and member.
  void FillResponseSheet(ShaderValueSheet& sheet, bool, const void* state, const VegetationWindValues& values) override {
    sheet.SetFloat(Id("_WindMarker"), state != nullptr ? kVegetationActiveMarkerValue : 0.0f);
    sheet.SetFloat(Id("_WindValue"), values.values[0]);
    sheet.ComputeHash();
  }
  void FillCompactResponseSheetFrom(ShaderValueSheet& to, const ShaderValueSheet& from) override { to.CopyFrom(from); }
  // Ignores the box and returns what the test has set. The zero default plays the part of a scene
  // without zones.
  ShaderVector SumPulsedZoneVectors(const AABB&) override { return zoneWind; }
  int32_t refreshes = 0;
  int32_t releases = 0;
  AABB lastBounds{};
  ShaderVector zoneWind{0, 0, 0, 0};
};

// Gives each test a running object system, a frame clock and a counting pool, all reached by the
// component through global state, plus helpers to build plants and look into their sheets.
class VegetationComponentTest : public TerrainTest {
 protected:
  void SetUp() override {
    DefineCameraClass();
    DefineFrameClockClass();
    ASSERT_TRUE(DefineRendererClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    ASSERT_TRUE(DefineDetailLevelGroupClass());
    ASSERT_TRUE(DefineMaterialClass());
    // Has to be chosen before the base setup on the next line. That base is called by its own
    // name, so no SetUp of TerrainTest runs in between to replace the choice.
    registerClasses = &RegisterVegetationTestClasses;
    PhysicsTest::SetUp();
    previousPhysics = GetPhysics3DModuleInterface();
    clock = static_cast<FrameClock*>(CreateObjectOfType(&FrameClock::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(clock, nullptr);
    // The time is what tells frames apart in these tests: calls made while it stays at 3.0 belong
    // to one frame, and moving it starts the next.
    clock->current.time = 3.0;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    SetVegetationWindPool(&pool);
    // Both name tables are process-wide and may already exist. The two flags record whether this
    // fixture created them, and TearDown removes only those.
    ownsNames = NameToIdMap::Create();
    ownsPropertyNames = !ShaderPropertyName::IsRegistryStarted();
    if (ownsPropertyNames) ShaderPropertyName::InitializeRegistry();
  }
  void TearDown() override {
    // The pool is a member of this fixture and the clock an object of the test's system, so the
    // global pointers are emptied before either goes away.
    SetVegetationWindPool(nullptr);
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    TerrainTest::TearDown();
    // The names are released only after the base teardown.
    if (ownsPropertyNames) ShaderPropertyName::ReleaseRegistry();
    if (ownsNames) NameToIdMap::Destroy();
    UndefineMaterialClass();
    UndefineRendererClass();
    UndefineCameraClass();
  }
  struct Plant {
    Entity* entity;
    MeshRenderComponent* renderer;
    VegetationComponent* vegetation;
  };
  // Builds an entity with a mesh renderer and a vegetation component that follows the given
  // source; 0 stands for no source. The wind switch is written into the plant's own material, so
  // plants can differ in it.
  Plant NewPlant(GlobalObjectId source, float windSwitch) {
    Entity* entity = NewNode();
    auto* renderer = static_cast<MeshRenderComponent*>(AddNewComponentOfClass(entity, kClassIdMeshRenderComponent));
    auto* vegetation = static_cast<VegetationComponent*>(AddNewComponentOfClass(entity, kClassIdVegetationComponent));
    EXPECT_NE(renderer, nullptr);
    EXPECT_NE(vegetation, nullptr);
    vegetation->responseSource = source;
    auto* material = static_cast<Material*>(CreateObjectOfType(&Material::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    material->SetFloat(Id(kVegetationWindSwitchProperty), windSwitch);
    // The slot count comes first, because slot 0 must exist before a material is assigned to it.
    renderer->SetMaterialCount(1);
    renderer->SetMaterialAt(material->GetObjectId(), 0);
    return {entity, renderer, vegetation};
  }
  // Puts a value on the renderer that no wind code writes, so that a test can see whether an old
  // sheet was cleared. The local sheet's storage is given back by hand, as the counterpart of
  // Construct.
  static void GiveSheet(Renderer& renderer) {
    ShaderValueSheet sheet;
    sheet.Construct(kMemoryTagDefault);
    sheet.SetFloat(Id("_Leftover"), 9.0f);
    renderer.SetPropertySheet(sheet);
    sheet.DestroyStorage();
  }
  // Returns 0 for a missing sheet as well as for an empty one. Tests that need to know the
  // difference look at propertySheet itself.
  static size_t SheetValueCount(const Renderer& renderer) {
    const ShaderValueSheet* sheet = renderer.block.propertySheet;
    return sheet != nullptr ? sheet->values.size : 0;
  }
  // Answers -1 when the sheet or the value is missing, which cannot be mistaken for the 0.25 the
  // pool writes.
  static float SheetFloat(const Renderer& renderer, const char* name) {
    const ShaderValueSheet* sheet = renderer.block.propertySheet;
    const int32_t index = sheet != nullptr ? sheet->Find(kSheetFloat, Id(name)) : -1;
    return index >= 0 ? sheet->GetFloatAt(index) : -1.0f;
  }
  FrameClock* clock = nullptr;
  CountingPool pool;
  bool ownsNames = false;
  bool ownsPropertyNames = false;
};

TEST_F(VegetationComponentTest, WithoutSourceOrZonesThePreDrawMessageClearsTheSheetAndAnswersFalse) {
  // The material's switch is on, so the false answer below comes from the missing source and zones
  // and not from the material.
  Plant plant = NewPlant(0, 1.0f);
  GiveSheet(*plant.renderer);
  ASSERT_GT(SheetValueCount(*plant.renderer), 0u);
  // Preset to 1 so that the handler's reset to 0 can be seen.
  plant.renderer->windActive = 1;
  const MessagePayload payload{&Camera::typeInfo, 0, 0};
  SendMessageToEntity(plant.entity, RendererWillRenderMessage, payload);
  EXPECT_EQ(SheetValueCount(*plant.renderer), 0u) << "cleared by the message's handler";
  EXPECT_EQ(plant.renderer->windActive, 0);
  EXPECT_FALSE(plant.vegetation->OnPreDraw());
  // Covers both the message and the direct call: neither may ask the pool to simulate when there
  // is no source.
  EXPECT_EQ(pool.refreshes, 0);
  // A zone's wind is written as a vector, still without simulated state.
  pool.zoneWind = {1, 0, 0, 0.5f};
  EXPECT_FALSE(plant.vegetation->OnPreDraw());
  const ShaderValueSheet* sheet = plant.renderer->block.propertySheet;
  ASSERT_NE(sheet, nullptr);
  // Find gives a negative index for a missing property, so 0 or more means the vector was written.
  EXPECT_GE(sheet->Find(kSheetVector, Id(kVegetationZoneWindProperty)), 0);
  // Without a pool nothing is simulated and nothing fails.
  SetVegetationWindPool(nullptr);
  EXPECT_FALSE(plant.vegetation->OnPreDraw());
  // zoneWind is still {1, 0, 0, 0.5} here, but with no pool set nobody can be asked for it, so the
  // vector from the previous call must be gone.
  EXPECT_EQ(SheetValueCount(*plant.renderer), 0u);
}

TEST_F(VegetationComponentTest, AMaterialWithTheWindOffReleasesTheBlockAndResetsTheTime) {
  Entity* source = NewNode();
  // The source is a real entity, which leaves the material's switch as the only reason to refuse
  // the wind.
  Plant plant = NewPlant(source->GetObjectId(), kVegetationWindOffValue);
  GiveSheet(*plant.renderer);
  // Any time other than the initial one will do; it makes the reset visible.
  plant.vegetation->lastUpdateTime = 2.0f;
  plant.renderer->windActive = 1;
  EXPECT_FALSE(plant.vegetation->OnPreDraw());
  // Stricter than the case without zones, where an emptied sheet is enough: here the pointer
  // itself must be null.
  EXPECT_EQ(plant.renderer->block.propertySheet, nullptr) << "the block is released";
  EXPECT_EQ(plant.vegetation->lastUpdateTime, kVegetationInitialUpdateTime);
  EXPECT_EQ(plant.renderer->windActive, 0);
  EXPECT_EQ(pool.refreshes, 0);
  // Switched on, the same plant takes simulated wind.
  Material* material = plant.renderer->GetMaterialInstance(0);
  material->SetFloat(Id(kVegetationWindSwitchProperty), 1.0f);
  EXPECT_TRUE(plant.vegetation->OnPreDraw());
  EXPECT_EQ(pool.refreshes, 1);
  EXPECT_EQ(plant.renderer->windActive, 1);
}

TEST_F(VegetationComponentTest, TwoCamerasInOneFrameRefreshTheMasterOnceAndMembersCopyItsSheet) {
  Entity* source = NewNode();
  Entity* otherSource = NewNode();
  Plant master = NewPlant(source->GetObjectId(), 1.0f);
  Plant member = NewPlant(source->GetObjectId(), 1.0f);
  Plant stranger = NewPlant(otherSource->GetObjectId(), 1.0f);
  Entity* root = NewNode();
  auto* group = static_cast<DetailLevelGroup*>(AddNewComponentOfClass(root, kClassIdDetailLevelGroup));
  ASSERT_NE(group, nullptr);
  DetailLevel level;
  // The stranger stands first in the level on purpose. A search for the member's master that took
  // the first renderer without comparing sources would pick the wrong plant; the first one with
  // the same source is the master.
  for (const Plant* plant : {&stranger, &master, &member}) {
    ASSERT_NE(level.renderers.PushBack(plant->renderer->GetObjectId()), nullptr);
  }
  ASSERT_TRUE(group->SetLevels(&level, 1));
  // The link goes both ways: the level lists the renderers by id, and each renderer also has to
  // know its group.
  for (const Plant* plant : {&stranger, &master, &member}) plant->renderer->SetDetailLevelGroup(group);

  for (int32_t camera = 0; camera < 2; ++camera) {
    // The member is drawn before its master, so its call has to bring the master up to date
    // itself. The master's own call then finds the frame already done and still answers true.
    EXPECT_TRUE(member.vegetation->OnPreDraw()) << camera;
    EXPECT_TRUE(master.vegetation->OnPreDraw()) << camera;
  }
  // Two cameras times two plants make four calls, yet only the first reaches the pool.
  EXPECT_EQ(pool.refreshes, 1) << "one refresh per master and frame";
  EXPECT_EQ(master.vegetation->poolHandle, 7u);
  EXPECT_EQ(member.vegetation->poolHandle, 0u) << "members hold no pool entry";
  // Equal to the clock's 3.0, the mark by which the later calls recognise a frame already handled.
  EXPECT_EQ(master.vegetation->lastUpdateTime, 3.0f);
  EXPECT_EQ(SheetFloat(*member.renderer, "_WindValue"), 0.25f) << "the member copied the master's sheet";
  EXPECT_EQ(member.renderer->block.propertySheet->fullHash, master.renderer->block.propertySheet->fullHash);
  EXPECT_EQ(member.renderer->windActive, 1);
  // The stranger follows another source: it is its own master.
  EXPECT_TRUE(stranger.vegetation->OnPreDraw());
  EXPECT_EQ(pool.refreshes, 2);
  // The next frame refreshes again.
  clock->current.time = 3.5;
  // Only the member is drawn in this frame, and that alone refreshes the master: the count goes
  // from 2 to 3.
  EXPECT_TRUE(member.vegetation->OnPreDraw());
  EXPECT_EQ(pool.refreshes, 3);
  // Leaving releases the pool entry and the renderer's block.
  master.vegetation->ReleaseWindState();
  EXPECT_EQ(pool.releases, 1);
  EXPECT_EQ(master.vegetation->poolHandle, 0u);
  EXPECT_EQ(master.renderer->block.propertySheet, nullptr);
  // The renderers let go of the group first, so none keeps a pointer to it once it is destroyed.
  for (const Plant* plant : {&stranger, &master, &member}) plant->renderer->SetDetailLevelGroup(nullptr);
  DestroyEntityHierarchy(root);  // the group goes before its renderers
}

// Shifts an id by 1000 so that a remapped reference is easy to recognise, while a null reference
// stays null.
class MovingRemapper : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId id, uint32_t) override { return id == 0 ? 0 : id + 1000; }
};

TEST_F(VegetationComponentTest, TheSourceReferenceRoundTripsThroughEveryArchive) {
  // Built directly, without an entity, since the archives only need its fields.
  VegetationComponent source(kMemoryTagDefault, 0);
  source.responseSource = 0x123456;
  const std::vector<uint8_t> stored = WriteStoredBytes(source);
  {
    VegetationComponent copy(kMemoryTagDefault, 0);
    // This reader takes the fields by position, the next block finds them by name; both start from
    // a fresh component so that no value carries over.
    ReadFromFuzzBytes<BinaryReader>(copy, stored.data(), stored.size());
    EXPECT_EQ(copy.responseSource, 0x123456u);
  }
  {
    VegetationComponent copy(kMemoryTagDefault, 0);
    ReadNamedFromFuzzBytes(copy, stored.data(), stored.size(), "VegetationComponent");
    EXPECT_EQ(copy.responseSource, 0x123456u);
  }
  {
    // The other byte order: the owner and the source, each a 4-byte file index and an 8-byte id.
    ASSERT_EQ(stored.size(), 24u);
    std::vector<uint8_t> swapped = stored;
    // Walks the two 12-byte references, at 0 and 12. Index and id are reversed separately, bytes 0
    // to 3 and then 4 to 11; reversing all 12 at once would also swap the two fields' places.
    for (size_t at = 0; at < 24; at += 12) {
      std::reverse(swapped.begin() + static_cast<std::ptrdiff_t>(at), swapped.begin() + static_cast<std::ptrdiff_t>(at + 4));
      std::reverse(swapped.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   swapped.begin() + static_cast<std::ptrdiff_t>(at + 12));
    }
    VegetationComponent copy(kMemoryTagDefault, 0);
    ReadFromFuzzBytes<SwappedBinaryReader>(copy, swapped.data(), swapped.size());
    EXPECT_EQ(copy.responseSource, 0x123456u);
  }
  {
    LayoutTree tree;
    LayoutTreeBuilder builder;
    builder.Init(&tree, 0, &source, sizeof source);
    DescribeObjectLayout(source, builder, "VegetationComponent");
    bool found = false;
    // Looks only at the direct children of the root, so the reference has to be a field of the
    // component itself. A node without a name is skipped before strcmp.
    for (LayoutTreeIterator child = tree.Root().FirstChild(); !child.IsNull(); child = child.NextSibling()) {
      if (child.FieldName() != nullptr && std::strcmp(child.FieldName(), "responseSource") == 0) found = true;
    }
    EXPECT_TRUE(found) << "the layout names the reference";
  }
  MovingRemapper functor;
  // The pass without writing back must run first, because the second one changes source: 0x123456
  // is 1193046 and becomes 1194046. In the opposite order the first expectation would meet the
  // moved id.
  for (bool writeBack : {false, true}) {
    ReferenceRemapper remapper;
    remapper.Init(0, writeBack);
    remapper.functor = &functor;
    source.Transfer(remapper);
    EXPECT_EQ(source.responseSource, writeBack ? 0x123456u + 1000u : 0x123456u);
  }
}

}  // namespace
