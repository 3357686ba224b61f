#!/usr/bin/env python3
"""Every include goes one way: down the layers, never up or sideways.

A layer is a top-level folder whose CMakeLists.txt builds its library,
zamtu_<folder>, or the program (app/); the stand-in, the tests and the
benchmarks stand beside the layers and may use any of them. A file may include from its own folder and from the folders of the
libraries its library links, directly or through another; within a folder, a
sub-folder may include from the folder's own files but not from a sibling
sub-folder (batch/download/ knows nothing of batch/upload/). The links are
read from the CMakeLists files themselves, so the check follows the build.

Usage: check-layers.py SOURCE_ROOT. Prints FILE:LINE: INCLUDE: WHY for each
include that breaks the rule and exits 1; exits 0 when there is none.
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = ('.h', '.cpp')
PROGRAM_FOLDER = 'app'
# The stand-in's library is a program of its own beside the tool, not a layer.
BESIDE_THE_LAYERS = {'server'}
TARGET = re.compile(r'\badd_(?:library|executable)\(\s*([\w-]+)')
LINKS = re.compile(r'\btarget_link_libraries\(\s*([\w-]+)([^)]*)\)', re.S)
# Headers a layer keeps from the rest of its own folder: the site client knows
# the member's session only as the gate it is handed, never as a Session.
PRIVATE_HEADERS = {'api/session.h': 'api/session.'}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)


def layers(root):
    """Folder -> library, and library -> libraries it links (project ones only)."""
    folder_of = {}
    links = {}
    for cmake in sorted(root.glob('*/CMakeLists.txt')):
        folder = cmake.parent.name
        text = re.sub(r'#.*', '', cmake.read_text(encoding='utf-8'))
        targets = TARGET.findall(text)
        if not targets:
            continue
        if folder in BESIDE_THE_LAYERS:
            continue
        if targets[0] == 'zamtu_' + folder or folder == PROGRAM_FOLDER:
            folder_of[folder] = targets[0]
        for target, rest in LINKS.findall(text):
            links.setdefault(target, set()).update(rest.split())
    libraries = set(folder_of.values())
    links = {lib: {l for l in linked if l in libraries} for lib, linked in links.items()}
    return folder_of, links


def reachable(library, links):
    seen, todo = set(), [library]
    while todo:
        for linked in links.get(todo.pop(), ()):
            if linked not in seen:
                seen.add(linked)
                todo.append(linked)
    return seen


def problems(root):
    folder_of, links = layers(root)
    library_folder = {lib: folder for folder, lib in folder_of.items()}
    found = []
    for folder, library in sorted(folder_of.items()):
        allowed = {library_folder[lib] for lib in reachable(library, links)} | {folder}
        for path in sorted((root / folder).rglob('*')):
            if path.suffix not in SOURCE_SUFFIXES:
                continue
            relative = path.relative_to(root)
            sub = relative.parts[1] if len(relative.parts) > 2 else None
            text = path.read_text(encoding='utf-8', errors='replace')
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                parts = included.split('/')
                if len(parts) < 2 or parts[0] not in folder_of:
                    continue  # a file beside it, or a generated header
                line = text.count('\n', 0, match.start()) + 1
                where = f'{relative}:{line}: {included}'
                owner = PRIVATE_HEADERS.get(included)
                if owner and not str(relative).startswith(owner) and parts[0] == folder:
                    found.append(f'{where}: only {owner}* includes it in {folder}/')
                elif parts[0] not in allowed:
                    found.append(f'{where}: {folder}/ does not link {parts[0]}/')
                elif parts[0] == folder and len(parts) > 2 and sub and parts[1] != sub:
                    found.append(f'{where}: {folder}/{sub}/ reaches into its sibling {folder}/{parts[1]}/')
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.')
    found = problems(root)
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
