"""The layers are kept: the checker finds wrong-way includes, the build stops at a
wrong-way include or link, and the project itself has none."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
CHECK = SOURCE / "scripts" / "check_layers.py"


def run_check(*args):
    return subprocess.run([sys.executable, str(CHECK), *map(str, args)],
                          capture_output=True, text=True)


class LayerCheckTest(unittest.TestCase):
    def test_the_project_keeps_its_layers(self):
        result = run_check(SOURCE)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_layer_includes_only_what_lies_below_it(self):
        cases = [
            ("platform/lines/line.cpp", "door/comm/port.h", False),
            ("platform/pc/machine.h", "console/console.h", False),
            ("console/ansi.cpp", "door/session/output.h", False),
            ("common/colour_codes.cpp", "door/session/output.h", False),
            ("door/comm/uart.cpp", "door/session/session_record.h", False),
            ("door/comm/port.cpp", "console/environment.h", False),
            ("door/comm/port.cpp", "common/records.h", False),
            ("door/session/session_record.h", "door/session/output.h", False),
            ("door/config/control_file.cpp", "door/session/startup.h", False),
            ("door/session/input.cpp", "door/app/door_main.h", False),
            ("editor/kit.cpp", "door/config/control_file.h", False),
            ("editor/kit.cpp", "door/comm/port.h", False),
            ("console/console.cpp", "platform/runtime/halt.h", True),
            ("common/record_files.cpp", "console/console.h", True),
            ("door/comm/uart.cpp", "platform/runtime/letter_case.h", True),
            ("door/session/session_record.h", "door/comm/port.h", True),
            ("door/session/session_record.h", "common/records.h", True),
            ("door/config/drop_file.h", "door/session/session_record.h", True),
            ("door/session/startup.cpp", "door/config/control_file.h", True),
            ("door/app/door_main.cpp", "door/session/output.h", True),
            ("editor/editor_main.cpp", "common/records.h", True),
        ]
        for source, header, allowed in cases:
            with self.subTest(source=source, header=header), \
                    tempfile.TemporaryDirectory() as d:
                f = pathlib.Path(d) / source
                f.parent.mkdir(parents=True)
                f.write_text(f'#include <string>\n#include "{header}"\n')
                result = run_check(d)
                self.assertEqual(result.returncode, 0 if allowed else 1, result.stdout)
                if not allowed:
                    self.assertIn(f"{source}:2:", result.stdout)

    def test_a_table_with_a_layer_standing_on_one_above_it_is_refused(self):
        with tempfile.TemporaryDirectory() as d:
            table = pathlib.Path(d) / "layers.txt"
            table.write_text("low  lib_low  low/  high\nhigh  lib_high  high/\n")
            result = run_check("--layers", table, d)
            self.assertEqual(result.returncode, 1)
            self.assertIn("low stands on high", result.stdout)


# A two-layer project built with the project's own layer rules.
TINY_TABLE = "low   tiny_low   low/\nhigh  tiny_high  high/  low\n"
TINY_PROJECT = f"""cmake_minimum_required(VERSION 3.25)
project(Tiny LANGUAGES CXX)
include({SOURCE.as_posix()}/cmake/layers.cmake)
murvane_layers(TABLE ${{CMAKE_SOURCE_DIR}}/layers.txt)
@LOW@
murvane_layer(tiny_high SOURCES high/high.cpp)
add_executable(prog high/main.cpp)
target_link_libraries(prog PRIVATE tiny_high)
@EXTRA@
"""
LOW = "murvane_layer(tiny_low SOURCES low/low.cpp)"


@unittest.skipUnless(shutil.which("cmake") and shutil.which("ninja"), "needs cmake and ninja")
class LayerBuildTest(unittest.TestCase):
    def build_tiny(self, low_include="", low=LOW, extra=""):
        """Configures and builds prog; the failing step's name and output, or (None, "")."""
        with tempfile.TemporaryDirectory() as d:
            root = pathlib.Path(d)
            (root / "low").mkdir()
            (root / "high").mkdir()
            (root / "layers.txt").write_text(TINY_TABLE)
            (root / "CMakeLists.txt").write_text(
                TINY_PROJECT.replace("@LOW@", low).replace("@EXTRA@", extra))
            (root / "low/low.h").write_text("int Low();\n")
            (root / "low/low.cpp").write_text(f'{low_include}#include "low/low.h"\nint Low() {{ return 1; }}\n')
            (root / "high/high.h").write_text("int High();\n")
            (root / "high/high.cpp").write_text('#include "high/high.h"\n#include "low/low.h"\n'
                                                "int High() { return Low() + 1; }\n")
            (root / "high/main.cpp").write_text('#include "high/high.h"\nint main() { return High() - 2; }\n')
            steps = [("configure", ["cmake", "-S", root, "-B", root / "build", "-G", "Ninja"]),
                     ("build", ["cmake", "--build", root / "build", "--target", "prog"])]
            for step, command in steps:
                result = subprocess.run(list(map(str, command)), capture_output=True, text=True)
                if result.returncode != 0:
                    return step, result.stdout + result.stderr
            return None, ""

    def test_the_build_stops_at_a_wrong_way_include_or_link(self):
        bridge = ("add_library(bridge INTERFACE)\ntarget_link_libraries(bridge INTERFACE tiny_high)\n"
                  "target_link_libraries(tiny_low PUBLIC bridge)")
        cases = [
            ("layers kept", {}, None, ""),
            ("include from above", {"low_include": '#include "high/high.h"\n'},
             "build", "low/low.cpp:1: low may not include high/high.h (high)"),
            ("link to a layer above", {"extra": "target_link_libraries(tiny_low PUBLIC tiny_high)"},
             "configure", "tiny_low (low) links tiny_high (high)"),
            ("link through another target", {"extra": bridge},
             "configure", "tiny_low (low) links tiny_high (high)"),
            ("layer library named as an outside one",
             {"low": "murvane_layer(tiny_low SOURCES low/low.cpp USES tiny_high)"},
             "configure", "tiny_low names the layer library tiny_high"),
        ]
        for name, change, failing_step, message in cases:
            with self.subTest(name):
                step, output = self.build_tiny(**change)
                self.assertEqual(step, failing_step, output)
                self.assertIn(message, " ".join(output.split()))


if __name__ == "__main__":
    unittest.main()
