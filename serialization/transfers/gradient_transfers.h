// The stored form of a colour gradient in every archive kind, one member list for all of them (the
// list of its JSON form): the eight colour keys (four bytes each, kept in stored order in either
// byte order), the colour and alpha key times (16-bit), the mode and the two key counts, then
// alignment. A read gradient keeps at most eight keys of each kind and at least two.
#pragma once

#include "foundation/math/gradient.h"
#include "serialization/transfers/array_transfers.h"

template <class Archive>
void TransferGradientMembers(Gradient& value, Archive& archive);

struct GradientElement {
  static const char* TypeName() { return kTypeNameGradient; }
  static constexpr uint32_t kMinimumStoredSize = 4;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = false;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(Gradient& value, Archive& archive) {
    TransferGradientMembers(value, archive);
  }
  static void DescribeContents(Gradient& value, LayoutTreeBuilder& builder) { TransferGradientMembers(value, builder); }
  static void ReadNamedContents(Gradient& value, NamedFieldReader& reader) { TransferGradientMembers(value, reader); }
  static void Remap(Gradient&, ReferenceRemapper&) {}
};
