#!/bin/sh
# isolado.sh <test> [args...]: runs a test in a process namespace of its own, with its own /proc,
# so it sees only the processes it starts: an Orbitel that the person running the tests has open
# is never counted. Where no namespace can be made, the test runs as it is, with a warning.
if [ "$(id -u)" = 0 ]; then
  opcoes="--pid --fork --mount-proc --kill-child"
else
  opcoes="--user --map-root-user --pid --fork --mount-proc --kill-child"
fi
# shellcheck disable=SC2086
if command -v unshare >/dev/null 2>&1 && unshare $opcoes true >/dev/null 2>&1; then
  # A shell is the namespace's first process, not the test: the first process ignores the
  # signals it has no handler for, and the test must end as any other would.
  # shellcheck disable=SC2086
  exec unshare $opcoes sh -c '"$@"; exit $?' isolado "$@"
fi
echo "isolado.sh: no process namespace here; other OB processes of this user may disturb the test" >&2
exec "$@"
