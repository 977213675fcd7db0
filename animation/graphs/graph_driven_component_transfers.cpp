// The stored form of GraphDrivenComponent: the switchable component's fields and an alignment step,
// nothing of its own. The forms that carry names (the layout tree and the named reader) keep those
// fields in one sub-record for the base class, so a named read of another stored type goes through
// the reader's conversion.
#include "animation/graphs/graph_driven_component.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

// The base class's fields as one record of their own.
struct GraphDrivenBase {
  static constexpr const char* kTransferTypeName = "EnableableComponent";
  GraphDrivenComponent* component;

  template <class Archive>
  void Transfer(Archive& archive) {
    component->TransferBase(archive);
  }
};

}  // namespace

template <class Archive>
void GraphDrivenComponent::TransferBase(Archive& archive) {
  EnableableComponent::Transfer(archive);
}

template <class Archive>
void GraphDrivenComponent::Transfer(Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder || Archive::kKind == ArchiveKind::kNamedFieldReader) {
    GraphDrivenBase base{this};
    archive.Transfer(base, kGraphDrivenBaseFieldName);
  } else {
    EnableableComponent::Transfer(archive);
  }
  archive.Align();
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(GraphDrivenComponent)
ENGINE_INSTANTIATE_TRANSFERS(GraphDrivenComponent);
