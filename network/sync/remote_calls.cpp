/*
 * Runs marked script methods on other peers by name. A send finds every matching method in the
 * entity's script behaviours, checks the managed arguments against its parameters, and writes
 * identifier, mode and arguments into one bit stream for the session manager. ReceiveRemoteCall
 * reads that same order back, then either passes the message on to another player or finds the
 * component and invokes each matching method. Both directions share FindNextMethod and
 * ReadParameters, so they agree on which methods and parameter types qualify. Names reach the peer
 * through the registration functions, which keep a list for managers that start later.
 */
#include "network/sync/remote_calls.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "network/session/network_manager.h"
#include "network/session/remote_call_arguments.h"
#include "network/sync/network_sync_component.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/session_peer.h"
#include "scripting/classes/common_managed_types.h"
#include "network_sync_bindings.gen.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting/script_runtime_api.h"

namespace {

// The runtime's element type codes of the parameter types a call can carry.
constexpr int32_t kTypeBool = 2;
// Accepted only as an array element: ClassifyElement has a case for it, ClassifyParameter has
// none, so a lone byte parameter is refused.
constexpr int32_t kTypeByte = 5;
constexpr int32_t kTypeInt = 8;
constexpr int32_t kTypeFloat = 12;
constexpr int32_t kTypeString = 14;
// Covers every struct, so ClassifyClass must then decide by the class itself.
constexpr int32_t kTypeValue = 17;
constexpr int32_t kTypeArray = 29;
// Sender and receiver both use this width, which holds modes 0 to 7. The bits after it shift if
// only one side changes.
constexpr int32_t kModeBits = 3;
// Also the size of the Parameter arrays on the stack, which ReadParameters fills.
constexpr int32_t kMaxParameters = ManagedMethodCall::kMaxArguments;

// The managed message info: the time stamp in seconds, the sender's player, the identifier.
struct ManagedMessageInfo {
  // The address of this struct is handed to the managed method as its argument, so field order and
  // sizes have to match the managed struct.
  double timestamp;
  int32_t sender;
  RemoteIdentifierWords view;
};

// Returns a string of its own, so the text outlives the local buffer.
std::string IdText(const SyncObjectId& id) {
  char text[128];
  SyncObjectIdToText(id, text, sizeof(text));
  return text;
}

// Yields an empty string instead of null, so the result can go straight into a %s of a report.
const char* MethodNameOf(ManagedMethod* method) {
  const char* name = method != nullptr ? gScriptRuntimeApi.RuntimeMethodGetName(method) : nullptr;
  return name != nullptr ? name : "";
}

// The result is a temporary: callers that need the characters for longer than one expression keep
// the string in a variable first.
std::string ClassNameOf(ScriptComponent* behaviour) {
  CoreString name;
  behaviour->GetScriptClassName(name);
  return name.CStr();
}

// What a parameter type is on the wire; false for a type that cannot travel.
bool ClassifyClass(ManagedClass* klass, RemoteArgumentKind* kind) {
  // Classes are compared by pointer identity. The null test comes first so that a null klass
  // cannot match a common class that is itself null. On false, *kind is left as it was.
  const CommonManagedTypes& common = GetCommonManagedTypes();
  if (klass == nullptr) return false;
  if (klass == common.networkPlayerClass) *kind = kRemoteArgumentPlayer;
  else if (klass == common.networkObjectIdClass) *kind = kRemoteArgumentIdentifier;
  else if (klass == common.vector3Class) *kind = kRemoteArgumentVector;
  else if (klass == common.quaternionClass) *kind = kRemoteArgumentQuaternion;
  else if (klass == common.networkMessageInfoClass) *kind = kRemoteArgumentMessageInfo;
  else return false;
  return true;
}

// Elements are narrower than parameters: no text, no nested arrays and no message info.
bool ClassifyElement(ManagedClass* element, RemoteArgumentKind* kind) {
  if (element == nullptr) return false;
  switch (gScriptRuntimeApi.RuntimeTypeGetKind(gScriptRuntimeApi.RuntimeClassGetType(element))) {
    case kTypeBool: *kind = kRemoteArgumentBool; return true;
    case kTypeByte: *kind = kRemoteArgumentByte; return true;
    case kTypeInt: *kind = kRemoteArgumentInt; return true;
    case kTypeFloat: *kind = kRemoteArgumentFloat; return true;
    // ClassifyClass accepts the message info, so it is excluded here. *kind has been written by
    // then, which means that callers may use it only after true.
    case kTypeValue: return ClassifyClass(element, kind) && *kind != kRemoteArgumentMessageInfo;
    default: return false;
  }
}

// What classification found out about one parameter. klass serves ToValue's exact class check, and
// element is what a received array is created from.
struct Parameter {
  RemoteArgumentType type;
  ManagedClass* klass = nullptr;    // the parameter's class (arrays: the array class)
  ManagedClass* element = nullptr;  // arrays: the element class
};

// For an int array the kind is 29, so the element class is fetched and classified in turn: its
// kind 8 gives an array type with int elements.
bool ClassifyParameter(ManagedType* type, Parameter* out) {
  if (type == nullptr) return false;
  out->klass = gScriptRuntimeApi.RuntimeTypeGetClass(type);
  switch (gScriptRuntimeApi.RuntimeTypeGetKind(type)) {
    case kTypeBool: out->type.kind = kRemoteArgumentBool; return true;
    case kTypeInt: out->type.kind = kRemoteArgumentInt; return true;
    case kTypeFloat: out->type.kind = kRemoteArgumentFloat; return true;
    case kTypeString: out->type.kind = kRemoteArgumentText; return true;
    case kTypeValue: return ClassifyClass(out->klass, &out->type.kind);
    case kTypeArray:
      out->type.kind = kRemoteArgumentArray;
      out->element = gScriptRuntimeApi.RuntimeClassGetElementClass(out->klass);
      return ClassifyElement(out->element, &out->type.element);
    default: return false;
  }
}

// The parameters of a method; false (reported) when one cannot travel or the message info is not last.
bool ReadParameters(NetworkManager* manager, ManagedMethod* method, const char* className, Parameter* out,
                    int32_t* count) {
  *count = GetMethodParameterCount(method);
  // Tested before anything is written to out, which has room for kMaxParameters entries only.
  if (*count < 0 || *count > kMaxParameters) {
    manager->ReportError("the remote call %s of %s has too many parameters", MethodNameOf(method), className);
    return false;
  }
  for (int32_t i = 0; i < *count; ++i) {
    // The message info must be last because a sender leaves it out: argument i then still belongs
    // to parameter i for everything before it.
    if (!ClassifyParameter(GetMethodParameterType(method, nullptr, i), &out[i]) ||
        (out[i].type.kind == kRemoteArgumentMessageInfo && i != *count - 1)) {
      manager->ReportError("parameter %d of the remote call %s of %s has a type a remote call cannot carry", i,
                           MethodNameOf(method), className);
      return false;
    }
  }
  return true;
}

// The marked method of name in entity's script behaviours, from component index *from on; null when
// there is none or the search must end (reported).
ManagedMethod* FindNextMethod(NetworkManager* manager, Entity* entity, const char* name, size_t* from,
                              ScriptComponent** behaviour, bool* failed) {
  // When the marker class is not available, no method counts as marked and the first name match
  // ends the search with a report.
  ManagedClass* marker = GetCommonManagedTypes().methodMarkerAttribute;
  for (; *from < entity->GetComponentCount(); ++*from) {
    Component* component = entity->GetComponentAt(*from);
    if (!IsA(component, &ScriptComponent::typeInfo)) continue;
    auto* script = static_cast<ScriptComponent*>(component);
    ManagedClass* klass = script->GetScriptClass();
    // Ends the whole search instead of skipping the script. *failed tells the caller this null
    // apart from the one that means no further match.
    if (klass == nullptr || script->GetInstance() == nullptr) {
      manager->ReportError("a script of %s that the remote call %s looks at has no instance", entity->GetName(), name);
      *failed = true;
      return nullptr;
    }
    ManagedMethodRef method = FindMethodInClass(klass, name, -1, kMethodSearchInstanceOnly);
    if (method.IsEmpty()) continue;
    if (marker == nullptr || !MethodHasAttribute(method.method, nullptr, marker)) {
      manager->ReportError("the method %s of %s is not marked as a remote call", name, ClassNameOf(script).c_str());
      *failed = true;
      return nullptr;
    }
    *behaviour = script;
    // Steps past the match before returning, so the caller's next call resumes behind it. A match
    // at index 2 leaves *from at 3; without this the caller's loop would find the same method
    // forever.
    ++*from;
    return method.method;
  }
  return nullptr;
}

// The managed value of argument, checked against parameter, into a value for the encoder.
bool ToValue(ManagedObject* argument, const Parameter& parameter, RemoteArgumentValue* value, std::string* text) {
  // The class must be identical: a float parameter refuses a boxed int, with no conversion. Null
  // is refused for every kind, text and arrays included.
  if (argument == nullptr || gScriptRuntimeApi.RuntimeObjectGetClass(argument) != parameter.klass) return false;
  value->type = parameter.type;
  // The data of a boxed value starts right behind the object header.
  const char* data = reinterpret_cast<const char*>(argument) + kManagedObjectHeaderSize;
  switch (parameter.type.kind) {
    case kRemoteArgumentBool: value->flag = *data != 0; return true;
    case kRemoteArgumentInt:
    // A player struct is read as one 4-byte integer, which lets it share the copy with int.
    case kRemoteArgumentPlayer: std::memcpy(&value->integer, data, 4); return true;
    case kRemoteArgumentFloat: std::memcpy(&value->number, data, 4); return true;
    case kRemoteArgumentVector: std::memcpy(value->components, data, 12); return true;
    case kRemoteArgumentQuaternion: std::memcpy(value->components, data, 16); return true;
    case kRemoteArgumentIdentifier: {
      RemoteIdentifierWords words;
      std::memcpy(&words, data, sizeof words);
      // The managed words are signed and the identifier is unsigned. The cast keeps the bits, so
      // -1 becomes 4294967295, and InvokeRemoteCallMethod casts back the same way.
      value->identifier.prefix = static_cast<uint32_t>(words.prefix);
      value->identifier.number = static_cast<uint32_t>(words.number);
      value->identifier.kind = words.kind;
      return true;
    }
    case kRemoteArgumentText: {
      CoreString converted;
      ManagedStringToCoreString(converted, argument);
      *text = converted.CStr();
      // Points into the caller's string, so text has to live as long as value is used.
      value->text = text->c_str();
      return true;
    }
    case kRemoteArgumentArray:
      value->count = static_cast<int32_t>(GetManagedArrayLength(argument));
      // Points at the managed array's own elements without copying them, so value is good only
      // while that array exists and stays in place.
      value->bytes = reinterpret_cast<const uint8_t*>(
          gScriptRuntimeApi.RuntimeArrayElementAddress(argument, static_cast<int32_t>(RemoteArrayElementSize(parameter.type.element)), 0));
      return true;
    default: return false;
  }
}

// Checks the given arguments against one method's parameters and, when stream is given, writes them.
bool CheckAndWrite(NetworkManager* manager, ManagedMethod* method, const char* className, ManagedObject* arguments,
                   BitStream* stream) {
  // The method's own parameter list decides what is acceptable, so each matching method gets its
  // own check of the same arguments.
  Parameter parameters[kMaxParameters];
  int32_t count = 0;
  const char* name = MethodNameOf(method);
  if (!ReadParameters(manager, method, className, parameters, &count)) return false;
  // A null argument array counts as an empty list.
  const int32_t given = arguments != nullptr ? static_cast<int32_t>(GetManagedArrayLength(arguments)) : 0;
  const bool infoLast = count > 0 && parameters[count - 1].type.kind == kRemoteArgumentMessageInfo;
  // For a method taking int, float and message info, count is 3 and two arguments are enough.
  // Three also pass this test, but the loop below then refuses the one given for the message info.
  if (given != count && !(given == count - 1 && infoLast)) {
    manager->ReportError("the remote call %s of %s takes %d arguments, not %d", name, className, count, given);
    return false;
  }
  // Runs to given, not count, so a message info that was left out is not written; the receiving
  // side fills in its own.
  for (int32_t i = 0; i < given; ++i) {
    ManagedObject* argument = nullptr;
    // The elements of an object array are references, so this copies the pointer to the boxed
    // argument.
    std::memcpy(&argument, gScriptRuntimeApi.RuntimeArrayElementAddress(arguments, sizeof(ManagedObject*), static_cast<uintptr_t>(i)), sizeof argument);
    RemoteArgumentValue value;
    std::string text;
    if (parameters[i].type.kind == kRemoteArgumentMessageInfo || !ToValue(argument, parameters[i], &value, &text)) {
      manager->ReportError("argument %d of the remote call %s of %s is null or not of the parameter's type", i, name,
                           className);
      return false;
    }
    const char* error = nullptr;
    // Without a stream the loop only checks. After a failure the stream may already hold earlier
    // arguments, so the caller has to drop the message.
    if (stream != nullptr && !WriteRemoteArgument(value, stream, &error)) {
      manager->ReportError("argument %d of the remote call %s of %s: %s", i, name, className, error);
      return false;
    }
  }
  return true;
}

// Calls the instantiated method on the scripts of root, then descends into its children, so a
// parent's scripts run before those of its children.
void InstantiatedHook(Entity* root, const SystemAddress& sender, uint64_t timeStamp) {
  if (root == nullptr) return;
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr) return;
  for (size_t i = 0; i < root->GetComponentCount(); ++i) {
    Component* component = root->GetComponentAt(i);
    if (!IsA(component, &ScriptComponent::typeInfo)) continue;
    auto* script = static_cast<ScriptComponent*>(component);
    if (script->GetScriptClass() == nullptr || script->GetInstance() == nullptr) {
      manager->ReportError("a script of the network copy %s has no instance", root->GetName());
      // One script without an instance does not keep the others from being told, unlike in
      // FindNextMethod, where it ends the search.
      continue;
    }
    ManagedMethodRef method = FindMethodInClass(script->GetScriptClass(), kInstantiatedMethodName, 1, kMethodSearchInstanceOnly);
    if (method.IsEmpty()) continue;
    // A message info parameter is filled in without reading any bits, so an empty stream is
    // enough. The identifier in that info is a default one.
    BitStream none;
    InvokeRemoteCallMethod(script, method.method, &none, sender, timeStamp, SyncObjectId{}, nullptr);
  }
  if (TransformComponent* transform = GetTransformOfEntity(root)) {
    // The child count is read again at each step, which matters because the scripts called on the
    // way may change the hierarchy.
    for (size_t i = 0; i < transform->GetChildCount(); ++i) InstantiatedHook(transform->GetChild(i)->GetOwner(), sender, timeStamp);
  }
}

