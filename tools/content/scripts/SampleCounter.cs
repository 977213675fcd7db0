// The sample scene's script: it logs its first activation, its first update (with what the GUI's
// script side answers outside a GUI pass, the ground it finds and where it moved itself, the project's
// tag and layer, the frame clock's deltas, the platform, the open scenes, a resource loaded by its
// path, three draws of the seeded random generator, a half float and whether a key is held, a value on
// a renderer's own material copy and a command buffer's recorded clear, the controller's parameter
// written by name and read by id, whether a clip player plays, a path across the navigation mesh, the
// terrain's height at its centre, the second lighting scale, a GI shape, the run count kept in the
// preferences, the reserved memory and a log report, the card an impostor asset holder gives the tree
// card's renderer, the network mode, whether the transport runs, a download of a data-folder file with
// its byte count, the main camera with the lights, a texture's pixels with a render target, the audio
// output with the scene's sound emitter played once and checked on the next frame, a quad mesh built
// from script and a message it sends itself, and ten particles emitted into the sample's sparks with
// their start size read back), a timed call, a screenshot it asks for on its third frame (written
// into the data folder at the end of that frame), and its frame count on its first frame
// and every 30th, like the other sample lines.
using GameEngine;

public class SampleCounter : ScriptBehaviour
{
    // Stored in the scene by the content tool.
    public string greeting = "unset";
    public int startCount;
    int frames;
    WebDownload download;
    GameEngine.Audio.SoundEmitter soundEmitter;
    int soundCheckFrame = -1;

    void OnCreated()
    {
        // A full collection between the scene's loading and the log moves nothing the fields lose.
        System.GC.Collect();
        System.GC.WaitForPendingFinalizers();
        ScriptLog.Write("SampleCounter: first activation");
        ScriptLog.Write("SampleCounter: greeting '" + greeting + "', start count " + startCount);
    }

