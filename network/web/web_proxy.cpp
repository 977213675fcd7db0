/*
 * Chooses the proxy of a libcurl handle from environment variables, falling back to a system list
 * that this platform does not supply, and keeps the mutex array behind the TLS library's locking
 * callback. The two parts share no state. Both list readers cut an entry at ';', counting from an
 * offset such as ProxyListStart finds. The lock array must be in place before the callback is set
 * and must outlive it, which fixes the order of steps in install and remove.
 */
#include "network/web/web_proxy.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "app/content/asset_download_operation.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"

namespace {

Mutex* gCryptoLocks = nullptr;
int gCryptoLockCount = 0;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// "https=b:81;http=a:80" gives 16, just past the key found at 11; "a:80" has no '=' and gives 0.
// "https=b:81" alone clears found, and the 0 returned then is no usable offset.
size_t ProxyListStart(const char* list, bool* found) {
  *found = true;
  const char* key = std::strstr(list, "http=");
  if (key != nullptr) return static_cast<size_t>(key - list) + 5;
  if (std::strchr(list, '=') == nullptr) return 0;
  *found = false;
  return 0;
}

}  // namespace

void ApplyProxySettings(void* easyHandle, const char* address) {
  CURL* handle = static_cast<CURL*>(easyHandle);
  const char* bypass = std::getenv("no_proxy");
  if (bypass != nullptr) {
    LogFormatted("web: hosts reached without a proxy: %s\n", bypass);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, bypass);
  }
  // A null address counts as not secure and so reads http_proxy.
  const bool secure = address != nullptr && StartsWith(address, "https:");
  const char* proxy = std::getenv(secure ? "https_proxy" : "http_proxy");
  if (proxy != nullptr && proxy[0] != '\0') {
    // Logged without the user and password a proxy address may carry.
    LogFormatted("web: proxy from the environment: %s\n", MakeLoggableUrl(CoreString(proxy)).CStr());
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy);
    return;
  }
  CoreString list;
  if (!ReadSystemProxyList(&list)) return;
  bool found = false;
  size_t start = ProxyListStart(list.CStr(), &found);
  if (found) SetProxyFromList(handle, list.CStr(), start);
}

CoreString SelectProxyFromList(const char* list) {
  bool found = false;
  size_t start = ProxyListStart(list, &found);
  if (!found) return CoreString();
  const char* begin = list + start;
  const char* end = std::strchr(begin, ';');
  return CoreString(begin, end != nullptr ? static_cast<size_t>(end - begin) : std::strlen(begin));
}

void SetProxyFromList(void* easyHandle, const char* list, size_t start) {
  const char* begin = list + start;
  const char* end = std::strchr(begin, ';');
  // The entry may end at a ';' in mid-list, while libcurl wants terminated text, hence the copy.
  // libcurl copies string options, so this one may die on return.
  CoreString proxy(begin, end != nullptr ? static_cast<size_t>(end - begin) : std::strlen(begin));
  curl_easy_setopt(static_cast<CURL*>(easyHandle), CURLOPT_PROXY, proxy.CStr());
}

bool ReadSystemProxyList(CoreString*) { return false; }

void InstallCryptoLocks() {
  if (gCryptoLocks != nullptr) return;
  const int count = CRYPTO_num_locks();
  Mutex* locks = new (std::nothrow) Mutex[static_cast<size_t>(count)];
  if (locks == nullptr) {
    ENGINE_ERROR("The TLS library's %d locks could not be allocated", count);
    return;
  }
  // Array and count are set before the callback, which reads both and ignores calls while the
  // array is null.
  gCryptoLocks = locks;
  gCryptoLockCount = count;
  CRYPTO_set_locking_callback(&CryptoLockCallback);
}

void RemoveCryptoLocks() {
  if (gCryptoLocks == nullptr) return;
  CRYPTO_set_locking_callback(nullptr);
  delete[] gCryptoLocks;
  gCryptoLocks = nullptr;
  gCryptoLockCount = 0;
}

int GetCryptoLockCount() { return gCryptoLockCount; }

void CryptoLockCallback(int mode, int index, const char*, int) {
  if (gCryptoLocks == nullptr || index < 0 || index >= gCryptoLockCount) return;
  // Bit 1 is CRYPTO_LOCK; read and write requests alike take the same exclusive mutex.
  if ((mode & 1) != 0) {
    gCryptoLocks[index].Lock();
  } else {
    gCryptoLocks[index].Unlock();
  }
}
