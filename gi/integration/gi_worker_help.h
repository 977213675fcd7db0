// The engine side's worker step: the claim loop an engine job thread runs for the scheduler's work
// list, as many at once as the dispatcher has workers.
#pragma once

struct GiJobRecord;

// Claims entries of the record's scheduler until the list is exhausted (true) or the record's stop
// check says stop (false). A record without a scheduler has nothing to claim: true.
bool HelpWithGiWork(GiJobRecord* record);
