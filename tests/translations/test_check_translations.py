#!/usr/bin/env python3
"""The translations check against small catalogues: each message without a
translation, with other placeholders than its source's or, in Traditional
Chinese, with a Simplified character is named with its context and source;
a catalogue the refresh would change names the texts added or dropped.

Usage: test_check_translations.py OPENCC."""

import importlib.util
import pathlib
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name('check-translations.py')
module_spec = importlib.util.spec_from_file_location('check_translations', CHECKER)
check_translations = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(check_translations)
OPENCC = sys.argv.pop(1) if len(sys.argv) > 1 else 'opencc'

HEAD = '<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n<TS version="2.1" language="{}">\n'


def catalogue(language, messages):
    """A .ts text: messages are (context, source, translation), the translation
    None for an unfinished one and a list for numerus forms."""
    text = HEAD.format(language)
    for context, source, translation in messages:
        numerus = ' numerus="yes"' if isinstance(translation, list) else ''
        if translation is None:
            body = '<translation type="unfinished"></translation>'
        elif isinstance(translation, list):
            body = '<translation>' + ''.join(f'<numerusform>{form}</numerusform>' for form in translation) \
                + '</translation>'
        else:
            body = f'<translation>{translation}</translation>'
        text += f'<context><name>{context}</name><message{numerus}><source>{source}</source>{body}</message></context>\n'
    return text + '</TS>\n'


class CheckTranslations(unittest.TestCase):
    def write(self, folder, name, text):
        path = pathlib.Path(folder) / name
        path.write_text(text, encoding='utf-8')
        return path

    def problems(self, language, messages):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = self.write(folder.name, f'zamtu_{language}.ts', catalogue(language, messages))
        return check_translations.problems_in(path, language, OPENCC)

    def test_finished_messages_pass(self):
        self.assertEqual(self.problems('en', [
            ('LoginWidget', '登录', 'Log in'),
            ('Config', '无法读取设置文件：%1', 'Cannot read the settings file: %1'),
            ('RunMonitor', '%n 张图片上传失败', ['%n picture failed', '%n pictures failed']),
        ]), [])
        self.assertEqual(self.problems('zh_TW', [
            ('LoginWidget', '登录', '登入'),
            ('CommandParser', '写一行“未选中”', '寫一行「未选中」'),
        ]), [])

    def test_each_faulty_message_is_named(self):
        cases = [
            ('en', ('LoginWidget', '登录', None), 'zamtu_en.ts: LoginWidget: "登录": no translation'),
            ('en', ('LoginWidget', '注册', ''), 'zamtu_en.ts: LoginWidget: "注册": no translation'),
            ('en', ('RunMonitor', '%n 张', ['%n picture', '']), 'zamtu_en.ts: RunMonitor: "%n 张": no translation'),
            ('en', ('Config', '无法读取：%1', 'Cannot read'),
             'zamtu_en.ts: Config: "无法读取：%1": placeholders [] in "Cannot read", the source has [\'%1\']'),
            ('zh_TW', ('UploadRun', '%1，%2', '%1，%1'),
             'zamtu_zh_TW.ts: UploadRun: "%1，%2": placeholders [\'%1\'] in "%1，%1", the source has [\'%1\', \'%2\']'),
            ('zh_TW', ('MainWindow', '设置', '设定'),
             'zamtu_zh_TW.ts: MainWindow: "设置": Simplified characters 设 in "设定"'),
            ('zh_TW', ('CommandParser', '写一行“未选中”', '寫一行「未选中」及无'),
             'zamtu_zh_TW.ts: CommandParser: "写一行“未选中”": Simplified characters 无 in "寫一行「未选中」及无"'),
        ]
        for language, message, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(self.problems(language, [message]), [expected])

    def test_a_catalogue_the_refresh_changes_names_what_changed(self):
        committed = tempfile.TemporaryDirectory()
        refreshed = tempfile.TemporaryDirectory()
        self.addCleanup(committed.cleanup)
        self.addCleanup(refreshed.cleanup)
        for name, language in check_translations.CATALOGUES.items():
            self.write(committed.name, name, catalogue(language, [('A', '旧', 'old'), ('A', '留', 'kept')]))
            self.write(refreshed.name, name, catalogue(language, [('A', '留', 'kept'), ('B', '新', None)]))
        found = check_translations.stale(committed.name, refreshed.name)
        self.assertIn('zamtu_en.ts: B: "新": new, not yet in the catalogue (run scripts/update-translations.sh)',
                      found)
        self.assertIn('zamtu_zh_TW.ts: A: "旧": no longer marked (run scripts/update-translations.sh)', found)
        self.assertEqual(len(found), 4)


if __name__ == '__main__':
    unittest.main()
