// Reports made by scripts through the engine's report path.
#pragma once

#include <cstdint>

#include "objects/interfaces/managed_string_ref.h"

// The report flags of a script's report kind: 0 error, 2 warning, 3 log line, 4 exception, any
// other kind an assert; each with the bit that marks a report as made by managed code.
uint32_t ScriptReportFlagsForKind(int32_t kind);
// The file name every script report carries.
constexpr const char* kScriptReportFileName = "(managed code)";
