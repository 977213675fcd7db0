// World text on live entities over the layout tests' font: setters that rebuild only on a change,
// the character size and anchor placing the block, and the mesh renderer given the mesh and the
// font's material.
#include "ui/text/world_text_component.h"

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "ui/tests/text/text_mesh_cache_fixture.h"

namespace {

class WorldTextTest : public TextMeshCacheTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    SetModuleClassRegistration(&RegisterWorldTextComponentClass);
    TextMeshCacheTest::SetUp();
    // Lines 20 pixels tall.
    data->ascent = 16;
    data->descent = -4;
  }
  void TearDown() override {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    TextMeshCacheTest::TearDown();
    SetModuleClassRegistration(nullptr);
    UndefineMeshRenderComponentClass();
  }
  WorldTextComponent* NewText(bool withRenderer) {
    Entity* entity = withRenderer ? CreateEntityWithComponents(CoreString("text"), "TransformComponent",
                                                               "MeshRenderComponent", "WorldTextComponent", nullptr)
                                  : CreateEntityWithComponents(CoreString("text"), "TransformComponent",
                                                               "WorldTextComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    if (entity == nullptr) return nullptr;
    entities.push_back(entity);
    auto* text = static_cast<WorldTextComponent*>(FindComponentOfType(entity, &WorldTextComponent::typeInfo));
    EXPECT_NE(text, nullptr);
    if (text != nullptr) text->SetFont(font->GetObjectId());
    return text;
  }
  static MeshRenderComponent* RendererOf(WorldTextComponent* text) {
    return static_cast<MeshRenderComponent*>(FindComponentOfType(text->GetOwner(), &MeshRenderComponent::typeInfo));
  }
  std::vector<Entity*> entities;
};

TEST_F(WorldTextTest, TheSameColourSetTwiceRebuildsOnce) {
  WorldTextComponent* text = NewText(false);
  ASSERT_NE(text, nullptr);
  text->SetText("ab");
  text->SetColor({200, 0, 0, 255});
  const size_t entries = GetTextMeshCacheEntries().size;
  TextMeshCacheEntry* entry = GetTextMeshCacheEntries()[entries - 1];
  EXPECT_EQ(entry->colour.r, 200);
  // A rebuild asks the cache, which stamps the entry with the frame.
  gTextTestFrame = 101;
  text->SetColor({200, 0, 0, 255});
  EXPECT_EQ(entry->lastUseFrame, 100);
  EXPECT_EQ(GetTextMeshCacheEntries().size, entries);
  text->SetColor({201, 0, 0, 255});
  EXPECT_EQ(GetTextMeshCacheEntries().size, entries + 1);
}

TEST_F(WorldTextTest, CharacterSizeScalesLinesAndTheAnchorPlacesTheBlock) {
  WorldTextComponent* text = NewText(false);
  ASSERT_NE(text, nullptr);
  text->SetText("abcd");
  text->SetCharacterSize(0.1f);
  ASSERT_NE(text->mesh, nullptr);
  const AABB& upperLeft = text->mesh->GetLocalBounds();
  EXPECT_NEAR(2 * upperLeft.extent.y, 2.0f, 1e-4f);
  EXPECT_NEAR(2 * upperLeft.extent.x, 2.4f, 1e-4f);
  // Upper-left: the block hangs below and right of the origin (rows run down the entity's y).
  EXPECT_NEAR(upperLeft.center.x, 1.2f, 1e-4f);
  EXPECT_NEAR(upperLeft.center.y, -1.0f, 1e-4f);
  text->SetOffsetZ(3);
  text->SetAnchor(4);
  const AABB& centred = text->mesh->GetLocalBounds();
  EXPECT_NEAR(centred.center.x, 0, 1e-4f);
  EXPECT_NEAR(centred.center.y, 0, 1e-4f);
  EXPECT_NEAR(centred.center.z, 3, 1e-4f);
  Float3 corner = *text->mesh->GetPositionsBegin();
  EXPECT_NEAR(corner.z, 3, 1e-4f);
}

TEST_F(WorldTextTest, AMeshRendererGetsTheMeshAndTheFontMaterialWhereItHasNone) {
  auto* material = CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  ASSERT_NE(material, nullptr);
  font->material = material->GetObjectId();
  WorldTextComponent* text = NewText(false);
  ASSERT_NE(text, nullptr);
  text->SetText("ab");
  AddComponentsByNames(text->GetOwner(), "MeshRenderComponent", nullptr);
  MeshRenderComponent* renderer = RendererOf(text);
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(text->mesh, nullptr);
  EXPECT_EQ(renderer->GetMeshReference(), text->mesh->GetObjectId());
  // A renderer with an empty first slot takes the font's material; a set one keeps its own.
  renderer->SetMaterialCount(1);
  text->AttachMesh();
  EXPECT_EQ(renderer->GetMaterialReference(0), font->material);
  GlobalObjectId own = text->mesh->GetObjectId();
  renderer->SetMaterialAt(own, 0);
  text->AttachMesh();
  EXPECT_EQ(renderer->GetMaterialReference(0), own);
  DestroyObjectNow(material);
}

}  // namespace
