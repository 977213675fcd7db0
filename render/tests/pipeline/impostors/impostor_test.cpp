// Impostors: the asset's users and its shared card, the renderer's transform, bounds and node, the
// stored forms with the older view flags and bad counts, the generated geometry and its groups, and
// the camera basis.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/jobs/job_scheduling.h"
#include "graphics/device/tests/support/threaded_recording_device.h"
#include "foundation/math/rotation.h"
#include "foundation/tests/report_capture.h"
#include "objects/entities/entity_creation.h"
#include "objects/queries/entity_queries.h"
#include "render/pipeline/detail/detail_level_constants.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_camera_sheet.h"
#include "render/pipeline/impostors/impostor_camera_values.h"
#include "render/pipeline/impostors/impostor_drawing.h"
#include "render/pipeline/nodes/render_node_run.h"
#include "render/pipeline/impostors/impostor_geometry.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/value_array_elements.h"

namespace {

// Follows impostors from the stored asset to the device's draws. An asset shares its
// reference-counted ImpostorData card with others, a renderer turns its transform and that card
// into a node record, and a batch of records becomes generated vertices and indices with one draw
// per card. ImpostorTest supplies the job scheduler, node queue and entity clean-up, and the
// camera sheet and threaded fixtures build on it. Cards made with ImpostorData::Create are
// released by the test or its fixture, and reference counts show whether nodes and jobs have let
// go.
constexpr float kPi = 3.14159265358979f;

// Counts the notices an asset sends to a linked user, so a test can tell one notice from none or
// from two.
class CountingUser : public ImpostorAssetUser {
 public:
  void OnImpostorAssetGone() override { ++gone; }
  void OnImpostorAssetChanged() override { ++changed; }
  int gone = 0;
  int changed = 0;
};

// An asset as stored before the view state moved into the rectangles: per-view flags beside them.
struct FormerImpostorAsset {
  static constexpr int16_t kTransferVersion = 1;
  // The struct owns what PushBack allocates and frees both arrays when it goes out of scope.
  ~FormerImpostorAsset() {
    views.FreeStorage();
    flags.FreeStorage();
  }
  float width = 2.0f;
  float bottom = 0.5f;
  float height = 3.0f;
  DynamicArray<Float4> views{nullptr, kMemoryTagDefault, 0, 0};
  DynamicArray<uint8_t> flags{nullptr, kMemoryTagDefault, 0, 0};
  template <class Archive>
  void Transfer(Archive& archive) {
    // The named reader finds fields by these strings, so width, bottom, height and views must keep
    // the names that ImpostorAsset reads.
    archive.Transfer(width, "width");
    archive.Transfer(bottom, "bottom");
    archive.Transfer(height, "height");
    TransferArrayField<Float4, Float4ArrayElement>(views, "views", archive);
    // The flags are a separate array and may be shorter than views. The stored-form test relies on
    // that with two flags for three views.
    TransferArrayField(flags, "viewFlags", archive);
  }
};

class ImpostorTest : public RendererTest {
 protected:
  // The impostor classes are defined before the base set-up and undefined after the base
  // tear-down, so they outlast the objects the base fixture keeps.
  void SetUp() override {
    ASSERT_TRUE(DefineImpostorAssetClass());
    ASSERT_TRUE(DefineImpostorRendererClass());
    RendererTest::SetUp();
    // The batch tests generate their geometry in jobs, which need a scheduler.
    ASSERT_TRUE(CreateGlobalJobScheduler("impostors", "impostors.worker", 2));
    queue.Construct(kMemoryTagDefault);
    ASSERT_TRUE(queue.Resize(2));
    for (size_t i = 0; i < queue.Count(); ++i) AbandonRenderNode(queue[i]);
    // The writer takes its memory from the queue's arena, so the queue is constructed first, and a
    // record reached through customData must not be used once the queue is cleared.
    writer.Construct(&queue.arena);
  }
  // Undoes SetUp from the inside out. The queue goes first because a filled node holds a reference
  // to its asset's card; entities follow, newest first, and then the scheduler, the base fixture's
  // objects and the classes.
  void TearDown() override {
    queue.Destroy();
    for (auto it = entities.rbegin(); it != entities.rend(); ++it) DestroyEntityHierarchy(*it);
    DestroyGlobalJobScheduler();
    RendererTest::TearDown();
    UndefineImpostorRendererClass();
    UndefineImpostorAssetClass();
  }
  // The asset is listed in objects_ for the base fixture to destroy. A test that destroys it
  // itself must also take it off that list, or it would be destroyed twice.
  ImpostorAsset* NewAsset() {
    auto* asset = static_cast<ImpostorAsset*>(CreateObjectOfType(&ImpostorAsset::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_NE(asset, nullptr);
    objects_.push_back(asset);
    return asset;
  }
  // Adds the renderer by name so that a failure carries its error text. The asset is handed over
  // by object id, and a null asset leaves the renderer without one.
  ImpostorRenderer* NewImpostor(ImpostorAsset* asset) {
    Entity* entity = CreateEntityWithComponents(CoreString("impostor"), "TransformComponent", nullptr);
    entities.push_back(entity);
    CoreString error;
    auto* renderer = static_cast<ImpostorRenderer*>(AddComponentByName(entity, "ImpostorRenderer", &error));
    EXPECT_NE(renderer, nullptr) << error.CStr();
    if (renderer != nullptr && asset != nullptr) renderer->SetAsset(asset->GetObjectId());
    return renderer;
  }
  // Fills from the front of the queue and returns the node's index, 0 for the first, or -1 when
  // the renderer makes no node.
  int32_t Fill(Renderer& renderer) {
    return renderer.FillRenderNode(queue.Nodes(), RenderNodeFillArguments{&renderer, 0.0f, 0, &writer});
  }

  RenderNodeQueue queue;
  LinearBlockWriter writer;
  // Destroyed by TearDown; a test that creates an entity without NewImpostor adds it here.
  std::vector<Entity*> entities;
  // Lets a test see that a read was reported by comparing the count before and after.
  ReportCapture reports;
};

TEST(ImpostorViewAngle, WrapsIntoOneTurn) {
  struct Case {
    float angle;
    float wrapped;
  };
  // The range includes 0 and excludes the full turn, so a whole turn either way gives 0. 5 pi is
  // two turns and a half, which leaves pi.
  for (Case c : {Case{0.0f, 0.0f}, Case{kImpostorFullTurn, 0.0f}, Case{-kPi / 2, 3 * kPi / 2}, Case{5 * kPi, kPi},
                 Case{-kImpostorFullTurn, 0.0f}, Case{1.0f, 1.0f}}) {
    EXPECT_NEAR(WrapImpostorViewAngle(c.angle), c.wrapped, 1e-5f) << c.angle;
  }
  // Floats near a full turn are about 4.8e-7 apart, so adding a turn to -1e-9 or -1e-7 rounds to
  // the full turn itself, which is out of range. The large angles check that many turns are taken
  // off, not just one.
  for (float angle : {-1e-9f, -1e-7f, kImpostorFullTurn - 1e-7f, 1e9f, -1e9f}) {
    const float wrapped = WrapImpostorViewAngle(angle);
    EXPECT_GE(wrapped, 0.0f) << angle;
    EXPECT_LT(wrapped, kImpostorFullTurn) << angle;
  }
}

TEST_F(ImpostorTest, ASizeChangeTellsEachUserOnceAndTheOutlineTellsNone) {
  ImpostorAsset* asset = NewAsset();
  CountingUser a, b;
  // The links are locals chained into the asset's list of users, so each must be unlinked, or the
  // asset destroyed, before it goes out of scope.
  ImpostorUserLink linkA{nullptr, nullptr, &a}, linkB{nullptr, nullptr, &b};
  asset->LinkUser(linkA);
  asset->LinkUser(linkB);
  asset->SetWidth(2.0f);
  EXPECT_EQ(a.changed, 1);
  EXPECT_EQ(b.changed, 1);
  // Setting the same width again sends nothing, so height and bottom bring the count from 1 to 3.
  asset->SetWidth(2.0f);  // unchanged
  asset->SetHeight(3.0f);
  asset->SetBottom(0.5f);
  EXPECT_EQ(a.changed, 3);
  const Float2 corners[4] = {{-0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {-0.5f, 1}};
  // The outline does not alter the card's size, so the count stays at 3.
  ASSERT_TRUE(asset->SetVertices(corners, 4));
  EXPECT_EQ(a.changed, 3);
  ImpostorAsset::UnlinkUser(linkB);
  // Only the user still linked hears of this change, and b stays at 3.
  asset->SetWidth(4.0f);
  EXPECT_EQ(b.changed, 3);

  // A holder of the card keeps the old one when the asset changes it.
  ImpostorData* held = asset->AcquireData();
  asset->SetWidth(5.0f);
  EXPECT_EQ(held->width, 4.0f);
  EXPECT_EQ(asset->GetWidth(), 5.0f);
  // The four corners set earlier came along into the new card.
  EXPECT_EQ(asset->GetVertexCount(), 4);
  // The asset dropped its reference to the old card when it moved on, which leaves the test as the
  // only holder.
  EXPECT_EQ(held->GetReferenceCount(), 1);
  held->Release();

  // Destroying the asset sends the final notice and clears the links still in its list, so linkA
  // needs no unlinking.
  DestroyObjectNow(asset);
  // The asset is the last entry, and removing it keeps the base fixture from destroying it again.
  objects_.pop_back();
  EXPECT_EQ(a.gone, 1);
  EXPECT_FALSE(linkA.IsLinked());
}

TEST_F(ImpostorTest, ARendererWithoutAssetOrMaterialMakesNoNodeAndHasAZeroBox) {
  ImpostorRenderer* bare = NewImpostor(nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetMaterialCount(), 0);
  EXPECT_EQ(Fill(*bare), -1);
  AABB bounds;
  // Without an asset the box has no extent, and asking for it must still work.
  GetCachedLocalBounds(*bare, bounds);
  EXPECT_EQ(bounds.extent.x, 0.0f);
  EXPECT_EQ(bounds.extent.y, 0.0f);

  ImpostorAsset* asset = NewAsset();
  asset->SetWidth(2.0f);
  asset->SetHeight(4.0f);
  asset->SetBottom(1.0f);
  ImpostorRenderer* renderer = NewImpostor(asset);
  EXPECT_EQ(renderer->GetCachedAsset(), asset);
  EXPECT_EQ(Fill(*renderer), -1) << "the asset has no material";
  GetCachedLocalBounds(*renderer, bounds);
  // The card reaches from bottom 1 to 1 + 4 = 5, so its centre is at 3 and its half height is 2.
  // Depth takes the half width, 1, as a card turning about the vertical needs the same room both
  // ways.
  EXPECT_FLOAT_EQ(bounds.center.y, 3.0f);
  EXPECT_FLOAT_EQ(bounds.extent.x, 1.0f);
  EXPECT_FLOAT_EQ(bounds.extent.y, 2.0f);
  EXPECT_FLOAT_EQ(bounds.extent.z, 1.0f);

  Material* material = NewMaterial(MakeShader(MakeData(nullptr)));
  asset->SetMaterial(material->GetObjectId());
  // The renderer takes its material from the asset, so the count follows without setting the asset
  // again.
  EXPECT_EQ(renderer->GetMaterialCount(), 1);
  ASSERT_EQ(Fill(*renderer), 0);
  const auto* record = static_cast<const ImpostorNodeRecord*>(queue[0].customData);
  ASSERT_NE(record, nullptr);
  // The node refers to the asset's own card instead of a copy and adds a reference, so the card
  // outlives a later change or loss of the asset while the node is queued.
  EXPECT_EQ(record->data, &asset->GetData());
  EXPECT_EQ(asset->GetData().GetReferenceCount(), 2);
  EXPECT_EQ(record->rendererId, renderer->GetObjectId());
  EXPECT_EQ(queue[0].passVariant, 1);
  queue.Clear();
  EXPECT_EQ(asset->GetData().GetReferenceCount(), 1) << "clearing the queue releases the node's card";

  // The asset going away leaves the renderer without one.
  DestroyObjectNow(asset);
  // Searched for instead of popped, since other objects may have been added after the asset.
  objects_.erase(std::find(objects_.begin(), objects_.end(), static_cast<Object*>(asset)));
  // The asset's notice clears the renderer's pointer, which would otherwise dangle.
  EXPECT_EQ(renderer->GetCachedAsset(), nullptr);
  EXPECT_EQ(renderer->GetMaterialCount(), 0);
}

// The drawing transform keeps position and scale, drops the rotation, and takes the turn about the
// vertical as the view angle.
TEST_F(ImpostorTest, TheTransformGivesScalesAndTheViewAngle) {
  ImpostorAsset* asset = NewAsset();
  asset->SetWidth(1.0f);
  asset->SetHeight(1.0f);
  ImpostorRenderer* renderer = NewImpostor(asset);
  TransformComponent* transform = GetTransformOfEntity(renderer->GetOwner());
  struct Case {
    float turn;
    float angle;
  };
  // A turn of -0.5 is wrapped into one turn and reads as a full turn less 0.5.
  for (Case c : {Case{0.5f, 0.5f}, Case{-0.5f, kImpostorFullTurn - 0.5f}, Case{3.0f, 3.0f}}) {
    // The three scales differ so that a mix-up shows: width takes 2, height takes 3, and the z
    // scale of 4 must not appear.
    transform->SetLocalPose({1, 2, 3}, EulerToQuaternion({0.0f, c.turn, 0.0f}, kRotationOrderZXY), {2, 3, 4});
    AABB bounds;
    GetCachedBounds(*renderer, bounds);
    EXPECT_NEAR(renderer->GetViewAngle(), c.angle, 1e-5f) << c.turn;
    EXPECT_FLOAT_EQ(renderer->GetWidthScale(), 2.0f);
    EXPECT_FLOAT_EQ(renderer->GetHeightScale(), 3.0f);
    const Matrix44& world = renderer->block.worldMatrix;
    EXPECT_FLOAT_EQ(world.Get(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(world.Get(2, 2), 2.0f) << "depth takes the width's scale";
    // A rotation left in the matrix would put a value here. The turn is carried by the view angle
    // alone.
    EXPECT_FLOAT_EQ(world.Get(0, 2), 0.0f);
    EXPECT_FLOAT_EQ(world.Get(0, 3), 1.0f);
    // Half of width 1 times scale 2. The turn does not change the box.
    EXPECT_FLOAT_EQ(bounds.extent.x, 1.0f);
  }
}

TEST_F(ImpostorTest, StoredFormsReadBackAndOlderFlagsScaleTheirLeadingViews) {
  ImpostorAsset* asset = NewAsset();
  asset->SetWidth(2.0f);
  asset->SetBottom(-1.0f);
  asset->SetHeight(3.0f);
  const Float4 views[3] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f}};
  const Float2 corners[3] = {{0, 0}, {1, 0}, {0, 1}};
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(asset->SetViewRectangles(views, 3));
  ASSERT_TRUE(asset->SetVertices(corners, 3));
  ASSERT_TRUE(asset->SetIndices(indices, 3));
  // The id is only written and read back here; no material with it has to exist.
  asset->SetMaterial(77);
  const std::vector<uint8_t> bytes = WriteStoredBytes(*asset);
  // Three 16-bit indices take 6 bytes, so the total is a multiple of 4 only if the array is
  // padded.
  ASSERT_EQ(bytes.size() % 4, 0u);
  ImpostorAsset copy(kMemoryTagDefault, 0);
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(copy, bytes));
  EXPECT_EQ(copy.GetBottom(), -1.0f);
  EXPECT_EQ(copy.GetIndexCount(), 3);
  EXPECT_EQ(copy.GetData().viewRectangles[1].x, 0.5f);
  // Writing the copy again compares the whole form at once, including fields not checked one by
  // one above.
  EXPECT_EQ(WriteStoredBytes(copy), bytes);

  // Two flags for three views: the flagged first view changes, the others keep their size.
  FormerImpostorAsset former;
  for (const Float4& view : views) former.views.PushBack(view);
  former.flags.PushBack(1);
  former.flags.PushBack(0);
  StoredObject stored;
  // Stored under the current class name, so that the named reader meets the older fields while
  // reading an ImpostorAsset.
  stored.Store(former, "ImpostorAsset");
  ImpostorAsset upgraded(kMemoryTagDefault, 0);
  stored.ReadNamed(upgraded, "ImpostorAsset");
  ASSERT_EQ(upgraded.GetViewRectangleCount(), 3);
  // A flag scales the view's size, z and w, and leaves its corner, x and y, where it was.
  EXPECT_EQ(upgraded.GetData().viewRectangles[0].z, 0.5f * kImpostorFlaggedViewScale);
  EXPECT_EQ(upgraded.GetData().viewRectangles[0].w, 0.5f * kImpostorFlaggedViewScale);
  EXPECT_EQ(upgraded.GetData().viewRectangles[0].x, 0.0f);
  EXPECT_EQ(upgraded.GetData().viewRectangles[1].z, 0.5f);
  // The third view has no flag at all and is treated like one that is not flagged.
  EXPECT_EQ(upgraded.GetData().viewRectangles[2].w, 0.5f);
  EXPECT_EQ(upgraded.GetHeight(), 3.0f);

  // A view count beyond the data is refused before anything is allocated. The views follow the
  // name (a 4-byte length, no characters) and the three floats.
  std::vector<uint8_t> bad = bytes;
  const uint32_t huge = 0xFFFFFFFFu;
  // The count lies at 4 + 3 * 4 = 16. Only these four bytes change, so a refusal must come from
  // the count.
  std::memcpy(bad.data() + 16, &huge, 4);
  ImpostorAsset refused(kMemoryTagDefault, 0);
  const size_t before = reports.Count();
  ReadStoredBytes<BinaryReader>(refused, bad);
  EXPECT_GT(reports.Count(), before);
  // The refused array stays empty instead of keeping part of the data.
  EXPECT_EQ(refused.GetViewRectangleCount(), 0);
}

// A card of four corners and six indices, and instances of two cards.
class ImpostorGeometryTest : public ::testing::Test {
 protected:
  // Both cards have the same outline but are separate objects, so grouping has to go by the card's
  // address and not by its contents.
  void SetUp() override {
    for (ImpostorData** data : {&first, &second}) {
      *data = ImpostorData::Create(kMemoryTagDefault);
      ASSERT_NE(*data, nullptr);
      for (Float2 corner : {Float2{-0.5f, 0}, Float2{0.5f, 0}, Float2{0.5f, 1}, Float2{-0.5f, 1}}) {
        (*data)->vertices.PushBack(corner);
      }
      // Two triangles, 0 1 2 and 0 2 3, share the diagonal from corner 0 to corner 2.
      for (uint16_t index : {0, 1, 2, 0, 2, 3}) (*data)->indices.PushBack(index);
    }
  }
  // Gives back the one reference each Create returned; the instances hold plain pointers and add
  // none.
  void TearDown() override {
    first->Release();
    second->Release();
  }
  // Uses one scale for width and height, a view angle of 0.25 and a fourth value of 7, which the
  // geometry test looks for in each vertex.
  ImpostorInstance Instance(const ImpostorData* data, float scale = 1.0f, float x = 0.0f) const {
    return ImpostorInstance{data, {x, 0.0f, 0.0f}, scale, scale, 0.25f, 7};
  }
  ImpostorData* first = nullptr;
  ImpostorData* second = nullptr;
};

TEST_F(ImpostorGeometryTest, EachInstanceCopiesTheOutlineAfterTheVerticesBefore) {
  std::vector<ImpostorInstance> instances = {Instance(first, 1, 1), Instance(first, 2, 2), Instance(first, 3, 3)};
  // Room for two instances: 2 * 4 corners here and 2 * 6 indices below.
  std::vector<ImpostorVertex> vertices(8);
  std::vector<uint16_t> indices(12);
  // Instances 1 and 2 are generated, and the end, 3, is left out. The 40 vertices already in the
  // buffer shift the first copy's indices to 40 to 43 and the second's to 44 to 47.
  GenerateImpostorGeometry(vertices.data(), indices.data(), *first, instances.data(), 1, 3, 40);
  const uint16_t expected[12] = {40, 41, 42, 40, 42, 43, 44, 45, 46, 44, 46, 47};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(indices[i], expected[i]) << i;
  for (int v = 0; v < 8; ++v) {
    // The output starts at instance 1, so vertices 0 to 3 belong to instances[1] and 4 to 7 to
    // instances[2].
    const ImpostorInstance& instance = instances[1 + v / 4];
    EXPECT_EQ(vertices[v].position.x, instance.position.x);
    EXPECT_EQ(vertices[v].corner.x, first->vertices[v % 4].x);
    EXPECT_EQ(vertices[v].corner.y, first->vertices[v % 4].y);
    EXPECT_EQ(vertices[v].widthScale, instance.widthScale);
    EXPECT_EQ(vertices[v].viewAngle, 0.25f);
    EXPECT_EQ(vertices[v].fourthValue, 7.0f);
  }
}

TEST_F(ImpostorGeometryTest, GroupsHoldOneCardUpToTheIndexLimit) {
  // All hidden: no group, hence no job and no draw.
  std::vector<ImpostorInstance> hidden = {Instance(first, 0), Instance(second, -1), Instance(first, 0)};
  int32_t groupFirst = -1;
  // A scale of zero or below hides an instance. With none shown, the end and the group's first
  // index are both 3, which is an empty range.
  EXPECT_EQ(GatherImpostorGroup(hidden.data(), 0, 3, &groupFirst), 3);
  EXPECT_EQ(groupFirst, 3);

  // Alternating cards: two groups, each of one card's instances.
  std::vector<ImpostorInstance> mixed;
  // Even positions use the first card and odd ones the second. Each x records the original
  // position, so instances can be recognised after they are moved.
  for (int i = 0; i < 6; ++i) mixed.push_back(Instance(i % 2 == 0 ? first : second, 1, static_cast<float>(i)));
  mixed[2].widthScale = 0.0f;
  std::vector<std::vector<float>> groups;
  // Each call starts where the previous group ended. The instances are reordered in place, so the
  // array must be kept between calls.
  for (int32_t at = 0; at < 6;) {
    const int32_t end = GatherImpostorGroup(mixed.data(), at, 6, &groupFirst);
    // What remains is hidden, so there is no further group.
    if (groupFirst >= 6) break;
    std::vector<float> xs;
    for (int32_t i = groupFirst; i < end; ++i) {
      EXPECT_EQ(mixed[i].data, mixed[groupFirst].data);
      xs.push_back(mixed[i].position.x);
    }
    std::sort(xs.begin(), xs.end());  // swapping moves instances within their group
    groups.push_back(xs);
    at = end;
  }
  ASSERT_EQ(groups.size(), 2u);
  // The first card had 0, 2 and 4, and 2 is hidden.
  EXPECT_EQ(groups[0], (std::vector<float>{0, 4}));
  EXPECT_EQ(groups[1], (std::vector<float>{1, 3, 5}));

  // Four corners: 16383 instances a draw, the next starts a new group.
  EXPECT_EQ(ImpostorGroupLimit(*first), 16383);
  // The instances share a card and are shown, so the limit alone can split them.
  std::vector<ImpostorInstance> many(16384, Instance(first));
  EXPECT_EQ(GatherImpostorGroup(many.data(), 0, 16384, &groupFirst), 16383);
  EXPECT_EQ(GatherImpostorGroup(many.data(), 16383, 16384, &groupFirst), 16384);
  EXPECT_EQ(groupFirst, 16383);
}

// A run of impostor nodes is drawn one call per card, each call holding that card's shown
// instances at their world positions; hidden ones draw nothing.
TEST_F(ImpostorTest, ABatchDrawsOneCallPerCardAndNothingForHiddenInstances) {
  ImpostorData* cards[2];
  // Iterates by reference so that the created cards land in the array.
  for (ImpostorData*& card : cards) {
    card = ImpostorData::Create(kMemoryTagDefault);
    ASSERT_NE(card, nullptr);
    for (Float2 corner : {Float2{-0.5f, 0}, Float2{0.5f, 0}, Float2{0.5f, 1}, Float2{-0.5f, 1}}) card->vertices.PushBack(corner);
    for (uint16_t index : {0, 1, 2, 0, 2, 3}) card->indices.PushBack(index);
    card->viewRectangles.PushBack(Float4{0, 0, 1, 1});
  }
  constexpr int kNodes = 5;
  std::vector<RenderNode> nodes(kNodes);
  std::vector<ImpostorNodeRecord> records(kNodes);
  std::vector<RenderNodeDrawRecord> entries(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    // Zeroed first, so that fields the test does not set read as zero and not as leftover memory.
    std::memset(&nodes[i], 0, sizeof(RenderNode));
    nodes[i].block.worldMatrix.SetIdentity();
    nodes[i].block.worldMatrix.SetTranslate({static_cast<float>(i), 0.0f, 0.0f});
    records[i] = ImpostorNodeRecord{cards[i % 2], 1.0f, 1.0f, 0.5f, 0, 0};
    nodes[i].customData = &records[i];
    // A draw record names its node by index, so the run's order is kept apart from where the nodes
    // are stored.
    entries[i] = RenderNodeDrawRecord{i, 0};
  }
  // The other cases hide by width; a zero height scale alone must hide an instance too.
  records[2].heightScale = 0.0f;
  const RenderNodeRun run{entries.data(), kNodes, 0, nullptr};
  // Forgets earlier calls, so that the counts below belong to this batch alone.
  device.calls.clear();
  DrawImpostorBatch(nodes.data(), run, kImpostorChannelMask);
  const auto draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 2u);
  // Card 0 at x 0 and 4 (x 2 hidden), card 1 at x 1 and 3: 8 vertices and 12 indices each.
  const std::vector<std::vector<float>> positions = {{0, 4}, {1, 3}};
  for (size_t d = 0; d < 2; ++d) {
    ASSERT_EQ(draws[d].ranges.size(), 1u);
    EXPECT_EQ(draws[d].ranges[0].indexCount, 12);
    ASSERT_FALSE(draws[d].streamBytes.empty());
    const std::vector<uint8_t>& bytes = draws[d].streamBytes[0];
    // The geometry may start partway into the buffer. firstVertex counts vertices, so it is
    // multiplied by the stride to get bytes.
    const size_t base = static_cast<size_t>(draws[d].ranges[0].firstVertex) * kImpostorVertexStride;
    ASSERT_GE(bytes.size(), base + 8 * kImpostorVertexStride);
    std::vector<float> xs;
    // Steps from one instance's first corner to the next. The position's x is the first float of a
    // vertex.
    for (int v = 0; v < 8; v += 4) {
      float x;
      std::memcpy(&x, bytes.data() + base + static_cast<size_t>(v) * kImpostorVertexStride, 4);
      xs.push_back(x);
    }
    // Grouping can reorder instances, so the positions are compared as a set.
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, positions[d]) << "draw " << d;
  }
  // A run of one node is one draw of the card at the origin, placed by the node's world matrix.
  const RenderNodeRun single{entries.data() + 1, 1, 0, nullptr};
  const uint32_t pass[1] = {kImpostorChannelMask};
  device.calls.clear();
  DrawImpostorNodes(nodes.data(), single, pass);
  const auto one = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].ranges[0].indexCount, 6);
  // Starts at a value the check rejects, so that 0 has to come from the buffer.
  float x = -1.0f;
  std::memcpy(&x, one[0].streamBytes[0].data() + static_cast<size_t>(one[0].ranges[0].firstVertex) * kImpostorVertexStride, 4);
  EXPECT_EQ(x, 0.0f);
  // 1100 instances of one card: generated by two jobs into one chunk, drawn with one call whose
  // indices count on across the jobs.
  std::vector<RenderNode> many(1100, nodes[0]);
  std::vector<RenderNodeDrawRecord> manyEntries(1100);
  for (int i = 0; i < 1100; ++i) {
    many[i].block.worldMatrix.SetTranslate({static_cast<float>(i), 0.0f, 0.0f});
    manyEntries[i] = RenderNodeDrawRecord{i, 0};
  }
  device.calls.clear();
  DrawImpostorBatch(many.data(), RenderNodeRun{manyEntries.data(), 1100, 0, nullptr}, kImpostorChannelMask);
  const auto big = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(big.size(), 1u);
  // 1100 instances of 6 indices each.
  EXPECT_EQ(big[0].ranges[0].indexCount, 6600);
  ASSERT_EQ(big[0].indexBytes.size() % 2, 0u);
  uint16_t largest = 0;
  for (size_t b = 0; b + 1 < big[0].indexBytes.size(); b += 2) {
    uint16_t index;
    std::memcpy(&index, big[0].indexBytes.data() + b, 2);
    largest = std::max(largest, index);
  }
  // 4399 is the last corner of the last instance. If the second job began its indices at 0 again,
  // the largest would be smaller.
  EXPECT_EQ(largest, 1100 * 4 - 1);
  // Every instance hidden: nothing drawn.
  for (ImpostorNodeRecord& record : records) record.widthScale = 0.0f;
  device.calls.clear();
  DrawImpostorBatch(nodes.data(), run, kImpostorChannelMask);
  EXPECT_EQ(device.Count(kRenderDeviceOperationDrawBuffers), 0u);
  for (ImpostorData* card : cards) card->Release();
}