// Turns the managed wrapper into the native component. An object of another class raises the same
// exception as a missing one, and the cast relies on that raise leaving the function.
NetworkSyncComponent& ViewOf(ManagedObject* self) {
  Object* object = GetNativeObjectOrRaise(self);
  if (!IsA(object, &NetworkSyncComponent::typeInfo)) RaiseNullObjectException();
  return *static_cast<NetworkSyncComponent*>(object);
}

}  // namespace

// The name is checked and converted before self is resolved, so a null name is raised first. The
// converted text stays alive on the stack for the whole send.
void Body_NetworkSyncComponent_SendRemoteCall(ManagedObject* self, ManagedObject* name, int32_t mode, ManagedObject* arguments) {
  CheckArgumentNotNull(name);
  CoreString text;
  ManagedStringToCoreString(text, name);
  SendRemoteCall(&ViewOf(self), text.CStr(), mode, arguments);
}

void Body_NetworkSyncComponent_SendRemoteCallToPlayer(ManagedObject* self, ManagedObject* name, int32_t playerId, ManagedObject* arguments) {
  CheckArgumentNotNull(name);
  CoreString text;
  ManagedStringToCoreString(text, name);
  SendRemoteCallToPlayer(&ViewOf(self), text.CStr(), playerId, arguments);
}

