// The record that tells the immediate-mode GUI how to draw one kind of element: a name, eight
// states (a texture reference and a colour each), four four-integer records, a font reference and
// integer, flag and float members. One transfer serves every archive kind; its order (the stored
// form) differs from the memory order: integers A and B come before integer C.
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
  GlobalObjectId reference = 0;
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
  GlobalObjectId reference;
  int32_t integerC;
  bool flagA;
  bool flagB;
  int32_t integerD;
  int32_t integerE;
  Float2 offsetVector;
  Float2 untransferred;  // copied, never stored
  float floatF;
  float floatG;
  int32_t integerA;
  int32_t integerB;
  bool flagC;
  bool flagD;

  ImmediateGuiStyle() { Construct(); }
  // The defaults: empty name, states with no texture and opaque black, zero records and numbers,
  // flags B and C set.
  void Construct();
  void Assign(const ImmediateGuiStyle& source) { *this = source; }

  template <class Archive>
  void Transfer(Archive& archive);
};

// An array of styles: the element count, then each style.
template <class Archive>
void TransferGuiStyleArray(DynamicArray<ImmediateGuiStyle>& styles, const char* fieldName, Archive& archive,
                           FieldMetaFlags metaFlags = 0);