    void OnFirstFrame()
    {
        ScriptLog.Write("SampleCounter: first update");
        // The GUI outside a pass: a new event is ignored (11), a named control takes a fresh id, and
        // focusing it by name gives it the keyboard focus.
        var guiEvent = new GuiEvent(0);
        ImmediateGui.SetNextControlName("sample");
        int id = ImmediateGui.GetControlId(7, GuiFocus.Keyboard);
        ImmediateGui.FocusControl("sample");
        ScriptLog.Write("SampleCounter: GUI event type " + guiEvent.type + ", control 'sample' focused " +
                        (ImmediateGui.keyboardControl == id && ImmediateGui.GetNameOfFocusedControl() == "sample" ? "yes" : "no"));
        ImmediateGui.keyboardControl = 0;
        // The ground found by its path, and this script's own entity moved in world space.
        Entity ground = Entity.Find("Ground");
        if (ground != null)
        {
            TransformComponent groundTransform = ground.GetTransform();
            Float3 groundPosition;
            groundTransform.GetWorldPosition(out groundPosition);
            ScriptLog.Write("SampleCounter: Ground at " + Describe(groundPosition) + ", " +
                            groundTransform.GetChildCount() + " children");
        }
        Entity self = Entity.Find("Entity 0");
        if (self != null)
        {
            TransformComponent own = self.GetTransform();
            Float3 target = new Float3 { x = 1.0f, y = 2.0f, z = 3.0f };
            own.SetWorldPosition(ref target);
            Float3 moved;
            own.GetWorldPosition(out moved);
            ScriptLog.Write("SampleCounter: moved to " + Describe(moved));
            // The project's own tag and layer, as the content tool stored them in the data folder.
            self.SetTagByName("Collectible");
            ScriptLog.Write("SampleCounter: tag '" + self.GetTagName() + "', layer " +
                            TagAndLayerRegistry.GetLayerByName("Scenery") + " '" + TagAndLayerRegistry.GetLayerName(8) + "'");
        }
        // The frame clock, the application, the scene registry and the resource folders.
        ScriptLog.Write(string.Format("SampleCounter: deltas {0:F2} and {1:F2}, platform {2}", FrameClock.GetDeltaTime(),
                                      FrameClock.GetFixedDeltaTime(), Application.GetPlatform()));
        SceneHandle active;
        SceneRegistry.GetActiveScene(out active);
        ScriptLog.Write("SampleCounter: " + SceneRegistry.GetSceneCount() + " scene(s); active '" + Scene.GetName(active) +
                        "' with " + Scene.GetRootCount(active) + " roots");
        EngineObject loaded = ResourceFolderIndex.Load("Shaders\\Font-Default", typeof(Shader));
        ScriptLog.Write("SampleCounter: loaded '" + (loaded != null ? loaded.GetName() : "nothing") + "' by its path");
        // The shared random generator seeded, a half float and the keyboard.
        RandomGenerator.Seed(7);
        int first = RandomGenerator.UniformIntInRange(0, 100);
        int second = RandomGenerator.UniformIntInRange(0, 100);
        int third = RandomGenerator.UniformIntInRange(0, 100);
        ScriptLog.Write("SampleCounter: random " + first + ", " + second + ", " + third + " after seed 7");
        ScriptLog.Write("SampleCounter: half of 1.0 is 0x" + MathUtility.FloatToHalf(1.0f).ToString("x4") + ", " +
                        (InputConfig.IsAnyKeyHeld() ? "a key held" : "no key held"));
        LogOwnMaterialAndCommandBuffer();
        // The sample's controller: its float parameter set by name and read back by its id; and the
        // clip players' playing state.
        EngineObject[] controllers = EngineObject.FindAllOfType(typeof(GameEngine.Animation.ControllerAnimationComponent));
        if (controllers.Length > 0)
        {
            var controller = (GameEngine.Animation.ControllerAnimationComponent)controllers[0];
            int speedId = GameEngine.Animation.ControllerAnimationComponent.HashName("Speed");
            controller.SetFloatByName("Speed", 0.75f);
            ScriptLog.Write(string.Format("SampleCounter: controller parameter 'Speed' set to {0:F2} by name, read back by id {1}: " +
                                          "{2:F2}; {3} layer(s)", 0.75f, speedId, controller.GetFloatById(speedId),
                                          controller.GetLayerCount()));
            // The controller's own update mode beside the graph update mode it implies.
            ScriptLog.Write("SampleCounter: controller update mode " + controller.GetControllerUpdateMode() + ", graph update mode " +
                            controller.GetUpdateMode() + ", bone transforms " +
                            (controller.HasTransformHierarchy() ? "bound" : "flattened") + ", clip events " +
                            (controller.GetFireEvents() ? "on" : "off"));
        }
        EngineObject[] players = EngineObject.FindAllOfType(typeof(GameEngine.Animation.ClipPlayerComponent));
        if (players.Length > 0)
        {
            ScriptLog.Write("SampleCounter: clip player playing " +
                            (((GameEngine.Animation.ClipPlayerComponent)players[0]).IsPlaying() ? "yes" : "no"));
        }
        // A path across the sample's navigation mesh, from the walker's place round the wall to its goal.
        NavigationPath path = new NavigationPath();
        Float3 from = new Float3 { x = 1.0f, y = 0.0f, z = 1.0f };
        Float3 to = new Float3 { x = 13.0f, y = 0.0f, z = 1.0f };
        bool planned = NavigationManager.ComputePath(ref from, ref to, -1, path);
        ScriptLog.Write("SampleCounter: path across the navigation mesh " + (planned ? "planned" : "not planned") + ", " +
                        path.GetCorners().Length + " corners, status " + path.GetStatus());
        NavigationPath.Destroy(path);
        // The terrain's height sampled under its centre.
        Entity terrainEntity = Entity.Find("Terrain");
        TerrainComponent terrain = terrainEntity != null ? terrainEntity.GetComponent(typeof(TerrainComponent)) as TerrainComponent : null;
        if (terrain != null)
        {
            Float3 corner;
            terrainEntity.GetTransform().GetWorldPosition(out corner);
            TerrainAsset terrainAsset = terrain.GetAsset();
            Float3 size = new Float3();
            if (terrainAsset != null) terrainAsset.GetSize(out size);
            Float3 centre = new Float3 { x = corner.x + size.x * 0.5f, y = corner.y, z = corner.z + size.z * 0.5f };
            ScriptLog.Write(string.Format("SampleCounter: terrain height {0:F2} at its centre", terrain.SampleHeight(ref centre)));
        }
        // The lighting data holder's second scale, set and read back.
        LightingDataHolder.SetSecondScale(2.0f);
        ScriptLog.Write(string.Format("SampleCounter: second lighting scale {0:F1}", LightingDataHolder.GetSecondScale()));
        // A GI shape: a box of edge 40 around the scene's middle that lets half the light through; the
        // GI runtime stamps it onto its systems' points from its next update.
        Matrix44 place = new Matrix44 { m0 = 1, m5 = 1, m10 = 1, m15 = 1 };
        Float3 edges = new Float3 { x = 40, y = 40, z = 40 };
        ScriptLog.Write("SampleCounter: GI shape set " + GiManager.SetShape(1, 1, ref place, 0.5f, ref edges));
        // The device, its shader level and the render preset in force; a two-key gradient and a
        // three-key curve evaluated halfway.
        ScriptLog.Write("SampleCounter: renderer kind " + GraphicsCapabilities.GetRendererKind() + ", shader level " +
                        GraphicsCapabilities.GetShaderLevel() + ", render preset " + RenderPresetTable.GetCurrentIndex());
        var gradient = new Gradient();
        gradient.SetColorKeys(new[] { new GradientColorKey(0.0f, 0.0f, 0.0f, 0.0f), new GradientColorKey(1.0f, 1.0f, 1.0f, 1.0f) });
        Colour halfway;
        gradient.Evaluate(0.5f, out halfway);
        var curve = new AnimationCurve(new CurveKey { time = 0.0f, value = 0.0f }, new CurveKey { time = 0.5f, value = 2.0f },
                                       new CurveKey { time = 1.0f, value = 1.0f });
        ScriptLog.Write(string.Format("SampleCounter: gradient at 0.5 is ({0:F2}, {1:F2}, {2:F2}, {3:F2}), curve at 0.5 is {4:F2}",
                                      halfway.r, halfway.g, halfway.b, halfway.a, curve.Evaluate(0.5f)));
        LogMainCameraAndLights();
        LogTextureAndRenderTarget();
        LogAudioAndPlayOnce();
        LogQuadMeshAndMessage();
        LogRunsAndMemory();
        LogImpostorHolder();
        LogSparks();
        LogSparksModules();
        // A timed call of the simulation phases: it runs only while the world runs.
        CallLater("OnTimedCall", 0.05f);
        // No session and no transport in the sample; a download of one of the data folder's own files.
        ScriptLog.Write("SampleCounter: network mode " + NetworkManager.GetMode() + ", transport started " +
                        GameEngine.Networking.Transport.IsStarted());
        string file = System.IO.Path.GetFullPath(System.IO.Path.Combine(Application.GetDataFolder(), "globalmanagers"));
        download = new WebDownload("file://" + file);
    }

