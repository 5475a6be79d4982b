#!/usr/bin/env bash
# Runs a test in a PID namespace of its own when allowed (root), so that the tool only
# sees the practice target this test started, not another PathOfExile.exe of a run
# beside it. A Wine prefix given by the caller is replaced by a new one: a wineserver
# belongs to its prefix, and one started outside the namespace (by an earlier test) would
# answer for processes it sees under other ids. A test that runs under Wine gets the new
# prefix made before it starts, so Wine's own first-run messages are not the test's.
if [ "$(id -u)" -eq 0 ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
  own_prefix=""
  prepare=""
  if [ -n "${WINEPREFIX:-}" ]; then
    own_prefix="$(mktemp -d /tmp/ostrake-wine-XXXXXX)"
    export WINEPREFIX="$own_prefix"
    if [ "${OSTRAKE_PLATFORM:-}" = wine ] || [ "$1" = wine ]; then
      # wineserver -w: the next program starts its own server rather than meeting this
      # one while it shuts down.
      prepare='WINEDEBUG=-all wine wineboot -i >/dev/null 2>&1; wineserver -w;'
    fi
  fi
  unshare --pid --fork --mount-proc bash -c "$prepare"' exec "$@"' isolated "$@"
  status=$?
  [ -n "$own_prefix" ] && rm -rf "$own_prefix"
  exit $status
fi
exec "$@"
