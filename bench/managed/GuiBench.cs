// The GUI benchmark's participant: a GUI method of 200 buttons, none of which the queued events hit;
// and one GUI frame of 500 buttons and 500 labels drawn through the bindings, and through plain
// bindings that draw each control natively.
using System.Runtime.CompilerServices;
using GameEngine;

namespace BindingLoops
{
    public class GuiBenchParticipant
    {
        public int depth;
        static readonly GuiContent content = new GuiContent("");
        static readonly GuiAppearance style = new GuiAppearance();

        public static GuiBenchParticipant Make(int depth) { return new GuiBenchParticipant { depth = depth }; }

        public void OnInterface()
        {
            ImmediateGui.depth = depth;
            for (int c = 0; c < 200; ++c)
            {
                Rect rect = new Rect { x = (c % 20) * 40.0f, y = (c / 20) * 30.0f, width = 38.0f, height = 28.0f };
                ImmediateGui.Button(rect, content, style);
            }
        }
    }

    // The frame's peer through the runtime: the same C# loop and calls, each control one crossing into
    // a plain binding that draws it natively, as a GUI with no managed side of its own would.
    public static class PlainBindingGui
    {
        public static bool Button(Rect rect, GuiContent content, GuiAppearance style) { return PlainButton(ref rect); }
        public static void Label(Rect rect, GuiContent content, GuiAppearance style) { PlainLabel(ref rect); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool PlainButton(ref Rect rect);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void PlainLabel(ref Rect rect);
    }

    public static class GuiBenchFrame
    {
        static readonly GuiContent label = new GuiContent("Label");
        static readonly GuiContent button = new GuiContent("Button");
        static readonly GuiAppearance style = new GuiAppearance();

        public static void Draw()
        {
            for (int c = 0; c < 500; ++c)
            {
                Rect rect = new Rect { x = (c % 25) * 40.0f, y = (c / 25) * 30.0f, width = 38.0f, height = 14.0f };
                ImmediateGui.Button(rect, button, style);
                rect.y += 14.0f;
                ImmediateGui.Label(rect, label, style);
            }
        }

        public static void DrawThroughPlainBindings()
        {
            for (int c = 0; c < 500; ++c)
            {
                Rect rect = new Rect { x = (c % 25) * 40.0f, y = (c / 25) * 30.0f, width = 38.0f, height = 14.0f };
                PlainBindingGui.Button(rect, button, style);
                rect.y += 14.0f;
                PlainBindingGui.Label(rect, label, style);
            }
        }
    }
}
