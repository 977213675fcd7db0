// The classes, attributes and hooks of the engine's managed assembly that the engine looks up by
// name after every assembly load (the common managed types table). Engine objects derive from
// EngineObject; the hooks are static methods the engine calls back.
using System;
using System.Runtime.CompilerServices;

namespace GameEngine
{
    // A clip player's playback record as scripts see it; the record field is zero once it is gone.
    // One class with the properties the bindings add, so that it has one name wherever it is used.
    public partial class ClipPlaybackState { internal System.IntPtr nativeRecord; }
    public struct Vector2 { public float x, y; }
    public struct Vector3 { public float x, y, z; }
    public struct Vector4
    {
        public float x, y, z, w;
        public void Normalize()
        {
            float length = (float)Math.Sqrt(x * x + y * y + z * z + w * w);
            if (length > 0) { x /= length; y /= length; z /= length; w /= length; }
        }
    }
    public struct IntVector3 { public int x, y, z; }
    public struct Quaternion { public float x, y, z, w; }
    public struct Color { public float r, g, b, a; }
    public struct ByteColor { public byte r, g, b, a; }
    public struct Rect { public float x, y, width, height; }
    public struct Plane { public Vector3 normal; public float distance; }
    public struct Bounds { public Vector3 center, extents; }
    public struct Matrix4 { public float m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33; }
    public struct CurveKey { public float time, value, inTangent, outTangent; }
    public struct SkinWeights { public float weight0, weight1, weight2, weight3; public int index0, index1, index2, index3; }
    public struct LayerSet { public int value; }
    public struct Resolution { public int width, height, refreshRate; }
    public struct Touch { public int fingerId; public Vector2 position; }
    // A ray or sweep hit, laid out as the engine's hit record (48 bytes, the collider at 40): its
    // fields come from the binding generator's value records, whose layouts the start-up checks.
    public partial struct RayHit {}
    public struct NetworkPeer { public int index; }
    public struct NetworkCallInfo { public double timestamp; public NetworkPeer sender; public NetworkObjectId objectId; }

    public partial class Entity : EngineObject
    {
        public Entity() {}
        // A new active Entity without components; a null name gives the engine's default name.
        public Entity(string name) { CreateForScript(name); }
        // A new component of the named engine or script class; null, with the reason in the log,
        // when none can be added.
        public Component AddComponent(string className) { return AddComponentByName(className); }
        // A new component of the class a component script or an engine class stands for; null,
        // reported, when none can be added.
        public Component AddComponent(Type componentType) { return AddComponentOfType(componentType); }
    }
    public partial class TransformComponent : Component {}
    public partial class Renderer : Component {}
    // Every kind of collider; its calls are generated from the collider binding table.
    public partial class CollisionComponent : Component {}
    public partial class ZoneComponent : Component {}
    public partial class ImpostorAsset : EngineObject { public ImpostorAsset() { Create(); } }
    public partial class ImpostorRenderer : Renderer {}
    // Names its entity's impostor card, which the entity's impostor renderer draws.
    public partial class ImpostorAssetHolder : Component {}
    public partial class ContentPackage : EngineObject {}
    public partial class ContentPackageManifest : EngineObject {}
    // One store folder of the content cache as its listing gives it: its name, the low 32 bits of
    // the bytes it uses and of its expiry time (seconds since 1970).
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public struct ContentCacheEntry
    {
        public string name;
        public int bytesUsed;
        public int expirationTime;
    }
    public partial class Light : Component {}
    public partial class ProbeGroup : Component {}
    public partial class CubeProbe : Component {}
    public partial class GraphicsConfig : EngineObject {}
    // Second-order spherical-harmonics lighting: nine coefficients for each of red, green and blue
    // (channel c's coefficient k is field c(9c + k)).
    public partial struct SphericalHarmonicsL2 { public float c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20, c21, c22, c23, c24, c25, c26; }
    public partial class DetailLevelGroup : Component {}
    // One level of a detail-level group: the screen-height fraction below which the next level
    // takes over, the width of its fade band and the renderers it shows.
    public sealed class DetailLevel
    {
        public float threshold;
        public float secondValue;
        public Renderer[] renderers;
        public DetailLevel() {}
        public DetailLevel(float threshold, float secondValue, Renderer[] renderers)
        {
            this.threshold = threshold;
            this.secondValue = secondValue;
            this.renderers = renderers;
        }
    }
    public class GuiLayer : Component {}
    public partial class NetworkSyncComponent : Component {}
    public partial class ParticleEffectComponent : Component {}
    public partial class ParticleEffectRenderer : Renderer {}
    public partial class Mesh : EngineObject {}
    public partial class Material : EngineObject {}
    public partial class Shader : EngineObject {}
    public partial class Texture2D : Texture {}
    public partial class RenderTarget : Texture {}
    public partial class Sprite : EngineObject {}
    public class Font : EngineObject {}
    public class TextFile : EngineObject {}
    public class ScriptDataAsset : EngineObject {}
    public partial class GuiStyle {}
    public partial class Gradient {}
    public partial class AnimationCurve {}
    public class Display {}
    public class ComponentQuery {}

