#include "scripting/tests/bindings/support/binding_manifest_rows.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>

namespace {

struct BindingManifest {
  std::vector<BindingManifestRow> rows;
  std::vector<std::string> coreOrder;
};

BindingManifest ReadManifest() {
  BindingManifest read;
  FILE* file = std::fopen(BINDING_MANIFEST_PATH, "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "no binding manifest at " << BINDING_MANIFEST_PATH;
    return read;
  }
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  rapidjson::Document manifest;
  manifest.Parse(text.c_str());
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
    const size_t colons = managed.find("::");
    row.managedClass = managed.substr(0, colons);
    row.method = colons == std::string::npos ? std::string() : managed.substr(colons + 2);
    row.block = entry["block"].GetString();
    row.kind = entry["kind"].GetString();
    row.null = entry["null"].GetString();
    row.body = entry["body"].GetString();
    row.core = entry["core"].GetBool();
    read.rows.push_back(row);
  }
  return read;
}

const BindingManifest& Manifest() {
  static const BindingManifest manifest = ReadManifest();
  return manifest;
}

}  // namespace

const std::vector<BindingManifestRow>& GetBindingManifestRows() { return Manifest().rows; }

const std::vector<std::string>& GetCoreBindingRegistrationOrder() { return Manifest().coreOrder; }

std::vector<std::string> RaisingInstanceMethodsOfBlock(const char* block) {
  std::vector<std::string> methods;
  for (const BindingManifestRow& row : GetBindingManifestRows()) {
    if (row.block == block && row.kind == "instance" && row.null == "empty") methods.push_back(row.method);
  }
  return methods;
}
