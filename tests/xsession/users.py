"""A user without privileges, and private mounts, for a suite run as root or as anyone.

CI runs the suite as root; a contributor runs it as an ordinary user. A case that needs a
user without privileges (a folder the program may not write, sway, which refuses to run as
root) runs as uid 65534 where the suite runs as root, and as the suite's own user elsewhere:
that user has no privilege to give up, and a folder of its own made read-only stops it as a
foreign folder stops nobody. A case that needs mounts of its own (a zone file bound over
/etc/localtime, a small disk) gets a private mount namespace from ``unshare``; an ordinary
user gets it inside a user namespace of its own, where it is root over its own mounts.
"""

from __future__ import annotations

import os
import pwd
from pathlib import Path
from typing import Sequence

NOBODY = 65534


def is_root() -> bool:
    return os.geteuid() == 0


def unprivileged_uid() -> int:
    """The user that unprivileged cases run as: nobody under root, else the suite's user."""
    return NOBODY if is_root() else os.geteuid()


def unprivileged_name() -> str:
    """That user's name, as D-Bus and X11 registrations spell it."""
    return pwd.getpwuid(unprivileged_uid()).pw_name


def as_unprivileged(argv: Sequence[str]) -> list[str]:
    """``argv`` run as the unprivileged user, with no supplementary groups where root drops."""
    if not is_root():
        return list(argv)
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *argv]


def give_to_unprivileged(path: os.PathLike | str) -> Path:
    """Make the unprivileged user own ``path`` (already so for an ordinary user)."""
    if is_root():
        os.chown(path, NOBODY, NOBODY)
    return Path(path)


def private_mounts(argv: Sequence[str]) -> list[str]:
    """``argv`` run in a mount namespace of its own, whose mounts no one else sees.

    Inside, the program may mount (as root does, or as the root of a user namespace that
    maps the ordinary user who started it); nothing is propagated out.
    """
    own_user = [] if is_root() else ["--user", "--map-root-user"]
    return ["unshare", *own_user, "--mount", "--propagation", "private", *argv]


def enter_mounts(pid: int, argv: Sequence[str]) -> list[str]:
    """``argv`` run inside the mount namespace of ``pid``, made by ``private_mounts``."""
    # The user namespace maps only this user, as its root: entering it keeps the user's own
    # credentials, which there are root's, rather than setting groups it may not set.
    own_user = [] if is_root() else ["--user", "--preserve-credentials"]
    return ["nsenter", "--target", str(pid), *own_user, "--mount", "--", *argv]
