// The sample's audio objects in the global-managers file: the audio system manager (local id 4, its
// settings as reset gives them) and the three start-up sounds as sound assets.
#pragma once

#include <vector>

class Object;
class ObjectFileWriter;

// Registers the audio manager and sound asset classes (with the object model's further classes).
void RegisterSampleAudioClasses();
// Makes the objects, adds them to writer and appends them to made (the caller destroys them).
bool AddSampleAudioObjects(ObjectFileWriter& writer, std::vector<Object*>& made);
