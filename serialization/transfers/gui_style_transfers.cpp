#include "serialization/transfers/gui_style_transfers.h"

#include "serialization/archives/archives.h"
#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/color_transfers.h"
#include "serialization/transfers/int4_transfers.h"
#include "serialization/transfers/value_field_transfers.h"
#include "serialization/transfers/vector2_transfers.h"

const char* const kTypeNameGuiStyle = "GuiStyle";
const char* const kTypeNameGuiStyleState = "GuiStyleState";
const char* const kTypeNameGuiStyleReference = "Ref<Font>";
const char* const kTypeNameStyleStateReference = "Ref<Texture2D>";
const char* const kGuiStyleAfterReadMethodName = "OnAfterStyleRead";

namespace {
const char* const kStateNames[ImmediateGuiStyle::kStateCount] = {"normal",   "hover",   "active",   "focused",
                                                                  "onNormal", "onHover", "onActive", "onFocused"};
const char* const kOffsetNames[ImmediateGuiStyle::kOffsetCount] = {"border", "margin", "padding", "overflow"};
}  // namespace

template <class Archive>
void ImmediateGuiStyleState::Transfer(Archive& archive) {
  archive.TransferReference(reference, "background", 0, kTypeNameStyleStateReference);
  TransferValueField<FloatColorElement>(color, "textColor", archive);
}

void ImmediateGuiStyle::Construct() {
  name.Assign("");
  for (ImmediateGuiStyleState& state : states) state = ImmediateGuiStyleState{};
  for (Int4& offset : offsets) offset = Int4{0, 0, 0, 0};
  reference = 0;
  integerC = 0;
  flagA = false;
  flagB = true;
  integerD = 0;
  integerE = 0;
  offsetVector = {0, 0};
  untransferred = {0, 0};
  floatF = 0;
  floatG = 0;
  integerA = 0;
  integerB = 0;
  flagC = true;
  flagD = false;
}

template <class Archive>
void ImmediateGuiStyle::Transfer(Archive& archive) {
  archive.Transfer(name, "name");
  archive.Align();
  for (int i = 0; i < kStateCount; ++i) archive.Transfer(states[i], kStateNames[i]);
  for (int i = 0; i < kOffsetCount; ++i) TransferValueField<Int4Element>(offsets[i], kOffsetNames[i], archive);
  archive.TransferReference(reference, "font", 0, kTypeNameGuiStyleReference);
  archive.Transfer(integerA, "integerA");
  archive.Transfer(integerB, "integerB");
  archive.Transfer(integerC, "integerC");
  archive.Transfer(flagA, "flagA");
  archive.Transfer(flagB, "flagB");
  archive.Align();
  archive.Transfer(integerD, "integerD");
  archive.Transfer(integerE, "integerE");
  TransferValueField<Float2Element>(offsetVector, "offsetVector", archive);
  archive.Transfer(floatF, "floatF");
  archive.Transfer(floatG, "floatG");
  archive.Transfer(flagC, "flagC");
  archive.Transfer(flagD, "flagD");
  archive.Align();
}

template <class Archive>
void TransferGuiStyleArray(DynamicArray<ImmediateGuiStyle>& styles, const char* fieldName, Archive& archive,
                           FieldMetaFlags metaFlags) {
  TransferArrayField<ImmediateGuiStyle, RecordElement<ImmediateGuiStyle>>(styles, fieldName, archive, metaFlags);
}

#define GUI_STYLE_TRANSFERS(Archive)                                                                         \
  template void ImmediateGuiStyleState::Transfer(Archive&);                                                  \
  template void ImmediateGuiStyle::Transfer(Archive&);                                                       \
  template void TransferGuiStyleArray(DynamicArray<ImmediateGuiStyle>&, const char*, Archive&, FieldMetaFlags);
GUI_STYLE_TRANSFERS(NamedFieldReader)
GUI_STYLE_TRANSFERS(SwappedBinaryReader)
GUI_STYLE_TRANSFERS(LayoutTreeBuilder)
GUI_STYLE_TRANSFERS(ReferenceRemapper)
GUI_STYLE_TRANSFERS(BinaryReader)
GUI_STYLE_TRANSFERS(BinaryWriter)
GUI_STYLE_TRANSFERS(JsonWriter)
GUI_STYLE_TRANSFERS(JsonReader)
#undef GUI_STYLE_TRANSFERS
