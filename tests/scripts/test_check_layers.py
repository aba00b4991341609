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

    def test_each_layer_includes_only_what_lies_below_it(self):
        cases = [
            ("platform/lines/line.cpp", "door/comm/port.h", False),
            ("platform/pc/machine.h", "console/console.h", False),
            ("console/ansi.cpp", "door/session/output.h", False),
            ("common/colour_codes.cpp", "door/session/output.h", False),
            ("door/comm/uart.cpp", "door/session/session_record.h", False),
            ("door/config/control_file.cpp", "door/session/startup.h", False),
            ("door/session/input.cpp", "door/app/door_main.h", False),
            ("editor/kit.cpp", "door/config/control_file.h", False),
            ("console/console.cpp", "platform/runtime/halt.h", True),
            ("common/record_files.cpp", "console/console.h", True),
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

if __name__ == "__main__":
    unittest.main()
