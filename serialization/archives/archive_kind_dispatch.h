// Runs code written once for every archive type on the archive type of a kind known at run time:
// `visit` is a lambda with a type parameter (`[&]<class Archive>() { ... }`), called with the class of
// the kind; an unknown kind gives the result's empty value.
#pragma once

#include "objects/core/archive_types.h"
#include "serialization/archives/transfer.h"

class JsonWriter;
class JsonReader;

template <class Visit>
auto VisitArchiveKind(ArchiveKind kind, Visit&& visit) -> decltype(visit.template operator()<BinaryReader>()) {
  switch (kind) {
    case ArchiveKind::kNamedFieldReader: return visit.template operator()<NamedFieldReader>();
    case ArchiveKind::kSwappedBinaryReader: return visit.template operator()<SwappedBinaryReader>();
    case ArchiveKind::kLayoutTreeBuilder: return visit.template operator()<LayoutTreeBuilder>();
    case ArchiveKind::kReferenceRemapper: return visit.template operator()<ReferenceRemapper>();
    case ArchiveKind::kBinaryReader: return visit.template operator()<BinaryReader>();
    case ArchiveKind::kBinaryWriter: return visit.template operator()<BinaryWriter>();
    case ArchiveKind::kJsonWriter: return visit.template operator()<JsonWriter>();
    case ArchiveKind::kJsonReader: return visit.template operator()<JsonReader>();
  }
  return {};
}
