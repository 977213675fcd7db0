// Styles: the snapped rectangle, the state a control is drawn in, vertical culling, where image and
// text go, and content read from script.
#include <algorithm>

#include "render/tests/pipeline/immediate/texture_drawing_test_support.h"
#include "render/textures/builtin_textures.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_controls.h"
#include "ui/gui/gui_drawing_resources.h"
#include "ui/gui/gui_style.h"
#include "ui/text/text_mesh_cache.h"
#include "ui/text/text_module_interface.h"
#include "ui/tests/gui/gui_test_fixture.h"

namespace {

// A text module stand-in whose meshes have a fixed size and no geometry; it keeps the last request.
class FixedTextModule : public TextModuleInterface {
 public:
  // The expected positions and sizes in the tests below are worked out from this 30 x 10 text,
  // whatever the string or style.
  FixedTextModule() { entry.textRect = {0.0f, 0.0f, 30.0f, 10.0f}; }
  TextMeshCacheEntry* GetOrCreateTextMesh(const WideBuffer& text, FontAsset*, int32_t anchor, int32_t alignment,
                                          float width, float, float, bool, bool pixelCorrect, Rgba8Color colour,
                                          float scale, int32_t, int32_t) override {
    ++generated;
    lastLength = text.length;
    lastAnchor = anchor;
    lastAlignment = alignment;
    lastWidth = width;
    lastPixelCorrect = pixelCorrect;
    lastColour = colour;
    lastScale = scale;
    return &entry;
  }
  TextMeshCacheEntry entry;
  int generated = 0;
  size_t lastLength = 0;
  int32_t lastAnchor = -1;
  int32_t lastAlignment = -1;
  float lastWidth = -1.0f;
  bool lastPixelCorrect = false;
  Rgba8Color lastColour{0, 0, 0, 0};
  float lastScale = 0.0f;
};

// Sets display 0 up for a repaint with a clip of 200 x 100, a background and an image texture, and
// a text module of fixed size, so that a style can be drawn directly without a GUI pass.
class GuiStyleTest : public TextureDrawingTest {
 protected:
  void SetUp() override {
    TextureDrawingTest::SetUp();
    auto* registry = static_cast<BuiltinResourceRegistry*>(GetGlobalSlot(kBuiltinResourceRegistrySlot));
    Shader* shader = MakeShader(TextureShaderData(), kGuiBlendShaderName);
    ASSERT_TRUE(registry->Add(kGuiBlendShaderName, shader->GetObjectId()));
    ASSERT_TRUE(CreateGuiStates());
    state = GetGuiState(0);
    InputEvent repaint(0);
    repaint.type = kInputEventRepaintPass;
    state->BeginEvent(repaint);
    state->clipStack.Reset(*state->currentEvent);
    state->clipStack.Push(*state->currentEvent, FloatRect{0, 0, 200, 100}, 0, 0, Float2{0, 0}, false);
    SetTextModuleInterface(&textModule);
    background = NewTexture(16, 16);
    image = NewTexture(8, 8);
    content.text.units = text;
    content.text.length = 4;
  }
  // The text module is a member of the fixture, so the global pointer to it is cleared first. The
  // material and the clip texture are collected before the drawing resources are released, while
  // they can still be reached; the base TearDown then destroys them with the rest of objects_.
  void TearDown() override {
    SetTextModuleInterface(nullptr);
    DestroyGuiStates();
    // The materials are the object system's; the test destroys them with its other objects.
    if (Material* material = GetGuiBlendMaterial()) objects_.push_back(material);
    if (Texture2D* clip = EnsureGuiClipTexture()) objects_.push_back(clip);
    ReleaseGuiDrawingResources();
    TextureDrawingTest::TearDown();
  }
  void GiveBackground(GuiStyle& style, int32_t index) { style.states[index].background = background->GetObjectId(); }

