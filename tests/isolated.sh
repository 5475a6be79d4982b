#!/usr/bin/env bash
# Runs a test in a PID namespace of its own when allowed (root), so that the tool only
# sees the practice target this test started, not another PathOfExile.exe of a run
# beside it.
if [ "$(id -u)" -eq 0 ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
  exec unshare --pid --fork --mount-proc "$@"
fi
exec "$@"
