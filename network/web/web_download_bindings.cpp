#include "network/web/web_download_bindings.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/plugins/plugin_event_queue.h"
#include "app/queries/audio_module_interface.h"
#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "network/web/cached_download.h"
#include "network/web/download_stream_source.h"
#include "network/web/download_texture.h"
#include "render/textures/texture2d.h"
#include "network/web/web_request_managed_receiver.h"
#include "network_web_script_bindings.gen.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr const char* kDownloadGoneText = "This download has been disposed of";

StreamBase& RequestOrRaise(ManagedObject* self) {
  StreamBase* request = ReadWrapperRecord<StreamBase>(self);
  if (request == nullptr) RaiseNullObjectExceptionFormatted("%s", kDownloadGoneText);
  return *request;
}

ManagedObject* ElementOf(ManagedObject* array, uintptr_t index) {
  ManagedObject* element = nullptr;
  std::memcpy(&element, ManagedArrayElementAddress(array, index, sizeof element), sizeof element);
  return element;
}

Mutex gReleaseLock;
std::vector<StreamBase*> gQueuedReleases;

void StopAndRelease(StreamBase* request) {
  if (!request->IsDone()) request->Abort();
  request->Release();
}

ManagedObject* NewText(const char* text) { return NewManagedStringFromCString(text != nullptr ? text : ""); }

// A cached download holds an object pack, nothing else: its other results are refused.
bool RefusedForCachedDownload(StreamBase& request, const char* what) {
  if (request.GetStreamKind() != kStreamKindCachedDownload) return false;
  ENGINE_ERROR("A cached download has no %s to give: take its object pack", what);
  return true;
}

}  // namespace

WebRequestHeaders HeadersFromPairs(ManagedObject* texts) {
  std::map<CoreString, CoreString, CoreStringLess> byName;
  const uintptr_t count = texts != nullptr ? GetManagedArrayLength(texts) : 0;
  for (uintptr_t i = 0; i + 1 < count; i += 2) {
    byName[ManagedStringToUtf8(ElementOf(texts, i))] = ManagedStringToUtf8(ElementOf(texts, i + 1));
  }
  WebRequestHeaders headers;
  headers.reserve(byName.size());
  for (const auto& [name, value] : byName) headers.push_back({name, value});
  return headers;
}

// The request copies the body before its transfer thread starts, so the managed array may move.
void Body_WebDownload_Create(ManagedObject* self, ManagedObject* url, ManagedObject* body, ManagedObject* headers) {
  if (self == nullptr) RaiseNullObjectExceptionFormatted("%s", kDownloadGoneText);
  if (url == nullptr) RaiseArgumentNullException("url");
  if (ReadWrapperRecord<StreamBase>(self) != nullptr) return;
  const CoreString address = ManagedStringToUtf8(url);
  const WebRequestHeaders pairs = HeadersFromPairs(headers);
  const uintptr_t length = body != nullptr ? GetManagedArrayLength(body) : 0;
  const void* bytes = length != 0 ? ManagedArrayElementAddress(body, 0, 1) : nullptr;
  StreamBase* request = StartWebRequest(address, bytes, static_cast<size_t>(length), pairs, WebRequestArchiveOptions{});
  if (request == nullptr) ENGINE_ERROR("A download of '%s' cannot be made: there is no web request service", address.CStr());
  WriteWrapperRecord(self, request);
}

// Served from the content cache when the address's archive of this version is there, else
// downloaded (and stored). A second create on a live download keeps the first.
void Body_WebDownload_CreateCached(ManagedObject* self, ManagedObject* url, const Hash128* hash, uint32_t version) {
  if (self == nullptr) RaiseNullObjectExceptionFormatted("%s", kDownloadGoneText);
  if (url == nullptr) RaiseArgumentNullException("url");
  if (ReadWrapperRecord<StreamBase>(self) != nullptr) return;
  const Hash128 versionHash = hash != nullptr ? *hash : Hash128{};
  WriteWrapperRecord(self, static_cast<StreamBase*>(new CachedDownload(ManagedStringToUtf8(url), versionHash, version)));
}

void QueueDownloadRelease(StreamBase* request) {
  if (request == nullptr) return;
  MutexLock hold(gReleaseLock);
  gQueuedReleases.push_back(request);
}

void ReleaseQueuedDownloads() {
  std::vector<StreamBase*> due;
  {
    MutexLock hold(gReleaseLock);
    due.swap(gQueuedReleases);
  }
  for (StreamBase* request : due) StopAndRelease(request);
}

