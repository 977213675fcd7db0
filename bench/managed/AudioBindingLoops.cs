// The audio binding benchmark's C# frame: a sound emitter's volume set and its time read, calls times.
using GameEngine.Audio;

namespace BindingLoops
{
    public static class AudioBindingLoops
    {
        public static float SetVolumeAndReadTime(SoundEmitter emitter, int calls)
        {
            float sum = 0;
            for (int i = 0; i < calls; ++i)
            {
                emitter.SetVolume((i & 1) == 0 ? 0.5f : 0.25f);
                sum += emitter.GetTime();
            }
            return sum;
        }
    }
}