  GuiState* state = nullptr;
  FixedTextModule textModule;
  Texture2D* background = nullptr;
  Texture2D* image = nullptr;
  char16_t text[4] = {u'T', u'e', u'x', u't'};
  GuiContent content;
};

TEST_F(GuiStyleTest, TheRectangleSnapsToPixelsAndTheBackgroundCoversIt) {
  GuiStyle style;
  GiveBackground(style, kGuiStyleNormal);
  // The edges are rounded, not the size: left 10.4 gives 10 and right 30.6 gives 31, so the width
  // is 21 although 20.2 alone would round to 20. Vertically 10.6 gives 11 and 30.8 gives 31, a
  // height of 20.
  GuiStyleDrawing drawing = style.Draw(*state, {10.4f, 10.6f, 20.2f, 20.2f}, GuiContent{}, false, false, false, false);
  ASSERT_TRUE(drawing.drawn);
  EXPECT_EQ(drawing.rect.x, 10.0f);
  EXPECT_EQ(drawing.rect.y, 11.0f);
  EXPECT_EQ(drawing.rect.width, 21.0f);
  EXPECT_EQ(drawing.rect.height, 20.0f);
  const auto draws = DrawnVertices();
  ASSERT_EQ(draws.size(), 1u);
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const TextureQuadVertex& v : draws[0]) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y);
    maxY = std::max(maxY, v.y);
  }
  EXPECT_EQ(minX, 10.0f);
  EXPECT_EQ(maxX, 31.0f);
  EXPECT_EQ(minY, 11.0f);
  EXPECT_EQ(maxY, 31.0f);
}

TEST_F(GuiStyleTest, TheStateFallsBackToOnesWithABackground) {
  // Each row lists the states that have a background, the flags passed in and the state that must
  // result. A state without a background gives way to another: focus without a focused background
  // shows hover, and an on control without on backgrounds shows normal. Active counts only under
  // the pointer, focus beats hover, and a disabled GUI gives the normal or on-normal state.
  struct Case {
    std::vector<int32_t> backgrounds;
    bool hover, active, on, focused, enabled;
    int32_t expected;
  } cases[] = {
      {{kGuiStyleNormal}, true, false, false, false, true, kGuiStyleNormal},
      {{kGuiStyleNormal, kGuiStyleHover}, true, false, false, false, true, kGuiStyleHover},
      {{kGuiStyleNormal, kGuiStyleHover}, false, false, false, true, true, kGuiStyleHover},
      {{kGuiStyleNormal, kGuiStyleHover, kGuiStyleFocused}, true, false, false, true, true, kGuiStyleFocused},
      {{kGuiStyleNormal, kGuiStyleHover, kGuiStyleActive}, true, true, false, false, true, kGuiStyleActive},
      {{kGuiStyleNormal, kGuiStyleActive}, false, true, false, false, true, kGuiStyleNormal},
      {{kGuiStyleNormal, kGuiStyleHover}, true, false, false, false, false, kGuiStyleNormal},
      {{kGuiStyleOnNormal, kGuiStyleOnHover}, true, false, true, false, true, kGuiStyleOnHover},
      {{kGuiStyleOnNormal}, true, false, true, false, true, kGuiStyleOnNormal},
      {{kGuiStyleOnNormal, kGuiStyleOnHover}, true, false, true, false, false, kGuiStyleOnNormal},
      {{kGuiStyleNormal}, false, false, true, false, true, kGuiStyleNormal},
  };
  for (const Case& c : cases) {
    GuiStyle style;
    for (int32_t index : c.backgrounds) GiveBackground(style, index);
    state->enabled = c.enabled ? 1 : 0;
    EXPECT_EQ(style.SelectState(*state, c.hover, c.active, c.on, c.focused), c.expected)
        << c.hover << c.active << c.on << c.focused << c.enabled;
  }
  // Hover needs the shared hover-allowed flag.
  GuiStyle style;
  GiveBackground(style, kGuiStyleNormal);
  GiveBackground(style, kGuiStyleHover);
  state->enabled = 1;
  state->shared->hoverAllowed = 0;
  EXPECT_EQ(style.Draw(*state, {0, 0, 10, 10}, GuiContent{}, true, false, false, false).stateIndex, kGuiStyleNormal);
}

