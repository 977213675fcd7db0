// The small classes: the matrix save stack's limits and order, the listed component's global list,
// the zone's stored form and its lazily made list, and the mesh's collision shape cache with a fake
// cooking module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/tests/core/tracked_objects.h"
#include "render/geometry/meshes/mesh/mesh_collision_cache.h"
#include "render/lighting/cameras/matrix_save_stack.h"
#include "render/lighting/lazy_list_head.h"
#include "render/lighting/listed_component.h"
#include "render/lighting/zone_component.h"
#include "render/tests/geometry/mesh_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

// The x translation serves as a label, so one float tells which matrix is on top of the stack.
Matrix44 Translation(float x) {
  Matrix44 m;
  m.SetTranslate({x, 0.0f, 0.0f});
  return m;
}

TEST(MatrixSaveStack, PushesAndPopsInOrderAndRefusesPastItsEnds) {
  MatrixSaveStack stack;
  ReportCapture reports;
  EXPECT_TRUE(stack.Top().IsIdentity(0.0f));
  // A new stack is at level 1 with an identity on top. This pop would go below that level, so it
  // is refused with one report and changes nothing.
  stack.Pop();
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(stack.GetLevel(), 1);
  EXPECT_TRUE(stack.Top().IsIdentity(0.0f));

  stack.Push(Translation(1));
  stack.Push(Translation(2));
  // A push saves its matrix for the matching pop to bring back. After pushing 1 and 2, the first
  // pop therefore shows 2 and the second shows 1.
  stack.Pop();
  EXPECT_EQ(stack.Top().GetTranslation().x, 2.0f);
  stack.Pop();
  EXPECT_EQ(stack.Top().GetTranslation().x, 1.0f);

  // The pops above returned the stack to level 1, so fifteen pushes, labelled 0 to 14, reach the
  // limit of 16 exactly.
  for (int i = 0; i < 15; ++i) stack.Push(Translation(static_cast<float>(i)));
  EXPECT_EQ(stack.GetLevel(), 16);
  reports.Clear();
  // The refused push must leave no trace: the level stays 16, and the next pop shows 14, the last
  // accepted matrix, not 99.
  stack.Push(Translation(99));
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(stack.GetLevel(), 16);
  stack.Pop();
  EXPECT_EQ(stack.Top().GetTranslation().x, 14.0f);
}

class ListedAndZoneTest : public ::testing::Test {
 protected:
  // Both classes are defined before the object system starts, and TearDown undoes this in reverse
  // order.
  void SetUp() override {
    ASSERT_TRUE(DefineListedComponentClass());
    ASSERT_TRUE(DefineZoneComponentClass());
    ASSERT_TRUE(StartObjectSystem());
  }
  void TearDown() override {
    // Objects go first, while their classes and the object system still exist.
    for (Object* object : objects) DestroyObjectNow(object);
    // The zone list outlives a fixture, so it is destroyed here to let a later test find a null
    // head.
    LazyListHead::Destroy(GetZoneList());
    StopObjectSystem();
    UndefineZoneComponentClass();
    UndefineListedComponentClass();
  }
  template <class T>
  T* New() {
    // The fixture's vector is handed over so that TearDown destroys the object; a test must not
    // destroy it itself.
    return NewTrackedObject<T>(objects);
  }
  std::vector<Object*> objects;
};

std::vector<ListedComponent*> ListedInOrder() {
  std::vector<ListedComponent*> out;
  for (ListedComponent* c = ListedComponent::First(); c != nullptr; c = c->Next()) out.push_back(c);
  return out;
}

TEST_F(ListedAndZoneTest, ListedComponentsJoinAtTheFrontOnceAndLeaveWhenInactive) {
  ListedComponent* a = New<ListedComponent>();
  ListedComponent* b = New<ListedComponent>();
  a->BecameInactive();  // not linked: nothing happens
  EXPECT_TRUE(ListedInOrder().empty());
  a->BecameActive();
  b->BecameActive();
  EXPECT_EQ(ListedInOrder(), (std::vector<ListedComponent*>{b, a}));
  // Activating a linked component moves it to the front, turning {b, a} into {a, b}. The second
  // call finds it already there and must not link it twice.
  a->BecameActive();
  a->BecameActive();
  EXPECT_EQ(ListedInOrder(), (std::vector<ListedComponent*>{a, b}));
  a->BecameInactive();
  EXPECT_FALSE(a->IsLinked());
  EXPECT_EQ(ListedInOrder(), (std::vector<ListedComponent*>{b}));
  b->BecameInactive();
  EXPECT_TRUE(ListedInOrder().empty());
}

