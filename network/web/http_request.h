// HttpRequest: the small request object of the telemetry client's uploads and downloads. It hands its
// address, body and headers to StartWebRequest as one request, is polled by Update once per frame
// (it never blocks), parses the returned header text and classifies the outcome (200 to 204
// succeed), and passes the body to an attached HttpResponseSink.
//
// Response header names are stored upper-cased and GetResponseHeader retries a name in upper case;
// request headers are looked up exactly.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "network/web/stream_download.h"

class StreamBase;
class HttpResponseSink;

constexpr int32_t kHttpRequestPending = 0;
constexpr int32_t kHttpRequestSucceeded = 1;
constexpr int32_t kHttpRequestFailed = 2;

namespace HttpResponse {
// Parses header text (lines split at line feeds) into headers and a status. The status comes from a
// status line before the first header, and a status text (when not null) overrides it. A response
// with neither is status 0: nothing was received. True when the text held at least one line.
bool Parse(const char* headerText, StreamDownloadHeaderMap* headers, uint32_t* status, const char* statusText);
}  // namespace HttpResponse

class HttpRequest {
 public:
  HttpRequest() = default;
  virtual ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  virtual void SetUrl(const char* text) { address_ = text; }
  // The bytes are not owned; they are read when the request starts.
  virtual void SetBody(const void* body, int32_t length);
  virtual void Reset();
  virtual bool Start();
  virtual bool Send() { return Start(); }
  virtual bool IsDone();
  virtual bool IsRunning();
  virtual void Update();
  virtual uint32_t GetStatus();
  virtual int32_t GetState() const { return state_; }
  virtual void SetSink(HttpResponseSink* sink) { sink_ = sink; }
  virtual void SetRequestHeader(const char* name, const char* value);
  virtual const CoreString* GetRequestHeader(const char* name) const;
  virtual const CoreString* GetResponseHeader(const char* name);
  virtual StreamDownloadHeaderMap& RequestHeaders() { return requestHeaders_; }
  // entry point of the HTTP request interface: the response header map; no caller in game.
  virtual const StreamDownloadHeaderMap& ResponseHeaders();
  const CoreString& GetUrl() const { return address_; }

 private:
  void Poll();
  void ReleaseRequest();

  CoreString address_;
  const void* body_ = nullptr;
  int32_t bodyLength_ = 0;
  HttpResponseSink* sink_ = nullptr;
  StreamBase* request_ = nullptr;
  uint32_t status_ = 0;
  int32_t state_ = kHttpRequestPending;
  StreamDownloadHeaderMap requestHeaders_;
  StreamDownloadHeaderMap responseHeaders_;
};
