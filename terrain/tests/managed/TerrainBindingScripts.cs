// Calls of the terrain heights bindings from C#: each answers what it read back, so that the native
// test can hold that against the heightmap.
using System;
using System.Globalization;
using GameEngine;

namespace TerrainBindingScripts
{
    public static class TerrainBindingCalls
    {
        static string Text(params object[] values) { return BindingTestScripts.CallText.Of(values); }

        public static string Resolutions(TerrainAsset asset)
        {
            int[] requests = { 513, 1000, 0, 100, 67, 68 };
            string[] got = new string[requests.Length];
            for (int i = 0; i < requests.Length; ++i)
            {
                int adjusted = asset.GetAdjustedResolution(requests[i]);
                asset.SetHeightmapResolution(requests[i]);
                int set = asset.GetHeightmapResolution();
                got[i] = set.ToString(CultureInfo.InvariantCulture) +
                         (adjusted == set ? "" : "!=" + adjusted.ToString(CultureInfo.InvariantCulture));
            }
            return string.Join(" ", got);
        }

        // A 2 x 3 window (rows of width 3) written with values above, below and inside the range.
        public static string HeightsRoundTrip(TerrainAsset asset)
        {
            float[,] values = { { 1.5f, 0.25f, -1.0f }, { 0.5f, 1.0f, 0.0f } };
            asset.SetHeights(1, 2, 3, 2, values);
            float[,] back = asset.GetHeights(1, 2, 3, 2);
            return Text(back.GetLength(0), back.GetLength(1), back[0, 0], back[0, 1], back[0, 2], back[1, 0], back[1, 1],
                        back[1, 2]);
        }

        static string Refused(Action action)
        {
            try
            {
                action();
                return "accepted";
            }
            catch (ArgumentException)
            {
                return "refused";
            }
        }

        // Windows off the grid or wider than it, and arrays shorter than the window; every one refused.
        public static string BadWindows(TerrainAsset asset)
        {
            int n = asset.GetHeightmapResolution();
            float[,] one = new float[1, 1];
            float[,] full = new float[2, 2];
            int[][] windows =
            {
                new[] { 0, 0, n + 1, 1 }, new[] { -1, 0, 1, 1 }, new[] { 0, -1, 1, 1 }, new[] { n, 0, 1, 1 },
                new[] { 0, n, 1, 1 }, new[] { 1, 0, int.MaxValue, 1 }, new[] { 0, 0, -2, 1 }, new[] { 0, 0, 1, int.MinValue },
            };
            string[] results = new string[windows.Length * 2 + 2];
            for (int i = 0; i < windows.Length; ++i)
            {
                int[] w = windows[i];
                results[2 * i] = Refused(() => asset.GetHeights(w[0], w[1], w[2], w[3]));
                results[2 * i + 1] = Refused(() => asset.SetHeights(w[0], w[1], w[2], w[3], one));
            }
            results[windows.Length * 2] = Refused(() => asset.SetHeights(0, 0, 2, 2, one));
            results[windows.Length * 2 + 1] = Refused(() => asset.SetHeightsDelayed(0, 0, 2, 2, null));
            bool allRefused = Array.TrueForAll(results, r => r == "refused");
            // Windows that fit are taken, up to the grid's last sample.
            asset.SetHeights(n - 2, n - 2, 2, 2, full);
            return allRefused + " " + asset.GetHeights(n - 1, n - 1, 1, 1).Length;
        }

        // Blend factors above, below and inside the range, and level-of-detail scales of 0, -1 and 2.
        public static string ComponentSettings(TerrainComponent terrain)
        {
            terrain.SetBlendFactor(2.0f);
            float high = terrain.GetBlendFactor();
            terrain.SetBlendFactor(-1.0f);
            float low = terrain.GetBlendFactor();
            terrain.SetBlendFactor(0.25f);
            float inside = terrain.GetBlendFactor();
            terrain.SetLodScale(0.0f);
            float zero = terrain.GetLodScale();
            terrain.SetLodScale(2.0f);
            float two = terrain.GetLodScale();
            terrain.SetLodScale(-1.0f);
            return Text(high, low, inside, zero, two, terrain.GetLodScale());
        }

