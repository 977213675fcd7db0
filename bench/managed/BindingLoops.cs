// The loops of the binding benchmark: one body, once with a binding that reads the wrapper's engine
// object and once with an empty binding of the same shape.
using System.Runtime.CompilerServices;
using GameEngine;

namespace BindingLoops
{
    public static class Loops
    {
        public static int ReadIds(EngineObject target, int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i) sum += target.GetObjectId();
            return sum;
        }

        public static int CallEmpty(EngineObject target, int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i) sum += Empty(target);
            return sum;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int Empty(EngineObject target);

        // The generated getter with its Float3 out, and an empty binding of the same shape; each
        // answers the bytes of managed memory the loop allocated.
        public static long ReadPositions(BenchEntity target, int count)
        {
            long before = System.GC.GetTotalMemory(false);
            float sum = 0;
            Float3 position;
            for (int i = 0; i < count; ++i) { target.GetPosition(out position); sum += position.y; }
            return System.GC.GetTotalMemory(false) - before + (sum > 0 ? 0 : 1);
        }

        public static long CallEmptyPositions(BenchEntity target, int count)
        {
            long before = System.GC.GetTotalMemory(false);
            float sum = 0;
            Float3 position;
            for (int i = 0; i < count; ++i) { EmptyPosition(target, out position); sum += 1; }
            return System.GC.GetTotalMemory(false) - before + (sum > 0 ? 0 : 1);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void EmptyPosition(BenchEntity target, out Float3 position);

        // The frame clock's delta, a per-frame read of game scripts, and an empty static binding that
        // answers a float; each answers the bytes of managed memory the loop allocated.
        public static long ReadDeltas(EngineObject target, int count)
        {
            long before = System.GC.GetTotalMemory(false);
            float sum = 0;
            for (int i = 0; i < count; ++i) sum += FrameClock.GetDeltaTime();
            return System.GC.GetTotalMemory(false) - before + (sum >= 0 ? 0 : 1);
        }

        public static long CallEmptyFloats(EngineObject target, int count)
        {
            long before = System.GC.GetTotalMemory(false);
            float sum = 0;
            for (int i = 0; i < count; ++i) sum += EmptyFloat();
            return System.GC.GetTotalMemory(false) - before + (sum >= 0 ? 0 : 1);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float EmptyFloat();
    }

    // A wrapper class of the benchmark's own; its instance getter is generated.
    public partial class BenchEntity : EngineObject {}

    // The transform's world position through its bindings, against C functions of the benchmark
    // program making the same engine call on the same transform through a plain P/Invoke. Each loop
    // answers the managed bytes it allocated.
    public static class TransformLoops
    {
        [System.Runtime.InteropServices.DllImport("__Internal")]
        static extern System.IntPtr BenchPeerTransform();
        [System.Runtime.InteropServices.DllImport("__Internal")]
        static extern void BenchPeerGetWorldPosition(System.IntPtr transform, out Float3 position);
        [System.Runtime.InteropServices.DllImport("__Internal")]
        static extern void BenchPeerSetWorldPosition(System.IntPtr transform, ref Float3 position);

        public static long GetByBinding(TransformComponent target, int count)
        {
            long before = System.GC.GetTotalMemory(false);
            float sum = 0;
            Float3 position;
            for (int i = 0; i < count; ++i) { target.GetWorldPosition(out position); sum += position.y; }
            return System.GC.GetTotalMemory(false) - before + (sum >= 0 ? 0 : 1);
        }

        public static long GetByPlatformCall(TransformComponent target, int count)
        {
            System.IntPtr transform = BenchPeerTransform();
            long before = System.GC.GetTotalMemory(false);
            float sum = 0;
            Float3 position;
            for (int i = 0; i < count; ++i) { BenchPeerGetWorldPosition(transform, out position); sum += position.y; }
            return System.GC.GetTotalMemory(false) - before + (sum >= 0 ? 0 : 1);
        }

        public static long SetByBinding(TransformComponent target, int count)
        {
            long before = System.GC.GetTotalMemory(false);
            Float3 position = new Float3 { x = 1, y = 2, z = 3 };
            for (int i = 0; i < count; ++i) { position.x = i & 7; target.SetWorldPosition(ref position); }
            return System.GC.GetTotalMemory(false) - before;
        }

        public static long SetByPlatformCall(TransformComponent target, int count)
        {
            System.IntPtr transform = BenchPeerTransform();
            long before = System.GC.GetTotalMemory(false);
            Float3 position = new Float3 { x = 1, y = 2, z = 3 };
            for (int i = 0; i < count; ++i) { position.x = i & 7; BenchPeerSetWorldPosition(transform, ref position); }
            return System.GC.GetTotalMemory(false) - before;
        }
    }
}

namespace BindingLoops
{
    // The script of the script-component update benchmark: its per-frame method counts.
    public class Counter : ScriptBehaviour
    {
        public int count;
        void OnFrameStep() { ++count; }
    }
}

namespace BindingLoops
{
    // A material's float set through its property name (the id looked up on every call, as a script
    // that passes names does) against the same setter with the id found once.
    public static class MaterialLoops
    {
        const string kName = "_BenchLevelValue";  // 16 ASCII characters

        public static float SetByName(Material target, int count)
        {
            for (int i = 0; i < count; ++i) target.SetFloatById(Shader.GetPropertyNameId(kName), i & 7);
            return target.GetFloatById(Shader.GetPropertyNameId(kName));
        }

        public static float SetById(Material target, int count)
        {
            int id = Shader.GetPropertyNameId(kName);
            for (int i = 0; i < count; ++i) target.SetFloatById(id, i & 7);
            return target.GetFloatById(id);
        }
    }

    // A world point projected to the screen through the camera's binding, a sum of the results
    // kept so the loop is not empty.
    // Immediate lines drawn vertex by vertex through the device bindings.
    public static class ImmediateLoops
    {
        public static int Lines(int count)
        {
            ImmediateGraphics.Begin(1);
            for (int i = 0; i < count; ++i) ImmediateGraphics.Vertex3((i & 7) * 0.125f, 0.5f, 1.0f);
            ImmediateGraphics.End();
            return count;
        }
    }

    public static class CameraLoops
    {
        public static float ProjectToScreen(Camera camera, int count)
        {
            float sum = 0;
            var point = new Float3 { x = 0.5f, y = -0.25f, z = 4.0f };
            Float3 screen;
            for (int i = 0; i < count; ++i)
            {
                point.x = (i & 7) * 0.125f;
                camera.ProjectToScreen(ref point, out screen);
                sum += screen.x;
            }
            return sum;
        }
    }

    // A mesh's 60,000 positions set from C# through the channel binding, the array made once.
    public static class MeshLoops
    {
        static Vector3[] positions;

        public static int SetPositions(Mesh mesh, int rounds)
        {
            if (positions == null)
            {
                positions = new Vector3[60000];
                for (int i = 0; i < positions.Length; ++i)
                {
                    positions[i].x = i & 255;
                    positions[i].y = (i >> 8) & 255;
                    positions[i].z = i * 0.001f;
                }
            }
            for (int i = 0; i < rounds; ++i)
            {
                positions[0].x = i;
                mesh.SetChannelData(0, false, 3, positions, positions.Length);
            }
            return mesh.GetVertexCount();
        }
    }
}
