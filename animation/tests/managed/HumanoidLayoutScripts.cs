// Scripts of the humanoid layout binding tests: the counts, the round trip bone -> channel -> bone
// over every mapped (bone, axis), the parents, the required bones and the names.
using System;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class HumanoidLayoutScripts
    {
        public static string Layout()
        {
            int mapped = 0, wrong = 0;
            for (int bone = -1; bone <= HumanoidLayout.GetBoneCount(); ++bone)
            {
                for (int axis = -1; axis <= 3; ++axis)
                {
                    int channel = HumanoidLayout.GetChannelOfBone(bone, axis);
                    if (channel < 0) continue;
                    ++mapped;
                    if (HumanoidLayout.GetBoneOfChannel(channel) != bone) ++wrong;
                }
            }
            string[] channels = HumanoidLayout.GetChannelNames();
            string[] bones = HumanoidLayout.GetBoneNames();
            return HumanoidLayout.GetChannelCount() + " " + HumanoidLayout.GetBoneCount() + " mapped " + mapped +
                   " wrong " + wrong + " outside " + HumanoidLayout.GetBoneOfChannel(92) + " " +
                   HumanoidLayout.GetBoneOfChannel(-1) + " parents " + HumanoidLayout.GetParentBone(0) + " " +
                   HumanoidLayout.GetParentBone(54) + " required " + HumanoidLayout.IsRequiredBone(0) + " " +
                   HumanoidLayout.IsRequiredBone(24) + " " + HumanoidLayout.GetRequiredBoneCount() + " names " +
                   channels.Length + " " + bones.Length;
        }
    }
}