namespace {

// Every name seen, for managers whose peer starts after the scripts were prepared. Main thread only.
std::vector<std::string>& KnownCallNames() {
  // Created on first use, so names can arrive before any other set-up of this list.
  static std::vector<std::string> names;
  return names;
}

// Every name is bound to the same receiver, which finds the method again from the name in the
// message. A refusal is reported but does not stop the remaining names.
void RegisterWith(NetworkManager* manager, const char* name) {
  if (!manager->GetPeer().RegisterRemoteCall(name, &ReceiveRemoteCall, nullptr)) {
    manager->ReportError("the remote call name %s cannot be registered", name);
  }
}

// Replays the collected names to a manager, which covers names that arrived while there was none.
void RegisterKnownNames(NetworkManager* manager) {
  for (const std::string& name : KnownCallNames()) RegisterWith(manager, name.c_str());
}

}  // namespace

void InstallRemoteCallHooks(NetworkSyncHooks& hooks) {
  hooks.instantiated = &InstantiatedHook;
  hooks.registerCallNames = &RegisterKnownNames;
  // From here on RegisterRemoteCallName is the callback that supplies the names of attributed
  // methods.
  SetAttributedMethodCallback(&RegisterRemoteCallName);
}

// Null and empty names are ignored. The list holds each name once, while a manager that exists is
// asked to register the name on every call.
void RegisterRemoteCallName(const char* name) {
  if (name == nullptr || name[0] == '\0') return;
  std::vector<std::string>& names = KnownCallNames();
  bool known = false;
  for (const std::string& each : names) known = known || each == name;
  if (!known) names.emplace_back(name);
  if (NetworkManager* manager = GetNetworkManager()) RegisterWith(manager, name);
}

