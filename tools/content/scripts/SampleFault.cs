// Fails once, at its first frame: the engine logs the exception it throws (make_scene --fault-script
// puts it on the first entity, for the exception reports).
using GameEngine;

public class SampleFault : ScriptBehaviour
{
    void OnFirstFrame()
    {
        ScriptLog.Write("SampleFault: throwing");
        throw new System.InvalidOperationException("SampleFault: the sample's one exception");
    }
}
