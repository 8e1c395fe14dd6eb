"""The real screen reader: Orca, speaking through speech-dispatcher into a log.

``SpeechDispatcher`` runs speech-dispatcher with only its dummy output module, so
nothing is played, and reads back from its log what it was asked to say
("Queueing message |<speak>...</speak>|"). The dummy module's default audio
output aborts where no sound server runs; libao does not.

``Orca`` runs Debian's Orca on an ``XSession`` whose ``AccessibilityBus`` is up,
with the bus's home and runtime folder, where Orca's speech client finds the
speech-dispatcher started there. Orca refuses to start while another Orca of
the same user runs (a user's own, or another suite's), so it runs as the first
process of a PID namespace of its own, where it sees no other; an ordinary user
makes that namespace inside a user namespace that keeps the user's id, which
the D-Bus servers check as they authenticate a client.
"""

from __future__ import annotations

import contextlib
import html
import os
import re
import shutil
import signal
from pathlib import Path
from typing import Optional

from a11ybus import AccessibilityBus
from clockbase import TIMEOUT, ClockTestCase
from xsession import App, Window, XSession, stop_group, wait_until

ORCA = "orca"
SPEECH_DISPATCHER = "speech-dispatcher"

_QUEUED = re.compile(r"Queueing message \|(.*?)\| with priority", re.DOTALL)
_MARKUP = re.compile(r"<[^>]*>")


def _need(program: str, package: str) -> str:
    path = shutil.which(program)
    if path is None:
        raise FileNotFoundError(f"{program} not found: install Debian's {package} "
                                "(scripts/setup.sh does)")
    return path


class SpeechDispatcher:
    """speech-dispatcher on the socket a speech client of ``bus``'s home looks for."""

    def __init__(self, session: XSession, bus: AccessibilityBus):
        self.session = session
        self.bus = bus
        self.folder = session.folder / "speech-dispatcher"
        self.log_folder = self.folder / "log"
        self.app: Optional[App] = None

    @property
    def socket(self) -> Path:
        # Where speech clients look by default: speech-dispatcher/speechd.sock in the runtime folder.
        return Path(self.bus.home_env["XDG_RUNTIME_DIR"]) / "speech-dispatcher" / "speechd.sock"

    def start(self, timeout: float) -> None:
        program = _need(SPEECH_DISPATCHER, "speech-dispatcher")
        (self.folder / "modules").mkdir(parents=True, exist_ok=True)
        self.log_folder.mkdir(exist_ok=True)
        (self.folder / "modules" / "dummy.conf").write_text("")
        (self.folder / "speechd.conf").write_text(
            'AddModule "dummy" "sd_dummy" "dummy.conf"\n'
            'DefaultModule dummy\n'
            'AudioOutputMethod "libao"\n'
            f'LogDir "{self.log_folder}"\n')
        env = dict(self.bus.home_env)
        self.app = self.session.launch(
            [program, "--run-single", "--timeout", "0", "--config-dir", str(self.folder),
             "--socket-path", str(self.socket), "--log-dir", str(self.log_folder),
             "--log-level", "5"], env=env, name="speech-dispatcher")

        def listening() -> bool:
            if not self.app.running:
                raise RuntimeError(f"speech-dispatcher exited with {self.app.poll()}: "
                                   f"{self.app.stderr()}{self.log()[-2000:]}")
            return self.socket.is_socket()

        wait_until(listening, f"speech-dispatcher to listen on {self.socket}", timeout)

    def stop(self) -> None:
        if self.app is not None:
            stop_group(self.app.proc)

    def log(self) -> str:
        path = self.log_folder / "speech-dispatcher.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def spoken(self) -> list[str]:
        """What speech-dispatcher was asked to say, in order, as plain text."""
        return [html.unescape(_MARKUP.sub("", message)).strip()
                for message in _QUEUED.findall(self.log())]


