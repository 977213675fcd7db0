// The text, canvas, GUI and style bindings called from C#: layouts at limited and fitted sizes and
// without a font, a font's character test, nested canvases, renderer materials and batch values,
// vertex streams split and merged, GUI events, hint texts, clips, windows, and styles made, copied
// and edited.
using System;
using System.Collections.Generic;
using GameEngine;

namespace ManagerScripts
{
    public static class TextBindingTests
    {
        static TextLayoutRequest Request(int size, float width, float height)
        {
            return TextLayoutRequest.Default(size, width, height);
        }

        [BindingTest]
        public static void SizesAreLimitedFittedAndNeedAFont(FontAsset font)
        {
            using (TextLayoutBuilder builder = new TextLayoutBuilder())
            {
                int error;
                TextLayoutRequest big = Request(700, 10000, 10000);
                Check.True(builder.Layout("GUI", font, big, out error), "a layout at 700");
                Check.Equal(500, builder.GetFontSizeUsed(), "the size used for 700");
                Check.True(builder.GetCharacterCount() > 0, "its characters");
                List<UiVertex> vertices = new List<UiVertex>();
                builder.GetVertices(vertices);
                Check.Equal(builder.GetVertexCount(), vertices.Count, "the vertices listed");
                Check.Equal(builder.GetLineCount(), builder.GetLinesArray().Length, "the lines array");

                // A text that fits at no size of the range is laid out at the minimum.
                TextLayoutRequest tiny = Request(30, 1, 1);
                tiny.fit = 1;
                tiny.minimumSize = 12;
                tiny.maximumSize = 48;
                builder.Layout("A paragraph that fits no box of one pixel", font, tiny, out error);
                Check.Equal(12, builder.GetFontSizeUsed(), "the fitted size of a text that never fits");

                // Without a font: error 4, no counts and empty arrays.
                Check.True(!builder.Layout("GUI", null, big, out error), "a layout without a font");
                Check.Equal(4, error, "the error without a font");
                Check.Equal(0, builder.GetVertexCount(), "vertices after the failure");
                Check.Equal(0, builder.GetCharacterCount(), "characters after the failure");
                Check.Equal(0, builder.GetLineCount(), "lines after the failure");
                Check.Equal(0, builder.GetVerticesArray().Length, "the vertex array after the failure");
                Check.Equal(0, builder.GetCharactersArray().Length, "the character array after the failure");
                builder.GetVertices(vertices);
                Check.Equal(0, vertices.Count, "the vertex list after the failure");
                Check.Throws<ArgumentException>(() => builder.GetLines(null), "a null line list");
            }
        }

        [BindingTest]
        public static void ADestroyedBuilderRaisesAndASecondDestroyDoesNothing(FontAsset font)
        {
            TextLayoutBuilder builder = new TextLayoutBuilder();
            builder.Dispose();
            builder.Dispose();
            Check.Throws<NullReferenceException>(() => builder.GetVertexCount(), "a count of a destroyed builder");
        }

