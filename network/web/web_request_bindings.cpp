/*
 * Implements the script-facing calls of web requests: each binding finds the native object stored
 * in a managed wrapper, acts on it and turns the result into a managed value or a raised
 * exception. Create bindings fill the wrapper's record, dispose bindings empty it, and getters and
 * setters in between raise if it is empty. Request setters also need the request to be in the
 * created state, which sending ends. Sending yields an operation wrapper; a coroutine that yields
 * it is put on a shared wait list, which the frame step polls and the module's stop drops. Raising
 * skips C++ destructors, so the order of checks and string scopes matters throughout.
 */
#include "network/web/web_request_bindings.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "network/web/web_content_handlers.h"
#include "network/web/web_request.h"
#include "network/web/web_request_handlers.h"
#include "network/web/web_request_managed_receiver.h"
#include "objects/core/object_table.h"
#include "render/textures/texture2d.h"
#include "network_web_script_bindings.gen.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/components/script_component.h"
#include "scripting/coroutines/script_coroutines.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Turns a wrapper into a native reference, or raises. The raise does not return, so the
// dereference is reached only with a non-null pointer. T has to match what the create binding
// stored in the wrapper, either the same type or a base of it.
template <class T>
T& NativeOrRaise(ManagedObject* wrapper, const char* goneText) {
  T* native = ReadWrapperRecord<T>(wrapper);
  // The text goes through "%s" rather than being the format itself, so a percent sign in it would
  // be printed and not interpreted.
  if (native == nullptr) RaiseNullObjectExceptionFormatted("%s", goneText);
  return *native;
}

WebRequest& RequestOf(ManagedObject* self) { return NativeOrRaise<WebRequest>(self, kWebRequestGoneText); }

// The gate shared by the request's setters: a disposed request raises the null-object exception, a
// sent one raises class D. The setters call it before they build a CoreString, because a raise
// past a live string would skip its destructor.
WebRequest& ModifiableRequestOf(ManagedObject* self) {
  WebRequest& request = RequestOf(self);
  if (request.GetState() != kWebRequestStateCreated) RaiseExceptionClassD("%s", kWebRequestSentText);
  return request;
}

// A setter's code other than success raises with the code's message (the texts are static).
void RaiseForCode(WebRequestError code) {
  // Returns normally for kWebRequestOk, so a caller can pass a result straight in; any statement
  // after the call runs only on success.
  if (code != kWebRequestOk) RaiseExceptionClassD("%s", GetWebRequestErrorMessage(code));
}

ManagedObject* NewString(const CoreString& text) { return NewManagedString(text.CStr(), static_cast<uint32_t>(text.Size())); }

// Copies native bytes into a new managed byte array. Length 0 gives an empty array, not null; null
// comes back only when the byte class or the array could not be had.
ManagedObject* NewByteArray(const uint8_t* bytes, uint64_t length) {
  ManagedClass* byteClass = GetWebRequestByteClass();
  if (byteClass == nullptr) return nullptr;
  ManagedObject* array = NewManagedArray(byteClass, 1, static_cast<uintptr_t>(length));
  // With length 0 the copy is skipped, so bytes may be null then and no element address is asked
  // for in an empty array.
  if (array != nullptr && length != 0) {
    std::memcpy(ManagedArrayElementAddress(array, 0, 1), bytes, static_cast<size_t>(length));
  }
  return array;
}

// --- the send operation ---

}  // namespace

// Takes the native operation itself, not its wrapper, and gives back the reference that SendNative
// left to the managed side. Null is accepted because a wrapper whose send failed never had an
// operation written into it.
void Body_WebRequestOperation_ReleaseNative(WebRequestOperation* operation) {
  if (operation != nullptr) operation->Release();
}

bool Body_WebRequestOperation_get_isDone(ManagedObject* self) {
  return NativeOrRaise<WebRequestOperation>(self, kWebRequestGoneText).IsDone();
}

