// The sample's GUI script: a label and a button over the first-frame scene, drawn and handled by its
// GUI method; a click on the button is logged. A third label runs past the clip rectangle it is drawn
// in and is cut at the rectangle's right edge (x = 190). At its creation the label's text is laid out
// once through a text layout builder and the counts are logged, and so is the GUI's default skin; the button is drawn with a copy of
// the default style that wraps its words.
using GameEngine;

public class SampleGui : ScriptBehaviour
{
    GuiAppearance buttonStyle;

    void OnCreated()
    {
        ScriptLog.Write("SampleGui: ready");
        GuiSkin skin = ImmediateGui.skin;
        ScriptLog.Write("SampleGui: default GUI skin " + (skin != null ? "'" + skin.GetName() + "'" : "missing"));
        LayOutLabel();
    }

    static void LayOutLabel()
    {
        FontAsset font;
        try { font = new FontAsset(new string[] { "DejaVu Sans" }, 16); }
        catch (System.Exception e) { ScriptLog.Write("SampleGui: no font for the layout: " + e.Message); return; }
        using (TextLayoutBuilder layout = new TextLayoutBuilder())
        {
            int error;
            bool laidOut = layout.Layout("GUI", font, TextLayoutRequest.Default(16, 100, 24), out error);
            ScriptLog.Write("SampleGui: laid out \"GUI\" " + (laidOut ? "at size " + layout.GetFontSizeUsed() : "not") +
                            ": " + layout.GetLineCount() + " line(s), " + layout.GetCharacterCount() +
                            " character(s), error " + error);
        }
    }

    void OnInterface()
    {
        ImmediateGui.Label(new Rect { x = 10, y = 150, width = 100, height = 24 }, "GUI");
        ImmediateGui.BeginClip(new Rect { x = 150, y = 40, width = 40, height = 24 });
        ImmediateGui.Label(new Rect { x = 0, y = 0, width = 120, height = 24 }, "Clipped label");
        ImmediateGui.EndClip();
        if (buttonStyle == null)
        {
            buttonStyle = new GuiAppearance(ImmediateGui.defaultAppearance);
            buttonStyle.wordWrap = true;
        }
        if (ImmediateGui.Button(new Rect { x = 10, y = 180, width = 100, height = 30 }, new GuiContent("Press"), buttonStyle))
        {
            ScriptLog.Write("SampleGui: pressed");
        }
    }
}
