"""unittest support: one X session per test class, a fresh folder per test."""

from __future__ import annotations

import tempfile
import unittest
from pathlib import Path
from typing import Sequence

from .process import App, remove_tree
from .session import XSession


class XSessionTestCase(unittest.TestCase):
    """One X session per test class, a fresh temporary folder per test.

    ``self.x`` is the session, under the window manager named by the class's
    ``wm``; ``self.tmp`` the test's folder, mode 0755 so that a program run
    ``unprivileged`` as another user (where the suite is root) can read it but
    not write to it. Programs started with
    ``self.launch`` are ended when the test ends.
    """

    screen = (1280, 1024)
    wm = "openbox"
    x: XSession

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        session = XSession(*cls.screen, wm=cls.wm)
        # A class cleanup runs even when setUpClass itself fails part way.
        cls.addClassCleanup(session.stop)
        session.start()
        cls.x = session

    def setUp(self) -> None:
        super().setUp()
        self.tmp = Path(tempfile.mkdtemp(prefix=f"{self._testMethodName}-"))
        self.tmp.chmod(0o755)
        self.addCleanup(remove_tree, self.tmp)

    def launch(self, argv: Sequence[str], **options) -> App:
        app = self.x.launch(argv, **options)
        self.addCleanup(app.terminate)
        return app