float Body_WebRequestOperation_get_progress(ManagedObject* self) {
  return NativeOrRaise<WebRequestOperation>(self, kWebRequestGoneText).GetProgress();
}

namespace {

// --- requests ---

}  // namespace

// The wrapper takes over the reference that Create returns; DisposeNative gives it back.
void Body_WebRequest_Create(ManagedObject* self) {
  if (self == nullptr) return;
  // Before the module starts Create reports (error, flags 0x10) and the wrapper stays empty.
  WriteWrapperRecord(self, WebRequest::Create());
}

// A second call finds the record empty and returns, so disposing twice is harmless, unlike the
// other request bindings, which raise on an empty wrapper.
void Body_WebRequest_DisposeNative(ManagedObject* self) {
  WebRequest* request = ReadWrapperRecord<WebRequest>(self);
  if (request == nullptr) return;
  // Release gives up only the wrapper's reference, and another holder may keep the request alive,
  // so the abort has to be asked for explicitly while the pointer is still held.
  request->Abort();
  // The record is emptied before the release so that the wrapper never points at a request that
  // the release may have destroyed.
  WriteWrapperRecord(self, nullptr);
  request->Release();
}

namespace {

// The common managed types' entry; without a script manager (no table), the class beside the
// request's own in the engine assembly.
ManagedClass* OperationClass(ManagedObject* request) {
  const CommonManagedTypes* common = FindCommonManagedTypes();
  if (common != nullptr && common->webRequestOperationClass != nullptr) return common->webRequestOperationClass;
  // The request's own class leads to the image to search, so the lookup by name needs no other
  // knowledge of where the engine assembly is.
  ManagedImage* image = gScriptRuntimeApi.RuntimeClassGetImage(gScriptRuntimeApi.RuntimeObjectGetClass(request));
  return image != nullptr ? gScriptRuntimeApi.RuntimeClassFromName(image, "GameEngine", "WebRequestOperation") : nullptr;
}

}  // namespace

// Sends the request and returns the wrapper of its operation. Checks and allocations come first,
// in an order that leaves nothing native to release when an early one raises; the wrapper gets its
// record only after the send was accepted.
ManagedObject* Body_WebRequest_SendNative(ManagedObject* self) {
  WebRequest& request = RequestOf(self);
  if (request.GetState() != kWebRequestStateCreated) RaiseExceptionClassD("%s", kWebRequestSendTwiceText);
  ManagedClass* operationClass = OperationClass(self);
  if (operationClass == nullptr) RaiseExceptionClassD("%s", "The engine assembly has no web request operation class");
  // The managed wrapper is made before the native operation: if this fails, there is no operation
  // yet that would have to be released before the raise.
  ManagedObject* wrapper = NewManagedObject(operationClass);
  if (wrapper == nullptr) RaiseExceptionClassD("%s", GetWebRequestErrorMessage(kWebRequestOutOfMemory));
  // One reference for the managed side (released by its finalizer), one the request holds.
  WebRequestOperation* operation = WebRequestOperation::Create(&request);
  if (operation == nullptr) RaiseExceptionClassD("%s", GetWebRequestErrorMessage(kWebRequestOutOfMemory));
  // The request gets its operation before Send runs, and Send is skipped if the operation was not
  // accepted. Either failure ends in the same cleanup below.
  WebRequestError code = request.SetOperation(operation);
  if (code == kWebRequestOk) code = request.Send();
  if (code != kWebRequestOk) {
    // Gives back the reference meant for the managed side. The wrapper was not filled yet, so its
    // finalizer has no operation to release and the reference is not given back twice.
    operation->Release();
    RaiseForCode(code);
  }
  WriteWrapperRecord(wrapper, operation);
  return wrapper;
}

void Body_WebRequest_Abort(ManagedObject* self) { RequestOf(self).Abort(); }

ManagedObject* Body_WebRequest_get_url(ManagedObject* self) { return NewString(RequestOf(self).GetUrl()); }

