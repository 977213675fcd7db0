// The sizes a style gives a content (its text through the text module, its image, its padding and
// fixed sizes), for layout and for scripts that measure before they draw.
#include <algorithm>

#include "render/textures/texture.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"
#include "ui/gui/gui_style_math.h"
#include "ui/text/text_mesh_cache.h"
#include "ui/text/text_module_interface.h"

using gui_style_math::RoundHalfUp;
using gui_style_math::Sum;

namespace {

// An image beside text keeps this far inside the height it may take (above text: the width).
constexpr float kImageFitMargin = 4.0f;
// With word wrap the narrowest a text may be laid out.
constexpr float kMinimumWrapWidth = 32.0f;
// Unwrapped measurement: the tab stops, the line spacing and the colour.
constexpr float kMeasureTabSize = 16.0f;
constexpr float kMeasureLineSpacing = 1.0f;
constexpr int32_t kMeasureAlignment = 3;

// A missing image counts as 0 by 0, which lets the callers add or compare sizes without a null
// check.
Float2 ImageSize(const Texture* image) {
  if (image == nullptr) return {0.0f, 0.0f};
  return {static_cast<float>(image->GetDataWidth()), static_cast<float>(image->GetDataHeight())};
}

// The uniform factor (at most 1) that keeps size within both limits; a limit of 0 or less is none.
float FitFactor(Float2 size, float widthLimit, bool widthLimited, float heightLimit, bool heightLimited) {
  // For a size of 200 by 100 with limits 100 and 80 the factors are 0.5 and 0.8, and 0.5 wins. The
  // flags are apart from the limits because a limit can drop below 0 once the text is taken off
  // it: that shrinks the image to nothing instead of lifting the limit.
  float f = 1.0f;
  if (widthLimited && size.x > 0.0f) f = std::min(f, std::max(widthLimit, 0.0f) / size.x);
  if (heightLimited && size.y > 0.0f) f = std::min(f, std::max(heightLimit, 0.0f) / size.y);
  return f;
}

}  // namespace

// Only the image gives way to maximum: the text keeps its measured size, and the padding is added
// after the fit. A maximum of 0 or less on an axis sets no limit there. Two fixed sizes answer at
// once, before any text is generated.
Float2 GuiStyle::CalcSizeWithin(const GuiContent& content, Float2 maximum) const {
  if (fixedWidth != 0.0f && fixedHeight != 0.0f) return {fixedWidth, fixedHeight};
  const bool hasText = content.text.length != 0;
  Float2 text{0.0f, 0.0f};
  if (hasText && imagePosition != kGuiImageOnly) {
    if (const TextMeshCacheEntry* entry = GenerateText(FloatRect{0.0f, 0.0f, 0.0f, 0.0f}, content)) {
      text = {entry->textRect.width, entry->textRect.height};
    }
  }
  const Texture* image = imagePosition != kGuiTextOnly ? ResolveGuiTexture(content.image) : nullptr;
  Float2 i = ImageSize(image);
  auto shrink = [&](float f) {
    // An image that fits keeps its exact size; only a shrunk one is rounded to whole units.
    if (f >= 1.0f) return;
    i = {RoundHalfUp(i.x * f), RoundHalfUp(i.y * f)};
  };
  Float2 size{0.0f, 0.0f};
  switch (imagePosition) {
    case kGuiImageLeft:
      // With a maximum of 200 by 40, a text 120 wide and an image of 64 by 64, the width allows 80
      // but the height only 36, so the factor is 0.5625 and the image becomes 36 by 36.
      shrink(FitFactor(i, maximum.x - text.x, maximum.x > 0.0f, maximum.y - kImageFitMargin, maximum.y > 0.0f));
      size = {text.x + i.x, std::max(text.y, i.y)};
      break;
    case kGuiImageAbove:
      shrink(FitFactor(i, maximum.x - kImageFitMargin, maximum.x > 0.0f, maximum.y - text.y, maximum.y > 0.0f));
      size = {std::max(text.x, i.x), text.y + i.y};
      break;
    case kGuiImageOnly: size = i; break;
    case kGuiTextOnly: size = text; break;
    default: break;
  }
  // Empty content still takes the height of one line, so that an empty field does not collapse to
  // its padding.
  if (!hasText && image == nullptr && imagePosition != kGuiImageOnly) size.y = GetTextLineSpacing();
  const Int4& padding = Offset(kPadding);
  return {fixedWidth != 0.0f ? fixedWidth : Sum(padding.first, padding.second) + size.x,
          fixedHeight != 0.0f ? fixedHeight : Sum(padding.third, padding.fourth) + size.y};
}

// The image counts at its full height here, with no fitting. An image of 32 above a text of 20
// with vertical paddings of 4 and 4 gives 60.
float GuiStyle::CalcHeight(const GuiContent& content, float width) const {
  if (fixedHeight != 0.0f) return fixedHeight;
  const float ih = ImageSize(ResolveGuiTexture(content.image)).y;
  float th = 0.0f;
  if (content.text.length != 0) {
    if (const TextMeshCacheEntry* entry = GenerateText(FloatRect{0.0f, 0.0f, width, 0.0f}, content)) {
      th = entry->textRect.height;
    }
  }
  float height = 0.0f;
  switch (imagePosition) {
    case kGuiImageLeft: height = std::max(ih, th); break;
    case kGuiImageAbove: height = ih + th; break;
    case kGuiImageOnly: height = ih; break;
    case kGuiTextOnly: height = th; break;
    default: break;
  }
  const Int4& padding = Offset(kPadding);
  return Sum(padding.third, padding.fourth) + height;
}

// Without a text module and a fixed width neither output is written, so the caller must set both
// beforehand.
void GuiStyle::CalcMinMaxWidth(const GuiContent& content, float* minimum, float* maximum) const {
  if (fixedWidth != 0.0f) {
    *minimum = *maximum = fixedWidth;
    return;
  }
  TextModuleInterface* module = GetTextModuleInterface();
  if (module == nullptr) return;
  float width = 0.0f;
  if (content.text.length != 0 && imagePosition != kGuiImageOnly) {
    const GuiState* state = GetCurrentGuiState();
    // Asked of the module directly with a width of 0, so that even a style with word wrap gets its
    // unwrapped width. Outside a GUI pass there may be no state, and the scale is then 1.
    const TextMeshCacheEntry* entry = module->GetOrCreateTextMesh(
        content.text, ResolveFont(), alignment, kMeasureAlignment, 0.0f, kMeasureTabSize, kMeasureLineSpacing,
        richText, true, Rgba8Color{255, 255, 255, 255}, state != nullptr ? state->scale : 1.0f, fontSize, fontStyle);
    if (entry != nullptr) width = entry->textRect.width;
  }
  // A wrapping text 200 wide gives 32 and 200; one only 20 wide gives 20 for both, as wrapping
  // cannot help it.
  float low = wordWrap ? std::min(width, kMinimumWrapWidth) : width;
  float high = width;
  const float iw = ImageSize(imagePosition != kGuiTextOnly ? ResolveGuiTexture(content.image) : nullptr).x;
  if (iw > 0.0f) {
    switch (imagePosition) {
      case kGuiImageLeft:
        low += iw;
        high += iw;
        break;
      case kGuiImageAbove:
        low = std::max(low, iw);
        high = std::max(high, iw);
        break;
      case kGuiImageOnly: low = high = iw; break;
      default: break;
    }
  }
  const Int4& padding = Offset(kPadding);
  *minimum = low + Sum(padding.first, padding.second);
  *maximum = high + Sum(padding.first, padding.second);
}
