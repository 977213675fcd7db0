// The managed side of the gradients and keyframe curves that scripts own: each object keeps its
// native record's pointer in its first field and frees the record when it is finalised. The
// finaliser runs on the runtime's own thread, so the native side only hands the record to the main
// thread there.
using System;
using System.Runtime.InteropServices;

namespace GameEngine
{
    // A colour key of a gradient: its colour (alpha is ignored) and its time in 0..1.
    [StructLayout(LayoutKind.Sequential)]
    public struct GradientColorKey
    {
        public float r, g, b, a, time;
        public GradientColorKey(float r, float g, float b, float time) { this.r = r; this.g = g; this.b = b; a = 1.0f; this.time = time; }
    }

    // An alpha key of a gradient: its alpha and its time in 0..1.
    [StructLayout(LayoutKind.Sequential)]
    public struct GradientAlphaKey
    {
        public float alpha, time;
        public GradientAlphaKey(float alpha, float time) { this.alpha = alpha; this.time = time; }
    }

    public partial class Gradient
    {
        internal IntPtr nativeValue;

        public Gradient() { CreateForManaged(this); }
        ~Gradient() { Release(this); }
    }

    public partial class AnimationCurve
    {
        internal IntPtr nativeValue;

        public AnimationCurve(params CurveKey[] keys) { Construct(this, keys); }
        ~AnimationCurve() { Destroy(this); }
    }
}
