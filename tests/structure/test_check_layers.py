#!/usr/bin/env python3
"""The layer check against small trees: each include that goes up, sideways
or into a kept header is named with its file and line; includes down the
links, direct or through another layer, pass."""

import importlib.util
import pathlib
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name('check-layers.py')
module_spec = importlib.util.spec_from_file_location('check_layers', CHECKER)
check_layers = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(check_layers)

# base <- net <- api <- batch; app links batch. server stands beside them.
CMAKE = {
    'base': 'add_library(zamtu_base STATIC a.h)\ntarget_link_libraries(zamtu_base PUBLIC Qt6::Core)\n',
    'net': 'add_library(zamtu_net STATIC n.h)\ntarget_link_libraries(zamtu_net PUBLIC zamtu_base Qt6::Network)\n',
    'api': 'add_library(zamtu_api STATIC api.h session.h)\ntarget_link_libraries(zamtu_api PUBLIC zamtu_net)\n',
    'batch': '# a comment naming zamtu_gui\nadd_library(zamtu_batch STATIC\n  x.h)\n'
             'target_link_libraries(zamtu_batch\n  PUBLIC zamtu_api)\n',
    'app': 'add_executable(zamtu-batch main.cpp)\ntarget_link_libraries(zamtu-batch PRIVATE zamtu_batch)\n',
    'server': 'add_library(zamtu_server STATIC s.h)\n',
}


class CheckLayers(unittest.TestCase):
    def problems(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = pathlib.Path(folder.name)
        for name, text in CMAKE.items():
            (root / name).mkdir()
            (root / name / 'CMakeLists.txt').write_text(text, encoding='utf-8')
        for path, text in files.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text, encoding='utf-8')
        return check_layers.problems(root)

    def test_includes_down_the_links_pass(self):
        self.assertEqual(self.problems({
            'net/n.h': '#include "base/a.h"\n',
            'batch/upload/u.h': '#include "base/a.h"\n#include "batch/x.h"\n#include "batch/upload/v.h"\n',
            'batch/x.cpp': '#include "batch/upload/u.h"\n#include "beside.h"\n#include <QString>\n',
            'app/main.cpp': '#include "api/api.h"\n#include "net/n.h"\n',
            'api/session.cpp': '#include "api/session.h"\n',
            'server/s.cpp': '#include "batch/x.h"\n',
        }), [])

    def test_each_wrong_include_is_named(self):
        cases = {
            'base/a.cpp': ('#include "net/n.h"\n', 'base/a.cpp:1: net/n.h: base/ does not link net/'),
            'net/n.cpp': ('\n#include "app/main.h"\n', 'net/n.cpp:2: app/main.h: net/ does not link app/'),
            'batch/download/d.h': ('#include "batch/upload/u.h"\n',
                                   'batch/download/d.h:1: batch/upload/u.h: '
                                   'batch/download/ reaches into its sibling batch/upload/'),
            'api/api.h': ('#  include "api/session.h"\n',
                          'api/api.h:1: api/session.h: only api/session.* includes it in api/'),
        }
        for path, (text, expected) in cases.items():
            with self.subTest(path=path):
                self.assertEqual(self.problems({path: text}), [expected])


if __name__ == '__main__':
    unittest.main()
