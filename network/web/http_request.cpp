/*
 * Runs one web request at a time and turns its answer into a status, a header map and a success or
 * failure state. Start clears the last answer and issues the request, Poll parses the new one when
 * it is done, and Update hands the result to the sink. The request's reference is dropped on
 * delivery, on Reset or on destruction.
 */
#include "network/web/http_request.h"

#include <cstring>

#include "network/web/response_file_writer.h"
#include "objects/interfaces/web_request_interface.h"
#include "render/pipeline/shaders/shader_data.h"

namespace {

constexpr const char* kStatusLinePrefix = "HTTP/";
constexpr const char kNameValueSeparator[] = ": ";

}  // namespace

bool HttpResponse::Parse(const char* headerText, StreamDownloadHeaderMap* headers, uint32_t* status,
                         const char* statusText) {
  *status = 0;
  bool anyLine = false;
  bool headerSeen = false;
  const char* text = headerText != nullptr ? headerText : "";
  const size_t total = std::strlen(text);
  const size_t prefixLength = std::strlen(kStatusLinePrefix);
  size_t start = 0;
  while (start < total) {
    const char* lineFeed = static_cast<const char*>(std::memchr(text + start, '\n', total - start));
    const size_t end = lineFeed != nullptr ? static_cast<size_t>(lineFeed - text) : total;
    const char* line = text + start;
    size_t length = end - start;
    start = end + 1;
    anyLine = true;
    // The line end's carriage return is not part of a value (an entity tag must compare equal).
    if (length > 0 && line[length - 1] == '\r') --length;
    // Several status lines may come before the first header; each one with a blank replaces the
    // status of the one before.
    if (!headerSeen && length >= prefixLength && std::memcmp(line, kStatusLinePrefix, prefixLength) == 0) {
      const char* blank = static_cast<const char*>(std::memchr(line, ' ', length));
      if (blank != nullptr) {
        const char* second = blank + 1;
        while (second < line + length && *second == ' ') ++second;
        *status = ReadHttpStatusDigits(second, static_cast<size_t>(line + length - second), nullptr);
      }
      continue;
    }
    // The first colon and blank split the line, so a value may contain more of them. For "ETag:
    // abc" the separator is 4, the name is stored as ETAG, and the value starts at 6 with length 9
    // - 4 - 2 = 3.
    size_t separator = SIZE_MAX;
    for (size_t i = 0; i + 1 < length; ++i) {
      if (line[i] == kNameValueSeparator[0] && line[i + 1] == kNameValueSeparator[1]) {
        separator = i;
        break;
      }
    }
    // Lines without a separator, the empty one included, are skipped and do not end the parse.
    if (separator == SIZE_MAX) continue;
    CoreString name(line, separator);
    (*headers)[ToUpperAscii(name.CStr())] = CoreString(line + separator + 2, length - separator - 2);
    headerSeen = true;
  }
  if (statusText != nullptr) *status = ReadHttpStatusDigits(statusText, std::strlen(statusText), nullptr);
  return anyLine;
}

HttpRequest::~HttpRequest() { ReleaseRequest(); }

void HttpRequest::SetBody(const void* body, int32_t length) {
  body_ = body;
  bodyLength_ = length;
}

void HttpRequest::ReleaseRequest() {
  if (request_ != nullptr) ReleaseStreamReference(request_);
  request_ = nullptr;
}

// Address, body, request headers and sink stay, so the same request can be started again. Pointers
// from GetResponseHeader end here with the cleared map.
void HttpRequest::Reset() {
  status_ = 0;
  state_ = kHttpRequestPending;
  responseHeaders_.clear();
  ReleaseRequest();
  if (sink_ != nullptr) sink_->Reset();
}

bool HttpRequest::Start() {
  Reset();
  WebRequestHeaders headers;
  headers.reserve(requestHeaders_.size());
  for (const auto& [name, value] : requestHeaders_) headers.push_back(WebRequestHeader{name, value});
  const size_t length = bodyLength_ > 0 ? static_cast<size_t>(bodyLength_) : 0;
  request_ = StartWebRequest(address_, body_, length, headers, WebRequestArchiveOptions{});
  // After a failed start there is no request, so Update never calls the sink; the caller learns of
  // it only from this result.
  return request_ != nullptr;
}

bool HttpRequest::IsDone() { return request_ != nullptr && request_->IsDone(); }

bool HttpRequest::IsRunning() { return request_ != nullptr && !request_->IsDone(); }

void HttpRequest::Poll() {
  // The state check makes the parse run once per start, and IsDone is false without a request, so
  // the pointer is valid below.
  if (state_ != kHttpRequestPending || !IsDone()) return;
  const CoreString headerText = request_->GetResponseHeaderText();
  HttpResponse::Parse(headerText.CStr(), &responseHeaders_, &status_, request_->GetErrorText());
  // Any other status fails, so 206 and 304 do as well.
  state_ = status_ >= 200 && status_ <= 204 ? kHttpRequestSucceeded : kHttpRequestFailed;
}

uint32_t HttpRequest::GetStatus() {
  Poll();
  return status_;
}

const StreamDownloadHeaderMap& HttpRequest::ResponseHeaders() {
  Poll();
  return responseHeaders_;
}

void HttpRequest::Update() {
  if (sink_ == nullptr || request_ == nullptr) return;
  if (!IsDone()) return;
  Poll();
  if (state_ == kHttpRequestSucceeded) {
    const uint8_t* data = request_->GetBody();
    const size_t size = request_->GetBodySize();
    // The sink gets the bytes while the request that lends them is still held. The release then
    // comes before the outcome call: done afterwards, it would drop a request that the callback
    // had just started.
    sink_->OnBody(data, size);
    ReleaseRequest();
    sink_->OnSucceeded();
  } else {
    ReleaseRequest();
    sink_->OnFailed();
  }
}

void HttpRequest::SetRequestHeader(const char* name, const char* value) { requestHeaders_[CoreString(name)] = value; }

const CoreString* HttpRequest::GetRequestHeader(const char* name) const {
  auto found = requestHeaders_.find(CoreString(name));
  return found != requestHeaders_.end() ? &found->second : nullptr;
}

const CoreString* HttpRequest::GetResponseHeader(const char* name) {
  auto found = responseHeaders_.find(CoreString(name));
  // Parsed names are upper-cased, so "ETag" is found on this second try. Nothing here polls: the
  // map is empty until Update, GetStatus or ResponseHeaders has parsed the answer.
  if (found == responseHeaders_.end()) found = responseHeaders_.find(ToUpperAscii(name));
  return found != responseHeaders_.end() ? &found->second : nullptr;
}