        [BindingTest]
        public static void DynamicFontsSkipControlCodesAndUpperCaseFontsFoldLetters(FontAsset dynamicFont,
                                                                                    FontAsset upperFont)
        {
            Check.True(dynamicFont.IsDynamic(), "the dynamic font");
            Check.True(!dynamicFont.HasCharacter(31), "code 31 on a dynamic font");
            Check.True(dynamicFont.HasCharacter(32), "a space on a dynamic font");
            Check.True(!upperFont.IsDynamic(), "the upper-case font");
            Check.True(upperFont.HasCharacter('A'), "'A' on the upper-case font");
            Check.True(upperFont.HasCharacter('a'), "'a' found as 'A'");
            Check.True(!upperFont.HasCharacter('b'), "'b' without a 'B'");

            CharacterInfo info;
            Check.True(upperFont.GetCharacterInfo('a', out info, 0, 0), "the record of 'a'");
            Check.Equal((int)'a', info.index, "the record's character");
            Check.Equal(6f, info.advance, "the record's advance");
            Check.True(!upperFont.GetCharacterInfo('b', out info, 0, 0), "no record of 'b'");

            // Records replace the glyph table: an unset index becomes the glyph's place, a zero size
            // the font's size.
            CharacterInfo[] table = (CharacterInfo[])upperFont.GetCharacterInfoArray();
            Check.Equal(1, table.Length, "the glyph table");
            Check.Equal((int)'A', table[0].index, "the stored glyph's index");
            CharacterInfo unset = table[0];
            unset.index = -1;
            unset.size = 0;
            unset.advance = 7;
            upperFont.SetCharacterInfoArray(new CharacterInfo[] { table[0], unset });
            CharacterInfo[] rebuilt = (CharacterInfo[])upperFont.GetCharacterInfoArray();
            Check.Equal(2, rebuilt.Length, "the replaced table");
            Check.Equal(1, rebuilt[1].index, "the unset index given the glyph's place");
            Check.Equal(10, rebuilt[1].size, "the zero size given the font's size");
            Check.True(upperFont.HasCharacter('A'), "'A' after the replacement");
        }

        // Names are for dynamic fonts only: the static font reports and keeps none.
        [BindingTest]
        public static void NamesOfAStaticFontAreRefused(FontAsset staticFont)
        {
            staticFont.SetFontNames(new string[] { "Sans" });
            Check.Equal(0, staticFont.GetFontNames().Length, "the static font's names");
        }
    }

    public static class CanvasBindingTests
    {
        [BindingTest]
        public static void NestedCanvasesInheritAndIgnoreRootSetters(UiRoot root, UiRoot nested, Camera camera)
        {
            Check.True(root.IsRoot() && !nested.IsRoot(), "which canvas is the root");
            Check.Equal(1, nested.GetRenderMode(), "the nested canvas's mode");
            Check.True(nested.GetCamera() == camera, "the nested canvas's camera");
            Check.True(nested.GetRootCanvas() == root, "the nested canvas's root");
            // The one listed canvas is the root; a nested canvas without the override is not listed.
            Check.Equal(0, root.GetRegistryIndex(), "the root's place in the canvas list");
            Check.Equal(1, nested.GetRegistryIndex(), "the unlisted nested canvas: the list's length");
            nested.SetRenderMode(2);
            Check.Equal(1, root.GetRenderMode(), "the root's mode after a nested set");
            root.SetOrder(4);
            nested.SetOrder(9);
            Check.Equal(4, nested.GetOrder(), "a nested order set without the override");
            Check.Equal(4, root.GetOrder(), "the root's order");
            nested.SetReferenceValue(0.5f);
            Check.Near(0.01f, nested.GetReferenceValue(), 1e-6f, "the default reference value after a nested set");
            root.SetReferenceValue(0.25f);
            Check.Near(0.25f, nested.GetReferenceValue(), 1e-6f, "the root's reference value, inherited");
            root.SetSortLayerId(123456);
            Check.Equal(0, root.GetSortLayerId(), "an unknown sort layer id");
        }

        [BindingTest]
        public static void MaterialIndexesAreCheckedAndBatchValuesStartUnset(UiGeometryRenderer renderer,
                                                                              Material material)
        {
            renderer.SetMaterialCount(2);
            Check.True(renderer.SetMaterial(material, 1), "the last material slot");
            Check.True(renderer.GetMaterial(1) == material, "the material read back");
            Check.True(!renderer.SetMaterial(material, 2), "the slot at the count");
            Check.True(!renderer.SetMaterial(material, -1), "a negative slot");
            Check.True(renderer.GetMaterial(2) == null, "the material at the count");
            Color colour = new Color { r = 1, g = 0.5f, b = 0.25f, a = 1 };
            Check.True(renderer.SetColour(ref colour), "a colour set queues the canvas");
            Check.True(renderer.SetColour(ref colour), "the same colour still queues it");
            Check.True(!renderer.SetTexture(null), "no texture over no texture queues nothing");
            Check.Equal(-1, renderer.GetBatchDepth(), "the depth before batching");
            Check.Equal(-1, renderer.GetBatchOrder(), "the order before batching");
        }