    // The audio output's settings and master volume; the scene's sound emitter plays its sound once,
    // and whether it plays is logged on the next frame (batch runs mix it on the silent output).
    void LogAudioAndPlayOnce()
    {
        GameEngine.Audio.AudioOutputSettings settings;
        GameEngine.Audio.AudioSystemManager.GetConfiguration(out settings);
        ScriptLog.Write(string.Format("SampleCounter: audio at {0} Hz, speaker mode {1}, master volume {2:F2}", settings.sampleRate,
                                      settings.speakerMode, GameEngine.Audio.AudioSystemManager.GetMasterVolume()));
        EngineObject[] emitters = EngineObject.FindAllOfType(typeof(GameEngine.Audio.SoundEmitter));
        if (emitters.Length == 0)
        {
            ScriptLog.Write("SampleCounter: no sound emitter in the scene");
            return;
        }
        soundEmitter = (GameEngine.Audio.SoundEmitter)emitters[0];
        GameEngine.Audio.SoundAsset sound = soundEmitter.GetAsset();
        if (sound != null) soundEmitter.PlayOnce(sound, 1.0f);
        // Checked one step after the one-shot started, whichever of the two runs first in this frame.
        soundCheckFrame = frames + 2;
    }

    // A quad built from script (four corners, two triangles in one submesh) and a named message this
    // component sends itself.
    void LogQuadMeshAndMessage()
    {
        var quad = new Mesh();
        var corners = new Vector3[4];
        corners[1].x = 2;
        corners[2].y = 1;
        corners[3].x = 2;
        corners[3].y = 1;
        quad.SetChannelData(0, false, 3, corners, 4);
        quad.SetIndices(new int[] { 0, 2, 1, 2, 3, 1 }, 6, -1, 0, true);
        AABB bounds;
        quad.GetBounds(out bounds);
        ScriptLog.Write(string.Format("SampleCounter: quad of {0} vertices, {1} submesh, bounds centre ({2:F1}, {3:F1}, " +
                                      "{4:F1}) extent ({5:F1}, {6:F1}, {7:F1})", quad.GetVertexCount(),
                                      quad.GetSubMeshCount(), bounds.center.x, bounds.center.y, bounds.center.z,
                                      bounds.extent.x, bounds.extent.y, bounds.extent.z));
        SendScriptMessage("OnSampleMessage", null, 0);
    }

