// Roots: nesting and the manager's list, the inherited properties and their refusals, the settings
// a top root keeps, and moving between parents.
#include <cmath>
#include <cstring>
#include <limits>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/transforms/transform.h"
#include "graphics/device/device_resource_events.h"
#include "serialization/tests/stored_object.h"
#include "app/modules/builtin_asset_table.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"
#include "ui/tests/tree/ui_tree_fixture.h"

namespace {

int gPropertyMessages = 0;
void CountPropertyMessage(Object*, int32_t, const MessagePayload&) { ++gPropertyMessages; }

class UiRootTest : public UiTreeTest {
 protected:
  bool Listed(const UiRoot* root) const {
    UiManager* manager = GetUiManager();
    return manager->IndexOfRoot(root) < static_cast<int32_t>(manager->GetRoots().size);
  }
  static bool IsChildOf(const UiRoot* child, const UiRoot* parent) {
    for (UiRoot* listed : parent->GetChildRoots()) {
      if (listed == child) return true;
    }
    return false;
  }
};

TEST_F(UiRootTest, NestedRootsInheritSortingUnlessTheyOverrideIt) {
  auto* registry = static_cast<TagAndLayerRegistry*>(
      CreateObjectOfType(&TagAndLayerRegistry::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(registry, nullptr);
  registry->ResetToDefaults();
  loose.push_back(registry);
  SetGlobalSlot(kSlotTagAndLayerRegistry, registry);
  DynamicArray<SortLayer> layers;
  layers.tag = kMemoryTagString;
  SortLayer front;
  front.name.Assign("Front");
  front.uniqueId = 77;
  layers.PushBack(front);
  registry->ApplyStoredSortLayers(layers);

  UiRoot* top = NewRoot();
  top->SetSortingOrder(3);
  top->SetSortingLayerId(77);
  UiRoot* nested = NewRoot(top);
  EXPECT_EQ(nested->GetParentRoot(), top);
  EXPECT_TRUE(Listed(top));
  EXPECT_FALSE(Listed(nested));
  EXPECT_TRUE(IsChildOf(nested, top));
  // Without override the sorting root is the parent, and the nested root's setters do nothing.
  EXPECT_EQ(nested->GetSortingOrder(), 3);
  EXPECT_EQ(nested->GetSortingLayerId(), 77);
  nested->SetSortingOrder(9);
  nested->SetSortingLayerId(0);
  EXPECT_EQ(nested->GetSortingOrder(), 3);
  EXPECT_EQ(nested->GetSortingLayerId(), 77);

  nested->SetOverrideSorting(true);
  EXPECT_TRUE(Listed(nested));
  EXPECT_FALSE(IsChildOf(nested, top));
  nested->SetSortingOrder(9);
  EXPECT_EQ(nested->GetSortingOrder(), 9);
  EXPECT_EQ(nested->GetSortingLayerId(), 0);
  EXPECT_EQ(top->GetSortingOrder(), 3);
  EXPECT_EQ(top->GetSortingLayerId(), 77);

  nested->SetOverrideSorting(false);
  EXPECT_FALSE(Listed(nested));
  EXPECT_TRUE(IsChildOf(nested, top));
  EXPECT_EQ(nested->GetSortingOrder(), 3);

  // An overlay root keeps its layer whatever is asked; an unknown layer id becomes 0 elsewhere.
  top->SetRenderMode(kUiRenderModeScreenOverlay);
  top->SetSortingLayerId(0);
  EXPECT_EQ(top->GetSortingLayerId(), 77);
  top->SetRenderMode(kUiRenderModeWorld);
  top->SetSortingLayerId(12345);
  EXPECT_EQ(top->GetSortingLayerId(), 0);
  ClearGlobalSlotsHolding(registry);
}

TEST_F(UiRootTest, TopRootSettingsAndTheirRefusals) {
  GetMessageRegistry().RegisterHandler(&LayoutRectComponent::typeInfo, kUiRootPropertiesChangedMessage,
                                       &CountPropertyMessage, nullptr);
  GetMessageRegistry().BuildHandledMatrix();
  UiRoot* top = NewRoot();
  UiRoot* nested = NewRoot(top);
  gPropertyMessages = 0;

  // The scale is the top root's: asked on the nested root it lands there.
  nested->SetScaleFactor(2.0f);
  EXPECT_EQ(top->GetScaleFactor(), 2.0f);
  EXPECT_GT(gPropertyMessages, 0);
  gPropertyMessages = 0;
  top->SetScaleFactor(std::numeric_limits<float>::quiet_NaN());
  top->SetScaleFactor(2.0f);
  EXPECT_EQ(top->GetScaleFactor(), 2.0f);
  EXPECT_EQ(gPropertyMessages, 0);
  top->SetScaleFactor(0.0f);
  EXPECT_EQ(top->GetScaleFactor(), kUiMinScaleFactor);

  top->SetDepthGridFraction(1.5f);
  EXPECT_EQ(top->GetDepthGridFraction(), 1.0f);
  nested->SetDepthGridFraction(0.25f);
  EXPECT_EQ(top->GetDepthGridFraction(), 1.0f);
  EXPECT_EQ(nested->GetDepthGridFraction(), 1.0f);
  top->SetDepthGridFraction(0.0f);
  EXPECT_EQ(top->GetDepthGridFraction(), kUiDefaultDepthGridFraction);

  // Pixel snapping: inherited unless overridden.
  top->SetPixelPerfect(true);
  EXPECT_TRUE(nested->IsPixelPerfect());
  nested->SetOverridePixelPerfect(true);
  EXPECT_FALSE(nested->IsPixelPerfect());

  // A camera root without a camera counts as overlay; the target display is a top overlay root's.
  top->SetRenderMode(kUiRenderModeCamera);
  EXPECT_EQ(nested->GetRenderMode(), kUiRenderModeScreenOverlay);
  top->SetTargetDisplay(2);
  nested->SetTargetDisplay(5);
  EXPECT_EQ(nested->GetTargetDisplay(), 2);
}

TEST_F(UiRootTest, RootsFollowTheirObjectsAndAcceptTheDisabledRootOfAnActiveObject) {
  UiRoot* top = NewRoot();
  UiRoot* middle = NewRoot(top);
  UiRoot* inner = NewRoot(middle);
  EXPECT_EQ(inner->GetParentRoot(), middle);
  EXPECT_EQ(inner->GetTopRoot(), top);

  // The middle object goes inactive: its root leaves, and the inner root's object with it.
  middle->GetOwner()->SetActive(false);
  EXPECT_FALSE(IsChildOf(middle, top));
  EXPECT_EQ(middle->GetParentRoot(), nullptr);

  // Re-parented below the inactive object, an active inner root attaches to the next usable root up.
  Entity* loose = CreateEntityWithComponents(CoreString("loose"), "LayoutTransformComponent", "UiRoot", nullptr);
  entities.push_back(loose);
  auto* moved = static_cast<UiRoot*>(FindComponentOfType(loose, &UiRoot::typeInfo));
  EXPECT_TRUE(Listed(moved));
  middle->SetEnabled(false);
  middle->GetOwner()->SetActive(true);
  ASSERT_TRUE(RectOf(moved)->SetParent(RectOf(middle), 0));
  // The middle object is active again, so its root is accepted even while disabled.
  EXPECT_EQ(moved->GetParentRoot(), middle);
  EXPECT_FALSE(Listed(moved));
  EXPECT_TRUE(IsChildOf(moved, middle));
  // Back at the top it is a top root again.
  ASSERT_TRUE(RectOf(moved)->SetParent(nullptr, 0));
  EXPECT_EQ(moved->GetParentRoot(), nullptr);
  EXPECT_TRUE(Listed(moved));
  EXPECT_FALSE(IsChildOf(moved, middle));
}

TEST_F(UiRootTest, OverlayRootsAreListedBeforeHigherOrdersAndOthersLast) {
  UiRoot* world = NewRoot();
  UiRoot* high = NewRoot();
  high->SetRenderMode(kUiRenderModeScreenOverlay);
  high->SetSortingOrder(5);
  UiRoot* low = NewRoot();
  low->SetRenderMode(kUiRenderModeScreenOverlay);
  low->SetSortingOrder(-1);
  UiManager* manager = GetUiManager();
  manager->SortRoots();
  ASSERT_EQ(manager->GetRoots().size, 3u);
  EXPECT_EQ(manager->GetRoots()[0], low);
  EXPECT_EQ(manager->GetRoots()[1], high);
  EXPECT_EQ(manager->GetRoots()[2], world);
  // A new overlay root goes before the first root of a greater order; a world root goes last.
  manager->RemoveRoot(high);
  manager->AddRoot(high);
  EXPECT_EQ(manager->GetRoots()[2], high);
  high->SetSortingOrder(-5);
  manager->RemoveRoot(high);
  manager->AddRoot(high);
  EXPECT_EQ(manager->GetRoots()[0], high);
}

}  // namespace

namespace {

class UiRootMaterialTest : public UiTreeTest {
 protected:
  void SetUp() override {
    DefineShaderClass();
    DefineMaterialClass();
    UiTreeTest::SetUp();
  }
  void TearDown() override {
    UiRoot::ReleaseDefaultMaterials();
    if (GetBuiltinAssetTable() != nullptr) DestroyBuiltinAssetTable();
    UiTreeTest::TearDown();
  }
  // A shader of the name listed in the built-in asset table.
  Shader* AddBuiltinShader(const char* name) {
    auto* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    shader->SetName(name);
    loose.push_back(shader);
    if (GetBuiltinAssetTable() == nullptr) CreateBuiltinAssetTable();
    BuiltinAssetTable* table = GetBuiltinAssetTable();
    table->entries.PushBack(BuiltinAssetEntry{name, &Shader::typeInfo, 1, 0, shader->GetObjectId(), 0});
    table->ready = true;
    return shader;
  }
};

// With the built-in resources in place the UI draws with its own shaders, never the default one.
TEST_F(UiRootMaterialTest, TheBuiltInMaterialsUseTheUiShaders) {
  Shader* element = AddBuiltinShader(kUiElementShaderName);
  Shader* text = AddBuiltinShader(kUiElementTextShaderName);
  UiRoot::ReleaseDefaultMaterials();
  ASSERT_NE(UiRoot::GetDefaultMaterial(), nullptr);
  ASSERT_NE(UiRoot::GetDefaultTextMaterial(), nullptr);
  EXPECT_EQ(UiRoot::GetDefaultMaterial()->GetShader(), element);
  EXPECT_EQ(UiRoot::GetDefaultTextMaterial()->GetShader(), text);
}

TEST_F(UiRootMaterialTest, TheBuiltInMaterialsAreMadeOnceAndNamed) {
  Material* element = UiRoot::GetDefaultMaterial();
  Material* text = UiRoot::GetDefaultTextMaterial();
  ASSERT_NE(element, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(element, text);
  EXPECT_EQ(UiRoot::GetDefaultMaterial(), element);
  EXPECT_EQ(UiRoot::GetDefaultTextMaterial(), text);
  EXPECT_STREQ(element->GetName(), kUiElementMaterialName);
  EXPECT_STREQ(text->GetName(), kUiElementTextMaterialName);
  EXPECT_EQ(std::strlen(kUiElementShaderName), 10u);
  EXPECT_EQ(std::strlen(kUiElementTextShaderName), 14u);
}

// Shutdown destroys every object before the class cleanup releases the materials: the release then
// finds them gone and destroys nothing twice, and the next request makes them anew.
TEST_F(UiRootMaterialTest, MaterialsDestroyedWithEveryObjectAreNotDestroyedAgain) {
  DestroyObjectNow(UiRoot::GetDefaultMaterial());
  DestroyObjectNow(UiRoot::GetDefaultTextMaterial());
  UiRoot::ReleaseDefaultMaterials();
  Material* again = UiRoot::GetDefaultMaterial();
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->GetName(), kUiElementMaterialName);
  UiRoot::ReleaseDefaultMaterials();
}

}  // namespace

namespace {

class UiRootActivationTest : public UiTreeTest {};

TEST_F(UiRootActivationTest, TheCheckGivesARootARectangleTransformInPlaceOfThePlainOne) {
  // Added without the component rules, which would have brought the rectangle transform along.
  Entity* entity = CreateEntityWithComponents(CoreString("plain"), "TransformComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  entities.push_back(entity);
  auto* root = static_cast<UiRoot*>(AddNewComponentOfClass(entity, kClassIdUiRoot));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetRectTransform(), nullptr);
  root->CheckConsistency();
  EXPECT_NE(root->GetRectTransform(), nullptr);
  EXPECT_EQ(entity->CountComponentsOfClass(kClassIdTransformComponent), 1);
  EXPECT_EQ(GetEntityTransform(entity), root->GetRectTransform());
  EXPECT_EQ(root->GetMinimumCellSize(), 1);  // a 100-unit rectangle times the default fraction
}

TEST_F(UiRootActivationTest, StoredValuesAreAppliedWhenTheActivationAsksForThem) {
  UiRoot* top = NewRoot();
  UiRoot* nested = NewRoot(top);
  EXPECT_EQ(GetUiManager()->IndexOfRoot(nested), static_cast<int32_t>(GetUiManager()->GetRoots().size));
  // As a read leaves them: stored, not yet acted upon.
  StoredObject stored;
  stored.Store(*nested, "UiRoot");
  std::vector<uint8_t> bytes = stored.Bytes();
  bytes[38] = 1;  // override sorting
  stored.SetBytes(bytes);
  stored.ReadBinary<BinaryReader>(*nested);
  ASSERT_FALSE(stored.failed);
  EXPECT_TRUE(nested->GetOverrideSorting());
  nested->Activate(0);
  EXPECT_FALSE(GetUiManager()->IndexOfRoot(nested) < static_cast<int32_t>(GetUiManager()->GetRoots().size));
  nested->Activate(kUiActivateApplyStored);
  EXPECT_TRUE(GetUiManager()->IndexOfRoot(nested) < static_cast<int32_t>(GetUiManager()->GetRoots().size));
  EXPECT_TRUE(top->GetChildRoots().size == 0);
}

TEST_F(UiRootActivationTest, LostDeviceResourcesDropEveryRootsBuildAndListenersHearOfDiscards) {
  UiRoot* root = NewRoot();
  UiGeometryRenderer* element = NewDrawnElement(root);
  Update(root);
  ASSERT_NE(root->GetBatchOutput().GetSortedRecords(), nullptr);
  root->GetRenderData().flags = 0;
  GetDeviceResourcesLostCallbacks().InvokeAll();
  EXPECT_EQ(root->GetBatchOutput().GetSortedRecords(), nullptr);
  EXPECT_EQ(root->GetRenderData().flags & kUiRootCollectAndRebuild, kUiRootCollectAndRebuild);

  struct Listener : UiRootListener {
    void OnRenderDataDiscarded(UiRoot&) override { ++calls; }
    int calls = 0;
  } listener;
  UiRootListenerNode node{nullptr, nullptr, &listener};
  root->AddListener(node);
  root->DiscardRenderData();
  root->DiscardRenderData();
  EXPECT_EQ(listener.calls, 1);  // the list is emptied
  EXPECT_EQ(root->GetRenderData().items.size, 0u);
  EXPECT_FALSE(element->GetFirstSlot().IsRegistered());
}

}  // namespace
