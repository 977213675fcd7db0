#include "app/services/service_message_router.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "serialization/json/json_reader.h"

namespace {
constexpr MemoryTag kMemoryTagServiceRouter = 5;
}  // namespace

ServiceMessageRouter* ServiceMessageRouter::Create() {
  void* memory = AllocateAligned(sizeof(ServiceMessageRouter), kMemoryTagServiceRouter, alignof(ServiceMessageRouter),
                                 __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate the service message router");
    return nullptr;
  }
  return new (memory) ServiceMessageRouter();
}

ServiceMessageRouter::~ServiceMessageRouter() {
  for (auto& entry : listeners_) {
    entry.second->~CallbackList();
    FreeTagged(entry.second, kMemoryTagServiceRouter);
  }
}

void ServiceMessageRouter::AddRef() { references_.fetch_add(1, std::memory_order_relaxed); }

void ServiceMessageRouter::Release() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  this->~ServiceMessageRouter();
  FreeTagged(this, kMemoryTagServiceRouter);
}

CallbackList* ServiceMessageRouter::GetListeners(const char* key) {
  const std::string name(key != nullptr ? key : "");
  auto found = listeners_.find(name);
  if (found != listeners_.end()) return found->second;
  void* memory = AllocateAligned(sizeof(CallbackList), kMemoryTagServiceRouter, alignof(CallbackList), __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate the listener list of \"%s\"", name.c_str());
    return nullptr;
  }
  CallbackList* list = new (memory) CallbackList();
  listeners_.emplace(name, list);
  return list;
}

void ServiceMessageRouter::RemoveListener(const char* key, ServiceListener function, void* userData) {
  auto found = listeners_.find(std::string(key != nullptr ? key : ""));
  if (found == listeners_.end()) return;
  CallbackList& list = *found->second;
  const CallbackFunction target = ToCallbackFunction(function);
  for (uint32_t i = 0; i < list.count; ++i) {
    if (list.entries[i].function != target || list.entries[i].userData != userData) continue;
    for (uint32_t j = i + 1; j < list.count; ++j) list.entries[j - 1] = list.entries[j];
    list.entries[--list.count] = CallbackEntry{};
    return;
  }
}

void ServiceMessageRouter::Dispatch(const char* text, size_t length) {
  // Through the JSON reader, which refuses answers nested too deep for the document to be walked
  // and freed, or too large for the memory left; a refused answer has no members.
  JsonReader reader;
  const std::string terminated(text != nullptr ? text : "", text != nullptr ? length : 0);
  if (!reader.Construct(terminated.c_str(), 0, kMemoryTagServiceRouter, false, nullptr)) reader.document.SetObject();
  const JsonValue& document = reader.document;
  for (auto& entry : listeners_) {
    const std::string& key = entry.first;
    if (!document.HasMember(key.c_str())) continue;
    const std::string keyCopy = key;  // a listener may subscribe further keys while it runs
    entry.second->InvokeAllWith<void, const char*, const JsonValue*>(keyCopy.c_str(), &document);
  }
}
