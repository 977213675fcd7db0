// The managed side of the immediate-mode GUI: the entries the native GUI calls around a script's GUI
// method, the content a control draws, the event object over its native record, style records, and
// the controls, ids, names, focus and clips scripts use.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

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

    // One visual state of a style as its record holds it: the background's object id and the text
    // colour.
    [StructLayout(LayoutKind.Sequential)]
    public struct GuiAppearanceStateRecord
    {
        public int background;
        public Color textColour;
    }

    // The border, margin, padding and overflow records: left, right, top, bottom.
    [StructLayout(LayoutKind.Sequential)]
    public struct GuiEdgeOffsets
    {
        public int left, right, top, bottom;
    }

    // A style over its native record, kept in the first field (script fields of this class are
    // stored as styles through it). A copy owns its own record and name.
    [StructLayout(LayoutKind.Sequential)]
    public partial class GuiAppearance
    {
        internal IntPtr nativeValue;

        public GuiAppearance() { Construct(this); }
        public GuiAppearance(GuiAppearance source) { ConstructCopy(this, source); }
        // The finaliser runs on the runtime's finaliser thread: the native side hands the record to the
        // main thread, which frees it.
        ~GuiAppearance() { Destroy(this); }

        public string name { get { return GetName(); } set { SetName(value); } }
        public bool wordWrap { get { return GetWordWrap(); } set { SetWordWrap(value); } }
        public bool richText { get { return GetTextSwitch(); } set { SetTextSwitch(value); } }
        public int fontSize { get { return GetFontSize(); } set { SetFontSize(value); } }
        public int fontStyle { get { return GetFontStyle(); } set { SetFontStyle(value); } }
        public int alignment { get { return GetAlignment(); } set { SetAlignment(value); } }
        public int clipping { get { return GetClipping(); } set { SetClipping(value); } }
        public int imagePosition { get { return GetImagePosition(); } set { SetImagePosition(value); } }
        public float fixedWidth { get { return GetFixedWidth(); } set { SetFixedWidth(value); } }
        public float fixedHeight { get { return GetFixedHeight(); } set { SetFixedHeight(value); } }
        public bool stretchWidth { get { return GetSwitchA(); } set { SetSwitchA(value); } }
        public bool stretchHeight { get { return GetSwitchB(); } set { SetSwitchB(value); } }
        public FontAsset font { get { return GetFontLoaded(); } set { SetFont(value); } }
        // The font when it is loaded already; null otherwise (nothing is loaded for it).
        public FontAsset loadedFont { get { return GetFont(); } }
        public Float2 contentOffset
        {
            get { Float2 value; GetContentOffset(out value); return value; }
            set { Vector2 v = new Vector2 { x = value.x, y = value.y }; SetContentOffset(ref v); }
        }
        public float lineHeight { get { return GetLineSpacing(); } }
        // The style's state of that index (0 to 7), read and edited in place.
        public GuiAppearanceState GetState(int index) { return new GuiAppearanceState(this, GetStateRecord(index)); }
        public void SetState(int index, GuiAppearanceStateRecord state) { SetStateRecord(index, ref state); }
        public void SetEdges(int index, GuiEdgeOffsets edges) { SetEdgeOffsets(index, ref edges); }
        public Float2 CalcSize(GuiContent content) { Float2 size; CalculateSize(content, out size); return size; }
        public float CalcHeight(GuiContent content, float width) { return CalculateHeight(content, width); }
        public void CalcMinMaxWidth(GuiContent content, out float minimum, out float maximum) { MeasureText(content, out minimum, out maximum); }
        public void Draw(Rect rect, GuiContent content, bool hover, bool active, bool on, bool focused)
        {
            Draw(ref rect, content, hover, active, on, focused);
        }
        public int FitCharacters(string text, float width) { return TextFitFor(text, width); }
        public static void SetDefault(FontAsset font) { SetDefaultFont(font); }
        public void SetHintTextOfGui(string text) { SetPrimaryHintText(text); }
        // Called after a style was read into a script field.
        void OnAfterStyleRead() {}
    }

    // One visual state: its own record, or one borrowed from a style (kept alive by this wrapper and
    // never freed by it).
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GuiAppearanceState
    {
        internal IntPtr native;
        readonly GuiAppearance owner;

        public GuiAppearanceState() { Construct(this); }
        internal GuiAppearanceState(GuiAppearance owner, IntPtr record) { this.owner = owner; native = record; }
        ~GuiAppearanceState() { if (owner == null) Destroy(this); }

        public Color textColour
        {
            get { Colour c; GetTextColour(out c); return new Color { r = c.r, g = c.g, b = c.b, a = c.a }; }
            set { SetTextColour(ref value); }
        }
        public Texture2D background { get { return GetBackgroundLoaded(); } set { SetBackground(value); } }
        public Texture2D loadedBackground { get { return GetBackground(); } }
    }

    public delegate void GuiWindowFunction(int id);
    // The styles the GUI's controls are drawn with; made by the engine (the built-in skin) and seen
    // through the GUI's skin table.
    public sealed partial class GuiSkin : EngineObject
    {
        // The order of the skin's styles.
        internal const int Box = 0, Button = 1, Toggle = 2, Label = 3, TextField = 4, Window = 5, StyleCount = 6;
    }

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
                                      float height, GuiAppearance style)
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

    public static partial class ImmediateGui
    {
        static GuiAppearance defaultStyle;
        static GuiAppearance DefaultStyle { get { return defaultStyle ?? (defaultStyle = new GuiAppearance()); } }
        // Copies of the default skin's styles, made once the skin is there; until then (and without
        // a skin) the controls take the default style.
        static GuiAppearance[] skinStyles;
        static GuiAppearance SkinStyle(int index)
        {
            if (skinStyles == null)
            {
                GuiSkin skin = GetDefaultSkinWrapper();
                if (skin == null) return DefaultStyle;
                GuiAppearance[] copies = new GuiAppearance[GuiSkin.StyleCount];
                for (int i = 0; i < copies.Length; ++i)
                {
                    copies[i] = new GuiAppearance();
                    if (!skin.CopyStyle(i, copies[i])) return DefaultStyle;
                }
                skinStyles = copies;
            }
            return skinStyles[index];
        }
        // The style controls without one of their own are drawn with.
        public static GuiAppearance defaultAppearance { get { return DefaultStyle; } }

        public static bool Button(Rect rect, string text) { return Button(rect, new GuiContent(text), SkinStyle(GuiSkin.Button)); }
        public static bool Button(Rect rect, GuiContent content, GuiAppearance style)
        {
            IntPtr record = style.nativeValue;
            // Outside the events a button acts on it only takes its id: done here when the id is the
            // one the list keeps at its cursor; anything else (a press, a repaint, a new control, a
            // pending name, a missing content or record) goes to the engine.
            if (content != null && !IsNull(record) && TookButtonIdInPlace()) return false;
            return DoButton(ref rect, content, record);
        }
        // The id a button takes (the engine's button hint); a toggle takes the same, passive focus, its
        // rectangle recorded.
        const int ButtonHint = 0x77471352;
        const int ToggleHint = ButtonHint;
        public static bool Toggle(Rect rect, bool value, string text) { return Toggle(rect, value, new GuiContent(text), SkinStyle(GuiSkin.Toggle)); }
        public static bool Toggle(Rect rect, bool value, GuiContent content, GuiAppearance style)
        {
            int id = GetControlIdInRect(ToggleHint, (int)GuiFocus.Passive, ref rect);
            return DoToggle(ref rect, id, value, content, style.nativeValue);
        }
        public static void Label(Rect rect, string text) { Label(rect, new GuiContent(text), SkinStyle(GuiSkin.Label)); }
        public static void Label(Rect rect, GuiContent content, GuiAppearance style)
        {
            // A label only draws: outside a repaint it would do nothing but the checks kept here.
            if (content != null && style != null && !IsNull(style.nativeValue) && !InRepaint()) return;
            DoLabel(ref rect, content, style.nativeValue);
        }

        // The engine's current GUI state, read where it keeps it: the cell holding the state, and the
        // offsets of the state's event and of the event's type, asked for once.
        const int RepaintEventType = 7;
        static unsafe byte** currentStateCell;
        static int stateEventOffset = -1, eventTypeOffset;
        // Read through pointers: the runtime calls out for every Marshal read, which cost a label more
        // than the rest of its check.
        static unsafe bool InRepaint()
        {
            if (stateEventOffset < 0)
            {
                currentStateCell = (byte**)GetCurrentStateCell().ToPointer();
                eventTypeOffset = GetEventTypeOffset();
                stateEventOffset = GetStateEventOffset();
            }
            byte* state = *currentStateCell;
            if (state == null) return true;  // no state: the engine's own call decides
            byte* current = *(byte**)(state + stateEventOffset);
            return current == null || *(int*)(current + eventTypeOffset) == RepaintEventType;
        }

        // Compared through a pointer: the runtime calls out for IntPtr's operators.
        static unsafe bool IsNull(IntPtr value) { return *(void**)&value == null; }

        // Where the state keeps its id list and pending name, and how the list and its entries are laid
        // out, asked for once (the indices of GetControlIdLayoutOffset).
        static int stateListOffset = -1, statePendingNameOffset, listCursorOffset, listEntriesOffset,
                   listCountOffset, entrySize, entryHintOffset, entryIdOffset;
        // The button's id taken without calling in: only in the events a button ignores (pointer moves,
        // key releases, scrolls and layout passes), with no name pending, and only when the entry at
        // the list's cursor is the button's, as the engine's own lookup would find it first.
        static unsafe bool TookButtonIdInPlace()
        {
            if (stateEventOffset < 0) InRepaint();
            if (stateListOffset < 0)
            {
                statePendingNameOffset = GetControlIdLayoutOffset(1);
                listCursorOffset = GetControlIdLayoutOffset(2);
                listEntriesOffset = GetControlIdLayoutOffset(3);
                listCountOffset = GetControlIdLayoutOffset(4);
                entrySize = GetControlIdLayoutOffset(5);
                entryHintOffset = GetControlIdLayoutOffset(6);
                entryIdOffset = GetControlIdLayoutOffset(7);
                stateListOffset = GetControlIdLayoutOffset(0);
            }
            byte* state = *currentStateCell;
            if (state == null) return false;
            byte* current = *(byte**)(state + stateEventOffset);
            if (current == null) return false;
            int type = *(int*)(current + eventTypeOffset);
            if (type != 2 && type != 5 && type != 6 && type != 8) return false;
            if (*(void**)(state + statePendingNameOffset) != null) return false;
            byte* list = *(byte**)(state + stateListOffset);
            if (list == null) return false;
            int cursor = *(int*)(list + listCursorOffset);
            if (cursor < 0 || (ulong)cursor >= *(ulong*)(list + listCountOffset)) return false;
            byte* entry = *(byte**)(list + listEntriesOffset) + (long)cursor * entrySize;
            if (*(int*)(entry + entryHintOffset) != ButtonHint || *(int*)(entry + entryIdOffset) == 0) return false;
            *(int*)(list + listCursorOffset) = cursor + 1;
            return true;
        }

        public static int GetControlId(int hint, GuiFocus focus) { return GetControlId(hint, (int)focus); }
        public static int GetControlId(int hint, GuiFocus focus, Rect rect) { return GetControlIdInRect(hint, (int)focus, ref rect); }
        public static int hotControl { get { return GetHotControl(); } set { SetHotControl(value); } }
        public static int keyboardControl { get { return GetKeyboardControl(); } set { SetKeyboardControl(value); } }
        public static bool changed { get { return GetChanged(); } set { SetChanged(value); } }
        public static bool enabled { get { return GetEnabled(); } set { SetEnabled(value); } }
        public static int depth { get { return GetDepth(); } set { SetDepth(value); } }

        public static void FocusControl(string name) { FocusControlByName(name); }
        public static string GetNameOfFocusedControl() { return GetFocusedControlName(); }

        public static void BeginClip(Rect rect) { BeginClip(rect, 0, 0, false); }
        public static void BeginClip(Rect rect, float scrollX, float scrollY, bool resetOffset)
        {
            Vector2 scroll = new Vector2 { x = scrollX, y = scrollY };
            Vector2 noOffset = new Vector2();
            GuiClipStack.Push(ref rect, ref scroll, ref noOffset, resetOffset);
        }
        public static void EndClip() { GuiClipStack.Pop(); }
        public static Rect visibleRect
        {
            get { FloatRect r; GuiClipStack.GetVisibleRect(out r); return new Rect { x = r.x, y = r.y, width = r.width, height = r.height }; }
        }
        // Windows are declared in every layout event; the rect comes back as the GUI keeps it.
        public static Rect Window(int id, Rect rect, GuiWindowFunction function, string title)
        {
            return Window(id, rect, function, new GuiContent(title), SkinStyle(GuiSkin.Window));
        }
        public static Rect Window(int id, Rect rect, GuiWindowFunction function, GuiContent content, GuiAppearance style)
        {
            Rect result;
            DoWindow(id, ref rect, function, content, style, style != null ? style.nativeValue : IntPtr.Zero, null, true, out result);
            return result;
        }
        // A window that is modal or not as the switch says, its function run with the layout flag given.
        public static Rect Window(int id, Rect rect, GuiWindowFunction function, GuiContent content, GuiAppearance style,
                                  bool layout, bool modal)
        {
            Rect result;
            DoWindowAsModal(id, ref rect, function, content, style, style != null ? style.nativeValue : IntPtr.Zero, null,
                            layout, modal, out result);
            return result;
        }
        // The default skin (the built-in one unless replaced) and the skin of a slot of the skin table.
        public static GuiSkin skin { get { return GetDefaultSkinWrapper(); } }
        public static GuiSkin GetSkin(int slot) { return GetSkinWrapperAt(slot); }
        public static Rect ModalWindow(int id, Rect rect, GuiWindowFunction function, string title)
        {
            Rect result;
            DoModalWindow(id, ref rect, function, new GuiContent(title), SkinStyle(GuiSkin.Window), SkinStyle(GuiSkin.Window).nativeValue, null, out result);
            return result;
        }
        public static void DragWindow(Rect area) { DoWindowDrag(ref area); }
        public static void BringWindowToFront(int id) { MoveWindowBeforeAll(id); }
        public static void BringWindowToBack(int id) { MoveWindowAfterAll(id); }
        public static void FocusWindow(int id) { SetFocusedWindow(id); }
        public static void UnfocusWindow() { SetFocusedWindow(-1); }
        public static bool modalWindowOpen { get { return HasModalWindow(); } }
    }
}
