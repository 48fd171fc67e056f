#!/usr/bin/python3
# Starts Debian's Orca as /usr/bin/orca does, with its whole debug log in
# the file named first, line by line (the tests read it as it grows):
#   orca_launch.py DEBUG_LOG
# /usr/bin/orca itself refuses to start while the same user runs another
# Orca; the test cases run side by side, each on a session of its own.
import sys

from orca import debug

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], 'w', buffering=1)

from orca import orca  # noqa: E402  (after the log is set, as /usr/bin/orca does)

manager = orca.getSettingsManager()
if not manager:
    print('orca_launch: Orca has no settings manager')
    sys.exit(1)
manager.activate(None, {})
sys.exit(orca.main())
