"""Prints the test classes of Python test modules, one ``module.Class`` a line.

    list_test_classes.py FOLDER [MODULE...]

Each MODULE (a test_*.py file's name without ``.py``) is imported from FOLDER as unittest
imports it, so classes made at import time are found as well as those written out; a class
counts when unittest's loader finds tests in it. CMake runs this at configure time to register
one CTest test per class, so that a new class is run without being listed anywhere. A module
that cannot be imported, or that has no test class, is an error: it would otherwise run nothing.
"""

from __future__ import annotations

import importlib
import sys
import unittest


def classes(suite: unittest.TestSuite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from classes(test)
        else:
            yield type(test)


def main(argv: list[str]) -> int:
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    sys.path.insert(0, argv[1])
    sys.dont_write_bytecode = True
    loader = unittest.TestLoader()
    for name in argv[2:]:
        module = importlib.import_module(name)
        found: list[str] = []
        for cls in classes(loader.loadTestsFromModule(module)):
            # Only the module's own classes: a test class imported from elsewhere runs there.
            if cls.__module__ == name and cls.__qualname__ not in found:
                found.append(cls.__qualname__)
        if not found:
            print(f"{name}: no test class found", file=sys.stderr)
            return 1
        for cls_name in found:
            print(f"{name}.{cls_name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
