// Managed tests of the tracking-device bindings. The native side configures a button device
// "Wand" (kind 0), a tracker "Head" (kind 2) and a script-fed device "Feed" (kind 3).
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class TrackingDeviceTests
    {
        static Quat Rotation(string name)
        {
            Quat rotation;
            VrpnDeviceRegistry.GetRotation(name, out rotation);
            return rotation;
        }
        static Float3 Position(string name)
        {
            Float3 position;
            VrpnDeviceRegistry.GetPosition(name, out position);
            return position;
        }

        // The registry exists but the message service does not.
        [BindingTest]
        public static void WithoutTheMessageServiceEveryAnswerIsFixed()
        {
            Quat rotation = Rotation("Head");
            Check.True(rotation.x == 0 && rotation.y == 0 && rotation.z == 0 && rotation.w == 1, "the identity rotation");
            Float3 position = Position("Head");
            Check.True(position.x == 0 && position.y == 0 && position.z == 0, "the zero position");
            Check.True(!VrpnDeviceRegistry.GetButtonState("Wand"), "the button is off");
            Check.Equal(0.0f, VrpnDeviceRegistry.GetAnalogValue("Feed"), "the analog value is 0");
            Float3 moved = new Float3 { x = 1, y = 2, z = 3 };
            VrpnDeviceRegistry.SetPosition("Feed", ref moved);
            Check.True(!VrpnDeviceRegistry.AddDevice("Extra", "Tracker0", "localhost", 0, 3), "nothing is added");
            Check.True(!VrpnDeviceRegistry.IsDeviceConnected("Head"), "nothing is connected");
        }

        [BindingTest]
        public static void ScriptFedDevicesTakeValuesOthersDoNot()
        {
            Quat rotation = Rotation("Head");
            Check.True(rotation.x == 0.5f && rotation.w == 0.5f, "the tracker's stored rotation");
            Float3 moved = new Float3 { x = 1, y = 2, z = 3 };
            VrpnDeviceRegistry.SetPosition("Head", ref moved);
            Float3 head = Position("Head");
            Check.True(head.x == 0 && head.y == 0 && head.z == 0, "a kind-2 device keeps its position");
            VrpnDeviceRegistry.SetPosition("Feed", ref moved);
            Float3 fed = Position("Feed");
            Check.True(fed.x == 1 && fed.y == 2 && fed.z == 3, "a script-fed device takes it");
            Quat turned = new Quat { x = 0, y = 1, z = 0, w = 0 };
            VrpnDeviceRegistry.SetRotation("Feed", ref turned);
            Check.Equal(1.0f, Rotation("Feed").y, "and a rotation");
            VrpnDeviceRegistry.SetButtonState("Feed", true);
            Check.True(VrpnDeviceRegistry.GetButtonState("Feed"), "and a button state");
            VrpnDeviceRegistry.SetAnalogValue("Feed", 0.25f);
            Check.Equal(0.25f, VrpnDeviceRegistry.GetAnalogValue("Feed"), "and an analog value");
            VrpnDeviceRegistry.SetButtonState("Wand", true);
            Check.True(!VrpnDeviceRegistry.GetButtonState("Wand"), "a button device keeps its state");
            Check.Equal(0.0f, Position("feed").x, "letter case names another device");
            Check.Equal(0.0f, Position(null).x, "a null name names no device");
        }

        [BindingTest]
        public static void AddingAndUpdatingRefuseTakenAndConfiguredNames()
        {
            Check.True(VrpnDeviceRegistry.AddDevice("Glove", "Glove0", "localhost", 1, 1), "a new name is added");
            Check.True(!VrpnDeviceRegistry.AddDevice("Glove", "Glove0", "localhost", 1, 1), "the second add is refused");
            Check.True(!VrpnDeviceRegistry.AddDevice("Head", "Other", "localhost", 0, 2), "a configured name is refused");
            Check.True(VrpnDeviceRegistry.AddDevice("glove", "Glove1", "localhost", 0, 0), "another case is another name");
            Check.True(VrpnDeviceRegistry.UpdateDevice("Glove", "Glove2", "otherhost", 2, 3), "a run-time device changes");
            Check.True(!VrpnDeviceRegistry.UpdateDevice("Head", "Other", "otherhost", 0, 3), "a configured one does not");
            Check.True(!VrpnDeviceRegistry.UpdateDevice("Nobody", "Other", "otherhost", 0, 3), "nor an unknown one");
            Check.True(!VrpnDeviceRegistry.IsDeviceConnected("Glove"), "no connection exists");
        }
    }
}
