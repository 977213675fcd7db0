// The speech features' access to the component platform: string references over caller-owned
// UTF-16 text, holders of one counted interface reference, the rules our own objects follow when
// the platform holds them (atomic counts, one identity pointer, the agile marker, freed under their
// memory tag), identity comparison, the bounded wait for an asynchronous file operation, and the
// texts of failure codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "foundation/memory/memory_manager.h"
#include "platform/speech/platform_entries.h"
#include "platform/speech/speech_platform_interfaces.h"

// Every object of the speech features.
constexpr MemoryTag kMemoryTagSpeech = 90;

// Class names the speech features activate.
extern const char16_t kRecognizerClassName[];
extern const char16_t kListConstraintClassName[];
extern const char16_t kGrammarFileConstraintClassName[];
extern const char16_t kTopicConstraintClassName[];
extern const char16_t kStorageFileClassName[];

// The message wherever speech recognition is found missing.
extern const char kSpeechNotSupportedMessage[];

// A platform string over caller-owned text, which must outlive every use of the handle. A failed or
// unbound creation leaves the null handle, which the next platform call rejects; never deleted.
struct WinRtStringRef {
  PlatformString handle = nullptr;
  PlatformStringHeader header{};
  void Create(const char16_t* text);
  void Create(const char16_t* text, uint32_t length);
};

// One counted reference to a platform interface, released by Reset and the destructor.
template <typename Interface>
class InterfaceRef {
 public:
  InterfaceRef() = default;
  InterfaceRef(const InterfaceRef&) = delete;
  InterfaceRef& operator=(const InterfaceRef&) = delete;
  ~InterfaceRef() { Reset(); }

  void Reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }
  // Resets, then queries source for the interface; the query's result.
  PlatformResult As(PlatformUnknown* source) {
    Reset();
    if (source == nullptr) return kPlatformPointer;
    return source->QueryInterface(Interface::kId, reinterpret_cast<void**>(&pointer_));
  }
  // The out-parameter of a call that hands back one reference (the old one released first).
  Interface** Put() {
    Reset();
    return &pointer_;
  }
  Interface* Get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // The reference moves to the caller.
  Interface* Detach() {
    Interface* pointer = pointer_;
    pointer_ = nullptr;
    return pointer;
  }

 private:
  Interface* pointer_ = nullptr;
};

// The count and tag of one of our objects that the platform may hold.
class SpeechObjectCount {
 public:
  explicit SpeechObjectCount(MemoryTag tag) : tag_(tag) {}
  uint32_t Add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The new count; the caller destroys the object at 0.
  uint32_t Drop() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  uint32_t Get() const { return count_.load(std::memory_order_acquire); }
  MemoryTag Tag() const { return tag_; }
  // Release of an object made with NewTagged under this tag: destroys it at 0.
  template <typename Object>
  uint32_t DropAndDelete(Object* object) {
    const uint32_t left = Drop();
    if (left == 0) DeleteTagged(object, tag_);
    return left;
  }

 private:
  std::atomic<uint32_t> count_{1};
  MemoryTag tag_;
};

// One interface an object answers, and the pointer it answers with.
struct AnsweredInterface {
  const InterfaceId* id;
  void* pointer;
};
// QueryInterface of our objects: the unknown and agile-marker ids (and the inspectable one, when
// inspectable is given) answer identity; the listed interfaces their pointers; anything else
// kPlatformNoInterface with *out null. Each answer adds a reference through identity.
PlatformResult AnswerQuery(const InterfaceId& id, void** out, PlatformUnknown* identity, void* inspectable,
                           std::initializer_list<AnsweredInterface> interfaces);
// GetIids of our inspectable objects: the ids copied into platform memory (kPlatformOutOfMemory and a
// null list when it cannot be had).
PlatformResult AnswerIids(uint32_t* count, InterfaceId** ids, std::initializer_list<const InterfaceId*> list);

// True when both are null or both answer the same unknown identity; a failed query gives false.
bool SameComObject(PlatformUnknown* a, PlatformUnknown* b);

// How long a wait for the platform may last before it is given up (a platform that never answers
// must not hang the game): 5 seconds unless a test shortens it.
constexpr double kPlatformWaitSeconds = 5.0;
double GetPlatformWaitBound();
void SetPlatformWaitBound(double seconds);

// Waits for the file operation on the calling thread: kPlatformOk with *file holding one reference,
// or the operation's failure (a cancelled operation without an error code gives kPlatformOk and a
// null file). A platform that does not complete within the wait bound is reported and gets
// kPlatformTimeout; the waiter is then left to the operation's reference.
PlatformResult WaitForAsyncOperation(MemoryTag tag, StorageFileOperation* operation, StorageFile** file);

// The text of a failure code the speech features meet, else "unknown error".
const char* FormatErrorCodeText(PlatformResult code);

// The handle's text, or null; its length in *length.
const char16_t* PlatformStringText(PlatformString string, uint32_t* length);