TEST(ImpostorCameraBasis, LevelAndStraightDownCamerasGiveAFlatBasis) {
  // A camera turned about the vertical: its view matrix rows are its axes.
  for (float turn : {0.0f, 1.0f, -2.0f, 3.0f}) {
    Matrix44 view;
    view.SetIdentity();
    // The rows handed to SetRows are right, up and forward, all of unit length and at right
    // angles.
    const Float3 right{std::cos(turn), 0.0f, -std::sin(turn)};
    const Float3 forward{std::sin(turn), 0.0f, std::cos(turn)};
    view.SetRows(right, {0.0f, 1.0f, 0.0f}, forward);
    Float3 outRight, outForward;
    float angle = -1.0f;
    ComputeImpostorCameraBasis(view, &outRight, &outForward, &angle);
    EXPECT_NEAR(outForward.y, 0.0f, 1e-6f);
    EXPECT_NEAR(outRight.y, 0.0f, 1e-6f);
    EXPECT_NEAR(outRight.x * outRight.x + outRight.z * outRight.z, 1.0f, 1e-5f);
    // The expected angle is worked out from the right axis that came back, so the check holds
    // whichever way that axis points. atan2 gives minus pi to pi, and negative results are moved
    // up by a full turn.
    float reference = std::atan2(-outRight.x, outRight.z);
    if (reference < 0.0f) reference += kImpostorFullTurn;
    EXPECT_NEAR(angle, reference, 1e-5f);
    EXPECT_GE(angle, 0.0f);
    EXPECT_LT(angle, kImpostorFullTurn);
  }
  // Looking straight down: forward x up vanishes and the camera's own right axis is taken.
  Matrix44 down;
  down.SetIdentity();
  // Forward is (0, -1, 0), parallel to the vertical. Normalising their cross product would divide
  // by zero, which is why another axis is needed.
  down.SetRows({0.6f, 0.0f, 0.8f}, {0.8f, 0.0f, -0.6f}, {0.0f, -1.0f, 0.0f});
  Float3 right, forward;
  float angle = -1.0f;
  ComputeImpostorCameraBasis(down, &right, &forward, &angle);
  EXPECT_NEAR(right.x, 0.6f, 1e-6f);
  EXPECT_NEAR(right.z, 0.8f, 1e-6f);
  EXPECT_GE(angle, 0.0f);
  EXPECT_LT(angle, kImpostorFullTurn);
  // atan2(-0.6, 0.8) is about -0.6435, which becomes about 5.6397 after adding a full turn.
  EXPECT_NEAR(angle, std::atan2(-0.6f, 0.8f) + kImpostorFullTurn, 1e-5f);
}

