// A recognised phrase's semantic interpretation (property names, each with a list of values) flattened
// into native arrays and handed to the managed builder, which returns the managed meanings object.
#pragma once

#include "platform/speech/speech_platform_interfaces.h"

struct ManagedObject;

// The managed object, or null when the interpretation has no properties or none could be read;
// every failure shortens the walk, and the complete keys gathered are still delivered. Main thread.
ManagedObject* BuildSemanticMeanings(SemanticInterpretation* interpretation);