// The state check runs before the string exists, so a raise for a sent request leaves no string
// behind.
void Body_WebRequest_set_url(ManagedObject* self, ManagedObject* url) {
  WebRequest& request = ModifiableRequestOf(self);
  CoreString text;
  ManagedStringToCoreString(text, url);
  request.SetUrl(text.CStr());
}

int32_t Body_WebRequest_get_method(ManagedObject* self) { return RequestOf(self).GetMethod(); }

void Body_WebRequest_set_method(ManagedObject* self, int32_t method) { ModifiableRequestOf(self).SetMethod(method); }

ManagedObject* Body_WebRequest_get_customMethod(ManagedObject* self) { return NewString(RequestOf(self).GetCustomMethod()); }

void Body_WebRequest_set_customMethod(ManagedObject* self, ManagedObject* verb) {
  WebRequest& request = ModifiableRequestOf(self);
  CoreString text;
  ManagedStringToCoreString(text, verb);
  request.SetCustomMethod(text.CStr());
}

int32_t Body_WebRequest_get_redirectLimit(ManagedObject* self) { return RequestOf(self).GetRedirectLimit(); }

// Two different refusals are possible: a limit above kWebRedirectLimitMax raises class B here with
// the allowed maximum in the text, and any other value that SetRedirectLimit refuses raises class
// D with the message of its code.
void Body_WebRequest_set_redirectLimit(ManagedObject* self, int32_t limit) {
  WebRequest& request = ModifiableRequestOf(self);
  if (limit > kWebRedirectLimitMax) {
    RaiseExceptionClassB("The redirect limit may be at most %d (or -1 for no limit)", kWebRedirectLimitMax);
  }
  RaiseForCode(request.SetRedirectLimit(limit));
}

bool Body_WebRequest_get_chunkedTransfer(ManagedObject* self) { return RequestOf(self).GetChunkedTransfer(); }

void Body_WebRequest_set_chunkedTransfer(ManagedObject* self, bool chunked) { ModifiableRequestOf(self).SetChunkedTransfer(chunked); }

bool Body_WebRequest_get_useContinue(ManagedObject* self) { return RequestOf(self).GetUseContinue(); }

void Body_WebRequest_set_useContinue(ManagedObject* self, bool useContinue) { ModifiableRequestOf(self).SetUseContinue(useContinue); }

namespace {

// Looks a header up by a managed name and returns its value as a new managed string. Both a null
// map and an absent header give null, so the caller cannot tell "no response yet" from "no such
// header".
ManagedObject* FindHeader(const WebRequestHeaderMap* headers, ManagedObject* name) {
  if (headers == nullptr) return nullptr;
  const CoreString* value;
  {
    CoreString key;
    ManagedStringToCoreString(key, name);
    value = headers->Find(key.CStr());
  }
  return value != nullptr ? NewString(*value) : nullptr;
}

}  // namespace

ManagedObject* Body_WebRequest_GetRequestHeader(ManagedObject* self, ManagedObject* name) {
  return FindHeader(&RequestOf(self).GetRequestHeaders(), name);
}

// Converts both strings, lets the request judge them, and raises only after the block has ended.
// The code is declared outside the block so that it outlives the strings.
void Body_WebRequest_SetRequestHeader(ManagedObject* self, ManagedObject* name, ManagedObject* value) {
  WebRequest& request = ModifiableRequestOf(self);
  WebRequestError code;
  {
    CoreString key;
    CoreString text;
    ManagedStringToCoreString(key, name);
    ManagedStringToCoreString(text, value);
    code = request.SetRequestHeader(key.CStr(), text.CStr());
  }
  // The strings are gone before the raise, which skips destructors.
  RaiseForCode(code);
}

