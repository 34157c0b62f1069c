"""The Python module over the built library, in a process without Qt: ids, errors, callbacks."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

import kavelo


class Recorder:
    def __init__(self):
        self.seen = []

    def __call__(self, message, element, value):
        self.seen.append((message, element, value))


def status(element, code):
    return (kavelo.WM_OVERLAYELEMENT_STATUSCHANGED, element, code)


class KaveloTest(unittest.TestCase):
    def tearDown(self):
        kavelo.set_notify_callback(None)

    def test_ids_are_consecutive_across_functions(self):
        first = kavelo.line(0, 0, 100, 100, 255)
        made = [
            kavelo.point(5, 5, 1, 255),
            kavelo.rectangle(10, 10, 50, 40, 65280),
            kavelo.ellipse(10, 10, 50, 40, 16711680),
            kavelo.polyline([(0, 0), (30, 10), (60, 0)], 255),
            kavelo.text(20, 20, "Grüße", "DejaVu Sans", 12, bold=True, colour=0),
            kavelo.script_command("LINE 0 0 SCREENWIDTH SCREENHEIGHT 0"),
        ]
        self.assertEqual(made, list(range(first + 1, first + 7)))
        self.assertEqual(kavelo.operation(kavelo.OP_SETLINEWIDTH, made[0], 3), 0)
        self.assertEqual(kavelo.script_command("OPERATION OVERLAYELEMENT_OPERATION_DELETE PREVIOUSCREATEDELEMENT 0 0 0"), 0)
        with self.assertRaises(kavelo.KaveloError) as caught:
            kavelo.operation(kavelo.OP_SETVISIBLE, made[-1], 1)
        self.assertEqual(caught.exception.code, kavelo.ERR_NO_ELEMENT)

    def test_moved_and_retexted_in_place(self):
        label = kavelo.text(5, 6, "frame 1", "Sans", 12)
        box = kavelo.rectangle(10, 20, 70, 60, 255)
        recorder = Recorder()
        kavelo.set_notify_callback(recorder)
        self.assertEqual(kavelo.move_to(box, 0, 0), 0)
        self.assertEqual(kavelo.set_text(label, "frame 2 \u00e9"), 0)
        self.assertEqual(kavelo.operation(kavelo.OP_MOVETO, label, 1, 2), 0)
        # No new id was used up, and neither change posts a notification.
        self.assertEqual(kavelo.point(0, 0, 0, 0), box + 1)
        self.assertEqual([value for _, _, value in recorder.seen], [kavelo.STATUS_INSERT])
        for call, code in [(lambda: kavelo.set_text(box, "x"), kavelo.ERR_INVALID_ARGUMENT),
                           (lambda: kavelo.move_to(box + 100, 0, 0), kavelo.ERR_NO_ELEMENT)]:
            with self.subTest(code=code):
                with self.assertRaises(kavelo.KaveloError) as caught:
                    call()
                self.assertEqual(caught.exception.code, code)

    def test_negative_results_raise(self):
        cases = [
            (lambda: kavelo.point(0, 0, 3, 255), -8, "KAVELO_ERR_INVALID_ARGUMENT"),
            (lambda: kavelo.polyline([], 255), -8, "KAVELO_ERR_INVALID_ARGUMENT"),
            (lambda: kavelo.script_command("FROBNICATE 1"), -1, "KAVELO_ERR_UNKNOWN_COMMAND"),
            (lambda: kavelo.script_command("LINE 1 2 3"), -2, "KAVELO_ERR_ARGUMENT_COUNT"),
            (lambda: kavelo.operation(99, 0), -4, "KAVELO_ERR_UNKNOWN_OPERATION"),
            (lambda: kavelo.bitmap_by_file(0, 0, "/nonexistent/ruler.bmp", 0), -6,
             "KAVELO_ERR_FILE"),
            (lambda: kavelo.script_command_file("/nonexistent/script.txt"), -6, "KAVELO_ERR_FILE"),
        ]
        for call, code, name in cases:
            with self.subTest(name=name, code=code):
                with self.assertRaises(kavelo.KaveloError) as caught:
                    call()
                self.assertEqual((caught.exception.code, caught.exception.name), (code, name))
                self.assertIn(name, str(caught.exception))

    def test_script_file(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as script:
            script.write("# two elements\nPOINT 1 1 0 255\r\n\nRECTANGLE 1 1 5 5 255\n")
        try:
            recorder = Recorder()
            kavelo.set_notify_callback(recorder)
            self.assertEqual(kavelo.script_command_file(script.name), 0)
        finally:
            os.unlink(script.name)
        self.assertEqual([value for _, _, value in recorder.seen], [kavelo.STATUS_INSERT] * 2)

    def test_callback_receives_insert_and_delete(self):
        recorder = Recorder()
        kavelo.set_notify_callback(recorder)
        element = kavelo.rectangle(0, 0, 20, 20, 255)
        kavelo.operation(kavelo.OP_SETVISIBLE, element, 0)
        kavelo.operation(kavelo.OP_DELETE, element)
        kavelo.set_notify_callback(None)
        kavelo.line(0, 0, 1, 1, 0)
        self.assertEqual(recorder.seen, [
            status(element, kavelo.STATUS_INSERT),
            status(element, kavelo.STATUS_SET_VISIBLE_FALSE),
            status(element, kavelo.STATUS_DELETE),
        ])

    def test_callback_may_call_the_library(self):
        seen = []

        def delete_on_insert(message, element, value):
            seen.append(value)
            if value == kavelo.STATUS_INSERT:
                kavelo.operation(kavelo.OP_DELETE, element)

        kavelo.set_notify_callback(delete_on_insert)
        element = kavelo.ellipse(0, 0, 9, 9, 255)
        self.assertEqual(seen, [kavelo.STATUS_INSERT, kavelo.STATUS_DELETE])
        with self.assertRaises(kavelo.KaveloError):
            kavelo.operation(kavelo.OP_SETVISIBLE, element, 1)

    def test_callback_replaced_while_threads_call(self):
        # In a process of its own: a callable freed while the library still calls it ends the
        # process. Three threads make and delete points while the main thread replaces the
        # callback again and again, and then while the callbacks replace themselves from inside.
        child = textwrap.dedent("""
            import threading, kavelo
            late = []
            calls = [0]
            stop = threading.Event()

            def make_points():
                while not stop.is_set():
                    kavelo.operation(kavelo.OP_DELETE, kavelo.point(5, 5, 0, 255))

            def checked():
                retired = []
                def callback(message, element, value):
                    calls[0] += 1
                    if retired:
                        late.append(element)
                return callback, retired

            def replacing(message, element, value):
                calls[0] += 1
                if element % 5 == 0:
                    kavelo.set_notify_callback(replacing)

            threads = [threading.Thread(target=make_points) for _ in range(3)]
            for thread in threads:
                thread.start()
            callback, retired = checked()
            kavelo.set_notify_callback(callback)
            for _ in range(2000):
                following = checked()
                kavelo.set_notify_callback(following[0])
                retired.append(True)
                callback, retired = following
            kavelo.set_notify_callback(replacing)
            for _ in range(200):
                kavelo.point(1, 1, 0, 255)
            kavelo.set_notify_callback(None)
            stop.set()
            for thread in threads:
                thread.join()
            print(calls[0] > 0, late)
        """)
        ran = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                             timeout=120)
        self.assertEqual((ran.returncode, ran.stdout), (0, "True []\n"), ran.stderr)
        self.assertNotIn("Exception", ran.stderr)

    def test_finds_the_built_library_without_the_variable(self):
        environment = dict(os.environ)
        wanted = os.path.realpath(environment.pop("KAVELO_LIBRARY"))
        found = subprocess.run(
            [sys.executable, "-c", "import kavelo, os; print(os.path.realpath(kavelo.library_path))"],
            env=environment, capture_output=True, text=True, check=True)
        self.assertEqual(found.stdout.strip(), wanted)


if __name__ == "__main__":
    unittest.main()
