// A native plug-in that managed code of the tests calls by name.
#include <cstdint>

extern "C" int32_t PluginAnswer(int32_t question) { return question * 6; }
