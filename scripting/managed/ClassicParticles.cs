// The classic particle components on the managed side: their classes (the methods are the
// generated bindings) and the particle record they exchange with scripts.
using System.Runtime.InteropServices;

namespace GameEngine
{
    // One particle as scripts see it: rotation in degrees, spin in degrees per second, colour
    // channels in [0, 1]. 60 bytes, laid out as the engine's record.
    [StructLayout(LayoutKind.Sequential)]
    public struct ClassicParticleSnapshot
    {
        public Float3 position;
        public Float3 velocity;
        public float size;
        public float rotation;
        public float spinRate;
        public float lifeLeft;
        public float lifeTotal;
        public Colour color;
    }

    public abstract partial class ClassicParticleEmitter : Component {}
    public partial class ClassicVolumeEmitter : ClassicParticleEmitter {}
    public partial class ClassicMeshEmitter : ClassicParticleEmitter {}
    public partial class ClassicParticleAffector : Component {}
    public partial class ClassicParticleCollider : Component {}
    public partial class ClassicParticleRenderer : Renderer {}
}
