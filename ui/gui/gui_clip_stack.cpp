/*
 * Keeps the nested clip rectangles of a GUI call and rewrites the event's pointer into the
 * coordinates of the innermost one. Reset stores the raw pointer and pushes the root; Push, Pop
 * and SetMatrix each end in Apply, which derives the local pointer and visible area from the top
 * entry and, on a repaint, sets up the device. End removes the root and gives the event its raw
 * pointer back. The matrix and its inverse are members that change only as a pair.
 */
#include "ui/gui/gui_clip_stack.h"

#include <algorithm>
#include <cmath>

#include "foundation/input/input_event.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/view/device_view.h"
#include "render/textures/targets/render_target.h"
#include "ui/gui/gui_drawing_resources.h"
#include "ui/gui/gui_state.h"

namespace {

constexpr float kHomogeneousEpsilon = 1e-7f;
// Offset reset: the matrix's scale is undone around the rectangle's centre.
constexpr float kOffsetResetBias = 0.0f;    // C0
constexpr float kOffsetResetUnit = 1.0f;    // C1
constexpr float kOffsetResetCentre = 0.5f;  // C2
// The clip matrix of the visible rectangle maps it onto [0, 1]; an empty side maps everything to 0.
constexpr float kClipMatrixScale = 1.0f;   // K1
constexpr float kClipMatrixOffset = 0.0f;  // K2
constexpr float kClipMatrixEmptyScale = 0.0f;

// The last rectangle given to SetDeviceGuiClipRect, shared by the whole process and not tied to
// one stack.
FloatRect g_currentGuiClipRect{0.0f, 0.0f, 0.0f, 0.0f};

Float2 Subtract(Float2 a, Float2 b) { return {a.x - b.x, a.y - b.y}; }

// The factor that cancels a scale: 2 gives 0.5. A zero diagonal gives 1, which avoids the division
// and leaves the size alone.
float CompensatingFactor(float diagonal) {
  float denominator = diagonal + kOffsetResetBias;
  return denominator != 0.0f ? kOffsetResetUnit / denominator : kOffsetResetUnit;
}

}  // namespace

// Treats the point as lying at z = 0, so the matrix's third column plays no part. A w too close to
// zero to divide by gives the origin.
Float2 MapGuiPoint(const Matrix44& m, Float2 p) {
  float w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 3);
  if (std::fabs(w) <= kHomogeneousEpsilon) return {0.0f, 0.0f};
  return {(m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 3)) / w,
          (m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 3)) / w};
}

GuiClipStack::GuiClipStack() {
  matrix.SetIdentity();
  inverseMatrix.SetIdentity();
}

void GuiClipStack::Reset(InputEvent& event) {
  pointer = {event.positionX, event.positionY};
  // Both positions are kept raw. Apply starts from them each time, so nested clips never build on
  // an event position that was already converted.
  previousPointer = {event.positionX - event.deltaX, event.positionY - event.deltaY};
  matrix.SetIdentity();
  inverseMatrix.SetIdentity();
  entries.clear();
  GuiClipEntry root{};
  root.physical = {0.0f, 0.0f, kGuiRootClipSize, kGuiRootClipSize};
  root.requested = root.physical;
  entries.push_back(root);
  Apply(event, entries.back());
}