// The camera's impostor values: the keyword follows the preset's switch, the three vectors the
// basis; a scope puts back what it found once it set values of its own.
TEST(ImpostorCameraValues, TheKeywordAndVectorsFollowTheCameraAndAScopeRestoresThem) {
  // Creates the keyword table only when there is none and remembers that, so the test later
  // destroys just a table of its own. The keyword cannot be looked up without it.
  const bool ownTable = KeywordNameTable::Get() == nullptr && KeywordNameTable::Create();
  const int32_t keyword = GetImpostorKeyword();
  ASSERT_GE(keyword, 0);
  // Starts from zeros, so the values found below must have been written by the call.
  BuiltinShaderValues builtins{};
  ShaderKeywordSet keywords;
  Matrix44 view;
  view.SetIdentity();
  view.SetRows({0.6f, 0.0f, -0.8f}, {0.0f, 1.0f, 0.0f}, {0.8f, 0.0f, 0.6f});
  SetImpostorCameraValues(keywords, builtins, true, view, {1.0f, 2.0f, 3.0f});
  EXPECT_TRUE(keywords.Has(keyword));
  Float3 right, forward;
  float angle;
  ComputeImpostorCameraBasis(view, &right, &forward, &angle);
  const float* r = builtins.vectors[kBuiltinVectorImpostorRight];
  const float* f = builtins.vectors[kBuiltinVectorImpostorForward];
  const float* c = builtins.vectors[kBuiltinVectorImpostorCamera];
  EXPECT_EQ(r[0], right.x);
  EXPECT_EQ(r[2], right.z);
  EXPECT_EQ(r[3], 0.0f);
  EXPECT_EQ(f[0], forward.x);
  EXPECT_EQ(f[3], 0.0f);
  // The camera vector carries the position in x, y, z and the view angle in w.
  EXPECT_EQ(c[1], 2.0f);
  EXPECT_EQ(c[3], angle);
  {
    ImpostorCameraValuesScope scope(keywords, builtins);
    Matrix44 light;
    light.SetIdentity();
    // Differs from the outer values in the switch, the view and the position, so that each has
    // something to restore.
    scope.Set(false, light, {9.0f, 9.0f, 9.0f});
    EXPECT_FALSE(keywords.Has(keyword));
    EXPECT_EQ(builtins.vectors[kBuiltinVectorImpostorCamera][0], 9.0f);
  }
  // The scope has ended, and the keyword and the vector, angle included, are back to what they
  // were before it.
  EXPECT_TRUE(keywords.Has(keyword));
  EXPECT_EQ(builtins.vectors[kBuiltinVectorImpostorCamera][0], 1.0f);
  EXPECT_EQ(builtins.vectors[kBuiltinVectorImpostorCamera][3], angle);
  {
    // Nothing set through the scope: what others changed meanwhile stays.
    ImpostorCameraValuesScope scope(keywords, builtins);
    builtins.vectors[kBuiltinVectorImpostorCamera][0] = 5.0f;
  }
  // Without a Set the scope's end writes nothing back, so 5 is not replaced by the earlier 1.
  EXPECT_EQ(builtins.vectors[kBuiltinVectorImpostorCamera][0], 5.0f);
  SetImpostorCameraValues(keywords, builtins, false, view, {0.0f, 0.0f, 0.0f});
  EXPECT_FALSE(keywords.Has(keyword));
  if (ownTable) KeywordNameTable::Destroy();
}

