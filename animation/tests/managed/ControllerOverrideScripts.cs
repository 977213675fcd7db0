// Scripts of the override controller binding tests: an override made by the script over the
// controller the test gives, its replacements by clip and by name, and the clip lists it shows.
using System;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class ControllerOverrideScripts
    {
        static ControllerOverrideAsset madeAsset;
        static ClipAsset madeClip;

        public static ControllerOverrideAsset MadeAsset() { return madeAsset; }
        public static ClipAsset MadeClip() { return madeClip; }

        static string Name(ClipAsset clip) { return clip == null ? "null" : clip.GetName(); }

        static string Names(ClipAsset[] clips)
        {
            string seen = "[";
            foreach (ClipAsset clip in clips) seen += Name(clip) + ";";
            return seen + "]";
        }

        public static string Replace(ControllerAssetBase controller)
        {
            ControllerOverrideAsset asset = new ControllerOverrideAsset();
            madeAsset = asset;
            string seen = (asset.GetController() == null ? "none" : "some") + " " + Names(asset.GetControllerClips()) + " " +
                          Name(asset.GetReplacementByName("Walk", true));
            asset.SetController(controller);
            ClipAsset[] clips = asset.GetControllerClips();
            seen += " | " + (asset.GetController() == controller) + " " + Names(clips) + " " +
                    Name(asset.GetReplacementByName("Walk", false)) + " " + Name(asset.GetReplacementByName("Missing", true));
            ClipAsset sprint = new ClipAsset();
            sprint.SetName("Sprint");
            madeClip = sprint;
            asset.SetReplacement(clips[0], sprint, true);
            seen += " | " + Name(asset.GetReplacement(clips[0], false)) + " " + Names(asset.GetEffectiveClips()) + " " +
                    Names(asset.GetControllerClips());
            // A clip that is no clip of the controller, and a null clip, change nothing.
            asset.SetReplacement(sprint, clips[1], true);
            asset.SetReplacement(null, clips[1], true);
            seen += " | " + Name(asset.GetReplacement(sprint, true)) + " " + Name(asset.GetReplacement(null, true)) + " " +
                    Names(asset.GetEffectiveClips());
            asset.SetReplacementByName("Walk", null);
            seen += " | " + Name(asset.GetReplacementByName("Walk", false)) + " " + Name(asset.GetReplacementByName("Walk", true)) +
                    " " + Names(asset.GetEffectiveClips());
            asset.ApplyChanges();
            asset.SetName("made");
            return seen;
        }

        public static string NullOverride()
        {
            ControllerOverrideAsset asset = null;
            try { asset.GetEffectiveClips(); return "no raise"; }
            catch (Exception e) { return e.GetType().Name; }
        }
    }
}