        static UiVertex Vertex(int i)
        {
            UiVertex v = new UiVertex();
            v.position = new Float3 { x = i, y = i * 2, z = i * 3 };
            v.normal = new Float3 { x = 0, y = 0, z = -1 - i };
            v.color = new Colour32 { r = (byte)i, g = 2, b = 3, a = 255 };
            v.uv0 = new Float2 { x = 0.5f * i, y = 1 };
            v.uv1 = new Float2 { x = 2, y = 0.25f * i };
            v.tangentX = 1; v.tangentY = i; v.tangentZ = 0; v.tangentW = -1;
            return v;
        }

        [BindingTest]
        public static void SplitThenMergeGivesTheVerticesBackAndBadIndexesWriteNothing()
        {
            List<UiVertex> vertices = new List<UiVertex>();
            for (int i = 0; i < 5; ++i) vertices.Add(Vertex(i));
            List<Vector3> positions = new List<Vector3>(), normals = new List<Vector3>();
            List<ByteColor> colours = new List<ByteColor>();
            List<Vector2> uv0 = new List<Vector2>(), uv1 = new List<Vector2>();
            List<Vector4> tangents = new List<Vector4>();
            List<int> indices = new List<int>();
            UiVertexBuilder.SplitVertices(vertices, positions, colours, uv0, uv1, normals, tangents);
            Check.Equal(5, positions.Count, "the positions");
            Check.Equal(4f, positions[2].z - positions[2].x, "a position split");
            UiVertexBuilder.FillSequentialIndices(vertices, indices);
            Check.Equal(4, indices[4], "the last index");
            List<UiVertex> merged = new List<UiVertex>();
            UiVertexBuilder.MergeVertices(merged, positions, colours, uv0, uv1, normals, tangents, indices);
            Check.Equal(5, merged.Count, "the merged count");
            for (int i = 0; i < 5; ++i) Check.True(merged[i].Equals(vertices[i]), "vertex " + i + " merged back");

            // An index past the streams: reported, and the list keeps what it had.
            indices[3] = 5;
            UiVertexBuilder.MergeVertices(merged, positions, colours, uv0, uv1, normals, tangents, indices);
            indices[3] = -1;
            UiVertexBuilder.MergeVertices(merged, positions, colours, uv0, uv1, normals, tangents, indices);
            Check.Equal(5, merged.Count, "the list after the refused merges");
            Check.True(merged[3].Equals(vertices[3]), "the vertex the refused merges did not write");
        }
    }

    public static class GuiBindingTests
    {
        [BindingTest]
        public static void UsedEventsAreUsedForEveryControlAndAnEmptyQueueLeavesTheRecord()
        {
            GuiEvent e = new GuiEvent(0);
            e.SetButton(3);
            e.SetKeyCode(40);
            e.MarkUsed();
            for (int id = -2; id < 50; ++id) Check.Equal(12, e.GetTypeForControl(id), "the type for control " + id);
            Check.True(!e.PopNext(), "a pop from the empty queue");
            Check.Equal(12, e.type, "the type after the empty pop");
            Check.Equal(3, e.GetButton(), "the button after the empty pop");
            Check.Equal(40, e.GetKeyCode(), "the key code after the empty pop");
            e.SetCommandText("Copy");
            Check.Equal("Copy", e.GetCommandText(), "the command text");
        }

        // The queue holds one key press (key code 65): it is taken into the record, then the queue is empty.
        [BindingTest]
        public static void APendingEventIsTakenOnce()
        {
            GuiEvent e = new GuiEvent(0);
            Check.True(e.PopNext(), "the pending event");
            Check.Equal(4, e.type, "its type");
            Check.Equal(65, e.GetKeyCode(), "its key code");
            Check.True(!e.PopNext(), "the emptied queue");
        }

