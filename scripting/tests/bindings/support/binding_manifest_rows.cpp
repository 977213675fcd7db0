/*
 * Reads binding manifests from JSON into rows that the generic binding tests can filter by block,
 * kind and null handling. The manifest at BINDING_MANIFEST_PATH and the optional probe manifest go
 * through the same reader, and each is parsed once, on first request. The result stays in a
 * function-local static, so the returned references hold for the rest of the run. A file that
 * cannot be opened, or that lacks its two lists, adds a test failure and leaves the manifest
 * empty.
 */
#include "scripting/tests/bindings/support/binding_manifest_rows.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>

namespace {

struct BindingManifest {
  std::vector<BindingManifestRow> rows;
  std::vector<std::string> coreOrder;
};

// A bound or key the table gives as an expression (a constant's name) is not a number the tests
// can use: the rule is kept as symbolic.
double Number(const rapidjson::Value& value, BindingFieldRule& rule) {
  if (value.IsNumber()) return value.GetDouble();
  // Nothing clears the flag, so one named bound, tolerance or map entry marks the whole rule. The
  // 0 returned then only fills the slot and must not be used as a limit.
  rule.symbolic = true;
  return 0;
}

// The path, access, value and notify keys must be present, since rapidjson's lookup asserts on a
// missing member. The other keys are optional and are tested first.
BindingFieldRule ReadFieldRule(const rapidjson::Value& field) {
  BindingFieldRule rule;
  rule.path = field["path"].GetString();
  rule.setter = std::string(field["access"].GetString()) == "set";
  rule.value = field["value"].GetString();
  rule.notifies = field["notify"].GetBool();
  if (field.HasMember("other")) rule.other = field["other"].GetString();
  if (field.HasMember("clamp")) {
    rule.clamped = true;
    rule.low = Number(field["clamp"][0], rule);
    rule.high = Number(field["clamp"][1], rule);
  }
  if (field.HasMember("compare")) {
    rule.compared = true;
    rule.tolerance = Number(field["compare"], rule);
  }
  if (field.HasMember("map")) {
    // Pairs keep the table's order: [[1, 5], [2, 9]] becomes (1, 5), (2, 9).
    for (const auto& pair : field["map"].GetArray()) rule.map.emplace_back(Number(pair[0], rule), Number(pair[1], rule));
  }
  if (field.HasMember("map_other")) {
    // A flag of its own is needed because 0 is also a valid stored value.
    rule.hasMapOther = true;
    rule.mapOther = Number(field["map_other"], rule);
  }
  return rule;
}

BindingManifest ReadManifest(const char* path) {
  BindingManifest read;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "no binding manifest at " << path;
    return read;
  }
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  rapidjson::Document manifest;
  manifest.Parse(text.c_str());
  // The order matters: HasMember may only be asked of an object, so the parse and type checks come
  // first.
  if (manifest.HasParseError() || !manifest.IsObject() || !manifest.HasMember("bindings") ||
      !manifest["bindings"].IsArray() || !manifest.HasMember("core_registration_order")) {
    ADD_FAILURE() << "the binding manifest has no binding list or core order";
    return read;
  }
  for (const auto& name : manifest["core_registration_order"].GetArray()) read.coreOrder.emplace_back(name.GetString());
  for (const auto& entry : manifest["bindings"].GetArray()) {
    BindingManifestRow row;
    row.name = entry["name"].GetString();
    const std::string managed = entry["managed"].GetString();
    // "GameEngine.Entity::GetName" splits into "GameEngine.Entity" and "GetName". Without "::" the
    // whole text is the class and the method stays empty.
    const size_t colons = managed.find("::");
    row.managedClass = managed.substr(0, colons);
    row.method = colons == std::string::npos ? std::string() : managed.substr(colons + 2);
    row.block = entry["block"].GetString();
    row.kind = entry["kind"].GetString();
    row.null = entry["null"].GetString();
    row.body = entry["body"].GetString();
    row.core = entry["core"].GetBool();
    if (entry.HasMember("args")) {
      for (const auto& arg : entry["args"].GetArray()) {
        // An argument whose type is not a string, such as a JSON null, is stored with an empty
        // type.
        row.args.emplace_back(arg["kind"].GetString(), arg["type"].IsString() ? arg["type"].GetString() : "");
      }
    }
    if (entry.HasMember("result")) {
      const auto& result = entry["result"];
      row.resultKind = result["kind"].GetString();
      if (result.HasMember("type") && result["type"].IsString()) row.resultType = result["type"].GetString();
    }
    row.waits = entry.HasMember("waits") && entry["waits"].GetBool();
    if (entry.HasMember("field")) {
      row.isField = true;
      row.field = ReadFieldRule(entry["field"]);
    }
    read.rows.push_back(row);
  }
  return read;
}

const BindingManifest& Manifest() {
  // A read failure is reported only in the test that asks first; later tests get the same empty
  // manifest without a new failure.
  static const BindingManifest manifest = ReadManifest(BINDING_MANIFEST_PATH);
  return manifest;
}

}  // namespace

const std::vector<BindingManifestRow>& GetBindingManifestRows() { return Manifest().rows; }

const std::vector<BindingManifestRow>& GetProbeBindingManifestRows() {
#ifdef BINDING_PROBE_MANIFEST_PATH
  static const BindingManifest manifest = ReadManifest(BINDING_PROBE_MANIFEST_PATH);
  return manifest.rows;
#else
  static const std::vector<BindingManifestRow> none;
  // Unlike a failed read, this is reported at every call.
  ADD_FAILURE() << "this program was given no probe binding manifest";
  return none;
#endif
}

const std::vector<std::string>& GetCoreBindingRegistrationOrder() { return Manifest().coreOrder; }

std::vector<std::string> RaisingInstanceMethodsOfBlock(const char* block) {
  std::vector<std::string> methods;
  for (const BindingManifestRow& row : GetBindingManifestRows()) {
    // Methods come in manifest order. A block name that matches no row gives an empty list and no
    // failure.
    if (row.block == block && row.kind == "instance" && row.null == "empty") methods.push_back(row.method);
  }
  return methods;
}
