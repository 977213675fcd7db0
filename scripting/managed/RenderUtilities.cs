// The managed classes of the mesh, compute, drawing-utility and rendering blocks whose members the
// binding generator declares. A compute buffer keeps its native record in its first field: Release
// ends it at once, the finaliser only hands it to the main thread, which releases the device buffer
// at the next frame (the finaliser runs on the runtime's own thread).
using System;

namespace GameEngine
{
    public partial class Mesh
    {
        public Mesh() { Construct(); }
    }

    public partial class ComputeProgram : EngineObject {}

    public sealed partial class ComputeDataBuffer : IDisposable
    {
        internal IntPtr native;

        public ComputeDataBuffer(int count, int stride) : this(count, stride, 0) {}
        public ComputeDataBuffer(int count, int stride, uint type) { CreateForManaged(this, count, stride, type); }
        ~ComputeDataBuffer() { ReleaseFromFinalizer(); }
        public void Dispose() { Release(); GC.SuppressFinalize(this); }
    }

    public partial class ProbeSetData : EngineObject {}
    public partial class MeshHolder : Component {}
    public partial class MeshRenderComponent : Renderer {}
    public partial class SkinnedRenderer : Renderer {}
    public partial class VisibilityGate : Component {}
    public partial class FlareComponent : Component {}
    public partial class FlareAsset : EngineObject {}
    public static partial class ColorText {}
    public static partial class Geometry {}
    public static partial class RenderDevice {}
    public static partial class RenderCommands {}
    public static partial class DisplayManager {}
    public static partial class RenderPresetTable {}
    public static partial class SceneRenderSettings {}
}
