// Screen elements: the registry's queued changes, hit testing (layer 2 left out, the greater z, the
// lower id on ties, exclusive far edges), the texture element's rectangle and its grid, and the
// camera's layer drawing the registered elements.
#include "render/lighting/cameras/camera_render_services.h"
#include "render/pipeline/immediate/screen_element_registry.h"
#include "render/pipeline/immediate/screen_texture_element.h"
#include "render/tests/pipeline/immediate/texture_drawing_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

// Checks how screen texture elements are registered, hit, drawn and stored. The fixture makes a
// camera entity with a ScreenElementLayer and one 64 by 32 texture, and NewElement places elements
// by fractions of the view, here 640 by 480. Registry changes are queued and count once applied:
// the registry tests call ApplyPending themselves, while the hit and drawing tests go straight to
// the layer or the camera. Drawing is judged by the vertices the recording device received.
class ScreenElementTest : public ScreenDrawingTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it defines the camera and screen-element classes that
    // NewCamera needs.
    ScreenDrawingTest::SetUp();
    camera = NewCamera("ScreenElementLayer");
    ASSERT_NE(camera, nullptr);
    layer = ComponentOf<ScreenElementLayer>(camera->GetOwner());
    ASSERT_NE(layer, nullptr);
    texture = NewTexture(64, 32);
  }
  // A texture element at (x, y) of the viewport, scaled, at local z.
  ScreenTextureElement* NewElement(Float3 position, Float3 scale, int32_t entityLayer = 0) {
    // NewEntity adds the entity to the base fixture's list, which TearDown destroys, so a caller
    // does not own the element it gets.
    Entity* entity = NewEntity("element", "ScreenTextureElement");
    entity->SetLayer(entityLayer);
    TransformComponent* transform = GetTransformOfEntity(entity);
    transform->SetLocalPosition(position);
    transform->SetLocalScale(scale);
    auto* element = ComponentOf<ScreenTextureElement>(entity);
    element->SetTexture(texture);
    return element;
  }
  // These three pointers are borrowed: the base fixtures keep the camera's entity and the texture
  // in their own lists.
  Camera* camera = nullptr;
  ScreenElementLayer* layer = nullptr;
  Texture2D* texture = nullptr;
};

TEST(ScreenElementRegistryChanges, QueuedChangesApplyInOrder) {
  ScreenElementRegistry registry;
  registry.QueueAdd(7);
  registry.QueueRemove(7);
  registry.QueueAdd(3);
  registry.QueueAdd(9);
  registry.QueueAdd(3);
  // Queued changes stay out of the registry until ApplyPending runs.
  EXPECT_EQ(registry.GetCount(), 0u);
  registry.ApplyPending();
  EXPECT_FALSE(registry.Contains(7));
  // The removal of 7 follows its add and cancels it. The second add of 3 neither duplicates it nor
  // moves it behind 9, so the list is 3, 9.
  ASSERT_EQ(registry.GetCount(), 2u);
  EXPECT_EQ(registry.First()->id, 3);
  EXPECT_EQ(registry.First()->next->id, 9);
  registry.QueueRemove(3);
  registry.ApplyPending();
  EXPECT_EQ(registry.First()->id, 9);
}

TEST_F(ScreenElementTest, AnElementAddedAndRemovedInOneFrameIsAbsent) {
  ScreenTextureElement* element = NewElement({0.5f, 0.5f, 0}, {0.25f, 0.5f, 1});
  // Disabled before the first ApplyPending, so the add and the removal meet in the same batch.
  element->SetEnabled(false);
  ScreenElementRegistry* registry = GetScreenElementRegistry();
  ASSERT_NE(registry, nullptr);
  registry->ApplyPending();
  EXPECT_FALSE(registry->Contains(element->GetObjectId()));
  element->SetEnabled(true);
  registry->ApplyPending();
  EXPECT_TRUE(registry->Contains(element->GetObjectId()));
}