        [BindingTest]
        public static void HintTextsWindowsAndClips()
        {
            ImmediateGui.SetHintText("a hint");
            Check.Equal("a hint", ImmediateGui.GetPrimaryHintText(), "the primary hint text");
            Check.Equal("a hint", ImmediateGui.GetHintText(), "the hint text");
            FloatRect none;
            ImmediateGui.GetWindowRect(987654, out none);
            Check.True(none.x == 0 && none.y == 0 && none.width == 0 && none.height == 0, "an unknown window's rect");
            Rect clip = new Rect { x = 10, y = 20, width = 30, height = 40 };
            Vector2 zero = new Vector2();
            GuiClipStack.Push(ref clip, ref zero, ref zero, false);
            FloatRect top;
            GuiClipStack.GetTopRect(out top);
            Check.Equal(30f, top.width, "the pushed clip");
            GuiClipStack.Pop();
            GuiClipStack.Pop();  // the base clip: reported and kept
            Check.True(GuiClipStack.IsEnabled(), "the base clip kept");
            Check.True(ImmediateGui.GetCaretBlinkRate() > 0, "the caret blink rate");
        }

        [BindingTest]
        public static void NewStylesCopiesAndWordWrap()
        {
            GuiAppearance style = new GuiAppearance();
            Check.Equal(0, style.name.Length, "a new style's name");
            for (int i = 0; i < 8; ++i)
            {
                Color c = style.GetState(i).textColour;
                Check.True(c.r == 0 && c.g == 0 && c.b == 0 && c.a == 1, "state colour " + i);
            }
            Check.True(style.richText, "the text switch");
            Check.True(!style.wordWrap, "word wrap");
            Check.True(style.stretchWidth && !style.stretchHeight, "the two spare switches");
            style.wordWrap = true;
            Check.True(style.wordWrap, "word wrap set");

            string longName = new string('n', 300) + "ame";
            style.name = longName;
            GuiAppearance copy = new GuiAppearance(style);
            Check.Equal(longName, copy.name, "the copy's name");
            copy.name = "other";
            Check.Equal(longName, style.name, "the source after the copy's renaming");
            Check.True(copy.wordWrap, "the copy's word wrap");

            // A state edited through the style's own record shows in the style.
            GuiAppearanceState hover = style.GetState(1);
            hover.textColour = new Color { r = 1, g = 0.5f, b = 0, a = 1 };
            Check.Equal(0.5f, style.GetState(1).textColour.g, "the state edited in place");
            hover.background = null;
            Check.True(style.GetState(1).background == null, "a cleared background");
            Check.True(style.GetState(1).loadedBackground == null, "a cleared background, not loaded");
            Check.True(style.loadedFont == null && style.font == null, "no font");
            style.name = null;
            Check.Equal("", style.name, "a null name");
            Check.Throws<NullReferenceException>(() => new GuiAppearance(null), "a copy of nothing");
        }

        // Measuring and drawing in a layout event: nothing is drawn, and sizes come from the padding.
        [BindingTest]
        public static void StylesMeasureAndDrawInALayoutEvent()
        {
            GuiAppearance style = new GuiAppearance();
            style.SetEdges(2, new GuiEdgeOffsets { left = 3, right = 4, top = 1, bottom = 2 });
            GuiContent content = new GuiContent("Measured");
            Float2 size = style.CalcSize(content);
            Check.True(size.x >= 7 && size.y >= 3, "the padded size " + size.x + " x " + size.y);
            float minimum, maximum;
            style.CalcMinMaxWidth(content, out minimum, out maximum);
            Check.True(minimum <= maximum, "the text widths");
            style.Draw(new Rect { x = 0, y = 0, width = 50, height = 20 }, content, true, false, false, false);
            Check.True(style.FitCharacters("Measured", 1000) >= 0, "the characters that fit");
        }

