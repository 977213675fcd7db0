// The sample's GUI script: a label and a button over the first-frame scene, drawn and handled by its
// GUI method; a click on the button is logged. A third label runs past the clip rectangle it is drawn
// in and is cut at the rectangle's right edge (x = 190).
using GameEngine;

public class SampleGui : ScriptBehaviour
{
    void OnCreated()
    {
        ScriptLog.Write("SampleGui: ready");
    }

    void OnInterface()
    {
        Gui.Label(new Rect { x = 10, y = 150, width = 100, height = 24 }, "GUI");
        Gui.BeginClip(new Rect { x = 150, y = 40, width = 40, height = 24 });
        Gui.Label(new Rect { x = 0, y = 0, width = 120, height = 24 }, "Clipped label");
        Gui.EndClip();
        if (Gui.Button(new Rect { x = 10, y = 180, width = 100, height = 30 }, "Press"))
        {
            ScriptLog.Write("SampleGui: pressed");
        }
    }
}
