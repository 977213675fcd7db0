// The built program as a child process for the program's tests: a copy of it beside a sample data
// folder of its own, started with its output captured, and read until a marker or its end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A fresh empty folder under $TMPDIR (or /tmp), named after name and this process.
std::string TemporaryFolder(const char* name);
bool CopyFile(const std::string& from, const std::string& to);
// A binary PPM (P6, 8-bit) the program captured: its size and its RGB rows from the top. False when
// the file is not one.
bool ReadPpmPicture(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb);
// The built program placed at a path of a test's folder: a hard link where the file system allows it
// (the test build's program is a few hundred megabytes), else a copy.
bool PlaceProgram(const std::string& from, const std::string& to);
// folder/game (a copy of the built program) and folder/game_Data written by the content tool, with
// the further content-tool arguments given.
std::string MakeGameFolder(const char* name, int entities, const std::string& moreArguments = "");

struct Child {
  pid_t pid = -1;
  int output = -1;  // standard output and standard error together
};
Child Spawn(const std::vector<std::string>& arguments);
// To the end of the stream, blocking.
std::string ReadAll(int fd);
// Reads until the text appears (or the child ends), up to a bound of about 60 s.
bool ReadUntil(int fd, const std::string& marker, std::string& text);

struct RunResult {
  int status = -1;  // the exit code, or -1 when the child did not exit normally
  std::string output;
};
// Reads the child's output to its end and reaps it.
RunResult WaitForChild(Child child);
// Starts the program and waits for its end.
RunResult RunGame(const std::vector<std::string>& arguments);
// A batch run of frames frames of 1/25 s on a fresh game folder (MakeGameFolder's arguments).
RunResult RunSampleBatch(const char* name, int entities, const std::string& moreArguments, int frames);

// A loopback UDP port nobody uses right now; -1 when none can be had.
int FreeLoopbackPort();
// A client of an abstract local socket; -1 when nobody listens.
int ConnectAbstract(const std::string& name);
