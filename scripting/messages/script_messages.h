// Engine messages to scripts: the script component's default message handler delivers each message
// to the managed method of the script class named like the message (bound once per class in the
// callback table), converting the message's argument to the form the method receives. Main thread
// only.
#pragma once

#include <cstdint>

#include "objects/entities/component_messages.h"

class ManagedMethodCall;
class ScriptComponent;
struct ManagedMethodRef;
struct ManagedObject;

// The default handler of the script component class: delivers the message to receiver's script.
void SendMessageToScript(Object* receiver, int32_t messageId, const MessagePayload& payload);
// The class's per-message test: the component has a managed instance and a handler for the message.
bool ScriptHandlesMessage(Object* receiver, int32_t messageId, const MessagePayload& payload);
// Appends the payload's argument as the handler receives it. The payload's value holds the integer,
// boolean or float bits, the engine object, the physics event record or the managed object. False
// (and reported) when the argument cannot be passed.
bool AddMessageArgument(ManagedMethodCall& call, const MessagePayload& payload, const ManagedMethodRef& handler,
                        ScriptComponent& component);
// Class start-up of the script component: installs both in the message registry.
void RegisterScriptMessageHandlers();

// The physics modules' conversions of an event record to its managed object. Null while no physics
// module has installed them: such messages are skipped with a report.
using PhysicsEventConversion = ManagedObject* (*)(intptr_t eventRecord);
// One setter per kind, so that each physics module installs and clears its own (null = absent).
void SetPhysicsEventConversion3D(PhysicsEventConversion conversion);
void SetPhysicsEventConversion2D(PhysicsEventConversion conversion);
// The 3D physics' conversion of a character capsule's hit record.
void SetCharacterHitConversion(PhysicsEventConversion conversion);