        // In a layout event of display 0 begun once, with an input configuration whose GUI switch is off.
        [BindingTest]
        public static void PassCountersSwitchesWindowsAndStyleContent()
        {
            int resets = ImmediateGui.GetResetCount();
            Check.True(resets >= 1, "the resets of the pass under way: " + resets);
            Check.True(!ImmediateGui.GetSwitch(), "the state's switch at first");
            ImmediateGui.SetSwitch(true);
            Check.True(ImmediateGui.GetSwitch(), "the state's switch set");
            Check.True(!ImmediateGui.GetInputSwitch(), "the input switch at first");
            ImmediateGui.SetInputSwitch(true);
            Check.True(ImmediateGui.GetInputSwitch(), "the input switch set");
            Check.Equal(1f, ImmediateGui.GetDisplayScale(), "the display scale before any repaint");

            // A window declared between the windows' steps survives the layout's end step.
            ImmediateGui.BeginWindows();
            Rect area = new Rect { x = 5, y = 6, width = 70, height = 40 };
            ImmediateGui.Window(31, area, null, "Title");
            ImmediateGui.EndWindows();
            FloatRect kept;
            ImmediateGui.GetWindowRect(31, out kept);
            Check.Equal(70f, kept.width, "the declared window's width");

            GuiAppearance style = new GuiAppearance();
            Rect rect = new Rect { x = 0, y = 0, width = 40, height = 10 };
            style.DrawContent(ref rect, new GuiContent("first"), 7, true);
            // The control with the keyboard focus hands its hint text to the state, from either record.
            ImmediateGui.keyboardControl = 7;
            style.DrawContentSecondary(ref rect, new GuiContent("second", null, "focused hint"), 7, false);
            Check.Equal("focused hint", ImmediateGui.GetHintText(), "the focused control's hint text");
            ImmediateGui.keyboardControl = 0;
            style.DrawContent(ref rect, null, 7, false);  // null content: a warning, drawn empty
        }

        // The default skin is the built-in one the test put into the built-in asset table; slot 2
        // holds the given skin; slot 1 is empty and 4 and -1 lie outside the table.
        [BindingTest]
        public static void SkinsOfTheSkinTable(GuiSkin builtIn, GuiSkin second)
        {
            Check.True(ImmediateGui.skin != null, "the default skin");
            Check.True(ReferenceEquals(builtIn, ImmediateGui.skin), "the default skin is the built-in one");
            Check.True(ReferenceEquals(ImmediateGui.skin, ImmediateGui.skin), "the same wrapper twice");
            Check.True(ReferenceEquals(builtIn, ImmediateGui.GetSkin(0)), "slot 0 is the default skin");
            Check.True(ImmediateGui.GetSkin(1) == null, "an empty slot");
            Check.True(ReferenceEquals(second, ImmediateGui.GetSkin(2)), "the skin of slot 2");
            Check.True(ReferenceEquals(ImmediateGui.GetSkin(2), ImmediateGui.GetSkin(2)), "slot 2's wrapper twice");
            Check.True(ImmediateGui.GetSkin(4) == null, "a slot past the table");
            Check.True(ImmediateGui.GetSkin(-1) == null, "a negative slot");
            GuiAppearance copy = new GuiAppearance();
            Check.True(builtIn.CopyStyle(1, copy), "the button style copied");
            Check.Equal("button", copy.name, "the copy's name");
            Check.True(copy.wordWrap, "the skin's button wraps its words");
            copy.name = "changed";
            GuiAppearance again = new GuiAppearance();
            builtIn.CopyStyle(1, again);
            Check.Equal("button", again.name, "the copy owns its name");
            Check.True(!builtIn.CopyStyle(6, copy), "no style 6");
        }
        public static GuiSkin DefaultSkin() { return ImmediateGui.skin; }

        // The second window form: the switch makes the window the modal one, or leaves it a normal
        // window of the list, with the layout flag given either way (the caller checks the list).
        [BindingTest]
        public static void TheWindowSwitchMakesAWindowModalOrNot()
        {
            Rect area = new Rect { x = 1, y = 2, width = 30, height = 20 };
            ImmediateGui.BeginWindows();
            ImmediateGui.Window(41, area, null, new GuiContent("normal"), null, false, false);
            Check.True(!ImmediateGui.modalWindowOpen, "no modal window after the switch off");
            FloatRect normal;
            ImmediateGui.GetWindowRect(41, out normal);
            Check.Equal(30f, normal.width, "the normal window is in the list");
            Rect shown = ImmediateGui.Window(42, area, null, new GuiContent("modal"), null, false, true);
            Check.Equal(20f, shown.height, "the modal window's rectangle");
            Check.True(ImmediateGui.modalWindowOpen, "the switch on makes the window modal");
            ImmediateGui.EndWindows();
        }

