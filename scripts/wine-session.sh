#!/usr/bin/env bash
# A Wine session for programs run one after another or side by side in one
# prefix (run with WINEPREFIX set; WINE is the wine program, beside wineboot
# and wineserver):
#   wine-session.sh start WINE   makes the prefix, or brings it up to date, and
#                                leaves one wine server running for it, with
#                                its services, until 60 s after its last program;
#   wine-session.sh stop WINE    ends that server, if it still runs, and waits
#                                until it has.
# Left to itself, wine starts a server with a first program and shuts it down
# a moment after the last; a program started during that shutdown fails
# ("recvmsg: Connection reset by peer"). A session keeps the server up.
set -euo pipefail
wine_bin=$(dirname "${2:?usage: wine-session.sh start|stop WINE}")
case ${1:-} in
  start)
    # A server of earlier programs may still be shutting down.
    "$wine_bin/wineserver" -w
    "$wine_bin/wineboot" -i
    "$wine_bin/wineserver" -w
    "$wine_bin/wineserver" -p60 </dev/null >/dev/null 2>&1
    # The services the first program starts live as long as the server, and
    # with them the output they inherit: they are started here, on none of
    # the output of the programs to come (a test would not end before them).
    "$wine_bin/wineboot" </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$wine_bin/wineserver" -k 2>/dev/null || true
    "$wine_bin/wineserver" -w
    ;;
  *)
    echo "usage: wine-session.sh start|stop WINE" >&2
    exit 2
    ;;
esac
