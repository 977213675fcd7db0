// The common managed types table: the classes and methods of the engine's own managed assembly
// that engine code everywhere uses (the engine object and script base classes, the engine's
// exception class, array element classes, attribute classes and the static hooks the engine calls
// back). Built by name once after every assembly load and released before every unload, as a script
// class cache. A missing class is a null entry and a missing method an empty one; the entries marked
// as reported are reported once each when missing, and users that can do without an entry test it.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"

constexpr MemoryTag kMemoryTagCommonManagedTypes = 76;

// The namespaces of the entries, by the index the list gives.
constexpr int32_t kCommonTypeNamespaceCount = 7;
constexpr const char* kCommonTypeNamespaces[kCommonTypeNamespaceCount] = {
    "GameEngine",        "GameEngine.Animation", "GameEngine.Rendering", "GameEngine.Physics",
    "GameEngine.Scenes", "GameEngine.Audio",     "GameEngine.Speech",
};

// The 110 entries in lookup order:
//   CLASS(field, reported, namespace index, class name)
//   METHOD(field, reported, namespace index, class name, method name)
#define COMMON_MANAGED_TYPES(CLASS, METHOD) \
  CLASS(vector3Class, 0, 0, "Vector3") \
  CLASS(quaternionClass, 0, 0, "Quaternion") \
  CLASS(colorClass, 1, 0, "Color") \
  CLASS(rectClass, 0, 0, "Rect") \
  METHOD(arrayCreationMethod, 1, 0, "ScriptArrays", "Create") \
  CLASS(entityClass, 1, 0, "Entity") \
  CLASS(componentClass, 1, 0, "Component") \
  CLASS(transformClass, 1, 0, "TransformComponent") \
  CLASS(pauseForSecondsClass, 1, 0, "PauseForSeconds") \
  METHOD(engineReadyMethod, 1, 0, "EngineHooks", "OnEngineReady") \
  METHOD(typeWordMethod, 1, 0, "TypeHelpers", "GetTypeWord") \
  METHOD(typeClassMethod, 1, 0, "TypeHelpers", "GetTypeClass") \
  METHOD(typeObjectMethod, 1, 0, "TypeHelpers", "CreateTypeObject") \
  METHOD(quittingMethod, 1, 0, "EngineHooks", "OnQuitting") \
  CLASS(stateStreamClass, 1, 0, "NetworkStateStream") \
  CLASS(rayHitClass, 0, 0, "RayHit") \
  CLASS(rayClass, 0, 0, "Ray") \
  CLASS(boundsClass, 0, 0, "Bounds") \
  CLASS(cameraHooksClass, 0, 0, "CameraHooks") \
  METHOD(cameraPreCullMethod, 1, 0, "CameraHooks", "OnBeforeCameraCull") \
  METHOD(cameraCulledMethod, 1, 0, "CameraHooks", "OnCulled") \
  METHOD(cameraRenderedMethod, 1, 0, "CameraHooks", "OnRendered") \
  CLASS(matrixClass, 0, 0, "Matrix4") \
  CLASS(keyframeClass, 0, 0, "CurveKey") \
  CLASS(componentQueryClass, 1, 0, "ComponentQuery") \
  CLASS(coroutineClass, 1, 0, "Coroutine") \
  METHOD(renderPipelineChangedMethod, 1, 0, "RenderHooks", "OnPipelineChanged") \
  CLASS(vector2Class, 0, 0, "Vector2") \
  CLASS(vector4Class, 0, 0, "Vector4") \
  METHOD(vector4NormalizeMethod, 0, 0, "Vector4", "Normalize") \
  CLASS(applicationClass, 0, 0, "Application") \
  METHOD(focusChangedMethod, 1, 0, "Application", "OnFocusChanged") \
  METHOD(quitRequestedMethod, 1, 0, "Application", "OnQuitRequested") \
  METHOD(lowMemoryMethod, 0, 0, "EngineHooks", "OnLowMemory") \
  CLASS(animationEventClass, 1, 1, "ClipEventRecord") \
  CLASS(graphNodeClass, 0, 1, "GraphNode") \
  CLASS(animationStateClass, 1, 0, "ClipPlaybackState") \
  CLASS(meshClass, 1, 0, "Mesh") \
  CLASS(texture2DClass, 0, 0, "Texture2D") \
  CLASS(materialClass, 0, 0, "Material") \
  CLASS(shaderClass, 0, 0, "Shader") \
  CLASS(rendererClass, 1, 0, "Renderer") \
  CLASS(imageEffectFormatAttribute, 0, 0, "DefaultFormatEffectAttribute") \
  CLASS(imageEffectOpaqueAttribute, 0, 0, "OpaqueStageEffectAttribute") \
  CLASS(inputClass, 1, 0, "Input") \
  METHOD(keyEventMethod, 0, 0, "Input", "OnKey") \
  METHOD(textEventMethod, 0, 0, "Input", "OnText") \
  CLASS(lightClass, 1, 0, "Light") \
  CLASS(spriteClass, 0, 0, "Sprite") \
  CLASS(fontClass, 0, 0, "Font") \
  CLASS(textAssetClass, 0, 0, "TextFile") \
  CLASS(color32Class, 0, 0, "ByteColor") \
  CLASS(componentScriptBaseClass, 1, 0, "ScriptBehaviour") \
  CLASS(stateInfoClass, 1, 0, "NetworkCallInfo") \
  CLASS(networkSyncComponentClass, 1, 0, "NetworkSyncComponent") \
  CLASS(networkPlayerClass, 1, 0, "NetworkPeer") \
  CLASS(engineObjectClass, 1, 0, "EngineObject") \
  CLASS(scriptableAssetClass, 1, 0, "ScriptDataAsset") \
  CLASS(gradientClass, 0, 0, "Gradient") \
  CLASS(renderSettingsClass, 0, 2, "SceneRenderValues") \
  CLASS(networkMessageInfoClass, 0, 0, "NetworkCallInfo") \
  CLASS(touchClass, 0, 0, "Touch") \
  CLASS(resolutionClass, 0, 0, "Resolution") \
  METHOD(shaderLoadedMethod, 1, 0, "ShaderHooks", "OnShaderLoaded") \
  CLASS(rigidBodyClass, 0, 3, "RigidBodyComponent") \
  CLASS(physicsMaterialClass, 0, 3, "SurfaceMaterial") \
  CLASS(contactPointClass, 0, 3, "ContactSample") \
  CLASS(jointClass, 0, 3, "Joint") \
  CLASS(callbackClassC, 0, 0, "RenderTarget") \
  CLASS(animationCurveClass, 0, 0, "AnimationCurve") \
  CLASS(layerMaskClass, 1, 0, "LayerSet") \
  CLASS(methodMarkerAttribute, 1, 0, "RemoteCallAttribute") \
  CLASS(sceneManagerClass, 1, 4, "SceneHooks") \
  METHOD(sceneLoadedMethod, 1, 4, "SceneHooks", "OnSceneReady") \
  METHOD(sceneUnloadedMethod, 1, 4, "SceneHooks", "OnSceneRemoved") \
  METHOD(activeSceneChangedMethod, 1, 4, "SceneHooks", "OnCurrentSceneChanged") \
  CLASS(specialScriptBaseClass, 1, 0, "ServiceBehaviour") \
  METHOD(perFrameMethod, 1, 0, "EngineHooks", "OnFrame") \
  METHOD(guiFrameMethod, 1, 0, "GuiHooks", "OnGuiFrame") \
  CLASS(audioSourceClass, 1, 5, "SoundEmitter") \
  CLASS(displayClass, 1, 0, "Display") \
  CLASS(serializedFieldAttribute, 1, 0, "SavedFieldAttribute") \
  CLASS(coroutineSupportClass, 1, 0, "CoroutineSupport") \
  METHOD(coroutineStepMethod, 1, 0, "CoroutineSupport", "Step") \
  METHOD(coroutineFallbackMethod, 1, 0, "CoroutineSupport", "InvokeWithArgument") \
  CLASS(runInAssetFilesAttribute, 1, 0, "RunInAssetFilesAttribute") \
  METHOD(executionOrderMethod, 1, 0, "ScriptOrder", "GetExecutionOrder") \
  METHOD(textProcessingMethod, 1, 0, "ScriptSupport", "ProcessText") \
  METHOD(exceptionTextMethod, 1, 0, "ScriptSupport", "GetExceptionText") \
  METHOD(folderSettingMethod, 1, 0, "ScriptSupport", "SetCurrentFolder") \
  METHOD(callerStackTraceMethod, 1, 0, "ScriptSupport", "GetCallerStackTrace") \
  CLASS(standaloneScriptBaseClass, 1, 0, "ScriptObject") \
  CLASS(engineExceptionClass, 1, 0, "EngineException") \
  CLASS(planeClass, 0, 0, "Plane") \
  CLASS(boneWeightClass, 0, 0, "SkinWeights") \
  CLASS(vector3IntClass, 0, 0, "IntVector3") \
  CLASS(waitForEndOfFrameClass, 1, 0, "PauseUntilFrameEnd") \
  CLASS(waitForFixedStepClass, 1, 0, "PauseUntilPhysicsStep") \
  CLASS(asyncOperationClass, 1, 0, "AsyncOperation") \
  METHOD(dictationCompletedMethod, 1, 6, "FreeSpeechListener", "OnSessionEnded") \
  METHOD(dictationErrorMethod, 1, 6, "FreeSpeechListener", "OnError") \
  METHOD(dictationHypothesisMethod, 1, 6, "FreeSpeechListener", "OnPartialText") \
  METHOD(dictationResultMethod, 1, 6, "FreeSpeechListener", "OnFinalText") \
  METHOD(phraseErrorMethod, 1, 6, "SpeechService", "OnError") \
  METHOD(phraseStatusMethod, 1, 6, "SpeechService", "OnServiceStateChanged") \
  METHOD(phraseRecognizedMethod, 1, 6, "PhraseListener", "OnPhraseHeard") \
  METHOD(semanticMeaningsBuilderMethod, 1, 6, "PhraseMeanings", "Build") \
  CLASS(yieldInstructionClass, 0, 0, "CoroutinePause") \
  CLASS(webRequestOperationClass, 0, 0, "WebRequestOperation") \
  CLASS(networkObjectIdClass, 0, 0, "NetworkObjectId")

