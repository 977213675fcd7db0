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
  archive.TransferReference(background, "background", 0, kTypeNameStyleStateReference);
  TransferValueField<FloatColorElement>(color, "textColor", archive);
}

void ImmediateGuiStyle::Construct() {
  name.Assign("");
  for (ImmediateGuiStyleState& state : states) state = ImmediateGuiStyleState{};
  for (Int4& offset : offsets) offset = Int4{0, 0, 0, 0};
  font = 0;
  alignment = 0;
  wordWrap = false;
  richText = true;
  clipping = 0;
  imagePosition = 0;
  contentOffset = {0, 0};
  clipOffset = {0, 0};
  fixedWidth = 0;
  fixedHeight = 0;
  fontSize = 0;
  fontStyle = 0;
  stretchWidth = true;
  stretchHeight = false;
}

template <class Archive>
void ImmediateGuiStyle::Transfer(Archive& archive) {
  archive.Transfer(name, "name");
  archive.Align();
  for (int i = 0; i < kStateCount; ++i) archive.Transfer(states[i], kStateNames[i]);
  for (int i = 0; i < kOffsetCount; ++i) TransferValueField<Int4Element>(offsets[i], kOffsetNames[i], archive);
  archive.TransferReference(font, "font", 0, kTypeNameGuiStyleReference);
  archive.Transfer(fontSize, "integerA");
  archive.Transfer(fontStyle, "integerB");
  archive.Transfer(alignment, "integerC");
  archive.Transfer(wordWrap, "flagA");
  archive.Transfer(richText, "flagB");
  archive.Align();
  archive.Transfer(clipping, "integerD");
  archive.Transfer(imagePosition, "integerE");
  TransferValueField<Float2Element>(contentOffset, "offsetVector", archive);
  archive.Transfer(fixedWidth, "floatF");
  archive.Transfer(fixedHeight, "floatG");
  archive.Transfer(stretchWidth, "flagC");
  archive.Transfer(stretchHeight, "flagD");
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
