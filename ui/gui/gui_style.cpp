/*
 * Draws a control in a given style and works out where its image and text go. Draw snaps the
 * rectangle to whole pixels, culls it vertically, picks a visual state, then draws the background
 * and the content over it. DrawContent first generates the text mesh, because LayOutContent needs
 * its size, and only then sets the clip and draws text and image. Tint, enabled flag and visible
 * rectangle come from the GuiState passed in, while text generation also reads the current
 * GuiState for its scale. Fonts and textures are resolved from object ids at each use.
 */
#include "ui/gui/gui_style.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/unit_float.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"
#include "render/textures/texture.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_drawing_resources.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style_math.h"
#include "ui/text/font_asset.h"
#include "ui/text/text_mesh_cache.h"
#include "ui/text/text_module_interface.h"

using gui_style_math::Intersect;
using gui_style_math::Multiply;
using gui_style_math::Quantize;
using gui_style_math::RoundHalfUp;
using gui_style_math::Sum;

namespace {

constexpr int32_t kFontSizeCap = 500;

float Floor(float value) { return std::floor(value); }

// Splits an index from 0 to 8, row by row, into the share of free space placed left of and above
// the content. For example 5 gives 5 % 3 = 2 and 5 / 3 = 1, so factors 1.0 and 0.5: right edge,
// middle row. Other values fall back to the top left.
Float2 AlignmentFactors(int32_t alignment) {
  if (alignment < 0 || alignment > 8) return {0.0f, 0.0f};
  return {static_cast<float>(alignment % 3) * 0.5f, static_cast<float>(alignment / 3) * 0.5f};
}

FontAsset* ResolveFontAsset(GlobalObjectId id) {
  if (id == 0) return nullptr;
  return dynamic_cast<FontAsset*>(ResolveObjectReference(&id));
}

}  // namespace

Texture* ResolveGuiTexture(GlobalObjectId id) {
  if (id == 0) return nullptr;
  return dynamic_cast<Texture*>(ResolveObjectReference(&id));
}

// The index is not checked, so it must be one of the GuiStyleStateIndex values.
Texture* GuiStyle::GetBackground(int32_t stateIndex) const { return ResolveGuiTexture(states[stateIndex].background); }

FontAsset* GuiStyle::ResolveFont() const {
  if (FontAsset* own = ResolveFontAsset(font)) return own;
  if (FontAsset* chosen = ResolveFontAsset(GetGuiDefaultFont())) return chosen;
  return GetFallbackGuiFont();
}

// Offsets are stored left, right, top, bottom, so first and third move the corner while the pairs
// shrink the size. Padding larger than the rectangle gives a negative size; nothing clamps it
// here.
FloatRect GuiStyle::Padded(const FloatRect& rect) const {
  const Int4& padding = Offset(kPadding);
  return {rect.x + static_cast<float>(padding.first), rect.y + static_cast<float>(padding.third),
          rect.width - Sum(padding.first, padding.second), rect.height - Sum(padding.third, padding.fourth)};
}

int32_t GuiStyle::SelectState(const GuiState& state, bool hover, bool active, bool on, bool focused) const {
  // The four "on" states follow the four plain ones in the same order, so base is 0 or 4 and hover
  // while on is 4 + 1 = 5.
  const int32_t base = on ? kGuiStyleOnNormal : kGuiStyleNormal;
  const int32_t hoverIndex = base + kGuiStyleHover;
  const int32_t activeIndex = base + kGuiStyleActive;
  const int32_t focusedIndex = base + kGuiStyleFocused;
  // Later tests override earlier ones: hover, then focus, then active. A state without a
  // background is no candidate, and -1 means none was found.
  int32_t candidate = -1;
  if (hover && HasBackground(hoverIndex)) candidate = hoverIndex;
  if (focused) {
    if (HasBackground(focusedIndex)) {
      // A focused control without a focused background borrows the hover one, even when the
      // pointer is elsewhere.
      candidate = focusedIndex;
    } else if (HasBackground(hoverIndex)) {
      candidate = hoverIndex;
    }
  }
  // Active needs hover as well, so a pressed control loses its active look while the pointer is
  // off it.
  if (active && hover && HasBackground(activeIndex)) candidate = activeIndex;
  // Disabled discards hover, focus and active. With on set the next line then turns normal into
  // on-normal, and if that has no background the result is plain normal.
  if (state.enabled != 1) candidate = kGuiStyleNormal;
  if (on && (state.enabled != 1 || candidate < 0 || !HasBackground(candidate))) candidate = kGuiStyleOnNormal;
  return candidate >= 0 && HasBackground(candidate) ? candidate : kGuiStyleNormal;
}