// The arguments are written once, by the first matching method, and only checked against the
// others. If two scripts share the name, both must accept the same arguments or the call is
// refused.
bool SerializeRemoteCallArguments(Entity* entity, const char* name, BitStream* stream, ManagedObject* arguments,
                                  NetworkSyncComponent* context) {
  (void)context;
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr || entity == nullptr) return false;
  size_t from = 0;
  bool failed = false;
  bool first = true;
  ScriptComponent* behaviour = nullptr;
  while (ManagedMethod* method = FindNextMethod(manager, entity, name, &from, &behaviour, &failed)) {
    const std::string className = ClassNameOf(behaviour);
    if (!CheckAndWrite(manager, method, className.c_str(), arguments, first ? stream : nullptr)) return false;
    first = false;
  }
  // The loop ends on null both after the last match and on a failure, so failed is looked at
  // before the result counts. This refuses the call even when an earlier method has already
  // written its arguments.
  if (failed) return false;
  // Still true only if the loop found no method at all.
  if (first) {
    manager->ReportError("no script of %s has the remote call %s", entity->GetName(), name);
    return false;
  }
  return true;
}

bool InvokeRemoteCallMethod(ScriptComponent* behaviour, ManagedMethod* method, BitStream* stream,
                            const SystemAddress& sender, uint64_t timeStamp, const SyncObjectId& id,
                            NetworkSyncComponent* context) {
  (void)context;
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr) return false;
  // Kept in a variable because several reports below use its characters.
  const std::string className = ClassNameOf(behaviour);
  const char* name = MethodNameOf(method);
  Parameter parameters[kMaxParameters];
  int32_t count = 0;
  if (!ReadParameters(manager, method, className.c_str(), parameters, &count)) return false;
  // Declared outside the loop because the call keeps pointers to argument memory until Invoke; an
  // arena per argument would leave them dangling.
  RemoteCallArena arena;
  ManagedMethodCall call;
  call.ConstructForObject(behaviour->GetInstance(), method, true);
  call.contextObjectId = behaviour->GetObjectId();
  // Converted to double before the division, so fractions of a second survive. The call receives
  // the address of info, which therefore has to stay in scope until Invoke has returned.
  ManagedMessageInfo info{static_cast<double>(timeStamp) / kNetworkClockTicksPerSecond,
                          manager->GetCallSenderPlayerId(sender),
                          {static_cast<int32_t>(id.prefix), static_cast<int32_t>(id.number), id.kind}};
  for (int32_t i = 0; i < count; ++i) {
    const Parameter& parameter = parameters[i];
    // Takes nothing from the stream: its values come from the sender address, time stamp and
    // identifier given to this function.
    if (parameter.type.kind == kRemoteArgumentMessageInfo) {
      call.AddPointerKind6(&info);
      continue;
    }
    RemoteArgumentValue value;
    const char* error = nullptr;
    if (!ReadRemoteArgument(parameter.type, stream, arena, &value, &error)) {
      manager->ReportError("the remote call %s of %s cannot be run: %s", name, className.c_str(), error);
      return false;
    }
    // Scalars and structs are passed by address: they live in the arena until the call returns.
    void* slot = arena.Allocate(sizeof(RemoteIdentifierWords) > 16 ? sizeof(RemoteIdentifierWords) : 16);
    // A slot has at least 16 bytes, enough for a quaternion's four floats, and more if the
    // identifier words need it.
    if (slot == nullptr) return false;
    // Bool, int and float are handed over by value. Player, vector, quaternion and identifier are
    // copied to the slot and handed over by its address.
    switch (parameter.type.kind) {
      case kRemoteArgumentBool: call.AddBool(value.flag); break;
      case kRemoteArgumentInt: call.AddInt(value.integer); break;
      case kRemoteArgumentFloat: call.AddValueKind2(value.number); break;
      case kRemoteArgumentPlayer:
        std::memcpy(slot, &value.integer, 4);
        call.AddPointerKind6(slot);
        break;
      case kRemoteArgumentVector:
      case kRemoteArgumentQuaternion:
        std::memcpy(slot, value.components, parameter.type.kind == kRemoteArgumentVector ? 12 : 16);
        call.AddPointerKind6(slot);
        break;
      case kRemoteArgumentIdentifier: {
        RemoteIdentifierWords words{static_cast<int32_t>(value.identifier.prefix),
                                    static_cast<int32_t>(value.identifier.number), value.identifier.kind};
        std::memcpy(slot, &words, sizeof words);
        call.AddPointerKind6(slot);
        break;
      }
      case kRemoteArgumentText: call.AddManagedString(NewManagedStringFromCString(value.text)); break;
      case kRemoteArgumentArray: {
        const uint32_t size = RemoteArrayElementSize(parameter.type.element);
        // A count of 0 still creates an array, so the method gets an empty array and not null;
        // only the copy is skipped.
        ManagedObject* array = NewManagedArray(parameter.element, size, static_cast<uintptr_t>(value.count));
        if (array == nullptr) {
          manager->ReportError("no managed array for the remote call %s", name);
          return false;
        }
        if (value.count > 0) {
          // The length is in bytes: five elements of 4 bytes copy 20.
          std::memcpy(gScriptRuntimeApi.RuntimeArrayElementAddress(array, static_cast<int32_t>(size), 0), value.bytes,
                      static_cast<size_t>(value.count) * size);
        }
        call.AddPointerKind5(array);
        break;
      }
      default:
        manager->ReportError("the remote call %s of %s has a parameter it cannot carry", name, className.c_str());
        return false;
    }
  }
  ManagedObject* exception = nullptr;
  // False means that the method could not be run at all. An exception thrown by the script is
  // reported for its behaviour instead, and the function still returns true.
  if (!call.Invoke(&exception)) {
    manager->ReportError("the remote call %s of %s could not be run", name, className.c_str());
    return false;
  }
  if (exception != nullptr) GetScriptRuntimeInterface().ReportScriptException(exception, behaviour->GetObjectId());
  return true;
}

