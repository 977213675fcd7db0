// The record that tells the immediate-mode GUI how to draw one kind of element: a name, eight
// states (a background texture and a text colour each), the border, margin, padding and overflow
// records, a font, and the alignment, wrapping, clipping, image and size settings. One transfer
// serves every archive kind; its order (the stored form) differs from the memory order: the font
// size and style come before the alignment. The stored field names are the format's own.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"
#include "serialization/archives/archive_flags.h"

extern const char* const kTypeNameGuiStyle;
extern const char* const kTypeNameGuiStyleState;
extern const char* const kTypeNameGuiStyleReference;
extern const char* const kTypeNameStyleStateReference;
// The style class's method called after a style was read into a script field.
extern const char* const kGuiStyleAfterReadMethodName;

struct ImmediateGuiStyleState {
  static constexpr const char* kTransferTypeName = "GuiStyleState";
  GlobalObjectId background = 0;
  FloatColor color{0, 0, 0, 1};

  template <class Archive>
  void Transfer(Archive& archive);
};

struct ImmediateGuiStyle {
  static constexpr const char* kTransferTypeName = "GuiStyle";
  static constexpr int kStateCount = 8;
  static constexpr int kOffsetCount = 4;

  CoreString name;
  ImmediateGuiStyleState states[kStateCount];
  Int4 offsets[kOffsetCount];
  GlobalObjectId font;
  int32_t alignment;
  bool wordWrap;
  bool richText;
  int32_t clipping;
  int32_t imagePosition;
  Float2 contentOffset;
  Float2 clipOffset;  // copied, never stored
  float fixedWidth;
  float fixedHeight;
  int32_t fontSize;
  int32_t fontStyle;
  bool stretchWidth;
  bool stretchHeight;

  ImmediateGuiStyle() { Construct(); }
  // The defaults: empty name, states with no texture and opaque black, zero records and numbers,
  // rich text and stretched width set.
  void Construct();
  void Assign(const ImmediateGuiStyle& source) { *this = source; }

  template <class Archive>
  void Transfer(Archive& archive);
};

// An array of styles: the element count, then each style.
template <class Archive>
void TransferGuiStyleArray(DynamicArray<ImmediateGuiStyle>& styles, const char* fieldName, Archive& archive,
                           FieldMetaFlags metaFlags = 0);
