// Runs one static managed test method named "Class:Method" (a class of the script manager's test
// assembly) with the given object arguments (wrappers, strings, arrays) and turns a thrown managed
// exception into a failed assertion that carries the exception's class, message and stack.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

struct ManagedObject;

testing::AssertionResult RunManaged(const char* classAndMethod, std::initializer_list<ManagedObject*> arguments = {});