size_t GetQueuedDownloadReleaseCount() {
  MutexLock hold(gReleaseLock);
  return gQueuedReleases.size();
}

// Runs on the runtime's finaliser thread: nothing but taking the request out and queueing it.
void Body_WebDownload_QueueRelease(ManagedObject* self) {
  StreamBase* request = ReadWrapperRecord<StreamBase>(self);
  if (request == nullptr) return;
  WriteWrapperRecord(self, nullptr);
  QueueDownloadRelease(request);
}

// Takes the request out of the wrapper first, so a second dispose finds nothing. With finishFirst a
// running transfer is stopped before the reference goes.
void Body_WebDownload_Dispose(ManagedObject* self, uint8_t finishFirst) {
  StreamBase* request = ReadWrapperRecord<StreamBase>(self);
  if (request == nullptr) return;
  WriteWrapperRecord(self, nullptr);
  if (finishFirst != 0) {
    StopAndRelease(request);
  } else {
    request->Release();
  }
}

bool Body_WebDownload_IsDone(ManagedObject* self) { return RequestOrRaise(self).IsDone(); }
float Body_WebDownload_GetProgress(ManagedObject* self) { return RequestOrRaise(self).GetProgress(); }
float Body_WebDownload_GetUploadProgress(ManagedObject* self) { return RequestOrRaise(self).GetSecondaryProgress(); }
int32_t Body_WebDownload_GetByteCount(ManagedObject* self) {
  return static_cast<int32_t>(static_cast<uint32_t>(RequestOrRaise(self).GetBodySize()));
}
int32_t Body_WebDownload_GetByteCountIfSucceeded(ManagedObject* self) {
  StreamBase& request = RequestOrRaise(self);
  return request.IsSucceeded() ? static_cast<int32_t>(static_cast<uint32_t>(request.GetBodySize())) : 0;
}
// The error text only: header values never reach it.
ManagedObject* Body_WebDownload_GetError(ManagedObject* self) {
  const char* text = RequestOrRaise(self).GetErrorText();
  return text != nullptr ? NewManagedStringFromCString(text) : nullptr;
}
ManagedObject* Body_WebDownload_GetResponseHeaderText(ManagedObject* self) {
  return NewText(RequestOrRaise(self).GetResponseHeaderText().CStr());
}
// A copy of the body once the download succeeded or failed with an error text; empty before. A
// cached download holds a pack, not bytes: refused.
ManagedObject* Body_WebDownload_GetBytes(ManagedObject* self) {
  StreamBase& request = RequestOrRaise(self);
  if (RefusedForCachedDownload(request, "bytes")) return nullptr;
  const bool finished = request.IsSucceeded() || request.GetErrorText() != nullptr;
  const uint8_t* data = finished ? request.GetBody() : nullptr;
  const size_t size = data != nullptr ? request.GetBodySize() : 0;
  ManagedObject* array = NewManagedArray(GetWebRequestByteClass(), 1, static_cast<uintptr_t>(size));
  if (array != nullptr && size != 0) std::memcpy(ManagedArrayElementAddress(array, 0, 1), data, size);
  return array;
}

void Body_Hash128_Parse(ManagedObject* text, Hash128* out) {
  if (out == nullptr) return;
  *out = Hash128{};
  if (text != nullptr) HexStringToBytes16(ManagedStringToUtf8(text), out->bytes);
}
ManagedObject* Body_Hash128_ToString(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  return NewText(GuidFromWords(w0, w1, w2, w3).CStr());
}

ManagedObject* Body_WebDownload_GetUrl(ManagedObject* self) {
  return NewText(RequestOrRaise(self).GetAddressText().CStr());
}
int32_t Body_WebDownload_GetThreadPriority(ManagedObject* self) { return RequestOrRaise(self).GetPriority(); }
// Levels run from 0 (lowest) to 4 (highest); another is reported and the level kept.
void Body_WebDownload_SetThreadPriority(ManagedObject* self, int32_t priority) {
  StreamBase& request = RequestOrRaise(self);
  if (priority < kThreadPriorityLowest || priority > kThreadPriorityHighest) {
    ENGINE_ERROR("%d is no thread priority: they run from %d to %d", priority, kThreadPriorityLowest,
                 kThreadPriorityHighest);
    return;
  }
  request.SetPriority(priority);
}
// The pack a finished download of an archive loaded; null before or without one.
ManagedObject* Body_WebDownload_GetObjectPack(ManagedObject* self) {
  StreamBase& request = RequestOrRaise(self);
  const GlobalObjectId id = request.IsDone() ? request.GetLoadedArchiveId() : 0;
  return id != 0 ? GetScriptObjectForObjectId(id) : nullptr;
}