        // The first tree with its colour changed, then moved, then of another prototype, then past the end.
        public static string TreeUpdates(TerrainAsset asset)
        {
            TreeInstance tree = new TreeInstance { position = new Float3 { x = 0.5f, y = 0.0f, z = 0.25f }, widthScale = 1,
                                                   heightScale = 1, prototype = 0 };
            tree.color = new Colour32 { r = 10, g = 20, b = 30, a = 255 };
            asset.SetTreeInstance(0, ref tree);
            TreeInstance moved = tree;
            moved.position.x = 0.75f;
            string movedText = Refused(() => asset.SetTreeInstance(0, ref moved));
            TreeInstance other = tree;
            other.prototype = 1;
            string otherText = Refused(() => asset.SetTreeInstance(0, ref other));
            string past;
            try
            {
                asset.SetTreeInstance(asset.GetTreeInstanceCount(), ref tree);
                past = "accepted";
            }
            catch (IndexOutOfRangeException)
            {
                past = "out of range";
            }
            return Text(asset.GetTreeInstanceCount(), movedText, otherText, past);
        }

        static string Raised(Action call)
        {
            try
            {
                call();
                return "accepted";
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }

        // Two tree kinds on a flat terrain at half height: trees planted of a kind the terrain has and
        // of one it lacks, read back, cleared in circles with and without trees, and the lists replaced.
        public static string TreeLists(TerrainAsset asset)
        {
            float[,] half = new float[33, 33];
            for (int j = 0; j < 33; ++j)
                for (int i = 0; i < 33; ++i) half[j, i] = 0.5f;
            asset.SetHeights(0, 0, 33, 33, half);
            asset.SetTreePrototypes(new[] { new TreeTemplate { windBend = 0.5f }, new TreeTemplate { windBend = 2.0f } });
            TreeTemplate[] kinds = asset.GetTreePrototypes();
            string kindText = Text(kinds.Length, kinds[1].windBend, kinds[0].prefab == null);
            TreeInstance tree = new TreeInstance { position = new Float3 { x = 0.25f, y = 0.0f, z = 0.25f }, widthScale = 1,
                                                   heightScale = 1, prototype = 1 };
            bool first = asset.AddTreeInstance(ref tree);
            tree.position.x = 0.75f;
            tree.prototype = 0;
            bool second = asset.AddTreeInstance(ref tree);
            tree.prototype = 5;
            bool missing = asset.AddTreeInstance(ref tree);
            TreeInstance back;
            asset.GetTreeInstance(0, out back);
            TreeInstance[] all = asset.GetTreeInstances();
            string added = Text(first, second, missing, asset.GetTreeInstanceCount(), back.position.y, back.prototype,
                                all.Length, all[1].position.x);
            TreeInstance unused;
            string past = Raised(() => asset.GetTreeInstance(2, out unused)) + " " +
                          Raised(() => asset.GetTreeInstance(-1, out unused));
            Float2 empty = new Float2 { x = 0.5f, y = 0.9f };
            int none = asset.RemoveTreeInstances(ref empty, 0.05f, -1);
            Float2 left = new Float2 { x = 0.25f, y = 0.25f };
            int otherKind = asset.RemoveTreeInstances(ref left, 0.1f, 0);
            int anyKind = asset.RemoveTreeInstances(ref left, 0.1f, -1);
            string removed = Text(none, otherKind, anyKind, asset.GetTreeInstanceCount());
            string nulls = Raised(() => asset.SetTreeInstances(null)) + " " +
                           Raised(() => asset.SetTreePrototypes(new TreeTemplate[] { null }));
            asset.SetTreeInstances(new[] { all[0], all[0], all[1] });
            return kindText + " | " + added + " | " + past + " | " + removed + " | " + nulls + " | " +
                   Text(asset.GetTreeInstanceCount(), asset.GetTreePrototypes().Length);
        }

        // A new component's indexes and colour, then the settings written and read back.
        public static string ComponentStoredSettings(TerrainComponent terrain)
        {
            Colour fresh;
            terrain.GetColour(out fresh);
            string defaults = Text(terrain.GetFirstIndex(), terrain.GetSecondIndex(), terrain.GetFirstInteger(),
                                   terrain.GetRuntimeInteger(), terrain.GetRuntimeSwitch(), fresh.a);
            terrain.SetFirstIndex(3);
            terrain.SetFirstFloat(250.0f);
            terrain.SetFifthFloat(4.5f);
            terrain.SetSecondInteger(2);
            terrain.SetSwitch3(false);
            Colour colour = new Colour { r = 1.0f, g = 0.5f, b = -2.0f, a = 7.0f };
            terrain.SetColour(ref colour);
            Colour back;
            terrain.GetColour(out back);
            Vector4 offset = new Vector4 { x = 2.0f, y = 3.0f, z = 0.25f, w = 0.5f };
            terrain.SetSecondScaleOffset(ref offset);
            Vector4 offsetBack;
            terrain.GetSecondScaleOffset(out offsetBack);
            Vector4 first;
            terrain.GetFirstScaleOffset(out first);
            return defaults + " | " + Text(terrain.GetFirstIndex(), terrain.GetSecondIndex(), terrain.GetFirstFloat(),
                                           terrain.GetFifthFloat(), terrain.GetSecondInteger(), terrain.GetSwitch3()) +
                   " | " + Text(back.r, back.g, back.b, back.a) + " | " +
                   Text(offsetBack.x, offsetBack.w, first.x, first.z, terrain.AcceptObjectId(terrain) == terrain.GetObjectId());
        }

        // A 33 x 33 grid sized 64 x 10 x 32, its left half at height 0.5: the grid and its scale,
        // heights at samples (clamped), interpolated and their steepness, the bounds.
        public static string HeightmapQueries(TerrainAsset asset)
        {
            Float3 size = new Float3 { x = 64.0f, y = 10.0f, z = 32.0f };
            asset.SetSize(ref size);
            float[,] half = new float[33, 16];
            for (int j = 0; j < 33; ++j)
                for (int i = 0; i < 16; ++i) half[j, i] = 0.5f;
            asset.SetHeights(0, 0, 16, 33, half);
            Float3 scale;
            asset.GetHeightmapScale(out scale);
            AABB bounds;
            asset.GetBounds(out bounds);
            Float3 flat;
            asset.GetInterpolatedNormal(0.1f, 0.5f, out flat);
            string grid = Text(asset.GetHeightmapWidth(), asset.GetHeightmapHeight(), asset.GetAdjustedResolution(1000),
                               scale.x, scale.y, scale.z);
            string heights = Text(asset.GetHeight(0, 0), asset.GetHeight(-5, 3), asset.GetHeight(40, 40),
                                  asset.GetInterpolatedHeight(0.1f, 0.5f), asset.GetSteepness(0.1f, 0.5f), flat.y,
                                  asset.GetSteepness(0.48f, 0.5f) > 0.0f);
            return grid + " | " + heights + " | " + Text(bounds.center.x, bounds.center.y, bounds.extent.y, bounds.extent.z);
        }

        // The asset's two surface layers read, a list with a null layer refused, no alpha texture to
        // hand out, and the user set.
        public static string LayersAndUsers(TerrainAsset asset, TerrainComponent terrain)
        {
            SplatLayer[] layers = asset.GetLayerPrototypes();
            string layerText = Text(asset.GetLayerCount(), layers.Length, layers[1].scalar, asset.GetAlphaTextureCount(),
                                    asset.GetAlphaTexture(0) == null, asset.GetAlphaTexture(-1) == null);
            string refused = Raised(() => asset.SetLayerPrototypes(new SplatLayer[] { null }));
            bool before = asset.HasUser(terrain);
            asset.AddUser(terrain);
            asset.AddUser(terrain);
            bool added = asset.HasUser(terrain);
            asset.RemoveUser(terrain);
            return layerText + " | " + refused + " " + asset.GetLayerCount() + " | " +
                   Text(before, added, asset.HasUser(terrain), asset.HasUser(null));
        }

        // The module's answers: the first terrain, every terrain, and a terrain made for the asset.
        public static string ModuleTerrains(TerrainAsset asset)
        {
            TerrainComponent[] all = TerrainModule.GetAllTerrains();
            Entity made = TerrainModule.CreateForAsset(asset);
            return Text(TerrainModule.GetFirstTerrain() == null, all != null ? all.Length : -1, made == null,
                        TerrainModule.CreateForAsset(null) == null);
        }

        // Two patches a side of 8 cells, one kind: a 3 x 2 window of cover written and read back, the
        // kinds in use, a kind the asset lacks, an array shorter than its window.
        public static string DetailCover(TerrainAsset asset)
        {
            asset.SetDetailResolution(2, 8);
            asset.SetDetailPrototypes(new[] { new DetailKind { widthLow = 1.0f, widthHigh = 2.0f, shape = 1 } });
            DetailKind[] kinds = asset.GetDetailPrototypes();
            int[,] cover = new int[2, 3] { { 1, 2, 3 }, { 4, 5, 300 } };
            asset.SetDetailLayer(7, 1, 0, cover);
            int[,] back = asset.GetDetailLayer(6, 1, 4, 2, 0);
            int[] used = asset.GetSupportedLayers(0, 0, 16, 16);
            int[] usedElsewhere = asset.GetSupportedLayers(0, 8, 8, 8);
            asset.SetDetailLayer(0, 0, 5, cover);
            string shortText = Raised(() => asset.SetDetailLayer(0, 0, 4, 4, 0, new int[2, 3])) + " " +
                               Raised(() => asset.GetDetailLayer(0, 0, int.MaxValue, int.MaxValue, 0)) + " " +
                               Raised(() => asset.GetSupportedLayers(0, 0, -1, 4));
            return Text(asset.GetDetailWidth(), asset.GetDetailResolutionPerPatch(), kinds.Length, kinds[0].widthHigh,
                        kinds[0].shape) + " | " + Text(back[0, 0], back[0, 1], back[0, 3], back[1, 1], back[1, 3]) +
                   " | " + Text(used.Length, used[0], usedElsewhere.Length) + " | " + shortText;
        }

        // A sheet of one value given to the component, read back into another, then cleared.
        public static string PropertySheets(TerrainComponent terrain)
        {
            ShaderValueSheet sheet = new ShaderValueSheet();
            sheet.SetFloat(7, 2.5f);
            terrain.SetPropertySheet(sheet);
            ShaderValueSheet back = new ShaderValueSheet();
            terrain.GetPropertySheet(back);
            bool filled = !back.IsEmpty();
            string refused = Raised(() => terrain.GetPropertySheet(null));
            terrain.SetPropertySheet(null);
            terrain.GetPropertySheet(back);
            return Text(filled, refused, back.IsEmpty());
        }

        // A list holding two old entries filled for a terrain no probe lights, and a null list.
        public static string ReflectionProbes(TerrainComponent terrain)
        {
            var probes = new System.Collections.Generic.List<ReflectionProbeWeight>();
            probes.Add(new ReflectionProbeWeight { weight = 1.0f });
            probes.Add(new ReflectionProbeWeight { weight = 2.0f });
            var enumerator = probes.GetEnumerator();
            terrain.GetReflectionProbes(probes);
            string moved = Raised(() => enumerator.MoveNext());
            return Text(probes.Count, moved, Raised(() => terrain.GetReflectionProbes(null)));
        }

        // The asset given and read back, a neighbour above, the position, and the users' sample.
        public static string ComponentLinks(TerrainAsset asset, TerrainComponent terrain, TerrainComponent above)
        {
            bool none = terrain.GetTerrainAsset() == null;
            terrain.SetTerrainAsset(asset);
            terrain.SetNeighbours(null, above, null, null);
            Float3 position;
            terrain.GetPosition(out position);
            terrain.FlushChanges();
            terrain.ReleaseRenderers();
            return Text(none, terrain.GetTerrainAsset() == asset, position.x, position.z);
        }

        // The alpha-map writers and reader over windows off the grid, wider than it, and arrays shorter
        // than the window (16 x 16 maps of two layers).
        public static string BadAlphaWindows(TerrainAsset asset)
        {
            float[,,] one = new float[1, 1, 2];
            float[,,] shortArray = new float[2, 2, 1];
            int[][] windows =
            {
                new[] { 0, 0, 17, 1 }, new[] { -1, 0, 1, 1 }, new[] { 0, -1, 1, 1 }, new[] { 16, 0, 1, 1 },
                new[] { 0, 16, 1, 1 }, new[] { 1, 0, int.MaxValue, 1 }, new[] { 0, 0, -2, 1 }, new[] { 0, 0, 1, int.MinValue },
            };
            string[] results = new string[windows.Length * 2 + 2];
            for (int i = 0; i < windows.Length; ++i)
            {
                int[] w = windows[i];
                results[2 * i] = Refused(() => asset.GetAlphamaps(w[0], w[1], w[2], w[3]));
                results[2 * i + 1] = Refused(() => asset.SetAlphamaps(w[0], w[1], w[2], w[3], one));
            }
            results[windows.Length * 2] = Refused(() => asset.SetAlphamaps(0, 0, 2, 2, shortArray));
            results[windows.Length * 2 + 1] = Refused(() => asset.SetAlphamaps(0, 0, 1, 1, null));
            return Text(Array.TrueForAll(results, r => r == "refused"), asset.GetAlphamaps(0, 0, 0, 0).Length);
        }
    }
}