    // A script that lives without an entity.
    public partial class ScriptObject : EngineObject {}
    // Component scripts of the engine's own services.
    public class ServiceBehaviour : ScriptBehaviour {}

    public class CoroutinePause {}
    // A running coroutine as scripts hold it; the engine reads its record by name.
    public sealed partial class Coroutine : CoroutinePause
    {
        internal IntPtr record;
        Coroutine() {}
        ~Coroutine() { if (record != IntPtr.Zero) ReleaseRecord(record); }
    }
    // Yielded from a coroutine: it goes on once that many seconds have passed.
    public sealed class PauseForSeconds : CoroutinePause
    {
        public float seconds;
        public PauseForSeconds(float seconds) { this.seconds = seconds; }
    }
    public sealed class PauseUntilFrameEnd : CoroutinePause {}
    public sealed class PauseUntilPhysicsStep : CoroutinePause {}
    // An engine operation that runs in the background; a coroutine that yields it goes on when it is done.
    public partial class AsyncOperation : CoroutinePause
    {
        internal IntPtr nativeOperation;
        ~AsyncOperation()
        {
            if (nativeOperation != IntPtr.Zero) ReleaseOperation(nativeOperation);
            nativeOperation = IntPtr.Zero;
        }
    }
    // A script's request for the user's authorisation; done once the user answered.
    public sealed partial class UserAuthorizationRequest : CoroutinePause
    {
        internal IntPtr nativeRequest;
        UserAuthorizationRequest() {}
        public bool isDone { get { return IsDone(nativeRequest); } }
        ~UserAuthorizationRequest()
        {
            if (nativeRequest != IntPtr.Zero) ReleaseRequest(nativeRequest);
            nativeRequest = IntPtr.Zero;
        }
    }
    // A load of resources by path in the background: the operation with the path and type asked for.
    public sealed class ResourceRequest : AsyncOperation
    {
        internal string path;
        internal Type type;
        ResourceRequest() {}
    }
    // A content package loading in the background; GetPack waits for it.
    public sealed partial class ContentPackageLoadRequest : AsyncOperation
    {
        ContentPackageLoadRequest() {}
        public ContentPackage GetPack() { return GetPack(this); }
        public void DisableMainObjectCheck() { DisableMainObjectCheck(this); }
    }
    // Objects of a content package loading in the background: the first of them, or all.
    public sealed partial class ContentPackageObjectLoad : AsyncOperation
    {
        ContentPackageObjectLoad() {}
        public EngineObject GetObject() { return GetObject(this); }
        public EngineObject[] GetAllObjects() { return GetAllObjects(this); }
    }

    // A script class that implements it is called before its fields are saved and after they were read.
    public interface IFieldSaveCallbacks
    {
        void OnBeforeFieldsSaved();
        void OnAfterFieldsRead();
    }
    // Every field of a class that carries it is saved, whatever its access.
    [AttributeUsage(AttributeTargets.Class)] public sealed class SerializeAllFieldsAttribute : Attribute {}