GuiStyleDrawing GuiStyle::Draw(GuiState& state, const FloatRect& rect, const GuiContent& content, bool hover,
                               bool active, bool on, bool focused) const {
  GuiStyleDrawing drawing;
  float width = fixedWidth != 0.0f ? fixedWidth : rect.width;
  float height = fixedHeight != 0.0f ? fixedHeight : rect.height;
  // Edges are rounded, not the size, so controls that share an edge still meet after snapping.
  // With x 10.4 and width 20.3 the edges become 10 and 31, a width of 21, where rounding the width
  // alone would give 20.
  float left = RoundHalfUp(rect.x);
  float top = RoundHalfUp(rect.y);
  float right = RoundHalfUp(rect.x + width);
  float bottom = RoundHalfUp(rect.y + height);
  drawing.rect = {left, top, right - left, bottom - top};
  const FloatRect& visible = state.clipStack.visible;
  // Only the vertical direction is tested, and a rectangle that just touches the visible one is
  // still drawn. A culled result carries the snapped rectangle but no state, background or
  // content.
  if (bottom < visible.y || top > visible.y + visible.height) return drawing;
  drawing.drawn = true;
  // The shared switch can turn hover off for all displays; since active depends on hover in
  // SelectState, it goes off too.
  bool hoverAllowed = hover && state.shared != nullptr && state.shared->hoverAllowed != 0;
  drawing.stateIndex = SelectState(state, hoverAllowed, active, on, focused);
  drawing.background = DrawBackground(state, drawing.rect, drawing.stateIndex);
  DrawContent(state, drawing.rect, content, drawing.stateIndex, drawing);
  return drawing;
}

FloatRect GuiStyle::DrawBackground(GuiState& state, const FloatRect& r, int32_t stateIndex) const {
  // Set even when there is no background, so the device clip is the visible rectangle when
  // DrawContent starts.
  SetDeviceGuiClipRect(state.clipStack.visible);
  Texture* background = GetBackground(stateIndex);
  if (background == nullptr) return {0.0f, 0.0f, 0.0f, 0.0f};
  FloatColor colour = Multiply(state.colour, state.backgroundColour);
  if (state.enabled != 1) colour.a *= kGuiDisabledAlpha;
  const Int4& overflow = Offset(kOverflow);
  // Overflow draws the background beyond the control without changing its layout. With x 10, width
  // 100, left 2 and right 3, it is drawn from 8 with width 105.
  FloatRect grown{r.x - static_cast<float>(overflow.first), r.y - static_cast<float>(overflow.third),
                  r.width + Sum(overflow.first, overflow.second), r.height + Sum(overflow.third, overflow.fourth)};
  const Int4& border = Offset(kBorder);
  DrawGuiTexture(grown, background, border.first, border.second, border.third, border.fourth, colour);
  return grown;
}

