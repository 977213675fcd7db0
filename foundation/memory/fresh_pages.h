#pragma once

#include <cstddef>

// Gets the whole pages of a range that is about to be written from end to end ready in one go: they are
// marked for large pages where the system offers them, and mapped with one call instead of one fault
// per page. Contents are untouched; on systems without these calls it does nothing.
void PrepareRangeForFullWrite(void* start, size_t bytes);
