// A script download handler's managed object: the receiver that calls the object's own
// ReceiveData(byte[] data, int dataLength) -> bool, ReceiveContentLength(ulong length),
// CompleteContent() and GetProgress() -> float, each optional, looked up once per receiver. The
// web-request class cache (the byte class the chunk arrays are made of) is built and freed with the
// engine's other script class caches.
#pragma once

#include <cstdint>

#include "network/web/web_request_handlers.h"
#include "objects/interfaces/script_runtime_interface.h"

class ManagedDownloadReceiver final : public ScriptDownloadReceiver {
 public:
  // Holds the object by a strong handle; null (reported) for a null object or without memory.
  static ManagedDownloadReceiver* Create(ManagedObject* object);
  static void Destroy(ManagedDownloadReceiver* receiver);
  ManagedDownloadReceiver(const ManagedDownloadReceiver&) = delete;
  ManagedDownloadReceiver& operator=(const ManagedDownloadReceiver&) = delete;

  void* NewByteArray(uint32_t length, uint8_t** bytes) override;
  ScriptCallOutcome ReceiveData(void* array, int32_t count, bool* keepGoing) override;
  ScriptCallOutcome ReceiveContentLength(uint64_t length) override;
  // Runs on a job worker: attaches the thread to the runtime for the call when it is not.
  ScriptCallOutcome CompleteContent() override;
  ScriptCallOutcome GetProgress(float* progress) override;

  // The handler copies every chunk into this managed byte array (null: a new array per chunk). The
  // array is pinned while it is set, since the handler keeps its address.
  void SetPreallocatedArray(ScriptDownloadHandler* handler, ManagedObject* array);

 private:
  ManagedDownloadReceiver() = default;
  ~ManagedDownloadReceiver();
  ManagedObject* Object() const;

  uint32_t objectHandle_ = 0;
  uint32_t arrayHandle_ = 0;
  ManagedMethodRef receiveData_;
  ManagedMethodRef receiveContentLength_;
  ManagedMethodRef completeContent_;
  ManagedMethodRef getProgress_;
};

// The web-request class cache's entries in the engine's list (once per process).
void RegisterWebRequestScriptClassCache();
// The cache's byte class, the element class of the family's byte arrays (null without a runtime).
struct ManagedClass;
ManagedClass* GetWebRequestByteClass();