bool InvokeRemoteCall(Entity* entity, const char* name, BitStream* stream, const SystemAddress& sender,
                      uint64_t timeStamp, const SyncObjectId& id, NetworkSyncComponent* context) {
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr || entity == nullptr) return false;
  // The caller must have placed the read position at the first argument. If that is bit 40, every
  // method starts again at bit 40, past the identifier and mode.
  const size_t start = stream->GetReadOffset();
  size_t from = 0;
  bool failed = false;
  bool any = false;
  ScriptComponent* behaviour = nullptr;
  while (ManagedMethod* method = FindNextMethod(manager, entity, name, &from, &behaviour, &failed)) {
    // Each method reads the arguments from their beginning.
    stream->ResetReadPointer();
    stream->IgnoreBits(start);
    // The result is not looked at: a method that cannot be run has been reported and does not hold
    // back the next one. The return value thus says that a method was found, not that it
    // succeeded.
    InvokeRemoteCallMethod(behaviour, method, stream, sender, timeStamp, id, context);
    any = true;
  }
  // Silent after a failed search, because FindNextMethod has reported the reason.
  if (!any && !failed) manager->ReportError("no script of %s has the remote call %s", entity->GetName(), name);
  return any;
}

namespace {

// The manager a call of view goes through; null (reported or logged) outside a session or when the
// view's group does not send.
NetworkManager* SendingManager(NetworkSyncComponent* view, const char* name) {
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr || manager->GetRole() == kNetworkRoleNone) {
    ENGINE_ERROR("A remote call needs a session");
    return nullptr;
  }
  // A group that is switched off is a normal state, so this is logged as information and not as an
  // error.
  if (!manager->IsSendingGroup(view->GetGroup())) {
    manager->LogInfo("the remote call %s is not sent: group %d is not sending", name, view->GetGroup());
    return nullptr;
  }
  return manager;
}

}  // namespace