struct CommonManagedTypes {
#define COMMON_MANAGED_CLASS_FIELD(field, reported, space, name) ManagedClass* field;
#define COMMON_MANAGED_METHOD_FIELD(field, reported, space, className, methodName) ManagedMethodRef field;
  COMMON_MANAGED_TYPES(COMMON_MANAGED_CLASS_FIELD, COMMON_MANAGED_METHOD_FIELD)
#undef COMMON_MANAGED_CLASS_FIELD
#undef COMMON_MANAGED_METHOD_FIELD
};

constexpr int32_t kCommonManagedTypeCount = 110;

// The table, built on the first call (and on the first call after a release); the first build also
// registers the build and release functions as one script class cache, so that every later
// assembly load builds it again and every unload releases it.
const CommonManagedTypes& GetCommonManagedTypes();
// The table when one is built, else null: for users that must not cause a build (reports).
const CommonManagedTypes* FindCommonManagedTypes();
// Allocates a new table (label 76), makes it the current one and performs the 110 look-ups; the
// previous table, if any, is freed first.
void BuildCommonManagedTypes();
// Frees the table and clears the current-table pointer.
void ReleaseCommonManagedTypes();

// The text-processing helper on text (mode 1), its result converted to UTF-8 into out; false (out
// unchanged) without a script manager or the helper, or when the helper threw (not reported).
bool ProcessTextInManagedCode(const char* text, CoreString& out);
// The managed frames of the calling thread, innermost first, one frame a line, into out (replaced);
// out is empty when the thread is not attached to the runtime, has no managed frame, or the helper
// is not there or threw (not reported).
void CaptureManagedStackTrace(CoreString& out);
