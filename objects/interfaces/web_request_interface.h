// Web requests, as the networking layer provides them to the rest of the engine: one request per
// download (with an optional body and header fields), shared by reference counting, polled for its
// progress and outcome, waited for or aborted. A request whose body is a pack archive streams it into
// an archive load and yields the loaded archive's object id.
//
// Until the networking layer installs its service, the default answers that no request can be made:
// StartWebRequest returns null and callers end their operation with an error. Nothing in the engine
// has a built-in service address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"

struct WebRequestHeader {
  CoreString name;
  CoreString value;
};
using WebRequestHeaders = std::vector<WebRequestHeader>;

// What a download of an asset archive asks of the request besides the url.
struct WebRequestArchiveOptions {
  uint8_t storeInCache = 0;  // keep the archive in the content cache
  Hash128 versionHash;       // the version the archive must have (zero: any)
  uint32_t expectedCrc = 0;  // 0: no check
};

// The kinds of stream: a plain request of one address, and a download served from the content cache
// when it holds the address's version.
constexpr int32_t kStreamKindWebRequest = 1;
constexpr int32_t kStreamKindCachedDownload = 2;

// The stream family: a request the engine polls for its progress and outcome.
class StreamBase {
 public:
  // The creator holds the first reference.
  virtual void AddReference() = 0;
  virtual void Release() = 0;

  // Thread-priority level 0 (lowest) to 4 (highest) of the request and the loaders it feeds.
  virtual void SetPriority(int32_t level) = 0;
  // The download's progress from 0 to 1, and the second value (the upload's).
  virtual float GetProgress() = 0;
  virtual float GetSecondaryProgress() { return 0.0f; }
  // Null while there is no error message.
  virtual const char* GetErrorText() = 0;
  // The request ended and everything it was asked for succeeded.
  virtual bool IsSucceeded() = 0;
  // The request ended without its result (with or without an error message).
  virtual bool HasFailed() = 0;
  // The server asked for the request to be made again later.
  virtual bool IsRetryRequested() { return false; }
  virtual bool IsDone() = 0;
  // Blocks until the request is done.
  virtual void Wait() = 0;
  virtual void Abort() = 0;

  // The HTTP status, or 0 when none was received.
  virtual int32_t GetResponseCode() { return 0; }
  // The final response's header lines, each ended by CR LF (the status line first); empty when none.
  virtual CoreString GetResponseHeaderText() { return CoreString(); }
  // The received body of a request whose body was not an archive.
  virtual const uint8_t* GetBody() { return nullptr; }
  virtual size_t GetBodySize() { return 0; }
  // The object id of the archive the body carried, once the request is done; 0 when none.
  virtual GlobalObjectId GetLoadedArchiveId() { return 0; }
  // The address the request fetches; empty when it has none.
  virtual CoreString GetAddressText() { return CoreString(); }
  // The level SetPriority last set; normal (2) before any.
  virtual int32_t GetPriority() { return 2; }
  // What kind of stream this is (kStreamKind...).
  virtual int32_t GetStreamKind() { return kStreamKindWebRequest; }
  // The bytes received so far, readable while the transfer runs between LockReceived and
  // UnlockReceived (the buffer may move as it grows). A stream without a transfer of its own gives
  // its body.
  virtual void LockReceived() {}
  virtual void UnlockReceived() {}
  virtual const uint8_t* GetReceivedData() { return GetBody(); }
  virtual uint64_t GetReceivedSize() { return GetBodySize(); }
  // Seconds the rest of the transfer is expected to take; 0 when done or unknown.
  virtual double GetRemainingSeconds() { return 0.0; }

 protected:
  virtual ~StreamBase() = default;
};

class WebRequestService {
 public:
  virtual ~WebRequestService() = default;
  // Creates and starts a request; null when none can be made (the default).
  virtual StreamBase* StartWebRequest(const CoreString& url, const void* body, size_t bodyLength,
                                      const WebRequestHeaders& headers, const WebRequestArchiveOptions& options);
};

// Installing null restores the default.
void SetWebRequestService(WebRequestService* service);
WebRequestService& GetWebRequestService();
// The installed service's StartWebRequest.
StreamBase* StartWebRequest(const CoreString& url, const void* body, size_t bodyLength,
                            const WebRequestHeaders& headers, const WebRequestArchiveOptions& options);
