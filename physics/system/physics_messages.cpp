#include "physics/system/physics_messages.h"

MessageDescriptor RigidBodyChangedMessage{"RigidBodyChanged", 0, kMessageIdNone, nullptr, 0};
MessageDescriptor RootMotionMessage{"RootMotion", 0, kMessageIdNone, nullptr, 0};

void AppendPhysicsMessages() {
  MessageDescriptorList* list = GetBuiltinMessageList();
  if (list == nullptr) return;
  for (MessageDescriptor* descriptor : {&RigidBodyChangedMessage, &RootMotionMessage}) {
    bool listed = false;
    for (const MessageDescriptorList::Node* node = list->GetFirst(); node != nullptr; node = node->next) {
      if (node->descriptor == descriptor) listed = true;
    }
    if (!listed) list->Append(descriptor);
  }
}
