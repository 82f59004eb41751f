"""``python3 -m velkamo INPUT -o OUTPUT``: the command-line tool itself.

The arguments go to the tool's own driver unchanged (as the bytes the
system gave them), so the argument rules, the report lines, the messages and
the exit statuses are the tool's: 0 after a complete run, -1 (255 in a POSIX
shell) after the usage text, the missing-output error or a fatal error.
"""

import os
import sys

from . import _velkamo


def main() -> int:
    # The driver writes to the process's standard output itself; what Python
    # buffered so far goes first. (With standard output closed there is no
    # sys.stdout, and the driver finds out for itself.)
    if sys.stdout is not None:
        sys.stdout.flush()
    return _velkamo.command_line([os.fsencode(argument) for argument in sys.argv[1:]])


if __name__ == "__main__":
    sys.exit(main())
