// Which kinds of capture the user has allowed, and at most one pending request for more. Scripts
// request access and wait on the returned request; the user-interface prompt shows the question while
// a request is pending, through a helper entity made for it, and answers it. Only the prompt's answer
// grants anything: the answer must carry the one-time token the prompt received with the question.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/background_operation_queue.h"
#include "objects/core/object_ids.h"

class Component;

constexpr uint32_t kAuthorizationVideoCapture = 0x1;
constexpr uint32_t kAuthorizationAudioCapture = 0x2;

// What a script waits on. Two kinds: a pending request, completed by the answer, and one that is
// complete from the start.
class AuthorizationRequest {
 public:
  enum Kind : uint8_t { kPending, kComplete };

  explicit AuthorizationRequest(Kind kind) : kind_(kind), references_(1) {}
  virtual ~AuthorizationRequest() = default;

  bool IsDone() const { return kind_ == kComplete || answered_; }
  Kind GetKind() const { return kind_; }
  void AddReference() { references_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one deletes the request.
  void Release();
  int32_t GetReferenceCount() const { return references_.load(std::memory_order_acquire); }
  // Filled by the script side to be told of completion.
  ObjectBoundCallback& GetCompletionCallback() { return completion_; }
  void MarkAnswered() { answered_ = true; }

 private:
  Kind kind_;
  bool answered_ = false;
  std::atomic<int32_t> references_;
  ObjectBoundCallback completion_ = {};
};

// The helper entity the prompt is shown through. game makes it through the entity layer (an entity
// with a transform and a script component); tests replace these with stand-ins, and null puts the
// entity layer's back.
struct AuthorizationHelperServices {
  // Creates the helper entity (with the prompt's components) and returns its id; 0 on failure.
  GlobalObjectId (*createHelper)();
  // Destroys it.
  void (*destroyHelper)(GlobalObjectId id);
  // The prompt's script component on the helper, or null.
  Component* (*findPromptComponent)(GlobalObjectId id);
  // True while the id still names an object.
  bool (*helperExists)(GlobalObjectId id);
};
// tests replace the helper here; game uses the entity layer's.
void SetAuthorizationHelperServices(const AuthorizationHelperServices* services);

// What the prompt receives while a request is pending: the component that shows the question and the
// token its answer must carry.
struct AuthorizationPrompt {
  Component* component;
  uint64_t answerToken;  // 0 when nothing is pending
};

class UserAuthorizationState {
 public:
  bool IsAuthorized(uint32_t bits) const { return (bits & granted_) == bits; }
  uint32_t GetGrantedBits() const { return granted_; }
  uint32_t GetPendingBits() const { return pending_; }
  bool IsIdle() const { return pending_ == 0; }
  GlobalObjectId GetHelperEntity() const { return helperEntity_; }

  // The caller owns one reference of the result (null only when no request could be made).
  AuthorizationRequest* Request(uint32_t bits);
  // The prompt's answer. Refused (reported, nothing changes) unless token is the one the current
  // question was shown with; every grant is logged.
  bool Commit(uint64_t token, bool grant);
  // Called by the user interface each frame: keeps the helper entity while a request is pending and
  // destroys it afterwards.
  AuthorizationPrompt Update();

 private:
  uint32_t granted_ = 0;
  uint32_t pending_ = 0;
  AuthorizationRequest* request_ = nullptr;
  GlobalObjectId helperEntity_ = 0;
  uint64_t answerToken_ = 0;
};

// Main thread only.
UserAuthorizationState* GetUserAuthorizationState();