    void OnSampleMessage() { ScriptLog.Write("SampleCounter: OnSampleMessage received"); }

    // The run count kept in the preferences (one more each run), the reserved memory, and a report of
    // the log kind made through the report path.
    static void LogRunsAndMemory()
    {
        int runs = PreferenceStore.ReadInteger("sample.runs", 0) + 1;
        PreferenceStore.WriteInteger("sample.runs", runs);
        ScriptLog.Write("SampleCounter: run " + PreferenceStore.ReadInteger("sample.runs", 0) + " by the preferences");
        ScriptLog.Write(string.Format("SampleCounter: {0:F1} MiB reserved",
                                      MemoryManager.GetReservedBytes() / (1024.0 * 1024.0)));
        ReportLog.LogFromScript(3, "SampleCounter: a log report from a script", null);
    }

    // The tree group's card entity gets an impostor asset holder: its renderer, cleared first, draws
    // the card the holder names.
    static void LogImpostorHolder()
    {
        Entity card = Entity.Find("Tree Group Card");
        ImpostorRenderer renderer = card != null ? card.GetComponent(typeof(ImpostorRenderer)) as ImpostorRenderer : null;
        if (renderer == null)
        {
            ScriptLog.Write("SampleCounter: no impostor card in the scene");
            return;
        }
        ImpostorAsset asset = renderer.GetAsset();
        var holder = card.AddComponent("ImpostorAssetHolder") as ImpostorAssetHolder;
        if (asset == null || holder == null)
        {
            ScriptLog.Write("SampleCounter: the impostor card has no asset or takes no holder");
            return;
        }
        renderer.SetAsset(null);
        holder.SetAsset(asset);
        ImpostorAsset drawn = renderer.GetAsset();
        ScriptLog.Write("SampleCounter: the holder of " + card.GetName() + " gives its impostor renderer the card '" +
                        (drawn != null ? drawn.GetName() : "none") + "' of " +
                        (drawn != null ? drawn.GetImageRectangleCount() : 0) + " views");
    }

    // The sample's particle system: ten particles emitted by the script, then its start size read
    // through a value record and set again unchanged, which marks the system as changed by a script.
    static void LogSparks()
    {
        Entity entity = Entity.Find("Sparks");
        ParticleEffectComponent sparks =
            entity != null ? entity.GetComponent(typeof(ParticleEffectComponent)) as ParticleEffectComponent : null;
        if (sparks == null) return;
        int before = sparks.GetParticleCount();
        sparks.Emit(10);
        int live = sparks.GetParticleCount();
        RangeCurveValue size = new RangeCurveValue();
        sparks.GetSpawnSizeX(ref size);
        sparks.SetSpawnSizeX(ref size);
        ScriptLog.Write(string.Format("SampleCounter: Sparks emitted {0} particles, {1} live; start size mode {2}, " +
                                      "{3:F2} to {4:F2}; script-modified {5}", live - before, live, size.mode,
                                      size.minConstant, size.maxConstant, sparks.IsScriptModified() ? 1 : 0));
    }

    // Two of the sparks' module settings set and read back: the sheet animation's cycle count (kept as
    // a float, read as a whole number) and the speed limit as a value record of two constants.
    static void LogSparksModules()
    {
        Entity entity = Entity.Find("Sparks");
        ParticleEffectComponent sparks =
            entity != null ? entity.GetComponent(typeof(ParticleEffectComponent)) as ParticleEffectComponent : null;
        if (sparks == null) return;
        sparks.SetFlipbookCycleCount(3);
        RangeCurveValue limit = new RangeCurveValue();
        limit.mode = 3;
        limit.minConstant = 2.0f;
        limit.maxConstant = 8.0f;
        sparks.SetSpeedClampLimit(ref limit);
        RangeCurveValue read = new RangeCurveValue();
        sparks.GetSpeedClampLimit(ref read);
        ScriptLog.Write(string.Format("SampleCounter: Sparks modules: flipbook cycle count {0}; speed limit mode {1}, " +
                                      "{2:F2} to {3:F2}", sparks.GetFlipbookCycleCount(), read.mode, read.minConstant,
                                      read.maxConstant));
    }