        public static void WindowsOutsideAPass() { ImmediateGui.BeginWindows(); ImmediateGui.EndWindows(); }
        // A label over the pointer hands its hint text to the state, in a repaint only.
        public static void LabelWithAHint()
        {
            ImmediateGui.Label(new Rect { x = 0, y = 0, width = 20, height = 20 }, new GuiContent("Label", null, "label hint"),
                               ImmediateGui.defaultAppearance);
        }
        public static void ClearDefaultFont() { GuiAppearance.SetDefault(null); }
        public static GuiAppearance WrappedStyle() { GuiAppearance s = new GuiAppearance(); s.wordWrap = true; return s; }
    }

    public static class GoneUiObjects
    {
        static void AllRaise(EngineObject gone, Type stopAt, int least)
        {
            Check.True(gone != null, "a wrapper of a gone object");
            string result = BindingTestSupport.GoneObjectBindings.EveryBindingRaisesBelow(gone, stopAt);
            Check.True(result.StartsWith("all "), gone.GetType().Name + ": " + result);
            Check.True(int.Parse(result.Substring(4)) >= least, gone.GetType().Name + " rows: " + result);
        }

        // Every public instance row of the objects' classes raises the null-object exception.
        [BindingTest]
        public static void EveryRowRaises(UiRoot root, UiGeometryRenderer renderer, UiAlphaGroup group, FontAsset font)
        {
            AllRaise(root, typeof(Component), 20);
            AllRaise(renderer, typeof(Component), 15);
            AllRaise(group, typeof(Component), 5);
            AllRaise(font, typeof(EngineObject), 8);
        }
    }

    // A script whose style field is stored with its name and word wrap.
    public class StyledCounter : ScriptBehaviour
    {
        public int count;
        public GuiAppearance buttonStyle = new GuiAppearance();
    }
}

namespace ManagerScripts
{
    // The GUI module's rows: the script whose GUI method runs, and the switch of GUI methods.
    public static class GuiModuleTests
    {
        static object seenByQuery;
        static object answeredBySetter;
        static bool flagAfterSetter = true;

        [BindingTest]
        public static void WithoutTheModule()
        {
            Check.True(GuiModule.QueryA() == null, "no running script without the module");
            Check.True(!GuiModule.GetFlag(), "the flag is false without the module");
            Check.True(GuiModule.SetFlag(true) == null, "the setter answers null without the module");
        }

        // Outside a GUI method: nothing runs, and the switch is on until switched off.
        [BindingTest]
        public static void OutsideAGuiMethod()
        {
            Check.True(GuiModule.GetFlag(), "GUI methods run at start");
            Check.True(GuiModule.QueryA() == null, "no GUI method runs");
        }

        // Run as a participant's GUI method.
        public static void DuringAGuiMethod()
        {
            seenByQuery = GuiModule.QueryA();
            answeredBySetter = GuiModule.SetFlag(false);
            flagAfterSetter = GuiModule.GetFlag();
        }

        [BindingTest]
        public static void TheGuiMethodSawItsScript(object script)
        {
            Check.True(script != null && ReferenceEquals(seenByQuery, script), "the query names the running script");
            Check.True(ReferenceEquals(answeredBySetter, script), "the setter answers the running script");
            Check.True(!flagAfterSetter && !GuiModule.GetFlag(), "the switch is off");
            Check.True(GuiModule.QueryA() == null, "after the call nothing runs");
            Check.True(GuiModule.SetFlag(true) == null && GuiModule.GetFlag(), "switched on again");
        }
    }
}