// Response headers are handed out only once the request has finished; until then the lookup gets a
// null map and the answer is null.
ManagedObject* Body_WebRequest_GetResponseHeader(ManagedObject* self, ManagedObject* name) {
  WebRequest& request = RequestOf(self);
  return FindHeader(request.IsFinished() ? request.GetResponseHeaders() : nullptr, name);
}

// Returns the names as a managed string array, or null, not an empty array, while the request is
// unfinished or when there are no headers.
ManagedObject* Body_WebRequest_GetResponseHeaderNames(ManagedObject* self) {
  WebRequest& request = RequestOf(self);
  const WebRequestHeaderMap* headers = request.IsFinished() ? request.GetResponseHeaders() : nullptr;
  if (headers == nullptr || headers->Count() == 0) return nullptr;
  std::vector<ManagedObject*> names;
  names.reserve(headers->Count());
  for (const auto& entry : headers->GetEntries()) names.push_back(NewString(entry.first));
  ManagedClass* stringClass =
      gScriptRuntimeApi.RuntimeClassFromName(gScriptRuntimeApi.RuntimeGetCoreImage(), "System", "String");
  return NewManagedPointerArray(names.data(), names.size(), stringClass);
}

int64_t Body_WebRequest_get_responseCode(ManagedObject* self) { return RequestOf(self).GetResponseCode(); }

namespace {

// The managed object of a handler from its script handle; a handler whose object is gone raises.
ManagedObject* HandlerObject(uint32_t handle, const char* goneText) {
  ManagedObject* object = handle != 0 ? GetScriptRuntimeInterface().GetScriptObjectFromHandle(handle) : nullptr;
  if (object == nullptr) RaiseNullObjectExceptionFormatted("%s", goneText);
  return object;
}

}  // namespace

// Null means that no handler was set; a handler that was set but has since been disposed raises
// through HandlerObject.
ManagedObject* Body_WebRequest_get_uploadHandler(ManagedObject* self) {
  UploadHandler* handler = RequestOf(self).GetUploadHandler();
  return handler != nullptr ? HandlerObject(handler->scriptHandle, kUploadHandlerGoneText) : nullptr;
}

// Null removes the handler from the request. A non-null wrapper must still have its native
// handler, otherwise this raises before the request is touched.
void Body_WebRequest_set_uploadHandler(ManagedObject* self, ManagedObject* handler) {
  WebRequest& request = ModifiableRequestOf(self);
  UploadHandler* native = handler != nullptr ? &NativeOrRaise<UploadHandler>(handler, kUploadHandlerGoneText) : nullptr;
  request.SetUploadHandler(native);
}

ManagedObject* Body_WebRequest_get_downloadHandler(ManagedObject* self) {
  DownloadHandler* handler = RequestOf(self).GetDownloadHandler();
  return handler != nullptr ? HandlerObject(handler->scriptHandle, kDownloadHandlerGoneText) : nullptr;
}

void Body_WebRequest_set_downloadHandler(ManagedObject* self, ManagedObject* handler) {
  WebRequest& request = ModifiableRequestOf(self);
  DownloadHandler* native =
      handler != nullptr ? &NativeOrRaise<DownloadHandler>(handler, kDownloadHandlerGoneText) : nullptr;
  request.SetDownloadHandler(native);
}

namespace {

// True for every state other than created, including failed ones, so the progress getters switch
// away from -1 at the send and do not return to it while the state stays past created.
bool IsSentOrDone(const WebRequest& request) { return request.GetState() != kWebRequestStateCreated; }
}  // namespace

float Body_WebRequest_get_downloadProgress(ManagedObject* self) {
  WebRequest& request = RequestOf(self);
  return IsSentOrDone(request) ? request.GetDownloadProgress() : kWebProgressBeforeSend;
}

float Body_WebRequest_get_uploadProgress(ManagedObject* self) {
  WebRequest& request = RequestOf(self);
  return IsSentOrDone(request) ? request.GetUploadProgress() : kWebProgressBeforeSend;
}

uint64_t Body_WebRequest_get_downloadedBytes(ManagedObject* self) { return RequestOf(self).GetDownloadedBytes(); }