bool SendRemoteCall(NetworkSyncComponent* view, const char* name, int32_t mode, ManagedObject* arguments) {
  NetworkManager* manager = SendingManager(view, name);
  if (manager == nullptr) return false;
  BitStream stream;
  // The message starts with the identifier, then the mode, then the arguments. ReceiveRemoteCall
  // reads in this order.
  if (!WriteSyncObjectId(view->GetIdentifier(), &stream)) return false;
  // Only the low three bits travel, so a mode of 9 would arrive as 1; the manager is still given
  // the full value below.
  stream.WriteBitsFromValue(static_cast<uint32_t>(mode) & 7u, kModeBits);
  const size_t argumentsStart = stream.GetNumberOfBitsUsed();
  // Done before the local run, so arguments that do not fit stop the call before any script has
  // executed.
  if (!SerializeRemoteCallArguments(view->GetOwner(), name, &stream, arguments, view)) return false;
  // When the audience includes this peer, the methods run here before the message goes out. They
  // read the arguments from the same stream, so they get them in the form the other peers do. The
  // message is sent whatever the local run returns.
  if ((mode & kCallAudienceMask) == kCallAudienceAll) {
    stream.ResetReadPointer();
    stream.IgnoreBits(argumentsStart);
    InvokeRemoteCall(view->GetOwner(), name, &stream, manager->GetOwnInternalAddress(), manager->GetNetworkClock(),
                     view->GetIdentifier(), view);
  }
  return manager->SendRemoteCall(name, mode, stream, view->GetIdentifier(), view->GetGroup());
}

