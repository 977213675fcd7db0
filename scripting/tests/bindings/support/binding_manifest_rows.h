// The rows of the generated binding manifest (binding_manifest.json) as the generic binding tests
// read them: each row's managed class and method, kind and null handling, so a test can pick every
// row of a pattern instead of naming them; and the core registration order.
#pragma once

#include <string>
#include <utility>
#include <vector>

// What the manifest tells of a field row: the field, which way the row goes and the field's rules.
struct BindingFieldRule {
  std::string path;
  bool setter = false;
  std::string value;   // the value's kind: f32, i32, boolean, record_in, ...
  std::string other;   // the method of the same field the other way (empty when none)
  bool clamped = false;
  double low = 0, high = 0;
  bool compared = false;  // a write of the value held is skipped
  double tolerance = 0;
  bool notifies = false;
  std::vector<std::pair<double, double>> map;  // key, stored value
  bool hasMapOther = false;
  double mapOther = 0;  // stored for every key the map lacks (else the key itself)
  bool symbolic = false;  // a bound, key or tolerance is an expression, not a number
};

struct BindingManifestRow {
  std::string name;          // native name, Class_Verb
  std::string managedClass;  // namespace and class, e.g. GameEngine.Entity
  std::string method;
  std::string block;
  std::string kind;  // instance, static, handle, ...
  std::string null;  // the null handling of an instance row
  std::string body;
  bool core = false;  // registered by a core registration function, not a module's
  bool isField = false;
  BindingFieldRule field;
  // The arguments' kinds and types (i32, record_in with RangeCurveValue, ...), the result's kind and
  // type, and whether the row completes pending work before its store.
  std::vector<std::pair<std::string, std::string>> args;
  std::string resultKind;
  std::string resultType;
  bool waits = false;
};

// Every row; empty (with a failed gtest expectation) when the manifest cannot be read.
const std::vector<BindingManifestRow>& GetBindingManifestRows();
// The rows of the tests' own probe table (the patterns no engine row has yet), where the program
// was given that manifest.
const std::vector<BindingManifestRow>& GetProbeBindingManifestRows();
// The managed names of the core rows in the order the core registration functions register them.
const std::vector<std::string>& GetCoreBindingRegistrationOrder();
// The method names of the instance rows of a block whose null handling raises with an empty
// message (the null-object exception on a gone wrapper).
std::vector<std::string> RaisingInstanceMethodsOfBlock(const char* block);