void GuiClipStack::Push(InputEvent& event, const FloatRect& r, float sx, float sy, Float2 offset, bool resetOffset) {
  if (entries.empty()) {
    ENGINE_ERROR("A GUI clip was pushed without a root clip");
    return;
  }
  const GuiClipEntry parent = entries.back();
  float x = r.x + parent.physical.x + parent.scroll.x;
  float y = r.y + parent.physical.y + parent.scroll.y;
  // The far edges are taken before the near ones are clipped. Otherwise cutting the left side
  // would push the right side outward instead of narrowing the clip.
  float right = x + r.width;
  float bottom = y + r.height;
  if (x < parent.physical.x) {
    // What is cut off goes into the scroll, so the content stays in place. With the parent at x
    // 100 and no scroll, a rectangle at -30 of width 80 starts at 70: x becomes 100, the scroll
    // -30 and the width 50.
    sx += x - parent.physical.x;
    x = parent.physical.x;
  }
  if (y < parent.physical.y) {
    sy += y - parent.physical.y;
    y = parent.physical.y;
  }
  right = std::min(right, parent.physical.x + parent.physical.width);
  bottom = std::min(bottom, parent.physical.y + parent.physical.height);
  // A rectangle wholly outside its parent becomes an empty clip, not one of negative size.
  float width = std::max(right - x, 0.0f);
  float height = std::max(bottom - y, 0.0f);
  GuiClipEntry entry{};
  entry.requested = r;
  if (!resetOffset) {
    entry.physical = {x, y, width, height};
    entry.scroll = {sx, sy};
    entry.renderOffset = {parent.renderOffset.x + offset.x, parent.renderOffset.y + offset.y};
  } else {
    float f0 = CompensatingFactor(matrix.Get(0, 0));
    float f1 = CompensatingFactor(matrix.Get(1, 1));
    // Shrinks around the centre: with a matrix scale of 2 and a width of 100, x moves by 25 and
    // the width becomes 50, so the middle stays at 50 from the old edge.
    x += (kOffsetResetUnit - f0) * width * kOffsetResetCentre;
    y += (kOffsetResetUnit - f1) * height * kOffsetResetCentre;
    width *= f0;
    height *= f1;
    // In this mode the scroll comes from the matrix's translation and replaces both the caller's
    // value and the clipping correction made above.
    sx = matrix.Get(0, 3) * f0;
    sy = matrix.Get(1, 3) * f1;
    entry.physical = {x, y, width, height};
    entry.scroll = {sx, sy};
    entry.renderOffset = {x + sx + offset.x, y + sy + offset.y};
  }
  entry.totalScroll = {parent.totalScroll.x + sx, parent.totalScroll.y + sy};
  entries.push_back(entry);
  Apply(event, entries.back());
}

void GuiClipStack::Pop(InputEvent& event) {
  // The root may be removed only by End, so that Apply has an entry to work from until the call is
  // over.
  if (entries.size() <= 1) {
    ENGINE_ERROR("A GUI clip was popped below the root clip");
    return;
  }
  entries.pop_back();
  Apply(event, entries.back());
}

void GuiClipStack::End(InputEvent& event) {
  // An unbalanced stack is not reported for ignored or used events. Only one entry is popped
  // below; extra ones stay until the next Reset clears them.
  if (entries.size() != 1 && event.type != kInputEventIgnore && event.type != kInputEventUsed) {
    ENGINE_ERROR("GUI clips were pushed and not popped (or popped too often) during a GUI call");
    if (entries.empty()) return;
  }
  if (!entries.empty()) entries.pop_back();
  event.positionX = pointer.x;
  event.positionY = pointer.y;
  event.deltaX = pointer.x - previousPointer.x;
  event.deltaY = pointer.y - previousPointer.y;
}

void GuiClipStack::SetMatrix(InputEvent& event, const Matrix44& newMatrix) {
  // A matrix that cannot be inverted is refused whole: drawing and pointer mapping keep one pair.
  Matrix44 inverse;
  if (!InvertMatrixFull(newMatrix, inverse)) {
    ENGINE_ERROR("The GUI matrix cannot be inverted and is ignored");
    return;
  }
  matrix = newMatrix;
  inverseMatrix = inverse;
  // The stack is unchanged, but the pointer's local position depends on the matrix and has to be
  // worked out again. Rectangles already pushed keep their values.
  Reapply(event);
}

void GuiClipStack::Reapply(InputEvent& event) {
  if (!entries.empty()) Apply(event, entries.back());
}