// This mode adds a relay bit after the mode. A 0 is followed directly by the arguments, a 1 by the
// target's player id and then the arguments.
bool SendRemoteCallToPlayer(NetworkSyncComponent* view, const char* name, int32_t playerId, ManagedObject* arguments) {
  NetworkManager* manager = SendingManager(view, name);
  if (manager == nullptr) return false;
  BitStream stream;
  if (!WriteSyncObjectId(view->GetIdentifier(), &stream)) return false;
  stream.WriteBitsFromValue(kCallModeOnePlayer, kModeBits);
  const NetworkPlayerEntry* entry = manager->FindPlayerById(playerId);
  if (entry != nullptr) {
    stream.WriteBit(false);
  } else if (manager->IsClient()) {
    stream.WriteBit(true);
    stream.WriteInt32(playerId);
    // A client that does not know the target addresses the message to player 0, with the real
    // target inside it. If player 0 is unknown too, entry stays null and the report below follows.
    entry = manager->FindPlayerById(0);
  }
  if (entry == nullptr) {
    manager->ReportError("the remote call %s names player %d, who is not in the session", name, playerId);
    return false;
  }
  // A copy, so the target does not depend on the manager's entry staying in place while the
  // arguments are written.
  const NetworkPlayerEntry target = *entry;
  if (!SerializeRemoteCallArguments(view->GetOwner(), name, &stream, arguments, view)) return false;
  return manager->SendToEntry(name, target, stream, view->GetGroup());
}

