// Runs the diagnostics test program in a child process, optionally under this process as tracer,
// with its standard output and error captured in files.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ChildResult {
  int status = -1;  // as waitpid gives it
  std::string output;
  std::string errors;
};

// Sets each (name, value) in the child's environment (an empty value unsets it).
ChildResult RunDiagnosticsChild(const std::vector<std::string>& arguments,
                                const std::vector<std::pair<std::string, std::string>>& environment,
                                bool traced = false);

std::string ReadWholeFile(const std::string& path);
// A fresh empty folder under the test's temporary folder.
std::string MakeTemporaryFolder(const char* name);
