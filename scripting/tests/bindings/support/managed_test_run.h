// Runs one parameterless static managed test method named "Class:Method" (a class of the script
// manager's test assembly) and turns a thrown managed exception into a failed assertion that carries
// the exception's class, message and stack.
#pragma once

#include <gtest/gtest.h>

testing::AssertionResult RunManaged(const char* classAndMethod);
