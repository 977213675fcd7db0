// The particle binding benchmark's C# loops: the live particles read into one reused array, and a
// binding that completes the pending particle updates (none pending) against the empty binding, and
// a module setter called over and over against a plain binding of the same shape making the same store.
using System.Runtime.CompilerServices;
using GameEngine;

namespace BindingLoops
{
    public static class ParticleBindingLoops
    {
        // The particles read over every pass.
        public static long ReadParticles(ParticleEffectComponent system, ParticleRecord[] into, int passes)
        {
            long read = 0;
            for (int pass = 0; pass < passes; ++pass) read += system.GetParticles(into);
            return read;
        }

        public static int CallWaiting(ParticleEffectComponent system, int count)
        {
            int playing = 0;
            for (int i = 0; i < count; ++i) if (system.IsPlaying()) ++playing;
            return playing;
        }

        public static int SetModuleField(ParticleEffectComponent system, int count)
        {
            for (int i = 0; i < count; ++i) system.SetSpeedClampDampen(i * 0.5f);
            return count;
        }

        public static int StoreModuleField(ParticleEffectComponent system, int count)
        {
            for (int i = 0; i < count; ++i) StoreDampen(system, i * 0.5f);
            return count;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void StoreDampen(ParticleEffectComponent system, float value);

        public static int CallEmpty(ParticleEffectComponent system, int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i) sum += Loops.Empty(system);
            return sum;
        }
    }
}
