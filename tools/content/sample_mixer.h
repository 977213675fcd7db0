// The sample mixer in the global-managers file: a mixer asset with a master group and a child group
// ("Music") at -12 dB in its one snapshot ("Start"), with the assets of both groups and of the
// snapshot, their references to each other stored as references within the file.
#pragma once

#include <vector>

class Object;
class ObjectFileWriter;

// Makes the objects, adds them to writer and appends them to made (the caller destroys them).
bool AddSampleMixerObjects(ObjectFileWriter& writer, std::vector<Object*>& made);