// The zone's stored form before the oscillation fields existed.
struct OlderZone {
  ZoneComponent* zone;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The qualified call writes only the base part. The field names below must match those the
    // current zone reads, since the record is later read by name.
    zone->EnableableComponent::Transfer(archive);
    archive.Transfer(zone->mode, "mode");
    archive.Transfer(zone->radius, "radius");
    archive.Transfer(zone->strength, "strength");
    archive.Transfer(zone->auxiliaryStrength, "auxiliaryStrength");
  }
};

TEST_F(ListedAndZoneTest, AZoneStoresItsFieldsAndKeepsDefaultsForFieldsItsArchiveLacks) {
  ZoneComponent* source = New<ZoneComponent>();
  source->mode = kZoneModeSpherical;
  source->radius = 3.5f;
  source->strength = 2.0f;
  source->auxiliaryStrength = 0.25f;
  source->pulseAmplitude = 0.125f;
  source->pulseRate = 4.0f;
  StoredObject stored;
  stored.Store(*source, "ZoneComponent");
  // Base, mode, five floats.
  StoredObject base;
  // The cast makes the store cover only the base part, which gives the size to subtract.
  base.Store(static_cast<EnableableComponent&>(*New<ZoneComponent>()), "EnableableComponent");
  // Four bytes of mode plus five floats of four bytes make 24, so a newly stored field changes
  // this number.
  EXPECT_EQ(stored.Size(), base.Size() + 24);
  for (int kind = 0; kind < 2; ++kind) {
    // Each reader fills a fresh zone, so values left by the first read cannot satisfy the checks
    // on the second.
    ZoneComponent* read = New<ZoneComponent>();
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(*read);
    } else {
      stored.ReadNamed(*read, "ZoneComponent");
    }
    EXPECT_EQ(read->mode, kZoneModeSpherical);
    EXPECT_EQ(read->radius, 3.5f);
    EXPECT_EQ(read->auxiliaryStrength, 0.25f);
    EXPECT_EQ(read->pulseRate, 4.0f);
  }
  // The wrapper points at the source zone, whose pulse fields hold 0.125 and 4, but it never
  // writes them. The zone read back must therefore keep its own defaults.
  OlderZone older{source};
  StoredObject old;
  old.Store(older, "ZoneComponent");
  ZoneComponent* read = New<ZoneComponent>();
  old.ReadNamed(*read, "ZoneComponent");
  EXPECT_EQ(read->radius, 3.5f);
  EXPECT_EQ(read->pulseAmplitude, kZoneDefaultPulseAmplitude);
  EXPECT_EQ(read->pulseRate, kZoneDefaultPulseRate);
}

TEST_F(ListedAndZoneTest, DestroyingTheZoneListLeavesItsZonesUnlinkedAndAlive) {
  ZoneComponent* a = New<ZoneComponent>();
  ZoneComponent* b = New<ZoneComponent>();
  EXPECT_EQ(GetZoneList().head, nullptr);
  a->BecameActive();
  b->BecameActive();
  ASSERT_NE(GetZoneList().head, nullptr);
  EXPECT_EQ(FirstZone(), b);
  EXPECT_EQ(NextZone(*b), a);
  EXPECT_EQ(NextZone(*a), nullptr);
  // The zones still belong to the fixture, so destroying the list must clear their links without
  // deleting them.
  LazyListHead::Destroy(GetZoneList());
  EXPECT_EQ(GetZoneList().head, nullptr);
  EXPECT_FALSE(a->IsListed());
  EXPECT_FALSE(b->IsListed());
  // Unlinking an unlinked zone is harmless; the list is made again on the next activation.
  a->BecameInactive();
  a->BecameActive();
  EXPECT_EQ(FirstZone(), a);
}

// ---- The collision shape cache ----