TEST_F(GuiStyleTest, OnlyRectanglesAboveOrBelowTheVisibleAreaAreCulled) {
  GuiStyle style;
  GiveBackground(style, kGuiStyleNormal);
  // The top edge at 130 lies below the clip's bottom at 100; the next rectangle ends at -20, above
  // the clip's top.
  EXPECT_FALSE(style.Draw(*state, {10, 130, 20, 20}, GuiContent{}, false, false, false, false).drawn);
  EXPECT_FALSE(style.Draw(*state, {10, -40, 20, 20}, GuiContent{}, false, false, false, false).drawn);
  // Lying to the right of the 200 wide clip does not count: the quad is still issued, and it is
  // the one draw counted below.
  EXPECT_TRUE(style.Draw(*state, {400, 10, 20, 20}, GuiContent{}, false, false, false, false).drawn);
  EXPECT_EQ(DrawnVertices().size(), 1u);
}

TEST_F(GuiStyleTest, ImageAndTextArePlacedByTheImagePosition) {
  GuiStyle style;
  content.image = image->GetObjectId();
  style.imagePosition = kGuiImageLeft;
  // The 8 wide image comes first, then a gap of one unit, then the text at its measured width of
  // 30.
  GuiStyleDrawing left = style.Draw(*state, {0, 0, 100, 40}, content, false, false, false, false);
  EXPECT_EQ(left.content.image.width, 8.0f);
  EXPECT_EQ(left.content.text.x, left.content.image.x + 8.0f + 1.0f);
  EXPECT_EQ(left.content.text.width, 30.0f);
  ASSERT_EQ(textModule.generated, 1);
  EXPECT_EQ(textModule.lastLength, 4u);
  EXPECT_EQ(textModule.lastAlignment, 3);
  EXPECT_EQ(textModule.lastAnchor, 0);
  EXPECT_EQ(textModule.lastWidth, 0.0f);  // no word wrap
  EXPECT_TRUE(textModule.lastPixelCorrect);
  EXPECT_EQ(textModule.lastColour.a, 255);  // the normal state's opaque black

  textModule.generated = 0;
  state->scale = 2.0f;
  style.wordWrap = 1;
  style.Draw(*state, {0, 0, 100, 40}, content, false, false, false, false);
  EXPECT_EQ(textModule.lastScale, 2.0f);
  // The wrap width is the rectangle's 100 less the image's 8; the one-unit gap before the text is
  // not taken off, so 92 is asked for, not 91.
  EXPECT_EQ(textModule.lastWidth, 100.0f - 8.0f);  // wrapping beside the image
  style.wordWrap = 0;
  state->scale = 1.0f;

  textModule.generated = 0;
  style.imagePosition = kGuiImageOnly;
  GuiStyleDrawing only = style.Draw(*state, {0, 0, 100, 40}, content, false, false, false, false);
  EXPECT_EQ(textModule.generated, 0);
  EXPECT_FALSE(only.textGenerated);
  EXPECT_EQ(only.content.text.width, 0.0f);
  EXPECT_EQ(only.content.image.width, 8.0f);

  // Centred (anchor 4) in a padded rectangle, text only.
  style.imagePosition = kGuiTextOnly;
  style.alignment = 4;
  // The first two values are the horizontal padding and the last two the vertical, so 100 x 40
  // leaves 80 x 30. The 30 x 10 text centred in that starts at 10 + 25 = 35 and 5 + 10 = 15.
  style.offsets[GuiStyle::kPadding] = Int4{10, 10, 5, 5};
  GuiStyleDrawing centred = style.Draw(*state, {0, 0, 100, 40}, content, false, false, false, false);
  EXPECT_EQ(centred.content.image.width, 0.0f);
  EXPECT_EQ(centred.content.text.x, 10.0f + (80.0f - 30.0f) / 2.0f);
  EXPECT_EQ(centred.content.text.y, 5.0f + (30.0f - 10.0f) / 2.0f);
}

