// Messages named freely at run time: every script method of that name on an entity's script
// components runs, on the entity alone, on it and its whole subtree, or on it and its ancestors.
// A method that destroys its entity ends the delivery there. Main thread only.
#pragma once

#include "foundation/text/core_string.h"

class Entity;
struct ManagedObject;

// argument null: the methods get no argument (a parameter of theirs receives null). Each answers
// whether a script method ran.
bool SendScriptMessage(Entity* entity, const char* methodName, ManagedObject* argument);
bool BroadcastScriptMessage(Entity* entity, const char* methodName, ManagedObject* argument);
bool SendScriptMessageUpwards(Entity* entity, const char* methodName, ManagedObject* argument);
bool SendScriptMessage(Entity* entity, const CoreString& methodName, ManagedObject* argument);
bool BroadcastScriptMessage(Entity* entity, const CoreString& methodName, ManagedObject* argument);
bool SendScriptMessageUpwards(Entity* entity, const CoreString& methodName, ManagedObject* argument);