void GuiStyle::DrawContent(GuiState& state, const FloatRect& r, const GuiContent& content, int32_t stateIndex,
                           GuiStyleDrawing& drawing) const {
  // The image takes only the GUI tints; the text also takes the text colour of the chosen state.
  // Disabling halves the alpha of both.
  FloatColor imageColour = Multiply(state.colour, state.contentColour);
  FloatColor textColour = Multiply(states[stateIndex].color, imageColour);
  if (state.enabled != 1) {
    imageColour.a *= kGuiDisabledAlpha;
    textColour.a *= kGuiDisabledAlpha;
  }
  TextMeshCacheEntry* mesh = nullptr;
  Float2 textSize{0.0f, 0.0f};
  if (imagePosition != kGuiImageOnly && content.text.length != 0) {
    // The colour goes into the generated mesh, which is why DrawTextMesh sets the material colour
    // to white.
    mesh = GenerateTextWithColour(r, content, Quantize(textColour));
    if (mesh != nullptr) textSize = {mesh->textRect.width, mesh->textRect.height};
  }
  drawing.textGenerated = mesh != nullptr;
  Texture* image = imagePosition != kGuiTextOnly ? ResolveGuiTexture(content.image) : nullptr;
  Float2 imageSize{0.0f, 0.0f};
  if (image != nullptr) {
    imageSize = {static_cast<float>(image->GetDataWidth()), static_cast<float>(image->GetDataHeight())};
  }
  FloatRect c = Padded(r);
  drawing.content = LayOutContent(c, imageSize, textSize, imagePosition, alignment, contentOffset);
  const GuiContentLayout& layout = drawing.content;
  const FloatRect& visible = state.clipStack.visible;
  bool cut = false;
  // A tighter clip is set only when the content is larger than the padded rectangle. It moves with
  // the content and clip offsets and is cut to the visible rectangle; if nothing remains, neither
  // text nor image is drawn.
  if (clipping != 0 && (layout.total.x > c.width || layout.total.y > c.height)) {
    FloatRect clip = Intersect({c.x + contentOffset.x + clipOffset.x, c.y + contentOffset.y + clipOffset.y,
                                c.width, c.height},
                               visible);
    if (clip.width == 0.0f || clip.height == 0.0f) return;
    SetDeviceGuiClipRect(clip);
    cut = true;
  } else {
    SetDeviceGuiClipRect(visible);
  }
  if (layout.text.height != 0.0f && mesh != nullptr) DrawTextMesh(*mesh, layout.text);
  if (layout.image.width != 0.0f && image != nullptr) DrawGuiTexture(layout.image, image, 0, 0, 0, 0, imageColour);
  // Puts the visible clip back, so the tighter one does not reach what is drawn next.
  if (cut) SetDeviceGuiClipRect(visible);
}

