// Lists of shader variants that scripts make and warm up, and groups of a script's own bounding
// spheres whose visibility and distance band the engine tracks in every camera's cull.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GameEngine
{
    public partial class Camera : Component {}

    public sealed partial class ShaderVariantList : EngineObject
    {
        public ShaderVariantList() { CreateForScript(this); }

        public int variantCount { get { return GetVariantCount(); } }
        public bool isWarmedUp { get { return GetIsWarmedUp(); } }
    }

    // One sphere whose state changed: bit 7 of a state is the visible flag, bits 0 to 6 the band.
    [StructLayout(LayoutKind.Sequential)]
    public struct SphereStateChange
    {
        public int index;
        public byte previousState;
        public byte currentState;
        byte spare0, spare1;

        public bool isVisible { get { return (currentState & 0x80) != 0; } }
        public bool wasVisible { get { return (previousState & 0x80) != 0; } }
        public int currentBand { get { return currentState & 0x7F; } }
        public int previousBand { get { return previousState & 0x7F; } }
    }

    public delegate void SphereStateChanged(SphereStateChange change);

    // Spheres are (centre x, y, z, radius); the array stays the group's until another is given.
    // Dispose ends the group: the engine holds it until then.
    public sealed partial class SphereGroup : IDisposable
    {
        IntPtr native;

        // Called for each changed sphere after the target camera's cull, those that became visible first.
        public SphereStateChanged onStateChanged;
        // Reports received, with or without changes.
        public int reportCount;

        public SphereGroup() { native = Create(); }

        public void Dispose()
        {
            if (native == IntPtr.Zero) return;
            Destroy(native);
            native = IntPtr.Zero;
            GC.SuppressFinalize(this);
        }

        // Runs on the collector's finaliser thread, where the renderer's state may not be touched: the
        // native group is only queued, and the main thread reports and frees it at the next frame.
        ~SphereGroup()
        {
            if (native == IntPtr.Zero) return;
            ReleaseFromFinalizer(native);
            native = IntPtr.Zero;
        }

        IntPtr Native()
        {
            if (native == IntPtr.Zero) throw new ObjectDisposedException("SphereGroup");
            return native;
        }

        public bool enabled { get { return GetEnabled(Native()); } set { SetEnabled(Native(), value); } }
        // The camera whose cull tests the group; null once that camera is destroyed.
        public Camera targetCamera
        {
            get { return GetTargetCamera(Native()); }
            set { SetTargetCamera(Native(), value); }
        }
        public void SetSpheres(Vector4[] spheres) { SetSpheres(Native(), spheres); }
        public void SetSphereCount(int count) { SetSphereCount(Native(), count); }
        public void EraseSwapBack(int index) { EraseSwapBack(Native(), index); }
        public void SetBandDistances(float[] distances) { SetBandDistances(Native(), distances); }
        public void SetReferencePoint(Vector3 point) { SetReferencePoint(Native(), ref point); }
        public void SetReferenceTransform(TransformComponent transform) { SetReferenceTransform(Native(), transform); }
        public bool IsVisible(int index) { return IsVisible(Native(), index); }
        public int GetDistanceBand(int index) { return GetDistanceBand(Native(), index); }
        // The spheres from first on (as many as result holds) that are visible as asked and in the band
        // asked; options bit 0 ignores the visible flag, bit 1 the band. With a null result every match
        // from first on is counted.
        public int QueryIndices(bool visible, int band, int options, int[] result, int first)
        {
            return QueryIndices(Native(), visible, band, options, result, first);
        }

        // The engine's report: count events of 8 bytes at events.
        void OnStateChanged(IntPtr events, int count)
        {
            ++reportCount;
            if (onStateChanged == null) return;
            for (int i = 0; i < count; ++i)
            {
                IntPtr at = new IntPtr(events.ToInt64() + 8L * i);
                onStateChanged((SphereStateChange)Marshal.PtrToStructure(at, typeof(SphereStateChange)));
            }
        }
    }
}
