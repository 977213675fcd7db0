// GuiClipStack: the nested clipping rectangles of one display's GUI, the GUI matrix scripts set and
// the pointer of the current event. Every change of the top clip re-expresses the event's pointer in
// the top clip's coordinates; on a repaint it also points the render device at the clip.
#pragma once

#include <vector>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"

struct InputEvent;

// Left and top edges inclusive, right and bottom exclusive.
inline bool GuiRectContains(const FloatRect& r, Float2 p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

struct GuiClipEntry {
  FloatRect physical;   // absolute GUI coordinates, cut to the parent
  FloatRect requested;  // as pushed, relative to the parent
  Float2 scroll;
  Float2 totalScroll;
  Float2 renderOffset;
};
static_assert(sizeof(GuiClipEntry) == 14 * sizeof(float));

// The root clip: from the screen's corner, larger than any screen.
constexpr float kGuiRootClipSize = 100000.0f;

struct GuiClipStack {
  std::vector<GuiClipEntry> entries;  // bottom first; the top is the current clip
  Matrix44 matrix;
  Matrix44 inverseMatrix;
  Float2 pointer{0.0f, 0.0f};
  Float2 previousPointer{0.0f, 0.0f};
  FloatRect visible{0.0f, 0.0f, 0.0f, 0.0f};
  bool pointerInside = false;

  GuiClipStack();

  void Reset(InputEvent& event);
  void Push(InputEvent& event, const FloatRect& rect, float scrollX, float scrollY, Float2 renderOffset,
            bool resetOffset);
  void Pop(InputEvent& event);
  void End(InputEvent& event);
  void DropAll() { entries.clear(); }
  void SetMatrix(InputEvent& event, const Matrix44& newMatrix);
  void Reapply(InputEvent& event);
  void Apply(InputEvent& event, const GuiClipEntry& entry);

  FloatRect GetTopRect() const;
  FloatRect GetTopRequestedRect() const;
  Float2 UnclipPoint(Float2 point) const;
  FloatRect UnclipRect(const FloatRect& rect) const;
  Float2 ClipPoint(Float2 point) const;
  FloatRect ClipRect(const FloatRect& rect) const;
};

// p through m with division by the homogeneous coordinate; (0, 0) when it is (nearly) 0.
Float2 MapGuiPoint(const Matrix44& m, Float2 p);

// The process-wide current GUI clip rectangle and the clip matrix made from it: the rectangle maps
// onto [0, 1] in x and y. The matrix goes to the current render device's GUI clip matrix.
void SetDeviceGuiClipRect(const FloatRect& rect);
// Entry point for tests' checks: the clip rectangle on top of the stack; game has no reader.
const FloatRect& GetCurrentGuiClipRect();
Matrix44 BuildGuiClipMatrix(const FloatRect& rect);

// Where a repaint clip sends the device: the viewport of the whole target and the projection made
// from the entry, with the view identity. Exposed so that tests can check clip-space corners.
struct GuiClipDeviceSetup {
  float targetWidth = 0.0f;
  float targetHeight = 0.0f;
  Matrix44 projection;
};
GuiClipDeviceSetup BuildGuiClipDeviceSetup(const GuiClipEntry& entry, const Matrix44& guiMatrix, float guiScale,
                                           float targetWidth, float targetHeight);
