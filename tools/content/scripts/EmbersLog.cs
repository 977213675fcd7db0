// The Embers' script: at its 60th frame it reads the classic emitter through the classic particle
// bindings and logs how many particles it read and the longest life left among them; then it emits
// twenty by hand, logs how many it got, and puts the particles it read back.
using GameEngine;

public class EmbersLog : ScriptBehaviour
{
    int frames;

    void OnFrameStep()
    {
        if (++frames != 60) return;
        Entity embers = Entity.Find("Embers");
        ClassicParticleEmitter emitter =
            embers != null ? embers.GetComponent(typeof(ClassicParticleEmitter)) as ClassicParticleEmitter : null;
        if (emitter == null)
        {
            ScriptLog.Write("EmbersLog: no classic emitter");
            return;
        }
        ClassicParticleSnapshot[] particles = emitter.GetParticles();
        float longest = 0;
        foreach (ClassicParticleSnapshot particle in particles)
        {
            if (particle.lifeLeft > longest) longest = particle.lifeLeft;
        }
        ScriptLog.Write("EmbersLog: frame 60: " + particles.Length + " of " + emitter.GetParticleCount() +
                        " particles read, longest life left " + string.Format("{0:F2}", longest) + " s of " +
                        string.Format("{0:F2}", emitter.GetLifeHigh()) + " s");
        // Twenty more by hand, counted, then the emitter's own particles put back as they were.
        emitter.Emit(20);
        int emitted = emitter.GetParticleCount() - particles.Length;
        emitter.SetParticles(particles, particles.Length);
        ScriptLog.Write("EmbersLog: emitted " + emitted + " particles by hand, " + emitter.GetParticleCount() +
                        " left after putting the read ones back");
    }
}
