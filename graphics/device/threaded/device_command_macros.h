// Readers of an operation's command column (id, W, R, payload) for the expansions of the threaded
// device and the render worker.
#pragma once

constexpr bool kCommandMarkW = true;
constexpr bool kCommandMarkNoW = false;
constexpr bool kCommandMarkR = true;
constexpr bool kCommandMarkNoR = false;
#define ENGINE_DEVICE_COMMAND_PUBLISH_WRITE(id, publishWrite, publishRead, payload) kCommandMark##publishWrite
#define ENGINE_DEVICE_COMMAND_PUBLISH_READ(id, publishWrite, publishRead, payload) kCommandMark##publishRead
#define ENGINE_DEVICE_COMMAND_PAYLOAD(id, publishWrite, publishRead, payload) payload
#define ENGINE_DEVICE_COMMAND_CAT2(a, b) a##b
#define ENGINE_DEVICE_COMMAND_CAT(a, b) ENGINE_DEVICE_COMMAND_CAT2(a, b)
