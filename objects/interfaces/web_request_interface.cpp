/*
 * Forwards each request to the installed service, or to a built-in one that returns null while
 * none is installed.
 */
#include "objects/interfaces/web_request_interface.h"

#include <atomic>

namespace {

WebRequestService gDefaultService;
std::atomic<WebRequestService*> gService{nullptr};

}  // namespace

StreamBase* WebRequestService::StartWebRequest(const CoreString&, const void*, size_t, const WebRequestHeaders&,
                                               const WebRequestArchiveOptions&) {
  return nullptr;
}

// Release here pairs with the acquire in GetWebRequestService, so a thread that sees the pointer
// also sees the service's earlier set-up. Only the address is kept.
void SetWebRequestService(WebRequestService* service) { gService.store(service, std::memory_order_release); }

WebRequestService& GetWebRequestService() {
  WebRequestService* service = gService.load(std::memory_order_acquire);
  return service != nullptr ? *service : gDefaultService;
}

StreamBase* StartWebRequest(const CoreString& url, const void* body, size_t bodyLength,
                            const WebRequestHeaders& headers, const WebRequestArchiveOptions& options) {
  return GetWebRequestService().StartWebRequest(url, body, bodyLength, headers, options);
}