GuiContentLayout GuiStyle::LayOutContent(const FloatRect& c, Float2 imageSize, Float2 textSize,
                                         int32_t position, int32_t alignment, Float2 offset) {
  GuiContentLayout layout;
  float iw = imageSize.x;
  float ih = imageSize.y;
  const float tw = textSize.x;
  const float th = textSize.y;
  // Changes iw and ih in place, so the totals and positions below use the scaled, whole-pixel
  // size.
  auto scaleImage = [&](float f) {
    iw = RoundHalfUp(iw * f);
    ih = RoundHalfUp(ih * f);
  };
  switch (position) {
    case kGuiImageLeft:
      // The image gets the width the text leaves and is never enlarged. For a 100 by 20 area, a 40
      // by 40 image and 60 by 16 text, the factor is min(20 / 40, 40 / 40) = 0.5, so the image is
      // 20 by 20 and the total 80 by 20. Text wider than the area brings the factor to 0 and the
      // image disappears.
      if (iw > 0.0f) scaleImage(std::clamp(std::min(c.height / ih, (c.width - tw) / iw), 0.0f, 1.0f));
      layout.total = {tw + iw, std::max(th, ih)};
      break;
    case kGuiImageAbove:
      // Here the text takes height instead. In a 100 by 40 area with the same image and text the
      // factor is min(100 / 40, 24 / 40) = 0.6, giving a 24 by 24 image and a total of 60 by 40.
      if (iw > 0.0f) scaleImage(std::clamp(std::min(c.width / iw, (c.height - th) / ih), 0.0f, 1.0f));
      layout.total = {std::max(tw, iw), th + ih};
      break;
    case kGuiImageOnly:
      if (iw > 0.0f) scaleImage(std::min(std::min(c.height / ih, c.width / iw), 1.0f));
      layout.total = {iw, ih};
      break;
    default:
      layout.total = {tw, th};
      break;
  }
  Float2 factors = AlignmentFactors(alignment);
  // Adding 0.5 before the floor snaps the block's corner to a whole pixel. Content larger than the
  // area makes the free space negative, so centred content sticks out equally on both sides, up to
  // that rounding.
  float x0 = Floor((c.width - layout.total.x) * factors.x + c.x + offset.x + 0.5f);
  float y0 = Floor((c.height - layout.total.y) * factors.y + c.y + offset.y + 0.5f);
  switch (position) {
    case kGuiImageLeft:
      if (iw > 0.0f) layout.image = {x0, y0 + (layout.total.y - ih) * 0.5f, iw, ih};
      // Text starts one pixel after the image, or at the block's corner without one, and is
      // centred on the taller of the two. In the 100 by 20 example, centred in an area at 0, 0, x0
      // is 10 and the text lands at x 31, y 2.
      if (tw > 0.0f) layout.text = {iw > 0.0f ? x0 + iw + 1.0f : x0, y0 + (layout.total.y - th) * 0.5f, tw, th};
      break;
    case kGuiImageAbove:
    case kGuiImageOnly:
      // Image and text are each centred across the block's width and snapped separately, since
      // their widths can differ.
      if (iw > 0.0f) layout.image = {Floor((layout.total.x - iw) * 0.5f + x0 + 0.5f), y0, iw, ih};
      if (position == kGuiImageAbove && tw > 0.0f) {
        layout.text = {Floor((layout.total.x - tw) * 0.5f + x0 + 0.5f), y0 + ih, tw, th};
      }
      break;
    default:
      if (tw > 0.0f) layout.text = {x0, y0, tw, th};
      break;
  }
  return layout;
}

TextMeshCacheEntry* GuiStyle::GenerateText(const FloatRect& rect, const GuiContent& content) const {
  const GuiState* state = GetCurrentGuiState();
  // Uses the normal state's text colour, with the tints and disabled alpha of the current
  // GuiState; without a current state the style colour is used as it is.
  FloatColor colour = states[kGuiStyleNormal].color;
  if (state != nullptr) {
    colour = Multiply(Multiply(colour, FloatColor{state->contentColour[0], state->contentColour[1],
                                                  state->contentColour[2], state->contentColour[3]}),
                      FloatColor{state->colour[0], state->colour[1], state->colour[2], state->colour[3]});
    if (state->enabled != 1) colour.a *= kGuiDisabledAlpha;
  }
  return GenerateTextWithColour(rect, content, Quantize(colour));
}

TextMeshCacheEntry* GuiStyle::GenerateTextWithColour(const FloatRect& rect, const GuiContent& content,
                                                     Rgba8Color colour) const {
  TextModuleInterface* text = GetTextModuleInterface();
  if (text == nullptr || (wordWrap && imagePosition == kGuiImageOnly)) return nullptr;
  FloatRect c = Padded(rect);
  // The width stays 0 unless the style wraps words.
  float width = 0.0f;
  if (wordWrap) {
    width = c.width;
    Texture* image = imagePosition == kGuiImageLeft ? ResolveGuiTexture(content.image) : nullptr;
    if (image != nullptr && image->GetDataWidth() > 0 && image->GetDataHeight() > 0) {
      float iw = static_cast<float>(image->GetDataWidth());
      float ih = static_cast<float>(image->GetDataHeight());
      // The text size is not known yet, so the image is fitted to the whole padded area, not to
      // what the text leaves. A 40 by 40 image in 100 by 20 scales by 0.5 and takes 20, leaving 80
      // to wrap in. The size test above keeps the divisors from being zero.
      float f = std::clamp(std::min(c.width / iw, c.height / ih), 0.0f, 1.0f);
      width -= RoundHalfUp(iw * f);
    }
  }
  const GuiState* state = GetCurrentGuiState();
  return text->GetOrCreateTextMesh(content.text, ResolveFont(), alignment, kTextAlignmentFromAnchor, width,
                                   kGuiTextTabSize, 1.0f, richText != 0, true, colour,
                                   state != nullptr ? state->scale : 1.0f, fontSize, fontStyle);
}

