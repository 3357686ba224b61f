#!/usr/bin/env python3
"""check-links.py ROOT: checks every relative link of ROOT/README.md and of the
Markdown files under ROOT/docs/. A link fails when its file does not exist, or
when its #anchor names no heading of the Markdown file it points to. Each
failure is printed as FILE: LINK: WHY; the exit code is 1 when any failed.
http(s) and mailto links are left alone: the checks run without a network."""

import pathlib
import re
import sys
import unicodedata

FENCE = re.compile(r'^ {0,3}(```|~~~)')
HEADING = re.compile(r'^ {0,3}(#{1,6})\s+(.*?)(?:\s+#+)?\s*$')
# [text](target) and ![alt](target); a target may carry a "title" after a blank.
LINK = re.compile(r'!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)')
# A code span may run over a line break, never over a blank line.
CODE_SPAN = re.compile(r'(`+)((?:(?!\n[ \t]*\n).)+?)\1', re.DOTALL)
EXTERNAL = re.compile(r'^[a-zA-Z][a-zA-Z0-9+.-]*:')


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers."""
    fenced = None
    for number, line in enumerate(text.split('\n'), 1):
        match = FENCE.match(line)
        if match:
            if fenced is None:
                fenced = match.group(1)
            elif match.group(1) == fenced:
                fenced = None
            continue
        if fenced is None:
            yield number, line


def prose(text):
    """The text with fenced code blocks emptied and code spans blanked out, line
    breaks kept: a code span may run over a line break, and may hold a text
    that looks like a link."""
    lines = dict(prose_lines(text))
    kept = '\n'.join(lines.get(number, '') for number in range(1, text.count('\n') + 2))
    return CODE_SPAN.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), kept)


def slug(heading):
    """GitHub's anchor of a heading: its text lower-case, blanks as '-', and
    every other character that is no letter, digit, mark, '-' or '_' dropped
    (so CJK characters stay)."""
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', heading)  # a link counts by its text
    kept = []
    for ch in text.lower():
        if ch == ' ':
            kept.append('-')
        elif ch in '-_' or unicodedata.category(ch)[0] in 'LNM':
            kept.append(ch)
    return ''.join(kept)


def anchors(path):
    """Every anchor of a Markdown file; a repeated heading gets -1, -2, … as on GitHub."""
    seen = {}
    result = set()
    for _, line in prose_lines(path.read_text(encoding='utf-8')):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else '%s-%d' % (base, count))
    return result


def links(path):
    """(line number, target) of each link outside code."""
    text = prose(path.read_text(encoding='utf-8'))
    for match in LINK.finditer(text):
        yield text.count('\n', 0, match.start()) + 1, match.group(1)


def broken_links(root):
    """(file, line, link, why) of every link that does not resolve."""
    root = pathlib.Path(root)
    files = [root / 'README.md'] + sorted((root / 'docs').rglob('*.md'))
    cache = {}
    broken = []
    for source in files:
        if not source.exists():
            continue
        for number, target in links(source):
            if not target or EXTERNAL.match(target):
                continue
            file_part, _, anchor = target.partition('#')
            destination = (source.parent / file_part).resolve() if file_part else source.resolve()
            name = source.relative_to(root).as_posix()
            if not destination.exists():
                broken.append((name, number, target, 'no such file'))
                continue
            if not anchor:
                continue
            if destination.suffix != '.md' or destination.is_dir():
                broken.append((name, number, target, 'an anchor into a file that is no Markdown'))
                continue
            if destination not in cache:
                cache[destination] = anchors(destination)
            if anchor not in cache[destination]:
                broken.append((name, number, target, 'no heading with this anchor'))
    return broken


def main(arguments):
    if len(arguments) != 1:
        print('usage: check-links.py ROOT', file=sys.stderr)
        return 2
    broken = broken_links(arguments[0])
    for name, number, target, why in broken:
        print('%s:%d: %s: %s' % (name, number, target, why))
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
