// The stored forms of the screen elements. The base and the layer store the enableable component's
// part alone; a texture element adds its texture reference, colour, pixel inset and the left, right,
// top and bottom borders. Reading a texture element rebuilds its sheet once it is set up.
#include "render/pipeline/immediate/screen_element.h"
#include "render/pipeline/immediate/screen_texture_element.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

template <class Archive>
void ScreenElement::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
}

template <class Archive>
void ScreenElementLayer::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
}

template <class Archive>
void ScreenTextureElement::Transfer(Archive& archive) {
  ScreenElement::Transfer(archive);
  archive.TransferReference(texture_, "texture", 0, "Ref<Texture>");
  TransferValueField(color_, "color", archive);
  TransferValueField(pixelInset_, "pixelInset", archive);
  archive.Transfer(borders_.left, "leftBorder");
  archive.Transfer(borders_.right, "rightBorder");
  archive.Transfer(borders_.top, "topBorder");
  archive.Transfer(borders_.bottom, "bottomBorder");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ScreenElement)
ENGINE_INSTANTIATE_TRANSFERS(ScreenElement);
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ScreenElementLayer)
ENGINE_INSTANTIATE_TRANSFERS(ScreenElementLayer);
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ScreenTextureElement)
ENGINE_INSTANTIATE_TRANSFERS(ScreenTextureElement);
