"""The layer check finds wrong-way includes, and the project itself has none."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
CHECK = SOURCE / "scripts" / "check_layers.py"


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)],
                          capture_output=True, text=True)


class LayerCheckTest(unittest.TestCase):
    def test_the_project_keeps_its_layers(self):
        result = run_check(SOURCE)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_wrong_way_includes_fail(self):
        cases = [
            ("platform/lines/line.cpp", "door/comm/port.h"),
            ("platform/pc/machine.h", "console/console.h"),
            ("console/ansi.cpp", "door/session/output.h"),
            ("common/colour_codes.cpp", "door/session/output.h"),
            ("door/comm/uart.cpp", "door/session/session_record.h"),
            ("door/config/control_file.cpp", "door/session/startup.h"),
            ("door/session/input.cpp", "door/app/door_main.h"),
            ("editor/kit.cpp", "door/config/control_file.h"),
        ]
        for source, header in cases:
            with self.subTest(source=source, header=header), \
                    tempfile.TemporaryDirectory() as d:
                f = pathlib.Path(d) / source
                f.parent.mkdir(parents=True)
                f.write_text(f'#include <string>\n#include "{header}"\n')
                result = run_check(d)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{source}:2:", result.stdout)

    def test_allowed_includes_pass(self):
        cases = [
            ("console/console.cpp", "platform/runtime/halt.h"),
            ("common/record_files.cpp", "console/console.h"),
            ("door/config/drop_file.h", "door/session/session_record.h"),
            ("door/session/startup.cpp", "door/config/control_file.h"),
            ("door/app/door_main.cpp", "door/session/output.h"),
            ("editor/editor_main.cpp", "common/records.h"),
        ]
        for source, header in cases:
            with self.subTest(source=source, header=header), \
                    tempfile.TemporaryDirectory() as d:
                f = pathlib.Path(d) / source
                f.parent.mkdir(parents=True)
                f.write_text(f'#include "{header}"\n')
                self.assertEqual(run_check(d).returncode, 0)


if __name__ == "__main__":
    unittest.main()