struct Cook {
  Mesh* mesh;
  int32_t kind;
  bool identity;
};
// The fake's hooks are plain functions without state of their own, so they log to globals that
// SetUp clears.
std::vector<Cook> gCooks;
std::vector<std::string> gReleases;
bool gCookFails = false;
int gShapes[8];
// Only the addresses matter. The index wraps after eight successful cooks, so a ninth would return
// an address already handed out.
int gNextShape = 0;
void* FakeCook(Mesh* mesh, int32_t kind, int32_t, const Matrix44& transform, int32_t, int32_t) {
  // The call is logged before the failure check, so failed cooks count too, though they use up no
  // shape.
  gCooks.push_back({mesh, kind, transform.IsIdentity(0.0f)});
  return gCookFails ? nullptr : &gShapes[gNextShape++ % 8];
}
const MeshShapeCooking kFakeCooking = {
    FakeCook, [](void*) { gReleases.push_back("triangles"); }, [](void*) { gReleases.push_back("convex"); }};

class MeshCollisionCacheTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    gCooks.clear();
    gReleases.clear();
    gCookFails = false;
    SetMeshShapeCooking(&kFakeCooking);
  }
  void TearDown() override {
    // The base teardown runs while the fake is still installed, so shapes released during it reach
    // the fake's hooks.
    MeshTest::TearDown();
    SetMeshShapeCooking(nullptr);
  }
};

TEST_F(MeshCollisionCacheTest, ShapesAreCookedOnceByKindAndReleasedOnce) {
  Mesh* mesh = NewMesh();
  MeshCollisionCache cache;
  MeshCollisionCache::Construct(cache);
  MeshCollisionCache::Invalidate(cache);
  EXPECT_EQ(cache.changed, 0);  // nothing cooked: nothing stale
  void* triangles = MeshCollisionCache::GetTriangleShape(cache, mesh);
  EXPECT_EQ(MeshCollisionCache::GetTriangleShape(cache, mesh), triangles);
  void* convex = MeshCollisionCache::GetConvexShape(cache, mesh);
  // Three requests led to two cooks, because the repeated triangle request was answered from the
  // cache.
  ASSERT_EQ(gCooks.size(), 2u);
  EXPECT_EQ(gCooks[0].kind, kMeshShapeKindTriangles);
  EXPECT_EQ(gCooks[1].kind, kMeshShapeKindConvex);
  EXPECT_TRUE(gCooks[0].identity && gCooks[1].identity);
  EXPECT_NE(triangles, convex);
  MeshCollisionCache::Invalidate(cache);
  EXPECT_EQ(cache.changed, 1);
  MeshCollisionCache::Release(cache);
  EXPECT_EQ(gReleases, (std::vector<std::string>{"triangles", "convex"}));
  // The first release emptied the cache, so this one has nothing to hand back and the count stays
  // at 2.
  MeshCollisionCache::Release(cache);
  EXPECT_EQ(gReleases.size(), 2u);
}

TEST_F(MeshCollisionCacheTest, PrepareCooksWhatItsFlagsAskAndAFailedCookIsRetried) {
  Mesh* mesh = NewMesh();
  MeshCollisionCache cache;
  MeshCollisionCache::Construct(cache);
  MeshCollisionCache::Prepare(cache, mesh, kMeshShapeFlagTriangles);
  ASSERT_EQ(gCooks.size(), 1u);
  EXPECT_EQ(gCooks[0].kind, kMeshShapeKindTriangles);
  EXPECT_EQ(cache.convexShape, nullptr);
  gCookFails = true;
  EXPECT_EQ(MeshCollisionCache::GetConvexShape(cache, mesh), nullptr);
  gCookFails = false;
  EXPECT_NE(MeshCollisionCache::GetConvexShape(cache, mesh), nullptr);
  // One triangle cook, one failed convex cook and one successful retry make three; a null result
  // is not remembered as the answer.
  EXPECT_EQ(gCooks.size(), 3u);
  MeshCollisionCache::Release(cache);
  // The mesh's own cache: cooked through the mesh, released when its positions change.
  ASSERT_NE(mesh->GetConvexShape(), nullptr);
  // The local cache's release has already logged two entries, so the mesh's single convex shape is
  // counted from here.
  const size_t before = gReleases.size();
  mesh->ReleaseCollisionCache();
  EXPECT_EQ(gReleases.size(), before + 1);
}

TEST_F(MeshCollisionCacheTest, WithoutTheCookingModuleEveryShapeStaysNull) {
  // This replaces the fake that SetUp installed, so the empty cook log shows that neither request
  // reached it.
  SetMeshShapeCooking(nullptr);
  Mesh* mesh = NewMesh();
  EXPECT_EQ(mesh->GetTriangleMeshShape(), nullptr);
  EXPECT_EQ(mesh->GetConvexShape(), nullptr);
  EXPECT_TRUE(gCooks.empty());
}

}  // namespace