void GuiClipStack::Apply(InputEvent& event, const GuiClipEntry& entry) {
  Float2 origin{entry.scroll.x + entry.physical.x, entry.scroll.y + entry.physical.y};
  Float2 q = MapGuiPoint(inverseMatrix, pointer);
  Float2 local = Subtract(q, origin);
  event.positionX = local.x;
  event.positionY = local.y;
  // Tested before the origin is taken off, because physical is in the same space as q and not in
  // the clip's local one.
  pointerInside = GuiRectContains(entry.physical, q);
  // A scroll event keeps its delta as it came. For the others both positions go through the same
  // mapping, so under a matrix scale of 2 a raw move of 10 becomes 5.
  if (event.type != kInputEventScroll) {
    Float2 previous = Subtract(MapGuiPoint(inverseMatrix, previousPointer), origin);
    event.deltaX = local.x - previous.x;
    event.deltaY = local.y - previous.y;
  }
  // The physical rectangle in local coordinates. A scroll of -30 and a width of 50 show local x
  // from 30 to 80.
  visible = {-entry.scroll.x, -entry.scroll.y, entry.physical.width, entry.physical.height};
  // Pointer values are needed for every event, but device state is touched only while repainting.
  if (event.type != kInputEventRepaintPass) return;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  float targetWidth = 0.0f;
  float targetHeight = 0.0f;
  if (const RenderTarget* target = GetActiveRenderTarget(*device, 0)) {
    targetWidth = static_cast<float>(target->width);
    targetHeight = static_cast<float>(target->height);
  } else {
    int32_t width = 0;
    int32_t height = 0;
    GetDisplaySize(&width, &height);
    targetWidth = static_cast<float>(width);
    targetHeight = static_cast<float>(height);
  }
  const GuiState* state = GetCurrentGuiState();
  GuiClipDeviceSetup setup =
      BuildGuiClipDeviceSetup(entry, matrix, state != nullptr ? state->scale : 1.0f, targetWidth, targetHeight);
  SetViewportFromRect(FloatRect{0.0f, 0.0f, targetWidth, targetHeight});
  device->SetProjectionMatrix(setup.projection);
  // The projection already holds the GUI matrix and the clip's placement, so the view must add
  // nothing.
  device->SetViewMatrix(Matrix44().SetIdentity());
  SetDeviceGuiClipRect(visible);
}

GuiClipDeviceSetup BuildGuiClipDeviceSetup(const GuiClipEntry& entry, const Matrix44& guiMatrix, float guiScale,
                                           float targetWidth, float targetHeight) {
  GuiClipDeviceSetup setup;
  setup.targetWidth = targetWidth;
  setup.targetHeight = targetHeight;
  // A local point l lands on target pixel G x (R.corner + (l + scroll) x scale): the model places the
  // clip's content at R's corner (the physical rectangle moved back by the render offset) in GUI
  // pixels, the GUI matrix transforms the whole GUI, and the orthographic projection over the target
  // (y down) turns pixels into clip space.
  const float scale = guiScale > 0.0f ? guiScale : 1.0f;
  const float cornerX = entry.physical.x - entry.renderOffset.x;
  const float cornerY = entry.physical.y - entry.renderOffset.y;
  Matrix44 model;
  // With a corner at 10, a scroll of 5 and a scale of 2, local point 3 lands on 10 + 10 + 6 = 26
  // before the GUI matrix is applied.
  model.SetTRS(Float3{cornerX + entry.scroll.x * scale, cornerY + entry.scroll.y * scale, 0.0f},
               Quat{0.0f, 0.0f, 0.0f, 1.0f}, Float3{scale, scale, 1.0f});
  const float width = targetWidth > 0.0f ? targetWidth : 1.0f;
  const float height = targetHeight > 0.0f ? targetHeight : 1.0f;
  // The rectangle starts at the target's height and runs upward by a negative height, which puts y
  // = 0 at the top edge.
  BuildRectOrthoMatrix(FloatRect{0.0f, height, width, -height}, setup.projection);
  setup.projection.MultiplyAssign(guiMatrix);
  setup.projection.MultiplyAssign(model);
  return setup;
}