uint64_t Body_WebRequest_get_uploadedBytes(ManagedObject* self) { return RequestOf(self).GetUploadedBytes(); }

bool Body_WebRequest_get_isModifiable(ManagedObject* self) { return RequestOf(self).GetState() == kWebRequestStateCreated; }

bool Body_WebRequest_get_isDone(ManagedObject* self) { return RequestOf(self).IsFinished(); }

bool Body_WebRequest_get_isFailed(ManagedObject* self) { return RequestOf(self).GetState() == kWebRequestStateFailed; }

// Gives 0 unless the request has failed, so a request that is still running and one that succeeded
// look the same here; isDone tells them apart.
int32_t Body_WebRequest_get_errorCode(ManagedObject* self) {
  WebRequest& request = RequestOf(self);
  return request.GetState() == kWebRequestStateFailed ? request.GetResult() : 0;
}

// Null unless the request has failed; then the fixed text for the same result code that errorCode
// returns.
ManagedObject* Body_WebRequest_get_error(ManagedObject* self) {
  WebRequest& request = RequestOf(self);
  if (request.GetState() != kWebRequestStateFailed) return nullptr;
  return NewManagedStringFromCString(GetWebRequestErrorMessage(request.GetResult()));
}

namespace {

// --- handlers: the common create and dispose steps ---

template <class Handler>
void BindNewHandler(ManagedObject* self, Handler* handler, void* bindArgument) {
  WriteWrapperRecord(self, handler);
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  // A handler that already carries a handle is unbound first and the handle released after,
  // because the assignment below would otherwise overwrite the handle and leak it.
  if (handler->scriptHandle != 0) {
    handler->Unbind();
    runtime.ReleaseScriptObjectHandle(handler->scriptHandle);
  }
  handler->scriptHandle = runtime.CreateScriptObjectHandle(self);
  handler->Bind(bindArgument);
}

// Undoes BindNewHandler: unbind, release the handle, empty the wrapper, then give up the wrapper's
// reference. The handler may live on if a request still holds it, so it must be left with no way
// back to the managed object. Calling it again finds an empty record and does nothing.
template <class Handler>
void DisposeHandler(ManagedObject* self) {
  Handler* handler = ReadWrapperRecord<Handler>(self);
  if (handler == nullptr) return;
  handler->Unbind();
  if (handler->scriptHandle != 0) GetScriptRuntimeInterface().ReleaseScriptObjectHandle(handler->scriptHandle);
  // Zeroing matters because the handler can outlive this call: HandlerObject takes 0 as gone,
  // whereas a stale number would be looked up as if it were a live handle.
  handler->scriptHandle = 0;
  WriteWrapperRecord(self, nullptr);
  // Last, since this may destroy the handler and the steps above still use it.
  handler->Release();
}

// --- upload handlers ---

}  // namespace

// Null data means an empty body and is passed on as a null pointer with size 0. A zero-length
// array raises instead, before any handler is made; a 3-byte array passes its first element's
// address and size 3.
void Body_RawUploadHandler_CreateRaw(ManagedObject* self, ManagedObject* data) {
  if (self == nullptr) return;
  const void* bytes = nullptr;
  size_t size = 0;
  if (data != nullptr) {
    const uintptr_t length = GetManagedArrayLength(data);
    if (length == 0) RaiseExceptionClassB("%s", "The upload data must not be empty; pass null for an empty body");
    bytes = ManagedArrayElementAddress(data, 0, 1);
    size = static_cast<size_t>(length);
  }
  RawUploadHandler* handler = RawUploadHandler::Create(bytes, size);
  if (handler == nullptr) RaiseExceptionClassD("%s", GetWebRequestErrorMessage(kWebRequestOutOfMemory));
  BindNewHandler(self, handler, self);
}

void Body_UploadHandler_DisposeNative(ManagedObject* self) { DisposeHandler<UploadHandler>(self); }

