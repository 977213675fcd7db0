// The checked entry points through which the engine side and the scheduler set up and change a
// system's lighting inputs. Each checks its arguments and the data it is given, then forwards to the
// engine-side service (gi_engine_services.h) that does the work. No state; the caller's thread.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

// What a recolouring update hands on: the colour, then the caller's update target.
struct GiEntryColourUpdate {
  float colour[4];
  void* target;
};

// A system's colour (4-byte elements) or byte input buffer, set up under the system's key with the
// element count of its QXIW blob: the buffer, or null (nothing written) for a null system or buffer
// or a system whose blob fails the check (one severity-16 report).
void* InitSystemColourInput(const GiIwObject* system, void* buffer);
void* InitSystemByteInput(const GiIwObject* system, void* buffer);

// Marks, or recolours, the input entries of updateTarget that match the objects (narrowed by the two
// filter records, null for none). The input set is checked first (with its key tables; a failure is
// reported); a null object array (the workspace of the matches), target or colour then answers false
// without a report. Once forwarded the answer is true, matched or not.
bool MarkMatchingEntries(void* updateTarget, const GiGatherObject* inputSet, const void* objectList,
                         const void* filterA, const void* filterB, void* objectArray);
bool SetMatchingEntriesColour(void* updateTarget, const GiGatherObject* inputSet, const void* objectList,
                              const void* filterA, const void* filterB, const float colour[4], void* objectArray);
