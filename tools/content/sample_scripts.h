// The sample's scripts: the user assembly compiled from tools/content/scripts/ is copied into the
// data folder's managed-code folder and named in the script manager's record; the sample scene holds
// a ScriptAsset of its class and a script component on its first entity.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/archives/transfer.h"
#include "tools/content/scene_records.h"

class Object;
class ObjectFileWriter;
class ScriptAsset;

constexpr const char* kSampleScriptsAssembly = "SampleScripts.dll";
constexpr const char* kSampleScriptClass = "SampleCounter";
constexpr const char* kFallingBoxScriptClass = "FallingBoxLog";
constexpr const char* kFallingSquare2DScriptClass = "FallingSquare2DLog";
constexpr const char* kSampleGuiScriptClass = "SampleGui";
// Makes a ready-made shape of each kind at its first frame, 1.5 units apart along -x from its own
// entity's place, and logs what they hold.
constexpr const char* kPrimitiveMakerScriptClass = "PrimitiveMaker";
// Where its entity stands: in the batch scene far from the other samples; in the first-frame scene
// (--primitives) 3 units behind the cubes and 1.5 above their centres, so the row from x 6 to -1.5
// stands above them in the camera's view, right of the window sample's UI panel.
constexpr Vector3Record kBatchPrimitivesStart{-30.0f, 0.0f, 0.0f};
constexpr Vector3Record kFirstFramePrimitivesStart{6.0f, 1.5f, 3.0f};
// An image effect that adds its camera to its entity at its tenth frame (make_scene
// --late-camera-script puts it on the first entity).
constexpr const char* kLateCameraEffectScriptClass = "LateCameraEffect";
// The main camera's image effect: the picture inverted through the built-in effect shader.
constexpr const char* kSampleImageEffectScriptClass = "SampleImageInvert";
// Sets the GI scene's shape around cube B at its first frame.
constexpr const char* kSampleGiShapeScriptClass = "SampleGiShape";
// Reads the classic Embers through the classic particle bindings.
constexpr const char* kEmbersScriptClass = "EmbersLog";
// Downloads the address after -sample-url (make_scene --download-sample puts it on the first entity).
constexpr const char* kSampleDownloadScriptClass = "SampleDownload";
// Throws one exception at its first frame (make_scene --fault-script puts it on the first entity).
constexpr const char* kSampleFaultScriptClass = "SampleFault";

inline constexpr char kSceneScriptAssetReferenceType[] = "Ref<ScriptAsset>";

// The values the sample's script fields are stored with (the script's own defaults differ).
constexpr const char* kSampleScriptGreeting = "stored by the content tool";
constexpr int32_t kSampleScriptStartCount = 40;

// A ScriptComponent as the engine stores it: owner, enabled switch, the script asset and the name;
// alone, the record of a script without stored fields of its own.
struct FieldlessScriptComponentRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  StoredReferenceRecord<kSceneScriptAssetReferenceType> script;
  CoreString name;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(script, "script");
    archive.Transfer(name, "name", kFieldCarried);
    archive.Align();
  }
};

// The sample script's component: the component's fields, then the script's own.
struct ScriptComponentRecord : FieldlessScriptComponentRecord {
  CoreString greeting{kSampleScriptGreeting};
  int32_t startCount = kSampleScriptStartCount;
  template <class Archive>
  void Transfer(Archive& archive) {
    FieldlessScriptComponentRecord::Transfer(archive);
    archive.Transfer(greeting, "greeting");
    archive.Align();
    archive.Transfer(startCount, "startCount");
  }
};

// Before the core classes register.
void DefineSampleScriptClasses();
// The sample's script asset: the class in the user assembly, no namespace.
void FillSampleScriptAsset(ScriptAsset& asset, const char* className = kSampleScriptClass);
// Copies the compiled assembly into FOLDER/managed; false (reported) when it could not.
bool CopySampleScriptsAssembly(const char* folder);
// Adds the assembly to the manager's list after the engine's two entries.
bool ListSampleScriptsAssembly(Object* scriptManager);

// A script asset of the sample assembly's class at assetId and, at assetId + 1, a script component of
// it (without stored fields) on the Entity entityId.
void AddSampleScript(ObjectFileWriter& writer, const char* className, int64_t entityId, int64_t assetId,
                     bool bigEndian = false);
