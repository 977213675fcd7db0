// Subsystems that define messages of their own enter them into the built-in list once: again after
// the list was released, never twice while it lives.
#pragma once

#include <initializer_list>

#include "objects/entities/component_messages.h"

inline void EnterBuiltinMessages(std::initializer_list<MessageDescriptor*> descriptors) {
  MessageDescriptorList* list = GetBuiltinMessageList();
  if (list == nullptr) return;
  for (MessageDescriptor* descriptor : descriptors) {
    bool listed = false;
    for (const MessageDescriptorList::Node* node = list->GetFirst(); node != nullptr && !listed; node = node->next) {
      listed = node->descriptor == descriptor;
    }
    if (!listed) list->Append(descriptor);
  }
}