TEST_F(GuiStyleTest, ImagesShrinkToTheContentRectangle) {
  // The height is the tighter limit: 20 / 40 halves the image, and the width shrinks with it to
  // keep the proportions.
  GuiContentLayout layout =
      GuiStyle::LayOutContent({0, 0, 50, 20}, {40, 40}, {0, 0}, kGuiImageOnly, 0, {0, 0});
  EXPECT_EQ(layout.image.width, 20.0f);
  EXPECT_EQ(layout.image.height, 20.0f);
  layout = GuiStyle::LayOutContent({0, 0, 50, 100}, {40, 40}, {30, 10}, kGuiImageLeft, 0, {0, 0});
  EXPECT_EQ(layout.image.width, 20.0f);  // (50 - 30) / 40 of the image beside the text
  EXPECT_EQ(layout.text.x, 21.0f);
}

TEST_F(GuiStyleTest, NullContentWarnsAndReadsEmptyAndTheScratchIsOneRecord) {
  ReportCapture reports;
  GuiContent* first = GetGuiContentScratch(nullptr);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags & kReportWarning, kReportWarning);
  EXPECT_EQ(first->text.length, 0u);
  EXPECT_EQ(first->image, 0);
  EXPECT_EQ(GetGuiContentScratch(nullptr), first);
}

TEST_F(GuiStyleTest, SizesComeFromTheTextTheImageThePaddingAndTheFixedSizes) {
  GuiStyle style;
  style.offsets[GuiStyle::kPadding] = Int4{2, 3, 4, 5};
  // Padding adds 2 + 3 across and 4 + 5 down: 30 becomes 35 and 10 becomes 19.
  const Float2 size = style.CalcSize(content);  // the text module's 30 x 10
  EXPECT_EQ(size.x, 35.0f);
  EXPECT_EQ(size.y, 19.0f);
  EXPECT_EQ(style.CalcSize(GuiContent{}).y, 9.0f);  // no font here: a line spacing of 0
  EXPECT_EQ(style.CalcHeight(content, 100.0f), 19.0f);

  // An 8 x 8 image left of the text, shrunk to the height a maximum leaves (less the margin).
  GuiContent both;
  both.text = content.text;
  both.image = image->GetObjectId();
  // 8 + 30 + 5 = 43: the one-unit gap that the layout puts between image and text is not part of
  // the measured size.
  EXPECT_EQ(style.CalcSize(both).x, 43.0f);
  // A width of 0 sets no limit here. The image comes out 6 wide, since 41 less the text's 30 and
  // the padding's 5 leaves 6. The height limit shrinks the image alone: the result is still 19,
  // from the text and the padding.
  const Float2 within = style.CalcSizeWithin(both, Float2{0.0f, 10.0f});
  EXPECT_EQ(within.x, 41.0f);
  EXPECT_EQ(within.y, 19.0f);

  float low = 0.0f, high = 0.0f;
  textModule.entry.textRect.width = 100.0f;
  style.CalcMinMaxWidth(content, &low, &high);
  EXPECT_EQ(low, 105.0f);
  EXPECT_EQ(high, 105.0f);
  style.wordWrap = true;
  style.CalcMinMaxWidth(content, &low, &high);
  EXPECT_EQ(low, 37.0f);  // the minimum wrap width and the padding
  EXPECT_EQ(high, 105.0f);

  style.fixedWidth = 50.0f;
  style.fixedHeight = 60.0f;
  // Fixed sizes replace the measured ones altogether, padding included. The minimum width also
  // becomes the fixed 50, even with word wrap on, where it was 37 before.
  EXPECT_EQ(style.CalcSize(content).x, 50.0f);
  EXPECT_EQ(style.CalcHeight(content, 10.0f), 60.0f);
  style.CalcMinMaxWidth(content, &low, &high);
  EXPECT_EQ(low, 50.0f);
  EXPECT_EQ(GetCaretBlinkTime(), 530);
}

