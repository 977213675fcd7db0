#include "serialization/transfers/gradient_transfers.h"

#include <type_traits>

#include "serialization/json/json_value_forms.h"
#include "serialization/transfers/color_transfers.h"
#include "serialization/transfers/value_field_transfers.h"

template <class Archive>
void TransferGradientMembers(Gradient& value, Archive& archive) {
  JsonValueForm<Gradient>::Members(value, [&](auto& member, const char* name) {
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(member)>, Rgba8Color>) {
      TransferValueField<ByteColorElement>(member, name, archive, kFieldCarried);
    } else {
      archive.Transfer(member, name, kFieldCarried);
    }
  });
  archive.Align();
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader ||
                kKind == ArchiveKind::kNamedFieldReader) {
    JsonValueForm<Gradient>::AfterRead(value, archive);
  }
}

template void TransferGradientMembers(Gradient&, NamedFieldReader&);
template void TransferGradientMembers(Gradient&, SwappedBinaryReader&);
template void TransferGradientMembers(Gradient&, LayoutTreeBuilder&);
template void TransferGradientMembers(Gradient&, ReferenceRemapper&);
template void TransferGradientMembers(Gradient&, BinaryReader&);
template void TransferGradientMembers(Gradient&, BinaryWriter&);
