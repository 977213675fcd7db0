// The engine's second assembly in the script manager's tests.
namespace ManagerSecond
{
    public static class Marker { public static int Value() { return 2; } }
}
