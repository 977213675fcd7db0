#include "objects/entities/component.h"

#include "foundation/reporting/report.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"

TypeInfo ContentObject::typeInfo;
TypeInfo Component::typeInfo;

Object* Component::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<Component>(memoryTag, creationMode);
}

const char* Component::GetName() const {
  return owner_ != nullptr ? owner_->GetName() : GetObjectClassName(this);
}

void Component::SetName(const char* name) {
  if (owner_ != nullptr) owner_->SetName(name);
}

void Component::CheckConsistency() {
  if (owner_ == nullptr || owner_->FindComponentIndex(this) >= 0) return;
  ReportFormatted(kReportError, __FILE__, __LINE__, owner_->GetObjectId(),
                  "A component of class '%s' names an Entity as its owner that does not hold it; it is added",
                  GetObjectClassName(this));
  // Only the slot: whoever runs the repairs sets every object up after all are repaired, and setting
  // this one up now would read links (a transform's children) that later repairs still mend.
  Entity* owner = owner_;
  if (!owner->AppendComponentNoNotify(this)) return;
  SetPerObjectBits(owner->GetPerObjectBits());
  owner->UpdateCombinedComponentFlags();
}

bool Component::SendMessageToEntity(const MessageDescriptor& descriptor, const MessagePayload& payload) {
  return owner_ != nullptr && ::SendMessageToEntity(owner_, descriptor, payload);
}