// A handler that reports size 0 gives an empty byte array through NewByteArray, not null.
ManagedObject* Body_UploadHandler_get_data(ManagedObject* self) {
  UploadHandler& handler = NativeOrRaise<UploadHandler>(self, kUploadHandlerGoneText);
  return NewByteArray(handler.GetData(), handler.GetSize());
}

ManagedObject* Body_UploadHandler_get_contentType(ManagedObject* self) {
  return NewString(NativeOrRaise<UploadHandler>(self, kUploadHandlerGoneText).GetContentType());
}

void Body_UploadHandler_set_contentType(ManagedObject* self, ManagedObject* type) {
  UploadHandler& handler = NativeOrRaise<UploadHandler>(self, kUploadHandlerGoneText);
  CoreString text;
  ManagedStringToCoreString(text, type);
  handler.SetContentType(text.CStr());
}

float Body_UploadHandler_get_progress(ManagedObject* self) { return NativeOrRaise<UploadHandler>(self, kUploadHandlerGoneText).GetProgress(); }

namespace {

// --- download handlers ---

}  // namespace

void Body_BufferDownloadHandler_CreateBuffer(ManagedObject* self) {
  if (self == nullptr) return;
  BufferDownloadHandler* handler = BufferDownloadHandler::Create();
  if (handler == nullptr) RaiseExceptionClassD("%s", GetWebRequestErrorMessage(kWebRequestOutOfMemory));
  BindNewHandler(self, handler, self);
}

namespace {

// Matches the plain function type that OwnReceiver expects. The downcast holds because it is
// handed over only together with a receiver made by ManagedDownloadReceiver::Create.
void DestroyManagedReceiver(ScriptDownloadReceiver* receiver) {
  ManagedDownloadReceiver::Destroy(static_cast<ManagedDownloadReceiver*>(receiver));
}

}  // namespace

void Body_ScriptDownloadHandler_CreateScript(ManagedObject* self) {
  if (self == nullptr) return;
  ScriptDownloadHandler* handler = ScriptDownloadHandler::Create();
  if (handler == nullptr) RaiseExceptionClassD("%s", GetWebRequestErrorMessage(kWebRequestOutOfMemory));
  ManagedDownloadReceiver* receiver = ManagedDownloadReceiver::Create(self);
  if (receiver == nullptr) {
    // Nothing else refers to the handler yet, as neither the wrapper nor a request has seen it, so
    // it must be released here before the raise.
    handler->Release();
    RaiseExceptionClassD("%s", GetWebRequestErrorMessage(kWebRequestOutOfMemory));
  }
  // Ownership passes to the handler before binding, so by the time Bind gets the receiver the
  // handler already knows how to destroy it.
  handler->OwnReceiver(receiver, &DestroyManagedReceiver);
  // Binding joins the pump list.
  BindNewHandler(self, handler, receiver);
}

// Does nothing, without raising, when the handler owns no receiver.
void Body_ScriptDownloadHandler_SetPreallocatedBuffer(ManagedObject* self, ManagedObject* buffer) {
  ScriptDownloadHandler& handler = NativeOrRaise<ScriptDownloadHandler>(self, kScriptDownloadHandlerGoneText);
  auto* receiver = static_cast<ManagedDownloadReceiver*>(handler.GetOwnedReceiver());
  if (receiver != nullptr) receiver->SetPreallocatedArray(&handler, buffer);
}

void Body_TextureDownloadHandler_CreateTexture(ManagedObject* self, bool readable) {
  if (self == nullptr) return;
  // The flag is inverted on the way: readable true passes false to Create, and readable false
  // passes true.
  TextureDownloadHandler* handler = TextureDownloadHandler::Create(!readable);
  if (handler == nullptr) RaiseExceptionClassD("%s", GetWebRequestErrorMessage(kWebRequestOutOfMemory));
  BindNewHandler(self, handler, self);
}

