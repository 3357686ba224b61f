#!/usr/bin/env python3
"""Every text the program marks for translation has a translation in each
catalogue of translations/.

The catalogues are refreshed from the sources into a folder of their own
(scripts/update-translations.sh --into), so that a text marked since the
last refresh counts as untranslated. Each problem is one line naming the
catalogue, the context and the source text:

- a catalogue that is not what the script makes of the sources (a new text,
  or one no longer marked): run scripts/update-translations.sh;
- a message left unfinished or with an empty translation;
- a translation whose placeholders (%1, %2, %n) are not the source's;
- in the Traditional Chinese catalogue, a character that OpenCC's
  Simplified-to-Taiwan conversion would change, that is a Simplified one.
  Quoted words of the source (「已登记」) are exempt: they name texts that
  stay as the program prints them, in every language.

Usage: check-translations.py SOURCE_ROOT OPENCC. Prints the problems and
exits 1, or exits 0 when there is none.
"""

import pathlib
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

CATALOGUES = {'zamtu_zh_TW.ts': 'zh_TW', 'zamtu_en.ts': 'en'}
TRADITIONAL = 'zh_TW'
PLACEHOLDER = re.compile(r'%(?:n|L?\d{1,2})')
QUOTED = re.compile(r'「([^」]*)」|“([^”]*)”|"([^"]*)"')
# Stands for a line break while OpenCC reads one message per line.
BREAK = '\u241e'


def messages(path):
    """(context, source, [translations], finished) for each message."""
    found = []
    for context in ElementTree.parse(path).getroot().iter('context'):
        name = context.findtext('name')
        for message in context.iter('message'):
            source = message.findtext('source') or ''
            translation = message.find('translation')
            forms = [form.text or '' for form in translation.iter('numerusform')]
            if not forms:
                forms = [translation.text or '']
            finished = translation.get('type') not in ('unfinished', 'vanished', 'obsolete')
            found.append((name, source, forms, finished))
    return found


def shown(text):
    return text.replace('\n', '\\n')


def placeholders(text):
    return sorted(set(PLACEHOLDER.findall(text)))


def without_quoted_source(text, source):
    """The text with each quoted word of the source taken out."""
    def keep(match):
        word = next(group for group in match.groups() if group is not None)
        return '' if word and word in source else match.group(0)
    return QUOTED.sub(keep, text)


def simplified_characters(texts, opencc):
    """For each text, the characters OpenCC's s2tw conversion changes."""
    if not texts:
        return []
    lines = '\n'.join(text.replace('\n', BREAK) for text in texts) + '\n'
    converted = subprocess.run([opencc, '-c', 's2tw'], input=lines, capture_output=True, text=True,
                               check=True).stdout.split('\n')
    changed = []
    for text, line in zip(texts, converted):
        original = text.replace('\n', BREAK)
        if line == original:
            changed.append([])
        elif len(line) == len(original):
            changed.append(sorted({a for a, b in zip(original, line) if a != b}))
        else:
            changed.append(sorted(set(original) - set(line)))
    return changed


def problems_in(path, language, opencc):
    found = []
    catalogue = pathlib.Path(path).name
    entries = messages(path)
    for context, source, forms, finished in entries:
        where = f'{catalogue}: {context}: "{shown(source)}"'
        if not finished or any(not form for form in forms):
            found.append(f'{where}: no translation')
            continue
        for form in forms:
            if placeholders(form) != placeholders(source):
                found.append(f'{where}: placeholders {placeholders(form)} in "{shown(form)}", '
                             f'the source has {placeholders(source)}')
    if language == TRADITIONAL:
        checked = [(context, source, form) for context, source, forms, finished in entries if finished
                   for form in forms if form]
        changes = simplified_characters([without_quoted_source(form, source) for _, source, form in checked],
                                        opencc)
        for (context, source, form), characters in zip(checked, changes):
            if characters:
                found.append(f'{catalogue}: {context}: "{shown(source)}": Simplified characters '
                             f'{"".join(characters)} in "{shown(form)}"')
    return found


def stale(committed, refreshed):
    """What the refresh changed in each catalogue: entries added or dropped."""
    found = []
    for name in CATALOGUES:
        old = pathlib.Path(committed) / name
        new = pathlib.Path(refreshed) / name
        if old.read_bytes() == new.read_bytes():
            continue
        before = {(context, source) for context, source, _, _ in messages(old)}
        after = {(context, source) for context, source, _, _ in messages(new)}
        for context, source in sorted(after - before):
            found.append(f'{name}: {context}: "{shown(source)}": new, not yet in the catalogue '
                         '(run scripts/update-translations.sh)')
        for context, source in sorted(before - after):
            found.append(f'{name}: {context}: "{shown(source)}": no longer marked '
                         '(run scripts/update-translations.sh)')
        if before == after:
            found.append(f'{name}: not as scripts/update-translations.sh writes it (run it)')
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    opencc = sys.argv[2]
    with tempfile.TemporaryDirectory() as refreshed:
        subprocess.run(['bash', str(root / 'scripts' / 'update-translations.sh'), '--into', refreshed], check=True)
        found = stale(root / 'translations', refreshed)
        for name, language in CATALOGUES.items():
            found += problems_in(pathlib.Path(refreshed) / name, language, opencc)
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