// Drawn controls: only one state has a background, so a quad shows which state was drawn.
TEST_F(GuiStyleTest, AControlDrawsWithoutHoverWhileAnotherIsHotAndNeverActiveOrFocusedWhenDisabled) {
  const FloatRect rect{10, 10, 50, 20};
  state->currentEvent->positionX = 20;
  state->currentEvent->positionY = 15;
  GuiStyle hovering;
  GiveBackground(hovering, kGuiStyleHover);
  DrawControl(hovering, *state, rect, GuiContent{}, 5, false);
  EXPECT_EQ(DrawnVertices().size(), 1u);
  state->shared->hotControl = 9;  // another control has the pointer
  DrawControl(hovering, *state, rect, GuiContent{}, 5, false);
  EXPECT_EQ(DrawnVertices().size(), 1u);

  GuiStyle pressed;
  GiveBackground(pressed, kGuiStyleActive);
  GiveBackground(pressed, kGuiStyleFocused);
  state->shared->hotControl = 5;
  state->keyboardControl = 5;
  // Control 5 is both hot and focused, yet while disabled it must show neither; with backgrounds
  // for just those two states nothing is drawn. Enabled again, the same call adds the second quad.
  state->enabled = 0;
  DrawControl(pressed, *state, rect, GuiContent{}, 5, false);
  EXPECT_EQ(DrawnVertices().size(), 1u);
  state->enabled = 1;
  DrawControl(pressed, *state, rect, GuiContent{}, 5, false);
  EXPECT_EQ(DrawnVertices().size(), 2u);
  state->shared->hotControl = 0;
}

// A text module whose caret sits 10 units a character, 5 characters a line, 20 units a line, from
// the rectangle's corner.
class GridTextModule : public FixedTextModule {
 public:
  // At the end of the text, a caret after a full line stays on that line: with length 5, index 5
  // gives column 5, row 0. With length 10 the same index starts the second line, column 0, row 1.
  Float2* GetCaretPosition(Float2* out, const TextMeshCacheEntry&, const FloatRect& rect, int32_t index) override {
    const int32_t column = index % 5 == 0 && index != 0 && index == length ? 5 : index % 5;
    const int32_t row = index % 5 == 0 && index != 0 && index == length ? index / 5 - 1 : index / 5;
    *out = {rect.x + 10.0f * static_cast<float>(column), rect.y + 20.0f * static_cast<float>(row)};
    return out;
  }
  // Has to match the text being measured, or the end-of-text case above is missed; Text sets both
  // together.
  int32_t length = 0;
};

class GuiCursorTest : public GuiStyleTest {
 protected:
  void SetUp() override {
    GuiStyleTest::SetUp();
    // Taken before the built-in textures are made, so that TearDown can tell them from the ones
    // that existed already.
    before = TextureObjects();
    CreateBuiltinTextures();  // the caret's white texture
    SetTextModuleInterface(&grid);
    for (int i = 0; i < 10; ++i) units[i] = static_cast<char16_t>(u'a' + i);
    line.text.units = units;
  }
  void TearDown() override {
    // The built-in set is this test's: its textures go with the test's other objects.
    const Object* clip = EnsureGuiClipTexture();  // destroyed by the style fixture
    // What is neither in the earlier snapshot nor already in objects_ belongs to the built-in set.
    // The clip texture is left out because the base TearDown adds it itself, and it must not be
    // listed twice.
    for (Object* texture : TextureObjects()) {
      const bool known = std::find(before.begin(), before.end(), texture) != before.end() ||
                         std::find(objects_.begin(), objects_.end(), texture) != objects_.end();
      if (!known && texture != clip) objects_.push_back(texture);
    }
    ForgetBuiltinTextures();
    GuiStyleTest::TearDown();
  }
  static std::vector<Object*> TextureObjects() {
    DynamicArray<Object*> found;
    found.tag = kMemoryTagDefault;
    CollectObjectsOfClass(&Texture::typeInfo, found, 0);
    std::vector<Object*> out(found.data, found.data + found.size);
    found.FreeStorage();
    return out;
  }
  std::vector<Object*> before;
  void Text(uint32_t length) {
    line.text.length = length;
    grid.length = static_cast<int32_t>(length);
  }
  GridTextModule grid;
  char16_t units[10] = {};
  GuiContent line;
  static constexpr FloatRect kField{0, 0, 50, 60};
};

