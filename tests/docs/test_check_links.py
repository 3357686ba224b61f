#!/usr/bin/env python3
"""The link check against small trees of pages: each broken link named with
its file and line, and every kind of link that resolves on GitHub passing."""

import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name('check-links.py')
module_spec = importlib.util.spec_from_file_location('check_links', CHECKER)
check_links = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(check_links)

# The target page every case links into, from README.md and from docs/.
GUIDE = '''# Guide

## Local stand-in (`zamtu-server`)
## 上传图片：第一步
## config.ini
## Exit codes
## Exit codes
## C# and C++
```sh
# not a heading: inside a fence
```
'''


class CheckLinks(unittest.TestCase):
    def tree(self, readme, page=''):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = pathlib.Path(folder.name)
        (root / 'docs/images').mkdir(parents=True)
        (root / 'docs/images/shot.png').write_bytes(b'\x89PNG')
        (root / 'docs/guide.md').write_text(GUIDE, encoding='utf-8')
        (root / 'docs/page.md').write_text(page, encoding='utf-8')
        (root / 'README.md').write_text(readme, encoding='utf-8')
        return root

    def test_links_that_resolve_pass(self):
        cases = [
            ('a file', '[guide](docs/guide.md)'),
            ('an image', '![shot](docs/images/shot.png)'),
            ('a folder', '[docs](docs/)'),
            ('an anchor with code and brackets', '[x](docs/guide.md#local-stand-in-zamtu-server)'),
            ('CJK kept, full-width punctuation dropped', '[x](docs/guide.md#上传图片第一步)'),
            ('a dot dropped', '[x](docs/guide.md#configini)'),
            ('a repeated heading numbered', '[x](docs/guide.md#exit-codes-1)'),
            ('# and + dropped', '[x](docs/guide.md#c-and-c)'),
            ('an anchor of the same page', '# Top\n\n[x](#top)'),
            ('external, never fetched', '[x](https://example.invalid/none.md#nowhere)'),
            ('inside a code span', '`[x](missing.md)`'),
            ('a code span over a line break', 'a `b\n[x](missing.md)` c'),
            ('inside a fence', '```\n[x](missing.md)\n```'),
            ('a title after the target', '[x](docs/guide.md "the guide")'),
        ]
        for name, readme in cases:
            with self.subTest(name):
                self.assertEqual(check_links.broken_links(self.tree(readme)), [])

    def test_broken_links_are_named_with_file_and_line(self):
        cases = [
            ('a missing file', '\n[x](docs/gone.md)', 'README.md', 2, 'docs/gone.md', 'no such file'),
            ('a missing anchor', '[x](docs/guide.md#settings)', 'README.md', 1, 'docs/guide.md#settings',
             'no heading with this anchor'),
            ('a heading inside a fence', '[x](docs/guide.md#not-a-heading-inside-a-fence)', 'README.md', 1,
             'docs/guide.md#not-a-heading-inside-a-fence', 'no heading with this anchor'),
            ('a repeat that is not there', '[x](docs/guide.md#exit-codes-2)', 'README.md', 1,
             'docs/guide.md#exit-codes-2', 'no heading with this anchor'),
            ('an anchor of the same page', '# Top\n\n[x](#bottom)', 'README.md', 3, '#bottom',
             'no heading with this anchor'),
            ('an anchor into a picture', '![x](docs/images/shot.png#top)', 'README.md', 1,
             'docs/images/shot.png#top', 'an anchor into a file that is no Markdown'),
        ]
        for name, readme, source, line, link, why in cases:
            with self.subTest(name):
                self.assertEqual(check_links.broken_links(self.tree(readme)), [(source, line, link, why)])

    def test_links_in_docs_are_relative_to_their_page(self):
        root = self.tree('', page='[x](guide.md#exit-codes)\n[y](docs/guide.md)\n[z](../README.md)')
        self.assertEqual(check_links.broken_links(root), [('docs/page.md', 2, 'docs/guide.md', 'no such file')])

    def test_the_command_fails_and_prints_each_broken_link(self):
        root = self.tree('[a](docs/gone.md)\n[b](docs/guide.md#nowhere)')
        run = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout.splitlines(), [
            'README.md:1: docs/gone.md: no such file',
            'README.md:2: docs/guide.md#nowhere: no heading with this anchor',
        ])
        clean = subprocess.run([sys.executable, str(CHECKER), str(self.tree('[a](docs/guide.md)'))],
                               capture_output=True, text=True)
        self.assertEqual((clean.returncode, clean.stdout), (0, ''))


if __name__ == '__main__':
    unittest.main()
