/*
 * Sets up the classes UI tree tests need, builds small trees of roots and elements for them, and
 * takes everything down again. SetUp puts its hooks in place before the base fixture starts, and
 * TearDown destroys the test's objects before the base fixture stops. Two lists decide what
 * TearDown destroys: entities holds roots made without a parent, loose holds the meshes. The set
 * of loaded materials is static because the query hook is a plain function with no fixture to ask.
 */
#include "ui/tests/tree/ui_tree_fixture.h"

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity_creation.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/transforms/transform.h"
#include "ui/tree/ui_alpha_group.h"
#include "ui/tree/ui_sort_records.h"

std::set<int32_t> UiTreeTest::loadedMaterials;

namespace {
bool IsTestMaterialLoaded(int32_t id) { return UiTreeTest::loadedMaterials.count(id) != 0; }
}  // namespace

void RegisterUiTreeTestClasses() {
  RegisterUiGeometryRendererClass();
  RegisterUiAlphaGroupClass();
  RegisterUiRootClass();
}

void UiTreeTest::SetUp() {
  // The static set outlives each fixture, so ids left by an earlier test would still count as
  // loaded.
  loadedMaterials.clear();
  SetUiMaterialLoadedQuery(&IsTestMaterialLoaded);
  DefineLayoutRectComponentClass();
  DefineMeshClass();
  RegisterTagAndLayerRegistryClass();
  SetModuleClassRegistration(&RegisterUiTreeTestClasses);
  TextureTest::SetUp();
}

void UiTreeTest::TearDown() {
  // Elements and nested roots are not in the list; they go with the hierarchy of the root above
  // them.
  for (Entity* entity : entities) DestroyEntityHierarchy(entity);
  for (Object* object : loose) DestroyObjectNow(object);
  TextureTest::TearDown();
  SetModuleClassRegistration(nullptr);
  UndefineLayoutRectComponentClass();
  SetUiMaterialLoadedQuery(nullptr);
}

LayoutRectComponent* UiTreeTest::RectOf(Component* component) {
  // The cast is unchecked, so the component's Entity must have a layout rectangle as its
  // transform.
  return static_cast<LayoutRectComponent*>(GetEntityTransform(component->GetOwner()));
}

UiRoot* UiTreeTest::NewRoot(Component* parent) {
  Entity* entity = CreateEntityWithComponents(CoreString("root"), "LayoutTransformComponent", nullptr);
  EXPECT_NE(entity, nullptr);
  if (parent != nullptr) {
    EXPECT_TRUE(RectOf(entity->GetComponentAt(0))->SetParent(RectOf(parent), 0));
  } else {
    entities.push_back(entity);
  }
  // Added only after parenting, so the root component arrives on an Entity already in its final
  // place.
  AddComponentsByNames(entity, "UiRoot", nullptr);
  auto* root = static_cast<UiRoot*>(FindComponentOfType(entity, &UiRoot::typeInfo));
  EXPECT_NE(root, nullptr);
  return root;
}

UiGeometryRenderer* UiTreeTest::NewElement(Component* parent) {
  Entity* entity =
      CreateEntityWithComponents(CoreString("element"), "LayoutTransformComponent", "UiGeometryRenderer", nullptr);
  EXPECT_NE(entity, nullptr);
  EXPECT_TRUE(RectOf(entity->GetComponentAt(0))->SetParent(RectOf(parent), 0));
  auto* element = static_cast<UiGeometryRenderer*>(FindComponentOfType(entity, &UiGeometryRenderer::typeInfo));
  EXPECT_NE(element, nullptr);
  return element;
}

UiGeometryRenderer* UiTreeTest::NewDrawnElement(Component* parent) {
  UiGeometryRenderer* element = NewElement(parent);
  Mesh* quad = NewQuadMesh(1);
  Object* material = NewTexture2D();
  // The object's id is what the loaded query is asked about, so a texture can stand in here.
  loadedMaterials.insert(material->GetObjectId());
  element->SetMesh(quad);
  element->SetMaterialCount(1);
  element->SetMaterial(material, 0);
  return element;
}

Mesh* UiTreeTest::NewQuadMesh(uint32_t subMeshCount) {
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  mesh->ResetToDefaults();
  loose.push_back(mesh);
  const uint32_t vertices = 4 * subMeshCount;
  EXPECT_TRUE(mesh->ResizeVertices(vertices, 1));
  StrideIterator<Float3> position = mesh->GetPositionsBegin();
  // Vertices 0 to 3 land on (0,0), (1,0), (0,1) and (1,1); vertex 4 starts again at (0,0), so all
  // submeshes coincide.
  for (uint32_t i = 0; i < vertices; ++i, ++position) {
    *position = {static_cast<float>(i % 2), static_cast<float>((i / 2) % 2), 0};
  }
  EXPECT_TRUE(mesh->SetSubMeshCount(subMeshCount, false));
  for (uint32_t s = 0; s < subMeshCount; ++s) {
    // Indices are 16 bits wide, which limits a mesh to 16384 submeshes (65536 vertices).
    const uint16_t b = static_cast<uint16_t>(4 * s);
    // Two triangles sharing an edge: submesh 1 has b = 4 and gets 4, 5, 6 and 6, 5, 7.
    const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                              static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 1),
                              static_cast<uint16_t>(b + 3)};
    EXPECT_TRUE(mesh->SetIndices16(quad, 6, s, 0, true));
  }
  mesh->RecalculateBounds();
  return mesh;
}

void UiTreeTest::Update(UiRoot* root) {
  root->UpdateForFrame(false);
  root->GetBatchOutput().GetSortedRecords();
}

size_t UiTreeTest::WarningCount() const {
  size_t count = 0;
  for (const RecordedReport& report : reports) count += (report.flags & kReportWarning) != 0 ? 1 : 0;
  return count;
}