void ReceiveRemoteCall(RemoteCallParameters* parameters, void* userData) {
  (void)userData;
  NetworkManager* manager = GetNetworkManager();
  if (manager == nullptr || parameters == nullptr) return;
  const std::string name(parameters->name != nullptr ? parameters->name : "", parameters->nameLength);
  BitStream stream;
  // Copies by bit count, because a message need not end on a byte boundary.
  if (parameters->input != nullptr) stream.WriteBits(parameters->input, parameters->numberOfBitsOfData);
  SyncObjectId id;
  uint64_t mode = 0;
  if (!ReadSyncObjectId(&id, &stream) || !stream.ReadBitsToValue(&mode, kModeBits)) {
    manager->ReportError("a malformed remote call %s", name.c_str());
    return;
  }
  manager->LogVerbose("remote call %s in mode %d from %s", name.c_str(), static_cast<int32_t>(mode),
                      SessionAddressText(parameters->sender, true).c_str());
  // The relay bit exists only in this mode. Reading it in any other would swallow the first
  // argument bit.
  if (mode == kCallModeOnePlayer) {
    bool relay = false;
    if (!stream.ReadBit(&relay)) {
      manager->ReportError("a malformed remote call %s", name.c_str());
      return;
    }
    if (relay) {
      int32_t player = 0;
      // The role is tested first, so the player id is read only on a server.
      if (!manager->IsServer() || !stream.ReadInt32(&player)) {
        manager->ReportError("a relayed remote call %s reached a peer that cannot pass it on", name.c_str());
        return;
      }
      manager->LogVerbose("passing the remote call %s on to player %d", name.c_str(), player);
      // Rebuilds the message with the relay bit cleared, so the target runs the call instead of
      // passing it on again.
      BitStream forward;
      if (!WriteSyncObjectId(id, &forward)) return;
      forward.WriteBitsFromValue(kCallModeOnePlayer, kModeBits);
      forward.WriteBit(false);
      const size_t rest = stream.GetNumberOfUnreadBits();
      if (rest > 0) {
        // Rounds up to whole bytes: 13 bits need 2. The arguments are copied unread, so the
        // relaying server needs neither the component nor the method.
        std::string bits((rest + 7) / 8, '\0');
        stream.ReadBits(reinterpret_cast<uint8_t*>(bits.data()), rest);
        forward.WriteBits(reinterpret_cast<const uint8_t*>(bits.data()), rest);
      }
      // The original sender's player id goes along, since the target gets the message from this
      // server. Returning here keeps the server from running the call itself.
      manager->SendToPlayer(name.c_str(), forward, player, manager->GetPlayerIdByAddress(parameters->sender));
      return;
    }
  }
  NetworkSyncComponent* view = manager->FindView(id);
  if (view == nullptr) {
    manager->ReportError("the remote call %s names the unknown component %s", name.c_str(), IdText(id).c_str());
    return;
  }
  // The group is known only once the component has been found, so this filter cannot come earlier.
  if (!manager->IsReceivingFrom(parameters->sender, static_cast<uint32_t>(view->GetGroup()))) {
    manager->LogInfo("the remote call %s is dropped: its sender is not received from", name.c_str());
    return;
  }
  // Remembered because the manager is shown the message from its first bit, while the methods have
  // to start at the arguments.
  const size_t argumentsStart = stream.GetReadOffset();
  stream.ResetReadPointer();
  manager->OnRemoteCallReceived(name.c_str(), static_cast<int32_t>(mode), id, view->GetGroup(),
                                parameters->hasTimestamp ? &parameters->remoteTimestamp : nullptr, parameters->sender,
                                stream);
  // The manager's callee may have moved the read position, so it is set anew and not assumed.
  stream.ResetReadPointer();
  stream.IgnoreBits(argumentsStart);
  // A message without a time stamp counts as sent now, by this peer's clock.
  const uint64_t timeStamp = parameters->hasTimestamp ? parameters->remoteTimestamp : manager->GetNetworkClock();
  InvokeRemoteCall(view->GetOwner(), name.c_str(), &stream, parameters->sender, timeStamp, id, view);
}
