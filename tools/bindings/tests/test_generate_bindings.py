"""The binding generator stops at a faulty table and names the row; a sound table generates."""
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = os.path.join(os.path.dirname(__file__), "..", "generate_bindings.py")

CORE = "core_table:\n" + "".join("  - %s\n" % ("RegisterGoodBindings" if i == 0 else "null") for i in range(66))
GOOD_ROW = """  - name: Probe_GetValue
    kind: static
    result: i32
    body: {call: '7'}
"""


def table(rows, registration="registration: RegisterGoodBindings\n"):
    return "block: Good\nlibrary: probe\n" + registration + "bindings:\n" + rows


class GeneratorFaults(unittest.TestCase):
    def generate(self, tables, core=CORE):
        """(exit code, error text, the generated C++ or None)."""
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for index, text in enumerate(tables + [core]):
                path = os.path.join(folder, "t%d.yaml" % index)
                with open(path, "w", encoding="utf-8") as stream:
                    stream.write(text)
                paths.append(path)
            out = os.path.join(folder, "out")
            result = subprocess.run([sys.executable, GENERATOR, *paths, "--library", "probe", "--core",
                                     "--cpp", out + ".cpp", "--header", out + ".h", "--managed", out + ".cs",
                                     "--binding-manifest", out + ".json"], capture_output=True, text=True)
            source = None
            if result.returncode == 0:
                with open(out + ".cpp", encoding="utf-8") as stream:
                    source = stream.read()
            return result.returncode, result.stderr, source

    def run_generator(self, tables, core=CORE):
        code, errors, _ = self.generate(tables, core)
        return code, errors

    def test_a_handle_row_without_null_handling_says_its_record_is_gone(self):
        row = GOOD_ROW.replace("kind: static", "kind: handle\n    class: ProbeRecord")
        code, errors, source = self.generate([table(row)])
        self.assertEqual(code, 0, errors)
        self.assertIn('"The native record of this Probe is gone"', source)
        self.assertNotIn('kBindingRaiseNullObject, "%s", "")', source)

    def test_a_record_argument_is_copied_out_of_managed_memory(self):
        # Managed memory aligns a record only as its fields need; a matrix bound in place would be read
        # at less than its 16-byte alignment.
        row = GOOD_ROW.replace("result: i32", "args: [record_in:Matrix44 value]\n    result: i32")
        code, errors, source = self.generate([table(row)])
        self.assertEqual(code, 0, errors)
        self.assertIn("Matrix44 value;", source)
        self.assertIn("std::memcpy(static_cast<void*>(&value), valueRaw, sizeof(Matrix44));", source)
        self.assertNotIn("= *valueRaw", source)

    def test_a_constructor_that_can_fail_cleans_up_as_its_row_says(self):
        # Destroyed before the exception, kept, or set up and then destroyed; never bound on failure.
        for failure, destroyed, activated in (("destroy", True, False), ("keep", False, False),
                                              ("activate_destroy", True, True)):
            row = ("  - name: Probe_Create\n    kind: constructor\n    class: ProbeObject\n"
                   "    order: [register, reset, body, bind, activate]\n    on_failure: %s\n" % failure)
            code, errors, source = self.generate([table(row)])
            self.assertEqual(code, 0, errors)
            failed = source[source.index("if (!Body_Probe_Create("):source.index("BindScriptObject")]
            self.assertEqual("DestroyObjectNow(created);" in failed, destroyed, failure)
            self.assertEqual("CompleteSetup(4);" in failed, activated, failure)
            self.assertIn("Creating the Probe failed", failed)
        code, errors = self.run_generator([table(row.replace("activate_destroy", "shrug"))])
        self.assertNotEqual(code, 0)
        self.assertIn("unknown failure handling", errors)

    def test_a_native_name_in_two_blocks_names_both_blocks(self):
        other = table(GOOD_ROW.replace("GetValue'", "x")).replace("block: Good", "block: Other")
        code, errors = self.run_generator([table(GOOD_ROW), other])
        self.assertNotEqual(code, 0)
        self.assertIn("Probe_GetValue", errors)
        self.assertIn("block Good", errors)
        self.assertIn("block Other", errors)

    def test_a_sound_table_generates(self):
        code, errors = self.run_generator([table(GOOD_ROW)])
        self.assertEqual(code, 0, errors)

    def test_each_fault_stops_the_generation_naming_the_row(self):
        cases = [
            ("native name twice", [table(GOOD_ROW + GOOD_ROW.replace("GetValue'", "x"))], CORE,
             "Probe_GetValue", "native name given twice"),
            ("managed name twice", [table(GOOD_ROW + GOOD_ROW.replace("name: Probe_GetValue",
                                                                     "name: Probe_GetOther\n    managed: GameEngine.Probe::GetValue"))],
             CORE, "Probe_GetOther", "managed name"),
            ("no registration", [table(GOOD_ROW, registration="")], CORE, "Probe_GetValue", "no registration function"),
            ("core table of 65 rows", [table(GOOD_ROW)], CORE.rsplit("  - null\n", 1)[0] + "\n", "core table", "65 rows"),
            ("unknown kind", [table(GOOD_ROW.replace("kind: static", "kind: sideways"))], CORE, "Probe_GetValue",
             "unknown kind"),
            ("unknown argument kind", [table(GOOD_ROW.replace("result: i32", "args: [i128 value]\n    result: i32"))],
             CORE, "Probe_GetValue", "unknown argument kind"),
            ("unknown result kind", [table(GOOD_ROW.replace("result: i32", "result: complex"))], CORE,
             "Probe_GetValue", "unknown result kind"),
            ("null as a key", [table(GOOD_ROW.replace("kind: static", "kind: instance\n    null: empty"))], CORE,
             "Probe_GetValue", "on_null"),
            ("unquoted expression", [table(GOOD_ROW.replace("{call: '7'}", "{call: Add(1, 2)}"))], CORE,
             "Probe_GetValue", "more than one entry"),
            ("unknown access", [table(GOOD_ROW.replace("kind: static", "kind: static\n    access: secret"))], CORE,
             "Probe_GetValue", "unknown access"),
            ("property accessors of two types", [table(GOOD_ROW.replace("name: Probe_GetValue", "name: Probe_get_value") +
                                                       GOOD_ROW.replace("name: Probe_GetValue", "name: Probe_set_value")
                                                       .replace("result: i32", "args: [f32 value]"))],
             CORE, "Probe_set_value", "disagree on its type"),
            ("a result slot without its class", [table(GOOD_ROW.replace("kind: static", "kind: result_slot"))], CORE,
             "Probe_GetValue", "needs its native class"),
        ]
        for label, tables, core, row, message in cases:
            with self.subTest(label):
                code, errors = self.run_generator(tables, core)
                self.assertNotEqual(code, 0)
                self.assertIn(row, errors)
                self.assertIn(message, errors)


if __name__ == "__main__":
    unittest.main()
