// What the preference rows need beyond the store's own calls: the write result scripts rely on and
// reads that answer the caller's default when the stored value is missing or of another form.
#pragma once

#include <cstdint>

// True when the value was written, and also when it was not but the product's key exists: the
// integer and float writes answer whether the store could be opened, whatever the write reported.
bool WritePreferenceKeepingOpenResult(bool written);
int32_t ReadPreferenceIntOr(const char* key, int32_t defaultValue);
float ReadPreferenceFloatOr(const char* key, float defaultValue);
