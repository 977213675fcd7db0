// The text a binding test's script call answers: its values joined by spaces, floats to a few
// places, in the invariant culture, so the native test can compare one string.
using System;
using System.Globalization;

namespace BindingTestScripts
{
    public static class CallText
    {
        public static string Of(params object[] values)
        {
            string[] parts = new string[values.Length];
            for (int i = 0; i < values.Length; ++i)
            {
                object value = values[i];
                parts[i] = value is float ? ((float)value).ToString("0.####", CultureInfo.InvariantCulture)
                                          : Convert.ToString(value, CultureInfo.InvariantCulture);
            }
            return string.Join(" ", parts);
        }
    }
}