    // Script objects to and from JSON text: the fields that would be saved, as the members of an object.
    public static partial class JsonUtility
    {
        public static string ToJson(object obj) { return ToJson(obj, false); }
        public static T FromJson<T>(string json) { return (T)FromJson(json, typeof(T)); }
        // The empty text, whatever it is given.
    }

    [AttributeUsage(AttributeTargets.Method)] public sealed class RemoteCallAttribute : Attribute {}
    [AttributeUsage(AttributeTargets.Field)] public sealed class SavedFieldAttribute : Attribute {}
    // On a script's camera-image method: from this effect on the camera's effects work in the
    // default (not HDR) format; the effect runs after the opaque geometry instead of at the end.
    [AttributeUsage(AttributeTargets.Method)] public sealed class DefaultFormatEffectAttribute : Attribute {}
    [AttributeUsage(AttributeTargets.Method)] public sealed class OpaqueStageEffectAttribute : Attribute {}
    [AttributeUsage(AttributeTargets.Class)] public sealed class RunInAssetFilesAttribute : Attribute {}
    [AttributeUsage(AttributeTargets.Class)]
    public sealed class ExecutionOrderAttribute : Attribute
    {
        public readonly int order;
        public ExecutionOrderAttribute(int order) { this.order = order; }
    }

    public static class ScriptArrays
    {
        public static Array Create(Type elementType, int length) { return Array.CreateInstance(elementType, length); }
    }

    // The three helpers the engine calls with a class's type object.
    public static class TypeHelpers
    {
        public static IntPtr GetTypeWord(Type type) { return type.TypeHandle.Value; }
        public static Type GetTypeClass(Type type) { return type; }
        public static object CreateTypeObject(Type type) { return Activator.CreateInstance(type); }
    }

    public static class EngineHooks
    {
        static int initializationCount;
        // How often the engine assembly was initialised in this domain.
        public static int InitializationCount { get { return initializationCount; } }
        public static void Initialize() { ++initializationCount; }

        public static void OnEngineReady() {}
        public static void OnQuitting() {}
        public static void OnLowMemory() {}
        public static void OnFrame() {}
    }

    public static partial class Application
    {
        public static void OnFocusChanged(bool focused) {}
        public static bool OnQuitRequested() { return true; }

        // Reports forwarded by the engine while forwarding is on (SetMessageForwarding): the message,
        // its stack text, the severity and whether it came from the main thread.
        public static event LogMessageHandler LogMessageReceived;
        public static void OnLogMessage(string message, string stackTrace, int severity, bool onMainThread)
        {
            LogMessageHandler handler = LogMessageReceived;
            if (handler != null) handler(message, stackTrace, severity, onMainThread);
        }
    }

    public delegate void LogMessageHandler(string message, string stackTrace, int severity, bool onMainThread);

    public static class Input
    {
        public static void OnKey(int key, bool down) {}
        public static void OnText(string text) {}
    }

    public static class CameraHooks
    {
        public static void OnBeforeCameraCull(EngineObject camera) {}
        public static void OnCulled(EngineObject camera) {}
        public static void OnRendered(EngineObject camera) {}
    }

    // The update order of a script class that its asset does not set: from the class's attribute.
    public static class ScriptOrder
    {
        public static int GetExecutionOrder(Type type)
        {
            object[] marks = type.GetCustomAttributes(typeof(ExecutionOrderAttribute), true);
            return marks.Length > 0 ? ((ExecutionOrderAttribute)marks[0]).order : 0;
        }
    }

    public static class RenderHooks { public static void OnPipelineChanged() {} }
    public static class ShaderHooks { public static void OnShaderLoaded(EngineObject shader) {} }
    public static class GuiHooks { public static void OnGuiFrame() {} }

