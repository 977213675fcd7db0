// The GI scene's shape: at its first frame a box of edge 2 around cube B (which stands at x 1.2)
// that lets half the light through. The runtime stamps it onto the sample bytes of cube B's cube
// map, so that the cube map sees half of cube B's lit face and half of what lies behind it; it logs
// whether the runtime took the shape.
using GameEngine;

public class SampleGiShape : ScriptBehaviour
{
    void OnFirstFrame()
    {
        Matrix44 place = new Matrix44 { m0 = 1, m5 = 1, m10 = 1, m12 = 1.2f, m15 = 1 };
        Float3 edges = new Float3 { x = 2, y = 2, z = 2 };
        ScriptLog.Write("SampleGiShape: box around cube B set " + GiManager.SetShape(2, 1, ref place, 0.5f, ref edges));
    }
}