class Orca:
    """Orca in a PID namespace of its own, speaking through ``speech``."""

    def __init__(self, session: XSession, bus: AccessibilityBus, speech: SpeechDispatcher):
        self.session = session
        self.bus = bus
        self.speech = speech
        self.debug_file = session.folder / "orca-debug.out"
        self.app: Optional[App] = None

    def start(self, timeout: float) -> None:
        program = _need(ORCA, "orca")
        namespace = ["unshare", "--pid", "--fork", "--mount-proc"]
        if os.geteuid() != 0:
            namespace[1:1] = ["--user", "--map-current-user"]
        env = dict(self.bus.env, **self.bus.home_env)
        self.app = self.session.launch([*namespace, program, "--debug-file", str(self.debug_file)],
                                       env=env, name="orca")

        # Orca says it is on once it listens.
        def speaking() -> bool:
            if not self.app.running:
                raise RuntimeError(f"Orca exited with {self.app.poll()}: {self.app.stderr()}")
            return bool(self.speech.spoken())

        try:
            wait_until(speaking, "Orca's first words", timeout)
        except TimeoutError as error:
            raise TimeoutError(f"{error}; Orca's stderr: {self.app.stderr()[-2000:]}; "
                               f"its debug output ends: {self.debug_tail()}") from None

    def stop(self, timeout: float) -> None:
        """End Orca as its own quit does: it leaves on SIGTERM once its main loop runs again,
        which a key press makes it do."""
        if self.app is None or not self.app.running:
            return
        # unshare itself ignores SIGTERM; Orca, below it in the group, does not.
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(self.app.pid, signal.SIGTERM)

        def ended() -> bool:
            if self.app.poll() is not None:
                return True
            self.session.run(["xdotool", "key", "shift"], check=False)
            return False

        # What is left after that is killed.
        with contextlib.suppress(TimeoutError):
            wait_until(ended, "Orca to end after SIGTERM", timeout, poll=0.5)
        stop_group(self.app.proc)

    def debug_tail(self, size: int = 3000) -> str:
        """The end of Orca's debug output, for failure messages."""
        if not self.debug_file.exists():
            return "(Orca wrote no debug output)"
        return self.debug_file.read_text(errors="replace")[-size:]


# Orca speaks its own words in this language; the clock is not named in Japanese here.
ENGLISH = {"LANG": "C.UTF-8", "LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": ""}


class OrcaSessionCase(ClockTestCase):
    """One session with Orca listening, for the tests of a class."""

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.bus = AccessibilityBus(cls.x)
        cls.bus.start()
        cls.speech = SpeechDispatcher(cls.x, cls.bus)
        cls.speech.start(TIMEOUT)
        cls.addClassCleanup(cls.speech.stop)
        cls.orca = Orca(cls.x, cls.bus, cls.speech)
        cls.addClassCleanup(cls.orca.stop, TIMEOUT)
        cls.orca.start(TIMEOUT)

    def focused_clock(self, faketime: str) -> tuple[Window, Path, int]:
        """A clock whose time is read from a file that holds ``faketime``, started and focused:
        its window, the file, and the index of Orca's first utterance after its start."""
        time_file = self.tmp / "faketime"
        time_file.write_text(faketime + "\n")
        mark = len(self.speech.spoken())
        _, window, _ = self.start_clock(faketime=time_file,
                                        env=dict(self.bus.env, TZ="UTC0", **ENGLISH))
        # Managers focus a new window, but need not.
        window.activate(timeout=TIMEOUT)
        return window, time_file, mark

    def wait_said(self, since: int, phrases: list[str], what: str) -> int:
        """Wait until Orca has said ``phrases`` one after the other, since utterance ``since``;
        the index after the last of them."""
        def found():
            spoken = self.speech.spoken()
            for start in range(since, len(spoken) - len(phrases) + 1):
                if spoken[start:start + len(phrases)] == phrases:
                    return [start + len(phrases)]
            return None

        try:
            return wait_until(found, what, TIMEOUT)[0]
        except TimeoutError as error:
            self.fail(f"{error}: expected {phrases}, Orca said {self.speech.spoken()[since:]}; "
                      f"the end of Orca's debug output so far:\n{self.orca.debug_tail()}")