TEST_F(GuiCursorTest, TheCaretAfterAFullLineStaysOneUnitInsideTheField) {
  GuiStyle style;
  Text(5);
  FloatRect rects[3];
  // Equal indices ask for a caret, which is one rectangle. The text module puts it at x = 50, the
  // field's right edge, where it would fall outside, so it is moved back by its own width to 49.
  ASSERT_EQ(style.GetCursorOrSelectionRects(kField, line, 5, 5, rects), 1);
  EXPECT_EQ(rects[0].x, 49.0f);
  EXPECT_EQ(rects[0].width, 1.0f);
  // Inside the line it stands where the text module puts it.
  style.GetCursorOrSelectionRects(kField, line, 3, 3, rects);
  EXPECT_EQ(rects[0].x, 30.0f);
}

TEST_F(GuiCursorTest, ASelectionEndingAtTheStartOfALineDrawsNothingOnThatLine) {
  GuiStyle style;
  Text(10);
  FloatRect rects[3];
  // From index 2 to index 5, the first of the second line (20 units down).
  const int32_t count = style.GetCursorOrSelectionRects(kField, line, 5, 2, rects);
  ASSERT_GE(count, 1);
  EXPECT_EQ(rects[0].x, 20.0f);
  EXPECT_EQ(rects[0].width, 30.0f);  // to the field's right edge
  // Index 5 sits at column 0 of the second line, so a rectangle there would cover no characters;
  // those returned must all stay on the first line.
  for (int32_t i = 0; i < count; ++i) EXPECT_LT(rects[i].y, 20.0f) << i;
  // Ending inside the second line, that line gets its part.
  const int32_t longer = style.GetCursorOrSelectionRects(kField, line, 2, 7, rects);
  EXPECT_EQ(rects[longer - 1].y, 20.0f);
  // Index 7 is column 2 of the second line, at x = 20, and the selection runs one unit past it.
  // This call also gives the smaller index first, unlike the one above, so both orders are
  // covered.
  EXPECT_EQ(rects[longer - 1].width, 21.0f);
}

TEST_F(GuiCursorTest, ADisabledGuiDrawsNoCaretAndComposingDrawsOnlyTheUnderlineAndTheSelectCaret) {
  GuiStyle style;
  Text(10);
  const FloatColor white{1, 1, 1, 1};
  state->enabled = 0;
  style.DrawCursorOrSelection(*state, kField, line, 3, 3, white, white);
  style.DrawCursor(*state, kField, line, 3, white);
  style.DrawCompositionUnderline(*state, kField, line, 1, 3, white);
  EXPECT_TRUE(DrawnVertices().empty());

  state->enabled = 1;
  // The style has no background and the text mesh no geometry, so the quads that remain are the
  // underline and the caret.
  style.DrawWithCursor(*state, kField, line, false, false, false, true, true, 1, 3, white, white);
  const auto draws = DrawnVertices();
  // The underline from index 1 to 3 (one line), then the caret at the select index, 3: no selection.
  ASSERT_EQ(draws.size(), 2u);
  float caretLeft = 1e9f, caretRight = -1e9f;
  for (const TextureQuadVertex& v : draws[1]) {
    caretLeft = std::min(caretLeft, v.x);
    caretRight = std::max(caretRight, v.x);
  }
  EXPECT_EQ(caretLeft, 30.0f);
  EXPECT_EQ(caretRight, 31.0f);
}

}  // namespace