    public static class CoroutineSupport
    {
        // One step of a coroutine: whether it yielded again, written to the byte at moved.
        public static void Step(System.Collections.IEnumerator routine, IntPtr moved)
        {
            System.Runtime.InteropServices.Marshal.WriteByte(moved, routine.MoveNext() ? (byte)1 : (byte)0);
        }
        // A one-parameter method called with an argument the engine cannot pass as it stands: converted
        // to the parameter's type where the runtime can.
        public static object InvokeWithArgument(object instance, string methodName, object argument)
        {
            const System.Reflection.BindingFlags flags = System.Reflection.BindingFlags.Instance |
                System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.NonPublic;
            for (Type type = instance.GetType(); type != null; type = type.BaseType)
            {
                foreach (System.Reflection.MethodInfo method in type.GetMethods(flags | System.Reflection.BindingFlags.DeclaredOnly))
                {
                    System.Reflection.ParameterInfo[] parameters = method.GetParameters();
                    if (method.Name != methodName || parameters.Length != 1) continue;
                    object value = Convert.ChangeType(argument, parameters[0].ParameterType);
                    return method.Invoke(instance, new object[] { value });
                }
            }
            throw new MissingMethodException(instance.GetType().Name, methodName);
        }
    }
}

namespace GameEngine.Animation
{
    // A clip event as scripts see it; the engine fills the fields in this order.
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public class ClipEventRecord
    {
        public float time;
        public string functionName;
        public string stringParameter;
        public GameEngine.EngineObject objectReferenceParameter;
        public float floatParameter;
        public int intParameter;
        public int messageOptions;
        internal int source;
        internal ClipPlaybackState playbackState;
        internal ClipStateInfo stateInfo;
        internal ClipInfo clipInfo;
    }
    // The controller state and clip an event came from (copied from the controller path).
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public struct ClipStateInfo
    {
        internal int word0, word1, word2, word3, word4, word5, word6, word7, word8;
    }
    // A controller parameter as scripts list it: its name, kind (1 float, 3 integer, 4 boolean, 9
    // trigger) and defaults; the engine fills the fields in this order.
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public class ControllerParameter
    {
        public string name;
        public int kind;
        public float defaultFloat;
        public int defaultInteger;
        public bool defaultBool;
    }
    // How much of a target a match reaches: per position axis and for the rotation.
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public struct TargetWeightMask
    {
        public Float3 positionWeight;
        public float rotationWeight;
    }
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public struct ClipInfo
    {
        // The clip's object id (0 once it is gone) and its weight in the layer.
        public int clipId;
        public float weight;
    }
    // A controller state as its listeners see it (the engine's StateInfo record).
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public struct StateInfo
    {
        public uint matchIdC, matchIdB, matchIdA;
        public float normalizedTime, duration, speed, speedMultiplier;
        public uint nodeTag;
        public byte nodeFlag;
    }
    // A running transition (the engine's TransitionInfo record).
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public struct TransitionInfo
    {
        public uint matchIdA, extraId, id;
        public float progress;
        public uint anyState, pathFlags;
    }
    public class GraphNode {}
    // The script faces of the evaluation nodes.
    public class AnimationNode : GraphNode {}
    public partial class ClipNode : AnimationNode {}
    public class MixerNode : AnimationNode {}
    public class LayerMixerNode : MixerNode {}
    public partial class ControllerNode : AnimationNode {}
    public partial class MotionOffsetNode : AnimationNode {}
    public partial class ListNode : AnimationNode {}
    // A component that plays an evaluation graph.
    public partial class GraphDrivenComponent : GameEngine.EnableableComponent {}
    // The component that plays controllers; it is the first argument of the state listeners' methods.
    public partial class ControllerAnimationComponent : GraphDrivenComponent {}
    // A clip player and the clips it plays.
    public partial class ClipPlayerComponent : GameEngine.Component {}
    public partial class ClipAsset : GameEngine.EngineObject {}
    // A clip or an override controller made by a script is a new asset of its own.
    public partial class ClipAsset { public ClipAsset() { Create(); } }
    // Every controller asset: a state machine or an override controller.
    public partial class ControllerAssetBase : GameEngine.EngineObject {}
    public partial class ControllerOverrideAsset : ControllerAssetBase { public ControllerOverrideAsset() { Create(); } }
    // A controller node as a state listener's method may take it last: the node's record and the
    // version the handle was taken at.
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public partial struct GraphNodeHandle
    {
        public IntPtr record;
        public int version;

        // Changes to the node the handle names. A handle never given a node or whose node is gone
        // raises InvalidOperationException, one without a node NullReferenceException; a source of
        // null connects nothing into the input.
        public void Connect(GraphNodeHandle destination, int outputPort, int inputPort)
        {
            ConnectNodes(record, version, destination.record, destination.version, outputPort, inputPort);
        }
        public void DisconnectInput(int input) { DisconnectNodeInput(record, version, input); }
        public void SetInputWeight(int input, float weight) { SetNodeInputWeight(record, version, input, weight); }
        public void SetPlayState(int state) { SetNodePlayState(record, version, state); }
        public void Destroy() { DestroyNode(record, version); }
    }
    // What a script reads of the node a handle names, and new plain nodes; the handle checks are
    // those of the changes above.
    public partial struct GraphNodeHandle
    {
        public static GraphNodeHandle Create() { GraphNodeHandle made; CreatePlainNode(out made); return made; }
        public bool IsValid() { return IsHandleValid(ref this); }
        public int GetPlayState() { return NodePlayState(ref this); }
        public int GetInputCount() { return NodeInputCount(ref this); }
        public int GetOutputCount() { return NodeOutputCount(ref this); }
        public GraphNodeHandle GetInput(int index) { GraphNodeHandle input; NodeInput(ref this, index, out input); return input; }
        public GraphNodeHandle GetOutput(int index) { GraphNodeHandle output; NodeOutput(ref this, index, out output); return output; }
        public float GetInputWeight(int index) { return NodeInputWeight(ref this, index); }
        public void SetInputWeight(GraphNodeHandle input, float weight) { SetNodeInputWeightByNode(ref this, ref input, weight); }
    }
    // What a script changes of the node a handle names: its time, the speed it hands down, whether its
    // inputs go with it when disconnected; and whether scripts may destroy it, change its inputs or set
    // their weights.
    public partial struct GraphNodeHandle
    {
        public void SetSpeed(double speed) { SetNodeSpeed(ref this, speed); }
        public double GetSpeed() { return NodeSpeed(ref this); }
        public double GetTime() { return NodeTime(ref this); }
        public void SetTime(double seconds) { SetNodeTime(ref this, seconds); }
        public bool CanDestroy() { return NodeCanBeDestroyed(ref this); }
        // False for a node its owner wires or weighs itself; the change is then refused.
        public bool CanChangeInputs() { return NodeInputsCanChange(ref this); }
        public bool CanSetInputWeights() { return NodeInputWeightsCanBeSet(ref this); }
        public void SetOwnsInputs(bool owns) { SetNodeOwnsInputs(ref this, owns); }
    }
}