// The sheet scripts draw a card with: the card values and the camera's three impostor vectors under
// their built-in names, the same values the camera publishes to the device.
class ImpostorCameraSheetTest : public ImpostorTest {
 protected:
  // The camera class must exist before a test creates an entity with a Camera, and TearDown
  // undefines it after the base fixture has destroyed those entities.
  void SetUp() override {
    ASSERT_TRUE(DefineCameraClass());
    ImpostorTest::SetUp();
  }
  void TearDown() override {
    ImpostorTest::TearDown();
    UndefineCameraClass();
  }
};

TEST_F(ImpostorCameraSheetTest, HoldsTheCardAndTheCamerasVectorsUnderTheirBuiltinNames) {
  const bool ownTable = KeywordNameTable::Get() == nullptr && KeywordNameTable::Create();
  Entity* entity = CreateEntityWithComponents(CoreString("viewer"), "TransformComponent", "Camera", nullptr);
  ASSERT_NE(entity, nullptr);
  entities.push_back(entity);
  GetTransformOfEntity(entity)->SetWorldPosition({1.0f, 2.0f, 3.0f});
  // The quaternion of a turn by 1.2 radians about the vertical, built from the half angle 0.6.
  GetTransformOfEntity(entity)->SetWorldRotation({0.0f, std::sin(0.6f), 0.0f, std::cos(0.6f)});
  auto* camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
  ASSERT_NE(camera, nullptr);
  ImpostorData* card = ImpostorData::Create(kMemoryTagDefault);
  ASSERT_NE(card, nullptr);
  card->width = 2.0f;
  card->height = 3.0f;
  card->bottom = 0.5f;
  // Three views side by side, each a third of the width and the full height.
  for (int i = 0; i < 3; ++i) card->viewRectangles.PushBack(Float4{i / 3.0f, 0.0f, 1.0f / 3.0f, 1.0f});

  ShaderValueSheet sheet;
  sheet.Construct(kMemoryTagDefault);
  // Reserved with room to spare, so that the fill has no need to move the storage whose address is
  // compared below.
  ASSERT_TRUE(sheet.Reserve(16));
  // Stands for a value from earlier use of the sheet, which the fill has to drop.
  sheet.SetFloat(ShaderPropertyName::IdFromString("_Leftover"), 7.0f);
  const int32_t* storage = sheet.names.data;
  FillImpostorCameraSheet(sheet, *card, *camera);
  EXPECT_EQ(sheet.names.data, storage) << "the storage is kept";
  EXPECT_FALSE(sheet.HasProperty(ShaderPropertyName::IdFromString("_Leftover")));
  // View count, size, the array of views and the camera's three vectors.
  EXPECT_EQ(sheet.Count(), 6);

  // A name that is not found fails the test and gives a zero vector, so GetVectorAt is not called
  // with a negative index.
  const auto vector = [&](int32_t name) {
    const int32_t index = sheet.Find(kSheetVector, name);
    EXPECT_GE(index, 0) << ShaderPropertyName{name}.ToString();
    return index >= 0 ? sheet.GetVectorAt(index) : ShaderVector{};
  };
  // The second component is views per radian: 3 over a full turn is about 0.477.
  EXPECT_EQ(vector(ShaderPropertyName::IdFromString(kImpostorViewCountPropertyName)),
            (ShaderVector{3.0f, 3.0f / kImpostorFullTurn, 0.0f, 0.0f}));
  EXPECT_EQ(vector(ShaderPropertyName::IdFromString(kImpostorSizePropertyName)), (ShaderVector{2.0f, 3.0f, 0.5f, 0.0f}));
  int32_t views = 0;
  const int32_t viewsIndex = sheet.Find(kSheetVector, ShaderPropertyName::IdFromString(kImpostorViewsPropertyName));
  ASSERT_GE(viewsIndex, 0);
  // GetValue reports the array's length here, so the three views are stored under one name.
  sheet.GetValue(viewsIndex, &views);
  EXPECT_EQ(views, 3);

  // What the camera hands the device for the same view.
  BuiltinShaderValues builtins{};
  ShaderKeywordSet keywords;
  SetImpostorCameraValues(keywords, builtins, true, camera->GetWorldToCameraMatrix(), {1.0f, 2.0f, 3.0f});
  for (int32_t index : {kBuiltinVectorImpostorForward, kBuiltinVectorImpostorRight, kBuiltinVectorImpostorCamera}) {
    // Built-in vectors are named by their index with a flag bit set, not by an id made from a
    // string.
    const ShaderVector value = vector(static_cast<int32_t>(kBuiltinVectorFlag | static_cast<uint32_t>(index)));
    const float* published = builtins.vectors[index];
    EXPECT_NEAR(value.x, published[0], 1e-5f) << index;
    EXPECT_NEAR(value.y, published[1], 1e-5f) << index;
    EXPECT_NEAR(value.z, published[2], 1e-5f) << index;
    EXPECT_NEAR(value.w, published[3], 1e-5f) << index;
  }
  const ShaderVector place = vector(static_cast<int32_t>(kBuiltinVectorFlag | kBuiltinVectorImpostorCamera));
  EXPECT_NEAR(place.x, 1.0f, 1e-5f);
  EXPECT_NEAR(place.z, 3.0f, 1e-5f);
  // The turned camera must give an angle above zero, so a w left unset would fail.
  EXPECT_GT(place.w, 0.0f);

  // Read before ComputeHash is called, so the comparison is with the hash the fill itself left.
  const uint32_t hash = sheet.fullHash;
  EXPECT_NE(hash, 0u);
  EXPECT_EQ(sheet.ComputeHash(), hash) << "the hash is current";
  sheet.DestroyStorage();
  card->Release();
  if (ownTable) KeywordNameTable::Destroy();
}