void GuiStyle::DrawTextMesh(const TextMeshCacheEntry& entry, const FloatRect& rect) const {
  RenderDevice* device = GetCurrentRenderDevice();
  if (entry.mesh == nullptr || device == nullptr) return;
  Material* material = GetGuiTextMaterial();
  if (material == nullptr) return;
  material->SetVector(GetGuiColourProperty(), ShaderVector{1.0f, 1.0f, 1.0f, 1.0f});
  FontAsset* asset = ResolveFont();
  // The atlas comes from the same ResolveFont call that text generation uses, so the mesh's glyphs
  // and the texture belong to one font.
  GlobalObjectId atlasId = asset != nullptr ? asset->GetAtlasTexture() : 0;
  material->SetTexture(GetGuiMainTextureProperty(), ResolveGuiTexture(atlasId));
  DeviceMatrixScope matrices;
  // The early returns are all above, so once the matrices are saved the code always reaches
  // Restore.
  matrices.Save(*device);
  const Float2 anchor = entry.GetAnchorOffset(rect);
  Matrix44 view;
  // The mesh is moved into place through the view matrix, so one mesh can be drawn at different
  // positions without being rebuilt.
  view.SetTranslate(Float3{anchor.x, anchor.y, 0.0f});
  device->SetViewMatrix(view);
  device->SetWorldMatrix(Matrix44().SetIdentity());
  const MeshDrawLayout layout = GetTextMeshDrawLayout(*entry.mesh);
  const int32_t passes = material->GetPassCount();
  for (int32_t pass = 0; pass < passes; ++pass) {
    const uint32_t* channels = material->ApplyPass(pass, GetGlobalShaderRenderState());
    // A pass that yields no channels is skipped, and the remaining ones still run.
    if (channels != nullptr) DrawMeshNow(*channels, *entry.mesh, layout);
  }
  matrices.Restore();
}

float GuiStyle::GetTextLineSpacing() const {
  FontAsset* asset = ResolveFont();
  if (asset == nullptr) return 0.0f;
  float spacing = asset->lineSpacing;
  // A size of 0 on either side leaves the font's own spacing, which also avoids dividing by zero.
  // Otherwise spacing grows with the size: 18 at font size 16 becomes 36 for a style size of 32.
  // Style sizes above 500 count as 500.
  if (fontSize != 0 && asset->fontSize != 0) {
    spacing *= static_cast<float>(std::min(fontSize, kFontSizeCap)) / static_cast<float>(asset->fontSize);
  }
  return spacing;
}

void DrawGuiTexture(const FloatRect& rect, const Texture* texture, int32_t left, int32_t right, int32_t top,
                    int32_t bottom, const FloatColor& colour) {
  const Rgba8Color c = Quantize(colour);
  const uint8_t bytes[4] = {c.r, c.g, c.b, c.a};
  // The source rectangle covers the whole texture. The borders keep the order left, right, top,
  // bottom of the style's offset records; DrawContent passes zeros for a plain image.
  DrawTextureWithBorders(rect, texture, FloatRect{0.0f, 0.0f, 1.0f, 1.0f}, TextureBorders{left, right, top, bottom},
                         bytes, GetGuiBlendMaterial(), -1);
}