namespace {

// Shared by both archive bindings. The address string is confined to the inner block so that it is
// destroyed before the out-of-memory raise below.
void CreateArchiveHandler(ManagedObject* self, ManagedObject* url, uint32_t checkValue, const Hash128& hash) {
  ArchiveDownloadHandler* handler;
  {
    CoreString address;
    ManagedStringToCoreString(address, url);
    handler = ArchiveDownloadHandler::Create(address.CStr(), checkValue, hash);
  }
  if (handler == nullptr) RaiseExceptionClassD("%s", GetWebRequestErrorMessage(kWebRequestOutOfMemory));
  BindNewHandler(self, handler, self);
}
}  // namespace

void Body_ArchiveDownloadHandler_CreateArchive(ManagedObject* self, ManagedObject* url, uint32_t checkValue) {
  if (self == nullptr) return;
  CreateArchiveHandler(self, url, checkValue, Hash128{});
}

void Body_ArchiveDownloadHandler_CreateArchiveWithHash(ManagedObject* self, ManagedObject* url, ManagedObject* hash, uint32_t checkValue) {
  if (self == nullptr) return;
  Hash128 key;
  // The length is checked before the copy, as the memcpy reads exactly sizeof key.bytes from the
  // array; a null, shorter or longer array raises while nothing native has been made.
  if (hash == nullptr || GetManagedArrayLength(hash) != sizeof key.bytes) {
    RaiseExceptionClassB("The content hash must be %zu bytes", sizeof key.bytes);
  }
  std::memcpy(key.bytes, ManagedArrayElementAddress(hash, 0, 1), sizeof key.bytes);
  CreateArchiveHandler(self, url, checkValue, key);
}

void Body_AudioDownloadHandler_CreateAudio(ManagedObject* self, ManagedObject* url, int32_t audioType) {
  if (self == nullptr) return;
  AudioDownloadHandler* handler;
  {
    CoreString address;
    ManagedStringToCoreString(address, url);
    handler = AudioDownloadHandler::Create(address.CStr(), audioType);
  }
  if (handler == nullptr) RaiseExceptionClassD("%s", GetWebRequestErrorMessage(kWebRequestOutOfMemory));
  BindNewHandler(self, handler, self);
}

void Body_DownloadHandler_DisposeNative(ManagedObject* self) { DisposeHandler<DownloadHandler>(self); }

bool Body_DownloadHandler_get_isDone(ManagedObject* self) { return NativeOrRaise<DownloadHandler>(self, kDownloadHandlerGoneText).IsDone(); }

ManagedObject* Body_BufferDownloadHandler_get_data(ManagedObject* self) {
  DownloadHandler& handler = NativeOrRaise<DownloadHandler>(self, kDownloadHandlerGoneText);
  return NewByteArray(handler.GetData(), handler.GetDataLength());
}

// Missing or empty data gives an empty string rather than null. The bytes are passed on as they
// are, with no look at a declared character set.
ManagedObject* Body_BufferDownloadHandler_get_text(ManagedObject* self) {
  DownloadHandler& handler = NativeOrRaise<DownloadHandler>(self, kDownloadHandlerGoneText);
  const uint64_t length = handler.GetDataLength();
  if (handler.GetData() == nullptr || length == 0) return NewManagedStringFromCString("");
  return NewManagedString(reinterpret_cast<const char*>(handler.GetData()),
                          static_cast<uint32_t>(length > UINT32_MAX ? UINT32_MAX : length));
}

// Raises until the download is done. After that, null means that the handler ended up with no
// texture.
ManagedObject* Body_TextureDownloadHandler_get_texture(ManagedObject* self) {
  TextureDownloadHandler& handler = NativeOrRaise<TextureDownloadHandler>(self, kTextureDownloadHandlerGoneText);
  if (!handler.IsDone()) RaiseExceptionClassD("%s", "The texture is not there before the download is done");
  Texture2D* texture = handler.GetTexture();
  return texture != nullptr ? GetOrCreateScriptObject(texture) : nullptr;
}

