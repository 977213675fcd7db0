// What the navigation fuzz targets share: an object read from the fuzzer's bytes is written again and
// its references remapped (to themselves), so the writer and the remapper meet whatever the readers
// left in it.
#pragma once

#include "serialization/archives/archives.h"
#include "serialization/tests/fuzz_reading.h"

template <class T>
void WriteAndRemapForFuzzing(T& object) {
  (void)WritesBinaryAgain(object);
  KeepFuzzReferences functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  object.Transfer(remapper);
}
