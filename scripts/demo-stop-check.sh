#!/usr/bin/env bash
# Runs the demo from a build folder as a user at a terminal would, without its window steps and
# on its own virtual display and session bus, and stops it as Ctrl-C in that terminal does: the
# signal INT to the demo's whole process group. The demo must end as at its normal end: status
# 0, the monitor stopped cleanly (its layouts saved, no broken display connection), nothing of
# it left running. Usage: demo-stop-check.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
demo="$build/demo"
work=$(mktemp -d /tmp/orvex-demo-stop-XXXXXX)
group=
cleanup() {
  if [ -n "$group" ]; then kill -KILL -- "-$group" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  echo "--- the demo's output:" >&2
  cat "$work/demo.out" >&2 || true
  exit 1
}

# The programs that this demo started and that still run: they carry its build folder in
# their environment.
demo_programs() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "ORVEX_DEMO_BUILD=$build" || continue
    [ "${environ%/environ}" = "/proc/$$" ] && continue
    echo "$(cat "${environ%/environ}/comm" 2>/dev/null)"
  done
}

# A process group of its own that takes Ctrl-C, as a terminal's shell gives a command (job
# control on: without it a background command ignores INT); no display, no bus of the caller.
set -m
env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM ORVEX_DEMO_BUILD="$build" \
  ORVEX_DEMO_WINDOWS=0 ORVEX_DEMO_SECONDS=600 bash "$root/scripts/demo.sh" </dev/null >"$work/demo.out" 2>&1 &
group=$!
set +m
for _ in $(seq 1200); do
  grep -q 'Ctrl-C in this terminal ends the demo' "$work/demo.out" && break
  kill -0 "$group" 2>/dev/null || fail "the demo ended before it ran"
  sleep 0.1
done
grep -q 'Ctrl-C in this terminal ends the demo' "$work/demo.out" || fail "the demo did not come to its run"
grep -q '^notice 1 ' "$demo/dispatcher.out" || fail "the modem did not open"

kill -INT -- "-$group"
status=0
for _ in $(seq 600); do kill -0 "$group" 2>/dev/null || break; sleep 0.1; done
kill -0 "$group" 2>/dev/null && fail "the demo did not end within 60 s of Ctrl-C"
wait "$group" || status=$?
group=
[ "$status" = 0 ] || fail "the demo ended with status $status"
grep -qi 'connection broke\|I/O error' "$work/demo.out" && fail "the monitor lost its display"
grep -q '^SmsTemplateForm=' "$demo/OrvexMonitor.ini" || fail "the template window's layout was not saved"
[ -z "$(demo_programs)" ] || fail "programs of the demo still run: $(demo_programs)"
echo "the demo stopped on Ctrl-C as at its normal end"
