// Probes of the immediate-mode GUI's managed side: content made for the native reader, and the
// bindings scripts call for ids, names, focus, clips and controls. Numbers come back as ints (turning
// them into text needs culture data the tests' runtime does not carry).
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class GuiProbe
    {
        public static GuiContent Content() { return new GuiContent("Hello", null, "tip"); }
        public static Exception LayoutExit() { return new GuiExitException(); }
        public static Exception OtherException() { return new InvalidOperationException(); }

        // The same hints in one call give ids of the first, a new hint a fresh one: 1 when ids repeat
        // across two calls of the same sequence is left to the native side; here the two ids differ.
        public static int TwoIds() { return ImmediateGui.GetControlId(1, GuiFocus.Keyboard) * 1000 + ImmediateGui.GetControlId(2, GuiFocus.Keyboard); }

        // A name given to a control focuses it by name, and the focused control's name comes back.
        public static int NameAndFocus()
        {
            ImmediateGui.SetNextControlName("ok");
            int id = ImmediateGui.GetControlId(5, GuiFocus.Keyboard);
            ImmediateGui.FocusControl("ok");
            if (ImmediateGui.keyboardControl != id) return -1;
            if (ImmediateGui.GetNameOfFocusedControl() != "ok") return -2;
            ImmediateGui.FocusControl("missing");
            return ImmediateGui.keyboardControl;
        }

        // The visible width inside a pushed clip, and after its pop the root's.
        public static int ClipWidth()
        {
            ImmediateGui.BeginClip(new Rect { x = -10, y = 0, width = 50, height = 50 });
            int inside = (int)ImmediateGui.visibleRect.width;
            ImmediateGui.EndClip();
            return inside;
        }

        // A button pressed and released over it clicks; a label draws without touching the event.
        public static int PressButton()
        {
            var rect = new Rect { x = 0, y = 0, width = 100, height = 20 };
            bool clicked = ImmediateGui.Button(rect, "Go");
            ImmediateGui.Label(rect, "text");
            return clicked ? 1 : 0;
        }

        // Two buttons and then a plain id, as the variant shapes them: 1 takes another id first, 2 names
        // the second button and focuses it by its name. The id after the buttons, or the focused one.
        public static int ButtonsThenId(int variant)
        {
            var rect = new Rect { x = 0, y = 0, width = 100, height = 20 };
            var content = new GuiContent("B");
            GuiAppearance style = ImmediateGui.defaultAppearance;
            if (variant == 1) ImmediateGui.GetControlId(5, GuiFocus.Passive);
            ImmediateGui.Button(rect, content, style);
            if (variant == 2) ImmediateGui.SetNextControlName("second");
            ImmediateGui.Button(rect, content, style);
            int after = ImmediateGui.GetControlId(9, GuiFocus.Passive);
            if (variant != 2) return after;
            ImmediateGui.FocusControl("second");
            return ImmediateGui.keyboardControl;
        }

        public static int ToggleValue(int value) { return ImmediateGui.Toggle(new Rect { x = 0, y = 0, width = 100, height = 20 }, value != 0, "T") ? 1 : 0; }

        public static int NewEventType() { return new GuiEvent(0).type; }
        public static int CopiedEventType() { return new GuiEvent(new GuiEvent(3)).typeForControl; }
    }

    [GuiDisplays(6)]
    public class GuiOnSecondDisplays {}
    [GuiDisplays(-1)]
    public class GuiWithoutDisplayAnswer {}

    // A GUI participant: a button whose clicks, and the GUI method's calls, are counted.
    public class GuiClicker : ScriptBehaviour
    {
        public static int clicks;
        public static int calls;
        void OnInterface()
        {
            ++calls;
            if (ImmediateGui.Button(new Rect { x = 10, y = 10, width = 80, height = 20 }, "Press")) ++clicks;
        }
        public static int Clicks() { return clicks; }
        public static int Calls() { return calls; }
        public static void Reset() { clicks = 0; calls = 0; }
    }

    // A window with a title bar to drag by and a button inside.
    public class GuiWindowHost : ScriptBehaviour
    {
        public static int clicks;
        public static int windowCalls;
        void OnInterface()
        {
            ImmediateGui.Window(1, new Rect { x = 0, y = 0, width = 100, height = 100 }, Fill, "Tools");
        }
        static void Fill(int id)
        {
            ++windowCalls;
            if (ImmediateGui.Button(new Rect { x = 10, y = 30, width = 50, height = 20 }, "Go")) ++clicks;
            ImmediateGui.DragWindow(new Rect { x = 0, y = 0, width = 100, height = 20 });
        }
        public static int Clicks() { return clicks; }
        public static int WindowCalls() { return windowCalls; }
    }

    // The event fuzzing's participants: two windows (the second modal while `modal` is set, both
    // dropped while `hidden` is), buttons, a toggle and a label, at a depth the driver chooses.
    public class GuiFuzzWindows : ScriptBehaviour
    {
        public static bool modal;
        public static bool hidden;
        public static int depth;
        static bool on;
        void OnInterface()
        {
            ImmediateGui.depth = depth;
            ImmediateGui.Label(new Rect { x = 0, y = 0, width = 60, height = 20 }, "fuzz");
            if (hidden) return;
            ImmediateGui.Window(7, new Rect { x = 20, y = 20, width = 120, height = 80 }, Fill, "one");
            if (modal) ImmediateGui.ModalWindow(8, new Rect { x = 100, y = 60, width = 90, height = 90 }, Fill, "two");
            else ImmediateGui.Window(8, new Rect { x = 100, y = 60, width = 90, height = 90 }, Fill, "two");
        }
        static void Fill(int id)
        {
            ImmediateGui.Button(new Rect { x = 5, y = 25, width = 60, height = 20 }, "Go");
            on = ImmediateGui.Toggle(new Rect { x = 5, y = 50, width = 60, height = 20 }, on, "On");
            ImmediateGui.DragWindow(new Rect { x = 0, y = 0, width = 200, height = 20 });
        }
        public static void Reset() { Set(0, 0); }
        public static void Set(int flags, int newDepth)
        {
            modal = (flags & 1) != 0;
            hidden = (flags & 2) != 0;
            depth = newDepth;
        }
    }
}
