// The managed side of the immediate-mode GUI: the entries the native GUI calls around a script's GUI
// method, the content a control draws, the event object over its native record, style records, and
// the controls, ids, names, focus and clips scripts use.
using System;
using System.Runtime.CompilerServices;

namespace GameEngine
{
    // What a control shows; the native side reads the fields in this order.
    public class GuiContent
    {
        public string text;
        public EngineObject image;
        public string tooltip;

        public GuiContent() {}
        public GuiContent(string text) { this.text = text; }
        public GuiContent(string text, EngineObject image, string tooltip)
        {
            this.text = text;
            this.image = image;
            this.tooltip = tooltip;
        }
    }

    // An input event; the native record behind it holds the fields.
    public partial class GuiEvent
    {
        internal IntPtr record;

        public GuiEvent(int display) { NewRecord(ref record, display); }
        public GuiEvent(GuiEvent other) { CopyRecord(ref record, ref other.record); }
        ~GuiEvent() { DeleteRecord(ref record); }

        public int type { get { return GetRecordType(ref record); } }
        // The type a control should act on (11 when it must not react).
        public int typeForControl { get { return GetRecordTypeForControl(ref record); } }
        // Makes this the event the GUI code of its display sees.
        public void Use() { UseAsCurrent(ref record); }
    }

    // A style over its native record.
    public partial class GuiStyle
    {
        internal IntPtr record;

        public GuiStyle() { record = NewRecord(); }
        ~GuiStyle() { DeleteRecord(record); record = IntPtr.Zero; }
        public void SetNormalBackground(EngineObject texture) { SetNormalBackground(record, texture); }
    }

    public delegate void GuiWindowFunction(int id);
    public class GuiSkin {}

    // Marks a script class's GUI for the displays of the mask (bit n: display n).
    [AttributeUsage(AttributeTargets.Class)]
    public class GuiDisplaysAttribute : Attribute
    {
        public readonly int mask;
        public GuiDisplaysAttribute(int mask) { this.mask = mask; }
    }

    // Thrown by GUI code to leave a GUI method early; the exception filter takes it.
    public class GuiExitException : Exception {}

    // The entries the native GUI calls, in the order of its entry table.
    public static class GuiEntryPoints
    {
        public static int currentDisplay;
        public static int currentMode;
        public static int currentInstance;
        public static bool currentLayout;

        public static void BeginEvent(int display) { currentDisplay = display; }
        public static void CallWindow(GuiWindowFunction function, int id, GuiSkin skin, bool layout, float width,
                                      float height, GuiStyle style)
        {
            if (function != null) function(id);
        }
        public static int GetDisplayMask(Type scriptType)
        {
            object[] marks = scriptType.GetCustomAttributes(typeof(GuiDisplaysAttribute), true);
            return marks.Length > 0 ? ((GuiDisplaysAttribute)marks[0]).mask : 1;
        }
        public static bool FilterException(Exception exception) { return exception is GuiExitException; }
        public static void BeginGui(int mode, int instanceId, bool layout)
        {
            currentMode = mode;
            currentInstance = instanceId;
            currentLayout = layout;
        }
        public static void EndGui(bool layout) { currentLayout = false; }
    }

    // Focus types of control ids.
    public enum GuiFocus { Passive = 0, Keyboard = 1, Native = 2 }

    public static partial class Gui
    {
        static GuiStyle defaultStyle;
        static GuiStyle DefaultStyle { get { return defaultStyle ?? (defaultStyle = new GuiStyle()); } }

        public static bool Button(Rect rect, string text) { return DoButton(ref rect, new GuiContent(text), DefaultStyle.record); }
        public static bool Button(Rect rect, GuiContent content, GuiStyle style) { return DoButton(ref rect, content, style.record); }
        public static bool Toggle(Rect rect, bool value, string text) { return DoToggle(ref rect, value, new GuiContent(text), DefaultStyle.record); }
        public static bool Toggle(Rect rect, bool value, GuiContent content, GuiStyle style) { return DoToggle(ref rect, value, content, style.record); }
        public static void Label(Rect rect, string text) { DoLabel(ref rect, new GuiContent(text), DefaultStyle.record); }
        public static void Label(Rect rect, GuiContent content, GuiStyle style) { DoLabel(ref rect, content, style.record); }

        public static int GetControlId(int hint, GuiFocus focus) { return GetControlId(hint, (int)focus); }
        public static int GetControlId(int hint, GuiFocus focus, Rect rect) { return GetControlIdWithRect(hint, (int)focus, ref rect); }
        public static int hotControl { get { return GetHotControl(); } set { SetHotControl(value); } }
        public static int keyboardControl { get { return GetKeyboardControl(); } set { SetKeyboardControl(value); } }
        public static bool changed { get { return GetChanged(); } set { SetChanged(value); } }
        public static bool enabled { get { return GetEnabled(); } set { SetEnabled(value); } }
        public static int depth { get { return GetDepth(); } set { SetDepth(value); } }

        public static void SetNextControlName(string name) { SetNextControlNameText(name); }
        public static void FocusControl(string name) { FocusControlText(name); }
        public static string GetNameOfFocusedControl() { return GetNameOfFocusedControlText(); }

        public static void BeginClip(Rect rect) { BeginClip(ref rect, 0, 0, false); }
        public static void BeginClip(Rect rect, float scrollX, float scrollY, bool resetOffset) { BeginClip(ref rect, scrollX, scrollY, resetOffset); }
        public static void EndClip() { EndClipTop(); }
        public static Rect visibleRect { get { Rect r; GetVisibleRect(out r); return r; } }

        // Windows are declared in every layout event; the rect comes back as the GUI keeps it.
        public static Rect Window(int id, Rect rect, GuiWindowFunction function, string title)
        {
            return Window(id, rect, function, new GuiContent(title), DefaultStyle);
        }
        public static Rect Window(int id, Rect rect, GuiWindowFunction function, GuiContent content, GuiStyle style)
        {
            Rect result;
            DoWindow(id, ref rect, function, content, style, style != null ? style.record : IntPtr.Zero, null, true, out result);
            return result;
        }
        public static Rect ModalWindow(int id, Rect rect, GuiWindowFunction function, string title)
        {
            Rect result;
            DoModalWindow(id, ref rect, function, new GuiContent(title), DefaultStyle, DefaultStyle.record, null, out result);
            return result;
        }
        public static void DragWindow(Rect area) { DragWindowArea(ref area); }
        public static void BringWindowToFront(int id) { BringWindowToFrontById(id); }
        public static void BringWindowToBack(int id) { BringWindowToBackById(id); }
        public static void FocusWindow(int id) { FocusWindowById(id); }
        public static void UnfocusWindow() { FocusWindowById(-1); }
        public static bool modalWindowOpen { get { return HasModalWindow(); } }
    }
}
