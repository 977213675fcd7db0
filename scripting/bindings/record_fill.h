// Filling a run of records with one value: each record is first given its defaults (scale values
// 1), then the source is copied into it, so records whose copy leaves fields alone still start from
// known values.
#pragma once

#include <cstddef>
#include <new>

// records: count records of raw or constructed storage; nothing for a count of 0.
template <class Record>
void InitRecordsAndCopy(Record* records, size_t count, const Record& source) {
  for (size_t i = 0; i < count; ++i) {
    Record* record = new (&records[i]) Record();
    *record = source;
  }
}