ManagedObject* Body_ArchiveDownloadHandler_get_archive(ManagedObject* self) {
  ArchiveDownloadHandler& handler = NativeOrRaise<ArchiveDownloadHandler>(self, kArchiveDownloadHandlerGoneText);
  // What the handler returns is an object id, which is resolved to a script object at each call.
  return GetScriptObjectForObjectId(handler.GetArchive());
}

ManagedObject* Body_AudioDownloadHandler_get_clip(ManagedObject* self) {
  AudioDownloadHandler& handler = NativeOrRaise<AudioDownloadHandler>(self, kAudioDownloadHandlerGoneText);
  return GetOrCreateScriptObject(static_cast<Object*>(handler.GetClip()));
}

namespace {

// --- coroutines waiting for a send operation ---

struct WebRequestWait {
  WebRequestOperation* operation;  // one reference held while waiting
  ScriptCoroutine* record;         // one reference held while waiting
};

// The one wait list, built on first use and shared by registering, resuming, counting and
// dropping. It has no lock, in keeping with the main-thread rule.
std::vector<WebRequestWait>& Waits() {
  static std::vector<WebRequestWait> waits;
  return waits;
}

// Called when a coroutine yields a send operation. False means that the wrapper holds no operation
// and nothing was recorded. The component parameter is unused because the resume step reads
// record->owner, which shows whether the coroutine still has an owner at that time.
bool RegisterWait(ManagedObject* yielded, ScriptComponent*, ScriptCoroutine* record) {
  WebRequestOperation* operation = ReadWrapperRecord<WebRequestOperation>(yielded);
  if (operation == nullptr) return false;
  // Both references are taken before the entry is stored, so the operation and the record stay
  // alive even if script lets go of them while the coroutine waits.
  operation->AddReference();
  ++record->refCount;
  Waits().push_back({operation, record});
  return true;
}

}  // namespace

void RegisterWebRequestBindings() {
  RegisterWebRequestBindings1();
  RegisterWebRequestBindings2();
  RegisterWebRequestBindings3();
  RegisterWebRequestScriptClassCache();
  // The class is the common managed types' entry, looked up where the coroutine dispatches.
  SetWebRequestWaitRegistration(nullptr, &RegisterWait);
}

// Goes through the waits once. With A finished, B still running and C without an owner, A is
// resumed and released, B goes back on the list with its references untouched, and C is released
// without being resumed.
void ResumeWebRequestWaits() {
  std::vector<WebRequestWait>& waits = Waits();
  if (waits.empty()) return;
  // A resumed coroutine may wait again: it joins the list after this pass.
  std::vector<WebRequestWait> pending;
  // Resuming can run RegisterWait, which appends to the shared list. Looping over a separate
  // vector keeps the iteration valid, and a coroutine that waits again is not looked at before the
  // next call.
  pending.swap(waits);
  for (WebRequestWait& wait : pending) {
    ScriptCoroutine* record = wait.record;
    if (record->owner != nullptr && !wait.operation->IsDone()) {
      waits.push_back(wait);
      continue;
    }
    // The entry's reference keeps the record alive through the resume, even if the coroutine ends
    // in it, so both releases have to come after.
    if (record->owner != nullptr) ResumeCoroutine(record->owner, record);
    ReleaseCoroutine(record);
    wait.operation->Release();
  }
}

uint32_t GetWebRequestWaitCount() { return static_cast<uint32_t>(Waits().size()); }

// Gives back the references of all waits without resuming a coroutine. The list is swapped out
// first, so code run by a release finds it already empty.
void DropWebRequestWaits() {
  std::vector<WebRequestWait> pending;
  pending.swap(Waits());
  for (WebRequestWait& wait : pending) {
    ReleaseCoroutine(wait.record);
    wait.operation->Release();
  }
}
