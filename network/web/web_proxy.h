// The proxy of one transfer, and the TLS library's lock table.
//
// A transfer's proxy comes from the environment: no_proxy lists the hosts reached directly, then
// https_proxy (for https addresses) or http_proxy names the proxy. There is no system proxy store on
// this platform, so the system step answers "no configuration"; the list form it would give
// ("host:port" for every scheme, or "scheme=host:port;...") is parsed by SelectProxyFromList.
#pragma once

#include <cstddef>

#include "foundation/text/core_string.h"

// Sets the proxy options of one libcurl easy handle for the address.
void ApplyProxySettings(void* easyHandle, const char* address);
// The proxy a system list gives for http: the text after "http=" up to the next ';', or the whole
// first entry of a list without '='; empty when the list names none.
CoreString SelectProxyFromList(const char* list);
// Sets CURLOPT_PROXY to the list's text from start up to the next ';' (or the end).
void SetProxyFromList(void* easyHandle, const char* list, size_t start);
// The platform's per-user proxy list; false when there is none (always, here).
bool ReadSystemProxyList(CoreString* listOut);

// One mutex per lock the TLS library asks for, installed before the first transfer and removed after
// the last. The library in use locks itself and asks for one lock it never takes.
void InstallCryptoLocks();
void RemoveCryptoLocks();
// entry point for tests' checks: how many crypto locks are made; game has no reader.
int GetCryptoLockCount();
void CryptoLockCallback(int mode, int index, const char* file, int line);
