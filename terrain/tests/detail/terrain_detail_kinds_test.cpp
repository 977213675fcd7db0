// Detail kinds: entity kinds (exactly one material; white colours and upright normals where the
// mesh has none), texture kinds as the fixed quad, a missing texture generating nothing, kinds of
// one texture sharing an atlas placement, the kind list replaced (an empty one too), and stored
// atlas placements used only when they fit the kinds.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "terrain/tests/detail/detail_test_support.h"

namespace {

using DetailKindTest = DetailStoreTest;

TEST_F(DetailKindTest, EntityKindsNeedOneMaterialAndFillMissingChannels) {
  Entity* twoMaterials = NewMeshEntity(2, 0x7);
  Entity* bare = NewMeshEntity(1, 0x1);      // positions and texture set 0 only
  Entity* complete = NewMeshEntity(1, 0x7);  // with normals and colours
  const DetailKind list[3] = {Kind(twoMaterials->GetObjectId(), 1, true), Kind(bare->GetObjectId(), 1, true),
                              Kind(complete->GetObjectId(), 1, true)};
  ASSERT_TRUE(store->SetKinds(list, 3));
  EXPECT_EQ(store->GetKindMesh(0)->positions.size, 0u);
  const DetailKindMesh& white = *store->GetKindMesh(1);
  ASSERT_EQ(white.positions.size, 3u);
  ASSERT_EQ(white.colours.size, 3u);
  ASSERT_EQ(white.normals.size, 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Rgba8Color c = white.colours[i];
    EXPECT_EQ(c.r & c.g & c.b & c.a, 0xFF) << i;
    EXPECT_EQ(white.normals[i].x, 0.0f);
    EXPECT_EQ(white.normals[i].y, kDetailUnitClamp);
    EXPECT_EQ(white.normals[i].z, 0.0f);
  }
  EXPECT_EQ(white.indices.size, 3u);
  const DetailKindMesh& own = *store->GetKindMesh(2);
  ASSERT_EQ(own.colours.size, 3u);
  EXPECT_EQ(own.colours[1].r, 5);
  EXPECT_EQ(own.colours[2].a, 12);
  EXPECT_EQ(own.normals[0].x, 1.0f);
}

TEST_F(DetailKindTest, TextureKindsAreTheQuadAndShareThePlacementOfOneTexture) {
  Texture2D* grass = NewTexture(8);
  Texture2D* stone = NewTexture(16);
  const DetailKind list[4] = {Kind(grass->GetObjectId(), 0), Kind(stone->GetObjectId(), 0),
                              Kind(grass->GetObjectId(), 2), Kind(987654, 0)};
  ASSERT_TRUE(store->SetKinds(list, 4));
  ASSERT_NE(store->atlas, nullptr);
  EXPECT_NE(store->atlas->GetObjectId(), 0);
  for (int32_t k = 0; k < 3; ++k) {
    const DetailKindMesh& mesh = *store->GetKindMesh(k);
    ASSERT_EQ(mesh.positions.size, 4u) << k;
    EXPECT_EQ(mesh.positions[0].x, kDetailQuadLeft);
    EXPECT_EQ(mesh.positions[2].x, kDetailQuadRight);
    EXPECT_EQ(mesh.positions[1].y, kDetailUnitClamp);
    EXPECT_EQ(mesh.colours[0].a, 0x00);
    EXPECT_EQ(mesh.colours[1].a, 0xFF);
    EXPECT_EQ(mesh.indices.size, 6u);
  }
  const DetailKindMesh& a = *store->GetKindMesh(0);
  const DetailKindMesh& b = *store->GetKindMesh(1);
  const DetailKindMesh& c = *store->GetKindMesh(2);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a.texcoords[i].x, c.texcoords[i].x) << i;
    EXPECT_EQ(a.texcoords[i].y, c.texcoords[i].y) << i;
  }
  // The stone's placement is another, inside the atlas.
  EXPECT_FALSE(a.texcoords[2].x == b.texcoords[2].x && a.texcoords[2].y == b.texcoords[2].y);
  for (const DetailKindMesh* mesh : {&a, &b}) {
    for (const Float2& uv : mesh->texcoords) {
      EXPECT_GE(uv.x, 0.0f);
      EXPECT_LE(uv.x, 1.0f);
      EXPECT_GE(uv.y, 0.0f);
      EXPECT_LE(uv.y, 1.0f);
    }
  }
  EXPECT_EQ(store->GetKindMesh(3)->positions.size, 0u);  // its texture is missing
  EXPECT_EQ(store->changed, 0);
}

TEST_F(DetailKindTest, AnEmptyKindListNotifiesWithEverythingChanged) {
  ASSERT_TRUE(store->SetKinds(nullptr, 0));
  ASSERT_EQ(owner.notified.size(), 1u);
  EXPECT_EQ(owner.notified[0], kTerrainChangedEverything);
  EXPECT_NE(store->atlas, nullptr);
  EXPECT_EQ(store->kindMeshes.size, 0u);
}

TEST_F(DetailKindTest, StoredPlacementsAreUsedOnlyWhenTheyFitTheKinds) {
  Texture2D* textures[5];
  for (Texture2D*& texture : textures) texture = NewTexture(8);
  DetailKind list[5];
  for (int32_t i = 0; i < 5; ++i) list[i] = Kind(textures[i]->GetObjectId(), 0);
  for (const DetailKind& kind : list) store->kinds.PushBack(kind);
  // As loaded: three sources for five kinds.
  for (int32_t i = 0; i < 3; ++i) store->atlasSources.PushBack(textures[i]->GetObjectId());
  store->PrepareAfterLoad();
  ASSERT_NE(store->atlas, nullptr);
  EXPECT_EQ(store->atlas->GetObjectId(), 0);  // neither registered nor uploaded yet
  EXPECT_EQ(store->pendingAtlasRectCount, 3);
  ASSERT_TRUE(store->SetKinds(list, 5));
  EXPECT_NE(store->atlas->GetObjectId(), 0);
  EXPECT_EQ(store->pendingAtlasRects, nullptr);
  for (int32_t k = 0; k < 5; ++k) {
    const DetailKindMesh& mesh = *store->GetKindMesh(k);
    ASSERT_EQ(mesh.texcoords.size, 4u);
    EXPECT_LT(mesh.texcoords[2].x - mesh.texcoords[0].x, 1.0f) << k;  // packed anew for all five
  }

  // Loaded sources that match the kinds: their placements are taken as they are.
  store->atlasSources.size = 0;
  for (int32_t i = 0; i < 5; ++i) store->atlasSources.PushBack(textures[i]->GetObjectId());
  store->PrepareAfterLoad();
  ASSERT_EQ(store->pendingAtlasRectCount, 5);
  std::vector<DetailAtlasRect> pending(store->pendingAtlasRects, store->pendingAtlasRects + 5);
  store->RefreshKindsIfChanged();
  EXPECT_EQ(store->changed, 0);
  for (int32_t k = 0; k < 5; ++k) {
    const DetailKindMesh& mesh = *store->GetKindMesh(k);
    EXPECT_FLOAT_EQ(mesh.texcoords[2].x, pending[k].x + pending[k].width) << k;
    EXPECT_FLOAT_EQ(mesh.texcoords[2].y, pending[k].y + pending[k].height) << k;
  }
  // Loaded again and gone before any refresh: the unregistered atlas and its placements go with it.
  store->PrepareAfterLoad();
  EXPECT_EQ(store->atlas->GetObjectId(), 0);
}

}  // namespace