    // The main camera's field of view, its rectangle in pixels and the ray through the middle of its
    // view, and how many live lights light the default layer.
    static void LogMainCameraAndLights()
    {
        // The live lights of the four types that light the default layer.
        int lightCount = 0;
        for (int type = 0; type < 4; ++type) lightCount += Light.GetLightsOfType(type, 0).Length;
        Camera main = Camera.GetMainCamera();
        if (main == null)
        {
            ScriptLog.Write("SampleCounter: no main camera among " + Camera.GetCameraCount() + " camera(s), " +
                            lightCount + " light(s)");
            return;
        }
        FloatRect pixels;
        main.GetPixelRect(out pixels);
        var centre = new Float3 { x = 0.5f, y = 0.5f, z = 0.0f };
        Ray ray;
        main.RayFromViewportPoint(ref centre, out ray);
        ScriptLog.Write(string.Format("SampleCounter: main camera field of view {0:F1}, pixels ({1:F0}, {2:F0}, {3:F0}, {4:F0}), " +
                                      "centre ray {5}, {6} light(s)", main.GetFieldOfView(), pixels.x, pixels.y,
                                      pixels.width, pixels.height, Describe(ray.direction), lightCount));
    }

    // A float on the own material copy of the first renderer there is, read back, and a clear recorded
    // into a command buffer of this script's own.
    static void LogOwnMaterialAndCommandBuffer()
    {
        EngineObject[] renderers = EngineObject.FindAllOfType(typeof(Renderer));
        Material own = renderers != null && renderers.Length > 0 ? ((Renderer)renderers[0]).GetMaterial() : null;
        if (own == null)
        {
            ScriptLog.Write("SampleCounter: no renderer with a material (" + (renderers != null ? renderers.Length : -1) + " renderers)");
            return;
        }
        int level = Shader.GetPropertyNameId("_SampleLevel");
        own.SetFloatById(level, 0.75f);
        var buffer = new CommandBuffer();
        var color = new Color { r = 0.1f, g = 0.2f, b = 0.3f, a = 1.0f };
        buffer.RecordClear(true, true, ref color, 1.0f);
        ScriptLog.Write(string.Format("SampleCounter: material '{0}' level {1:F2}, command buffer of {2} bytes",
                                      own.GetName(), own.GetFloatById(level), buffer.GetSizeInBytes()));
        buffer.Release();
    }

    static string Describe(Float3 p)
    {
        return string.Format("({0:F2}, {1:F2}, {2:F2})", p.x, p.y, p.z);
    }

    // A 4 x 4 texture whose pixels the script writes, the pixel at (1, 2) read back, the texture as
    // PNG bytes, and a 64 x 64 render target.
    static void LogTextureAndRenderTarget()
    {
        var texture = new Texture2D(4, 4, 4, false, false);
        var pixels = new ByteColor[16];
        for (int i = 0; i < pixels.Length; ++i)
            pixels[i] = new ByteColor { r = (byte)(i * 16), g = (byte)(255 - i * 16), b = 128, a = 255 };
        texture.SetPixels32(pixels, 0);
        Color pixel;
        texture.GetPixel(1, 2, out pixel);
        byte[] png = texture.EncodeToPng();
        var target = new RenderTarget(64, 64, 24);
        ScriptLog.Write(string.Format("SampleCounter: texture pixel (1, 2) is ({0:F3}, {1:F3}, {2:F3}, {3:F3}), PNG of {4} bytes, " +
                                      "render target {5} x {6}, power of two: {7}", pixel.r, pixel.g, pixel.b, pixel.a,
                                      png != null ? png.Length : -1, target.GetWidth(), target.GetHeight(),
                                      target.IsPowerOfTwo() ? "yes" : "no"));
    }

    void OnTimedCall()
    {
        ScriptLog.Write("SampleCounter: timed call ran");
        // Number formatting goes through the runtime's native helper library.
        ScriptLog.Write("SampleCounter: " + 1.5f.ToString() + " and " + string.Format("{0:F2}", 2.25f));
    }

    void OnFrameStep()
    {
        if (download != null && download.IsDone())
        {
            string error = download.GetError();
            ScriptLog.Write("SampleCounter: downloaded " + download.GetByteCountIfSucceeded() + " bytes of the data folder's file" +
                            (error != null ? " (" + error + ")" : ""));
            download.Dispose();
            download = null;
        }
        frames++;
        if (frames == 3)
        {
            string shot = Application.GetDataFolder() + "/sample-shot.png";
            Screenshot.RequestCapture(shot, 0);
            ScriptLog.Write("SampleCounter: screenshot requested to '" + shot + "'");
        }
        if (frames == soundCheckFrame && soundEmitter != null)
        {
            ScriptLog.Write("SampleCounter: sound playing: " + (soundEmitter.IsPlaying() ? "yes" : "no"));
        }
        if (frames == 1 || frames % 30 == 0) ScriptLog.Write("SampleCounter: frame " + frames);
    }
}
