#!/usr/bin/env python3
"""catalogue.py on a small source tree of its own: contexts merged into "t", translations kept,
and every way a text can miss the English catalogue reported."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "catalogue.py")
LUPDATE = os.environ.get("TARNIS_LUPDATE", "lupdate")

HEADER = '<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n<TS version="2.1" language="en_US" sourcelanguage="ru_RU">\n'

GOOD_SOURCES = {
    "src/app/common.h": "QString tr_t(const char* text);\n",
    "src/app/window.cpp": textwrap.dedent('''\
        #include "app/common.h"
        namespace tarnis::app {
        namespace {
        QString title() { return tr_t("Заголовок"); }
        }
        class Window { void f(); };
        void Window::f() { tr_t("Первая "
                                "строка"); QCoreApplication::translate("t", "Прямой"); }
        }  // namespace tarnis::app
        '''),
    "src/settings/panel.cpp": textwrap.dedent('''\
        namespace tarnis::settings {
        // "Комментарий" is not a text; 100'000 is a number.
        const char* const kUnits[] = {QT_TRANSLATE_NOOP("t", "В"), QT_TRANSLATE_NOOP("t", "мА")};
        }
        '''),
    "src/app/tests/test_window.cpp": 'void t() { QStringLiteral("только в тесте"); }\n',
    "gui/form.ui": textwrap.dedent('''\
        <?xml version="1.0" encoding="UTF-8"?>
        <ui version="4.0">
         <class>t</class>
         <widget class="QWidget" name="Form">
          <property name="windowTitle"><string>Форма</string></property>
         </widget>
        </ui>
        '''),
}

ALL_TEXTS = ["Форма", "Заголовок", "Первая строка", "Прямой", "В", "мА"]


def catalogue(entries, unfinished=()):
    """A catalogue of (source, translation) in context "t"; sources in `unfinished` are marked so."""
    def translation(source, text):
        kind = ' type="unfinished"' if source in unfinished else ""
        return f"<translation{kind}>{text}</translation>"
    body = "".join(
        f"    <message>\n        <source>{s}</source>\n        {translation(s, t)}\n    </message>\n"
        for s, t in entries)
    return HEADER + "<context>\n    <name>t</name>\n" + body + "</context>\n</TS>\n"


class Catalogue(unittest.TestCase):
    def tree(self, sources, ts_text):
        tmp = tempfile.TemporaryDirectory(prefix="tarnis-catalogue-test-")
        self.addCleanup(tmp.cleanup)
        for rel, text in sources.items():
            path = os.path.join(tmp.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        ts = os.path.join(tmp.name, "gui", "super_translate_en.ts")
        with open(ts, "w", encoding="utf-8") as f:
            f.write(ts_text)
        return tmp.name, ts

    def run_script(self, command, root, ts):
        return subprocess.run([sys.executable, SCRIPT, command, "--lupdate", LUPDATE, "--source-dir", root,
                               "--ts", ts], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_check(self):
        translated = [(s, s + " (en)") for s in ALL_TEXTS]
        cases = [
            ("all translated", GOOD_SOURCES, translated, (), None),
            ("a text missing", GOOD_SOURCES, translated[1:], (), "no English translation: 'Форма'"),
            ("a text unfinished", GOOD_SOURCES, translated, ("мА",), "no English translation: 'мА'"),
            ("a text with an empty translation", GOOD_SOURCES, translated[:-1] + [("мА", "")], (),
             "no English translation: 'мА'"),
            ("a call outside every namespace",
             dict(GOOD_SOURCES, **{"src/app/free.cpp": 'static QString f() { return tr_t("Свободный"); }\n'}),
             translated + [("Свободный", "Free")], (), "out of lupdate's reach"),
            ("a Russian literal not marked",
             dict(GOOD_SOURCES, **{"src/app/box.cpp": 'namespace a { void f() { b(QStringLiteral("ОК")); } }\n'}),
             translated, (), "not marked for translation (tr_t or QT_TRANSLATE_NOOP(\"t\", ...)): src/app/box.cpp:1: 'ОК'"),
        ]
        for name, sources, entries, unfinished, failure in cases:
            with self.subTest(name):
                root, ts = self.tree(sources, catalogue(entries, unfinished))
                result = self.run_script("check", root, ts)
                if failure is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertNotEqual(result.returncode, 0, result.stdout)
                    self.assertIn(failure, result.stdout)

    def test_update_keeps_translations_and_order(self):
        # An old text no longer in the sources, two kept ones in a hand-made order.
        root, ts = self.tree(GOOD_SOURCES, catalogue([("Прямой", "Direct"), ("Старый", "Old"), ("Форма", "Form")]))
        result = self.run_script("update", root, ts)
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(ts, encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(text.count("<context>"), 1)
        self.assertNotIn("Старый", text)
        self.assertLess(text.index("<source>Прямой</source>\n        <translation>Direct</translation>"),
                        text.index("<source>Форма</source>\n        <translation>Form</translation>"))
        for new in ("Заголовок", "Первая строка", "В", "мА"):
            self.assertIn(f"<source>{new}</source>\n        <translation type=\"unfinished\"></translation>", text)
        self.assertGreater(text.index("<source>Заголовок</source>"), text.index("<source>Форма</source>"))
        self.assertNotIn("только в тесте", text)
        # Regenerating again changes nothing.
        self.run_script("update", root, ts)
        with open(ts, encoding="utf-8") as f:
            self.assertEqual(f.read(), text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
