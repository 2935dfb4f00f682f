#!/usr/bin/env python3
"""The layer check fails on each kind of crossing and passes a tree that keeps the table."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check_layers.py')
TABLE = """ox_layer(platform)
ox_layer(report   platform)
ox_layer(reg      platform report)
ox_layer(ui       platform report)
ox_layer(app      platform report reg ui)
"""
GOOD = {
    'platform/text.h': '#pragma once\n#include <string>\n',
    'platform/handles_win.h': '#pragma once\n#include <windows.h>\n',
    'report/scan_objects.h': '#pragma once\n#include "platform/text.h"\n',
    'reg/scan_win.cpp': '#include "platform/handles_win.h"\n#include "report/scan_objects.h"\n'
                        '#include "driver/driver_protocol.h"\n',
    'ui/rows_win.cpp': '#include "report/scan_objects.h"\n',
    'app/main_win.cpp': '#include "ui/rows_win.h"\n#include "reg/scan_win.h"\n',
    'driver/driver_protocol.h': '#define IOCTL_X 1\n',
    'driver/entry.c': '#include <ntddk.h>\n#include "driver/driver_protocol.h"\n',
    'service/server.cpp': '#include <httplib.h>\n#include "service/form.h"\n#include "platform/text.h"\n',
}


class CheckLayers(unittest.TestCase):
    def run_check(self, files, table=TABLE):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'cmake'))
            with open(os.path.join(root, 'cmake', 'layers.cmake'), 'w') as out:
                out.write(table)
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), 'w') as out:
                    out.write(text)
            done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_a_tree_that_keeps_the_table_passes(self):
        code, output = self.run_check(GOOD)
        self.assertEqual(code, 0, output)

    def test_each_crossing_fails(self):
        cases = [
            ('a low folder reaches up', 'report/scan_objects.cpp', '#include "app/main_win.h"\n', 'may not include'),
            ('two side folders', 'reg/more_win.cpp', '#include "ui/rows_win.h"\n', 'may not include'),
            ('a Win32 header without the suffix', 'platform/files.h', '#include <windows.h>\n', '_win.h'),
            ('a portable file includes a _win header', 'report/x.cpp', '#include "platform/handles_win.h"\n',
             'without the _win suffix'),
            ('the driver reaches the program', 'driver/more.c', '#include "platform/text.h"\n', 'driver'),
            ('the program reaches into the driver', 'reg/y_win.cpp', '#include "driver/entry.h"\n', 'shared'),
            ('the service reaches into the program', 'service/x.cpp', '#include "report/scan_objects.h"\n',
             'stands apart'),
            ('the service takes a Win32 helper', 'service/y.cpp', '#include "platform/handles_win.h"\n',
             'portable helpers'),
            ('the program reaches into the service', 'app/z_win.cpp', '#include "service/form.h"\n',
             'stands apart'),
        ]
        for name, path, text, message in cases:
            with self.subTest(name):
                files = dict(GOOD)
                files[path] = text
                code, output = self.run_check(files)
                self.assertEqual(code, 1, output)
                self.assertIn(message, output)

    def test_a_table_row_above_its_user_fails(self):
        code, output = self.run_check(GOOD, TABLE.replace('ox_layer(report   platform)', 'ox_layer(report   platform ui)'))
        self.assertEqual(code, 1, output)
        self.assertIn('not below it', output)


if __name__ == '__main__':
    unittest.main()