FloatRect GuiClipStack::GetTopRect() const {
  return entries.empty() ? FloatRect{0.0f, 0.0f, 0.0f, 0.0f} : entries.back().physical;
}

FloatRect GuiClipStack::GetTopRequestedRect() const {
  return entries.empty() ? FloatRect{0.0f, 0.0f, 0.0f, 0.0f} : entries.back().requested;
}

Float2 GuiClipStack::UnclipPoint(Float2 point) const {
  if (entries.empty()) return {0.0f, 0.0f};
  const GuiClipEntry& top = entries.back();
  Float2 mapped = MapGuiPoint(matrix, point);
  return {mapped.x + top.scroll.x + top.physical.x, mapped.y + top.scroll.y + top.physical.y};
}

// Moves the rectangle by the clip's origin only; the matrix is not applied and the size stays as
// given.
FloatRect GuiClipStack::UnclipRect(const FloatRect& rect) const {
  if (entries.empty()) return {0.0f, 0.0f, 0.0f, 0.0f};
  const GuiClipEntry& top = entries.back();
  return {rect.x + top.scroll.x + top.physical.x, rect.y + top.scroll.y + top.physical.y, rect.width, rect.height};
}

Float2 GuiClipStack::ClipPoint(Float2 point) const {
  if (entries.empty()) return {0.0f, 0.0f};
  const GuiClipEntry& top = entries.back();
  // The same steps Apply takes for the pointer. With a matrix scale of 2 and an unscrolled clip at
  // x 100, 300 maps to 150 and then to 50.
  Float2 mapped = MapGuiPoint(inverseMatrix, point);
  return {mapped.x - top.scroll.x - top.physical.x, mapped.y - top.scroll.y - top.physical.y};
}

FloatRect GuiClipStack::ClipRect(const FloatRect& rect) const {
  if (entries.empty()) return {0.0f, 0.0f, 0.0f, 0.0f};
  const GuiClipEntry& top = entries.back();
  return {rect.x - top.totalScroll.x - top.physical.x, rect.y - top.totalScroll.y - top.physical.y, rect.width,
          rect.height};
}

Matrix44 BuildGuiClipMatrix(const FloatRect& r) {
  Matrix44 m;
  m.SetIdentity();
  m.Get(0, 0) = r.width > 0.0f ? kClipMatrixScale / r.width : kClipMatrixEmptyScale;
  m.Get(1, 1) = r.height > 0.0f ? kClipMatrixScale / r.height : kClipMatrixEmptyScale;
  // For x 30 and width 50 the scale is 0.02 and the offset -0.6, so 30 maps to 0 and 80 to 1. With
  // an empty side both are 0.
  m.Get(0, 3) = kClipMatrixOffset - r.x * m.Get(0, 0);
  m.Get(1, 3) = kClipMatrixOffset - r.y * m.Get(1, 1);
  // The third row ignores its input and gives 1 for any depth.
  m.Get(2, 2) = 0.0f;
  m.Get(2, 3) = 1.0f;
  m.Get(3, 3) = 1.0f;
  return m;
}

void SetDeviceGuiClipRect(const FloatRect& rect) {
  // Recorded even when there is no device, so GetCurrentGuiClipRect always returns the latest
  // rectangle set.
  g_currentGuiClipRect = rect;
  const Matrix44 matrix = BuildGuiClipMatrix(rect);
  RenderDevice* device = GetCurrentRenderDevice();
  if (device != nullptr) device->SetGuiClipMatrix(matrix);
  // The GUI shaders read the matrix as a global value, applied with each draw's pass.
  SetGuiClipMatrixGlobal(matrix.m);
}

const FloatRect& GetCurrentGuiClipRect() { return g_currentGuiClipRect; }