// Waits for the transfer (a script asking for a text wants the text, not the state of the moment);
// the empty text when it did not succeed.
ManagedObject* Body_WebDownload_FetchText(ManagedObject* url) {
  if (url == nullptr) RaiseArgumentNullException("url");
  const CoreString address = ManagedStringToUtf8(url);
  StreamBase* request = StartWebRequest(address, nullptr, 0, WebRequestHeaders{}, WebRequestArchiveOptions{});
  if (request == nullptr) {
    ENGINE_ERROR("A download of '%s' cannot be made: there is no web request service", address.CStr());
    return NewText("");
  }
  request->Wait();
  ManagedObject* text = nullptr;
  if (request->IsSucceeded() && request->GetBody() != nullptr) {
    text = NewManagedString(reinterpret_cast<const char*>(request->GetBody()), static_cast<uint32_t>(request->GetBodySize()));
  }
  request->Release();
  return text != nullptr ? text : NewText("");
}

// A lone newline is an empty line and not written; Windows line endings become plain ones.
void Body_ReportLog_LogScriptText(ManagedObject* text) {
  if (text == nullptr) return;
  const CoreString utf8 = ManagedStringToUtf8(text);
  if (utf8.Size() == 1 && utf8.CStr()[0] == '\n') return;
  std::string line(utf8.CStr(), utf8.Size());
  for (size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at + 1)) line.erase(at, 1);
  LogFormatted("script: %s\n", line.c_str());
}

void* Body_PluginEventDispatcher_GetNativePointer() {
  PluginEventQueue* queue = GetPluginEventQueue();
  return queue != nullptr ? static_cast<PluginEventQueueInterface*>(queue) : nullptr;
}

// The image of a succeeded download, else the error picture: a texture either way.
ManagedObject* Body_WebDownload_GetTexture(ManagedObject* self, uint8_t markNonReadable) {
  StreamBase& request = RequestOrRaise(self);
  if (RefusedForCachedDownload(request, "texture")) return nullptr;
  Texture2D* texture = MakeTextureOfDownload(request, markNonReadable != 0);
  return texture != nullptr ? GetOrCreateScriptObject(texture) : nullptr;
}

// A sound that plays the download while it arrives: the sound owns a source holding its own
// reference to the download. Null without an audio module; a cached download's pack is no sound.
ManagedObject* Body_WebDownload_GetAudioClip(ManagedObject* self, uint8_t streamed, uint8_t secondFlag, int32_t type) {
  StreamBase& request = RequestOrRaise(self);
  AudioModuleInterface* audio = GetAudioModuleInterface();
  if (audio == nullptr) return nullptr;
  if (RefusedForCachedDownload(request, "sound")) return nullptr;
  DownloadStreamSource* source = NewDownloadStreamSource(&request);
  if (source == nullptr) {
    ENGINE_ERROR("No memory to play a download as a sound");
    return nullptr;
  }
  const CoreString address = request.GetAddressText();
  // The sound owns the source from here on, also when it cannot be made (it frees it then).
  void* sound = audio->CreateSoundAssetFromStream(source, address.CStr(), streamed != 0, secondFlag != 0, type);
  return sound != nullptr ? GetOrCreateScriptObject(static_cast<Object*>(sound)) : nullptr;
}

// A movie texture that plays the download while it arrives; it keeps the buffer source it is given
// on its own reference. Null without an audio module; refused for a cached download.
ManagedObject* Body_WebDownload_GetMediaObject(ManagedObject* self) {
  StreamBase& request = RequestOrRaise(self);
  AudioModuleInterface* audio = GetAudioModuleInterface();
  if (audio == nullptr) return nullptr;
  if (RefusedForCachedDownload(request, "movie")) return nullptr;
  DownloadBufferSource* source = DownloadBufferSource::Create(&request);
  if (source == nullptr) {
    ENGINE_ERROR("No memory to play a download as a movie");
    return nullptr;
  }
  void* movie = audio->CreateVideoTextureFromDownload(source);
  source->Release();
  return movie != nullptr ? GetOrCreateScriptObject(static_cast<Object*>(movie)) : nullptr;
}
