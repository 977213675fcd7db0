// What the GUI asks of the text module: a cached text mesh for a text in a style, and drawing it.
// Until the text module publishes its mesh cache the default answers "absent": no mesh, so styles
// draw their backgrounds and images and no text.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/text/wide_buffer.h"
#include "objects/core/object_ids.h"

struct GuiTextRequest {
  const WideBuffer* text = nullptr;
  GlobalObjectId font = 0;
  int32_t anchor = 0;
  int32_t alignment = 3;  // taken from the anchor
  float width = 0.0f;     // 0: no wrapping
  float tabSize = 4.0f;
  float lineSpacing = 1.0f;
  bool richText = true;
  bool pixelCorrect = true;
  uint8_t colour[4] = {0, 0, 0, 255};
  float scale = 1.0f;
  int32_t fontSize = 0;
  int32_t fontStyle = 0;
};

struct GuiTextMesh {
  FloatRect textRect{0.0f, 0.0f, 0.0f, 0.0f};  // the generated text's extent
  const void* entry = nullptr;                  // the text module's cache entry
};

class GuiTextMeshes {
 public:
  virtual ~GuiTextMeshes() = default;
  // Null without a text module or font.
  virtual const GuiTextMesh* GetOrCreateTextMesh(const GuiTextRequest& /*request*/) { return nullptr; }
  // Draws the mesh anchored in rect with the GUI text material and the font's atlas.
  virtual void DrawTextMesh(const GuiTextMesh& /*mesh*/, GlobalObjectId /*font*/, const FloatRect& /*rect*/) {}
};
// Null restores the absent default.
void SetGuiTextMeshes(GuiTextMeshes* meshes);
GuiTextMeshes& GetGuiTextMeshes();
