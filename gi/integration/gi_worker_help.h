// The engine side's worker step: the claim loop an engine job thread runs for the scheduler's work
// list, as many at once as the dispatcher has workers.
#pragma once

#include <cstdint>

struct GiJobRecord;

// Claims entries of the record's scheduler until the list is exhausted (true) or the record's stop
// check says stop (false). A record without a scheduler has nothing to claim: true.
bool HelpWithGiWork(GiJobRecord* record);
// The entries of the record's list not yet claimed (0 without a scheduler): how many threads a pass
// over it can use at most.
uint32_t UnclaimedGiWork(const GiJobRecord* record);