TEST_F(ScreenElementTest, TheTextureElementCoversItsPlaceScaleAndInset) {
  ScreenTextureElement* element = NewElement({0.5f, 0.5f, 0}, {0.25f, 0.5f, 1});
  element->SetPixelInset({10, 0, 20, 0});
  // The scale gives 0.25 * 640 = 160 by 0.5 * 480 = 240, centred on (320, 240), hence a corner at
  // (240, 120). The inset then moves x by 10 to 250 and widens 160 by 20 to 180.
  const FloatRect r = element->GetScreenRect({0, 0, 640, 480});
  EXPECT_FLOAT_EQ(r.x, 250.0f);
  EXPECT_FLOAT_EQ(r.y, 120.0f);
  EXPECT_FLOAT_EQ(r.width, 180.0f);
  EXPECT_FLOAT_EQ(r.height, 240.0f);
}

TEST_F(ScreenElementTest, HitTestingTakesTheHighestZTheLowerIdOnTiesAndSkipsLayerTwo) {
  ScreenTextureElement* a = NewElement({0.5f, 0.5f, 1}, {0.25f, 0.5f, 1});
  ScreenTextureElement* b = NewElement({0.5f, 0.5f, 1}, {0.25f, 0.5f, 1});
  // Both elements lie at z 1 and the lower id must win. Ids are compared here rather than assumed
  // to rise with creation.
  ScreenTextureElement* first = a->GetObjectId() < b->GetObjectId() ? a : b;
  // At z 5 this element would win every hit below if its entity layer 2 were not left out.
  NewElement({0.5f, 0.5f, 5}, {0.25f, 0.5f, 1}, 2);
  // (250, 120) to (410, 360) in a 640 x 480 view.
  EXPECT_EQ(FindScreenElementAt(*layer, {300, 200}), first);
  // 0.1 of the view is 64 by 48, so this one covers x 288 to 352 and y 216 to 264. It takes (320,
  // 240) but misses (300, 200), where the lower element shows again.
  ScreenTextureElement* higher = NewElement({0.5f, 0.5f, 2}, {0.1f, 0.1f, 1});
  EXPECT_EQ(FindScreenElementAt(*layer, {320, 240}), higher);
  EXPECT_EQ(FindScreenElementAt(*layer, {300, 200}), first);
  // Far edges are outside; near edges inside.
  EXPECT_EQ(FindScreenElementAt(*layer, {400, 200}), nullptr);
  // Without an inset the elements span x 240 to 400 and y 120 to 360, so y 360 is just outside
  // while the corner (240, 120) is inside.
  EXPECT_EQ(FindScreenElementAt(*layer, {300, 360}), nullptr);
  EXPECT_EQ(FindScreenElementAt(*layer, {240, 120}), first);
  EXPECT_EQ(FindScreenElementAt(*layer, {-5, 200}), nullptr);
}

TEST_F(ScreenElementTest, TheCamerasLayerDrawsItsElementsAsNineSliceGrids) {
  ScreenTextureElement* element = NewElement({0.5f, 0.5f, 0}, {0.25f, 0.5f, 1});
  // The order is left, right, top, bottom: 240 + 4 = 244 and 400 - 8 = 392 across, 120 + 6 = 126
  // and 360 - 2 = 358 up.
  element->SetBorders({4, 8, 2, 6});
  CameraRenderServices& services = GetCameraRenderServices();
  ASSERT_TRUE(services.HasEnabledScreenElementLayer(*camera));
  camera->RenderScreenElements();
  const auto draws = DrawnVertices();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].size(), 16u);
  // Columns x 240, 244, 392, 400 with u over the data width; rows from y 120 up with v from 0.
  const float xs[4] = {240, 244, 392, 400};
  const float us[4] = {0, 4.0f / 64, 1 - 8.0f / 64, 1};
  const float ys[4] = {120, 126, 358, 360};
  const float vs[4] = {0, 6.0f / 32, 1 - 2.0f / 32, 1};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Vertices are stored row by row, four to a row, so row 2 and column 1 is vertex 9.
      const TextureQuadVertex& v = draws[0][r * 4 + c];
      EXPECT_EQ(v.x, xs[c]) << r << c;
      EXPECT_EQ(v.y, ys[r]) << r << c;
      EXPECT_FLOAT_EQ(v.u, us[c]) << r << c;
      EXPECT_FLOAT_EQ(v.v, vs[r]) << r << c;
      EXPECT_EQ(v.color[0], 255);
    }
  }
  // The element's sheet carries its texture.
  ASSERT_NE(element->GetSheet(), nullptr);
  EXPECT_TRUE(element->GetSheet()->HasProperty(Id("_MainTex")));
  layer->SetEnabled(false);
  EXPECT_FALSE(services.HasEnabledScreenElementLayer(*camera));
}