namespace GameEngine.Rendering
{
    public partial class SceneRenderValues : GameEngine.EngineObject {}
}

namespace GameEngine.Physics
{
    public partial class RigidBodyComponent : GameEngine.Component {}
    public class Joint : GameEngine.Component {}
    public partial class SurfaceMaterial : GameEngine.EngineObject {}
    // One contact as the receiver sees it (36 bytes): the point, the normal, this collider's and the
    // other collider's object ids, the separation.
    public struct ContactSample
    {
        public GameEngine.Vector3 point, normal;
        public int thisColliderId, otherColliderId;
        public float separation;
    }
    // A collision seen from the receiver (the argument of the collision messages, named after the
    // engine's value type of their payload): the other body and collider, the other's velocity minus
    // the receiver's, the total impulse and the contacts.
    public partial class PhysicsEvent
    {
        public RigidBodyComponent rigidbody;
        public GameEngine.CollisionComponent collider;
        public GameEngine.Vector3 relativeVelocity, impulse;
        public ContactSample[] contacts;
    }
    // A 2D cast hit as the engine fills it: where the cast shape stood, the contact point, the unit
    // normal from the collider hit towards the cast, the distance and the fraction travelled, and the
    // collider hit.
    public struct CastHit2D
    {
        public GameEngine.Vector2 shapePosition, contactPoint, surfaceNormal;
        public float travel, castFraction;
        public GameEngine.Component hitCollider;
    }
    // One contact of a 2D collision as its receiver sees it: the world point, the normal (from the
    // receiver towards the other collider), the other collider and the receiver's own.
    public struct PhysicsEventContact2D
    {
        public GameEngine.Vector2 point, normal;
        public GameEngine.Component collider, self;
    }
    // A 2D collision seen from the receiver (the argument of the 2D collision messages): the other
    // rigid body and collider, the contacts of the last step, the other's velocity relative to the
    // receiver's at the first point, and whether the contact was enabled in its last update.
    public partial class PhysicsEvent2D
    {
        public GameEngine.Component rigidbody;
        public GameEngine.Component collider;
        public PhysicsEventContact2D[] contacts;
        public GameEngine.Vector2 relativeVelocity;
        public bool contactEnabled;
    }
}

