/*
 * Runs the question-and-answer cycle behind capture access. Request records the wanted bits, a
 * token and a request object; Update keeps a helper entity while the question stands and hands out
 * its component with the token; Commit checks that token, adds the bits to the granted set on a
 * yes and completes the request. A nonzero pending_ marks the question as open, and the first
 * Update after Commit clears it removes the helper.
 */
#include "objects/scripting/user_authorization.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "foundation/reporting/report.h"
#include "foundation/system/time_ticks.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"

namespace {

// The helper entity the prompt is shown through: unnamed, with a transform and the script component
// the GUI hands the prompt to, and per-object bits 1 so that it is never saved with a scene.
GlobalObjectId CreateHelperEntity() {
  Entity* entity = CreateEntityWithComponents(CoreString(), "TransformComponent", "ScriptComponent", nullptr);
  if (entity == nullptr) return 0;
  entity->SetPerObjectBits(1);
  return entity->GetObjectId();
}

void DestroyHelperEntity(GlobalObjectId id) {
  if (Object* object = ResolveObjectReference(&id)) DestroyObject(object, true);
}

Component* FindPromptComponent(GlobalObjectId id) {
  Object* object = ResolveObjectReference(&id);
  const TypeInfo* script = FindTypeById(kClassIdScriptComponent);
  if (object == nullptr || script == nullptr || !IsA(object, &Entity::typeInfo)) return nullptr;
  return FindComponentOfType(static_cast<Entity*>(object), script);
}

bool HelperEntityExists(GlobalObjectId id) { return ResolveObjectReference(&id) != nullptr; }

const AuthorizationHelperServices kEntityHelper = {&CreateHelperEntity, &DestroyHelperEntity, &FindPromptComponent,
                                                   &HelperEntityExists};

const AuthorizationHelperServices* gHelper = &kEntityHelper;

// Tokens nobody can guess from outside the prompt: random bits mixed with a counter, never 0.
uint64_t NewAnswerToken() {
  static uint64_t counter = 0;
  uint64_t random = 0;
  int file = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    if (read(file, &random, sizeof random) != static_cast<ssize_t>(sizeof random)) random = 0;
    close(file);
  }
  uint64_t token = random ^ (GetTimeTicks() * 0x9E3779B97F4A7C15ull) ^ ++counter;
  // 0 is replaced by 1 because answerToken_ uses 0 for no open question and Commit refuses it.
  return token != 0 ? token : 1;
}

const char* DescribeBits(uint32_t bits) {
  switch (bits & (kAuthorizationVideoCapture | kAuthorizationAudioCapture)) {
    case kAuthorizationVideoCapture: return "camera";
    case kAuthorizationAudioCapture: return "microphone";
    case kAuthorizationVideoCapture | kAuthorizationAudioCapture: return "camera and microphone";
    default: return "nothing";
  }
}

}  // namespace

// fetch_sub returns the count before the decrement, so 1 identifies the last reference; a caller
// must not touch the request after giving up its own.
void AuthorizationRequest::Release() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void SetAuthorizationHelperServices(const AuthorizationHelperServices* services) {
  gHelper = services != nullptr ? services : &kEntityHelper;
}

// A request that is complete from the start does not mean access was granted: it also comes back
// when another question is open, so the outcome is read from IsAuthorized. Bits of 0 count as
// authorized, so an open question never has pending_ at 0.
AuthorizationRequest* UserAuthorizationState::Request(uint32_t bits) {
  if (pending_ != 0) {
    ENGINE_ERROR("An authorization request is already pending; only one can be asked at a time");
    return new (std::nothrow) AuthorizationRequest(AuthorizationRequest::kComplete);
  }
  if (IsAuthorized(bits)) return new (std::nothrow) AuthorizationRequest(AuthorizationRequest::kComplete);
  AuthorizationRequest* request = new (std::nothrow) AuthorizationRequest(AuthorizationRequest::kPending);
  if (request == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not create an authorization request");
    return nullptr;
  }
  pending_ = bits;
  request_ = request;
  answerToken_ = NewAnswerToken();
  // The constructor's reference belongs to request_ and is released by Commit; this one brings the
  // count to 2.
  request->AddReference();  // the caller's
  return request;
}

bool UserAuthorizationState::Commit(uint64_t token, bool grant) {
  if (pending_ == 0 || token == 0 || token != answerToken_) {
    ENGINE_ERROR("An authorization answer did not come from the user's prompt; it was ignored");
    return false;
  }
  if (grant) {
    granted_ |= pending_;
    LogFormatted("The user granted access to the %s\n", DescribeBits(pending_));
  }
  // State is cleared before the callback runs, so a callback that calls Request finds no question
  // open and its new request is not overwritten. MarkAnswered comes first so that IsDone is true
  // inside the callback, and Release comes last because the callback is stored in the request.
  pending_ = 0;
  answerToken_ = 0;
  if (request_ != nullptr) {
    AuthorizationRequest* request = request_;
    request_ = nullptr;
    request->MarkAnswered();
    request->GetCompletionCallback().Invoke();
    request->Release();
  }
  return true;
}

AuthorizationPrompt UserAuthorizationState::Update() {
  bool exists = helperEntity_ != 0 && gHelper != nullptr && gHelper->helperExists(helperEntity_);
  if (pending_ == 0) {
    if (exists) gHelper->destroyHelper(helperEntity_);
    helperEntity_ = 0;
    return {nullptr, 0};
  }
  // A helper that vanished while the question is open is made again, with the same token. If
  // creation fails the id stays 0, the component is null and the next call tries again.
  if (!exists) helperEntity_ = gHelper != nullptr ? gHelper->createHelper() : 0;
  Component* component = helperEntity_ != 0 && gHelper != nullptr ? gHelper->findPromptComponent(helperEntity_) : nullptr;
  return {component, answerToken_};
}

UserAuthorizationState* GetUserAuthorizationState() {
  static UserAuthorizationState state;
  return &state;
}
