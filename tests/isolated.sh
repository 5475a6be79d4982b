#!/usr/bin/env bash
# Runs a test in a PID namespace of its own when allowed (root), so that the tool only
# sees the practice target this test started, not another PathOfExile.exe of a run
# beside it. A Wine prefix given by the caller is replaced by a new one: a wineserver
# belongs to its prefix, and one started outside the namespace (by an earlier test) would
# answer for processes it sees under other ids. A test that runs under Wine gets the new
# prefix made before it starts, so Wine's own first-run messages are not the test's, and one
# wineserver that stays for the whole test: by default a wineserver shuts down whenever its
# last client exits, and a program started in that moment is refused ("wine client error")
# or ended in silence with exit code 1.
if [ "$(id -u)" -eq 0 ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
  own_prefix=""
  prepare=""
  if [ -n "${WINEPREFIX:-}" ]; then
    own_prefix="$(mktemp -d /tmp/ostrake-wine-XXXXXX)"
    export WINEPREFIX="$own_prefix"
    if [ "${OSTRAKE_PLATFORM:-}" = wine ] || [ "$1" = wine ]; then
      # The system processes a wineserver starts live as long as it does: they start here,
      # on /dev/null, so that none of them holds the pipes of a test's run.
      prepare='export WINEDEBUG=-all; wine wineboot -i >/dev/null 2>&1; wineserver -w;
               (wineserver -p </dev/null >/dev/null 2>&1 &); wine wineboot </dev/null >/dev/null 2>&1;'
    fi
  fi
  unshare --pid --fork --mount-proc bash -c "$prepare"' exec "$@"' isolated "$@"
  status=$?
  [ -n "$own_prefix" ] && rm -rf "$own_prefix"
  exit $status
fi
exec "$@"