namespace GameEngine.Scenes
{
    public static class SceneHooks
    {
        public static void OnSceneReady(int scene, int mode) {}
        public static void OnSceneRemoved(int scene) {}
        public static void OnCurrentSceneChanged(int previous, int current) {}
    }
}

namespace GameEngine.Audio
{
    public partial class SoundEmitter : GameEngine.Component {}
    // A sound asset as scripts see it. A script that feeds a sound its samples registers a reader and
    // a position setter; the engine calls them through the two invokers from its audio threads.
    public partial class SoundAsset : GameEngine.EngineObject
    {
        public delegate void SampleReader(float[] data);
        public delegate void PositionSetter(int position);
        internal SampleReader sampleReader;
        internal PositionSetter positionSetter;
        internal void InvokeSampleReader(float[] data) { if (sampleReader != null) sampleReader(data); }
        internal void InvokePositionSetter(int position) { if (positionSetter != null) positionSetter(position); }
    }
    // Told when the audio output was configured again (deviceWasChanged: another device was chosen).
    public static class AudioConfiguration
    {
        public delegate void ChangeHandler(bool deviceWasChanged);
        public static event ChangeHandler Changed;
        internal static void InvokeConfigurationChanged(bool deviceWasChanged)
        {
            ChangeHandler handler = Changed;
            if (handler != null) handler(deviceWasChanged);
        }
    }
}

namespace GameEngine.Speech
{
    // The native dictation session calls these on its recogniser object.
    public class FreeSpeechListener
    {
        protected virtual void OnSessionEnded(int cause) {}
        protected virtual void OnError(string error, int code) {}
        protected virtual void OnPartialText(string text) {}
        protected virtual void OnFinalText(string text, int confidence) {}
    }
    // The shared phrase recognition session reports its errors and status here.
    public static class SpeechService
    {
        public static int LastError;
        public static int Status;
        static void OnError(int code) { LastError = code; }
        static void OnServiceStateChanged(int status) { Status = status; }
    }
    // A phrase matcher calls this on its recogniser object.
    public class PhraseListener
    {
        protected virtual void OnPhraseHeard(string text, int confidence, PhraseMeanings meanings,
                                                  long phraseStart, long phraseDuration) {}
    }
    // A recognised phrase's properties: for key i, counts[i] consecutive values.
    public class PhraseMeanings
    {
        public string[] Keys;
        public string[][] Values;
        static PhraseMeanings Build(IntPtr keyTexts, IntPtr valueTexts, IntPtr counts, int keyCount)
        {
            var result = new PhraseMeanings { Keys = new string[keyCount], Values = new string[keyCount][] };
            int next = 0;
            for (int i = 0; i < keyCount; ++i)
            {
                result.Keys[i] = System.Runtime.InteropServices.Marshal.PtrToStringUni(
                    System.Runtime.InteropServices.Marshal.ReadIntPtr(keyTexts, i * IntPtr.Size));
                int count = System.Runtime.InteropServices.Marshal.ReadInt32(counts, i * 4);
                result.Values[i] = new string[count];
                for (int j = 0; j < count; ++j, ++next)
                {
                    result.Values[i][j] = System.Runtime.InteropServices.Marshal.PtrToStringUni(
                        System.Runtime.InteropServices.Marshal.ReadIntPtr(valueTexts, next * IntPtr.Size));
                }
            }
            return result;
        }
    }
}
