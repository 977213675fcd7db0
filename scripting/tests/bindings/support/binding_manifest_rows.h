// The rows of the generated binding manifest (binding_manifest.json) as the generic binding tests
// read them: each row's managed class and method, kind and null handling, so a test can pick every
// row of a pattern instead of naming them; and the core registration order.
#pragma once

#include <string>
#include <vector>

struct BindingManifestRow {
  std::string name;          // native name, Class_Verb
  std::string managedClass;  // namespace and class, e.g. GameEngine.Entity
  std::string method;
  std::string block;
  std::string kind;  // instance, static, handle, ...
  std::string null;  // the null handling of an instance row
  std::string body;
  bool core = false;  // registered by a core registration function, not a module's
};

// Every row; empty (with a failed gtest expectation) when the manifest cannot be read.
const std::vector<BindingManifestRow>& GetBindingManifestRows();
// The managed names of the core rows in the order the core registration functions register them.
const std::vector<std::string>& GetCoreBindingRegistrationOrder();
// The method names of the instance rows of a block whose null handling raises with an empty
// message (the null-object exception on a gone wrapper).
std::vector<std::string> RaisingInstanceMethodsOfBlock(const char* block);