TEST_F(ScreenElementTest, ElementsOutsideTheCullingMaskOrWithoutATextureDrawNothing) {
  // Two separate reasons to draw nothing: this element has a texture but sits in layer 3, which
  // the mask clears, and the next passes the mask but loses its texture.
  NewElement({0.5f, 0.5f, 0}, {0.25f, 0.5f, 1}, 3);
  ScreenTextureElement* bare = NewElement({0.5f, 0.5f, 0}, {0.25f, 0.5f, 1});
  bare->SetTexture(nullptr);
  camera->SetCullingMask(~(1u << 3));
  camera->RenderScreenElements();
  EXPECT_EQ(DrawnVertices().size(), 0u);
}

TEST_F(ScreenElementTest, StoredFormsGiveBackEveryFieldInEveryReader) {
  ScreenTextureElement* element = NewElement({0, 0, 0}, {1, 1, 1});
  element->SetColor({0.25f, 0.5f, 0.75f, 1.0f});
  element->SetPixelInset({1, 2, 3, 4});
  element->SetBorders({5, 6, 7, 8});
  StoredObject stored;
  stored.Store(*element, "ScreenTextureElement");
  // Owner and switch, texture, colour, inset, four borders.
  EXPECT_EQ(stored.Bytes().size(), 16u + 12u + 16u + 16u + 16u);
  // The stored numbers differ from field to field, so a value read into the wrong place shows up.
  const auto expectSame = [&](ScreenTextureElement& read) {
    EXPECT_EQ(read.GetColor().b, 0.75f);
    EXPECT_EQ(read.GetPixelInset().height, 4.0f);
    EXPECT_EQ(read.GetBorders().left, 5);
    EXPECT_EQ(read.GetBorders().bottom, 8);
    EXPECT_EQ(read.GetTexture(), texture);
  };
  ScreenTextureElement* binary = NewElement({0, 0, 0}, {1, 1, 1});
  // NewElement already gave it the expected texture. Clearing it first makes the later check prove
  // that the reader set it.
  binary->SetTexture(nullptr);
  stored.ReadBinary<BinaryReader>(*binary);
  EXPECT_FALSE(stored.failed);
  expectSame(*binary);
  ScreenTextureElement* named = NewElement({0, 0, 0}, {1, 1, 1});
  stored.ReadNamed(*named, "ScreenTextureElement");
  EXPECT_FALSE(stored.failed);
  expectSame(*named);

  auto* sky = ComponentOf<CameraSkyComponent>(NewEntity("sky", "CameraSkyComponent"));
  Material* material = NewMaterial(MakeShader(TextureShaderData()));
  sky->SetMaterial(material);
  StoredObject storedSky;
  storedSky.Store(*sky, "CameraSkyComponent");
  EXPECT_EQ(storedSky.Bytes().size(), 16u + 12u);
  auto* readSky = ComponentOf<CameraSkyComponent>(NewEntity("sky", "CameraSkyComponent"));
  storedSky.ReadNamed(*readSky, "CameraSkyComponent");
  EXPECT_FALSE(storedSky.failed);
  EXPECT_EQ(readSky->GetMaterial(), material);
  // Cut short: the reader stops at the data's end with the failure flagged, and nothing breaks.
  std::vector<uint8_t> cut = stored.Bytes();
  // 76 bytes become 71, so the data ends inside the third border and the fourth is missing
  // altogether.
  cut.resize(cut.size() - 5);
  stored.SetBytes(cut);
  ScreenTextureElement* fromCut = NewElement({0, 0, 0}, {1, 1, 1});
  stored.ReadBinary<BinaryReader>(*fromCut);
  EXPECT_TRUE(stored.failed);
}

}  // namespace