// The same batch recorded on the threaded device: the card values and the generated geometry reach
// the worker's back-end after the drawing code's sheet and instances are gone.
class ThreadedImpostorTest : public ImpostorTest {
 protected:
  // The threaded device is started after the base set-up and finished before the base tear-down,
  // so it runs only while the recording device and the scheduler exist.
  void SetUp() override {
    ImpostorTest::SetUp();
    ASSERT_TRUE(threaded.Start());
  }
  void TearDown() override {
    // The batch test has already called Finish to read the back-end, so a second call must do no
    // harm.
    threaded.Finish(&device);
    ImpostorTest::TearDown();
  }
  ThreadedRecordingDevice threaded;
};

TEST_F(ThreadedImpostorTest, ABatchReachesTheBackEndOneDrawPerCard) {
  ImpostorData* cards[2];
  for (ImpostorData*& card : cards) {
    card = ImpostorData::Create(kMemoryTagDefault);
    ASSERT_NE(card, nullptr);
    for (Float2 corner : {Float2{-0.5f, 0}, Float2{0.5f, 0}, Float2{0.5f, 1}}) card->vertices.PushBack(corner);
    for (uint16_t index : {0, 1, 2}) card->indices.PushBack(index);
    card->viewRectangles.PushBack(Float4{0, 0, 1, 1});
  }
  {
    // These arrays end with the block, before Sync, so anything the worker still reads by then
    // must have been copied while DrawImpostorBatch ran.
    std::vector<RenderNode> nodes(4);
    std::vector<ImpostorNodeRecord> records(4);
    std::vector<RenderNodeDrawRecord> entries(4);
    for (int i = 0; i < 4; ++i) {
      std::memset(&nodes[i], 0, sizeof(RenderNode));
      nodes[i].block.worldMatrix.SetIdentity();
      // Positions start at 10, so a zero from geometry that was not filled in cannot pass for an
      // instance.
      nodes[i].block.worldMatrix.SetTranslate({static_cast<float>(10 + i), 0.0f, 0.0f});
      records[i] = ImpostorNodeRecord{cards[i % 2], 1.0f, 1.0f, 0.0f, 0, 0};
      nodes[i].customData = &records[i];
      entries[i] = RenderNodeDrawRecord{i, 0};
    }
    DrawImpostorBatch(nodes.data(), RenderNodeRun{entries.data(), 4, 0, nullptr}, kImpostorChannelMask);
  }
  // Waits for the recorded work before the back-end's calls are read.
  threaded.Sync();
  threaded.Finish(&device);
  const auto draws = threaded.backend.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 2u);
  for (const RecordedCall& draw : draws) {
    ASSERT_EQ(draw.ranges.size(), 1u);
    // Two instances of a card with three indices each.
    EXPECT_EQ(draw.ranges[0].indexCount, 6);
    ASSERT_FALSE(draw.streamBytes.empty());
    float x = 0.0f;
    std::memcpy(&x, draw.streamBytes[0].data() + static_cast<size_t>(draw.ranges[0].firstVertex) * kImpostorVertexStride, 4);
    EXPECT_GE(x, 10.0f);
  }
  // One geometry job per card.
  EXPECT_EQ(threaded.backend.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 2u);
  EXPECT_GE(threaded.backend.Count(kRenderDeviceOperationSetShaderValues), 2u);
  // Each job takes a reference while it needs the card. A count of 1 leaves just the test's own,
  // given back in the next loop.
  for (ImpostorData* card : cards) EXPECT_EQ(card->GetReferenceCount(), 1) << "the jobs let the cards go";
  for (ImpostorData* card : cards) card->Release();
}

}  // namespace
