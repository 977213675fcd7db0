// The sample scene's script: it logs its first activation, its first update and every frame it runs.
using GameEngine;

public class SampleCounter : ScriptBehaviour
{
    int frames;

    void OnAwake()
    {
        ScriptLog.Write("SampleCounter: first activation");
    }

    void OnStart()
    {
        ScriptLog.Write("SampleCounter: first update");
    }

    void OnUpdate()
    {
        frames++;
        ScriptLog.Write("SampleCounter: frame " + frames);
    }
}
