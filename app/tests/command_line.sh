#!/usr/bin/env bash
# The program as a person meets it in a terminal: options that print and
# exit, and a run whose log shows in the terminal (a pseudo-terminal made by
# script(1)), journal or not.
#   command_line.sh VELMORA_COMPANION
set -uo pipefail
program="$1"
command -v script >/dev/null || { echo "SKIPPED: script is not installed"; exit 77; }

home="$(mktemp -d /tmp/velmora-command-line.XXXXXX)"
trap 'rm -rf "$home"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
# No system bus: nothing is announced, and the log says why.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus"

# option | exit status | text expected on the output | on standard error
while IFS='|' read -r option status out err; do
    timeout 10 "$program" $option >"$home/out" 2>"$home/err"
    got=$?
    [[ $got == "$status" ]] || fail "$option: exit status $got, expected $status"
    [[ -z "$out" ]] || grep -qF -- "$out" "$home/out" || fail "$option: no \"$out\" on the output"
    [[ -z "$err" ]] || grep -qF -- "$err" "$home/err" || fail "$option: no \"$err\" on standard error"
done <<'CASES'
--help|0|Usage: velmora-companion|
--version|0|velmora-companion |
--port|2||Usage: velmora-companion
--help extra|2||Usage: velmora-companion
CASES
[[ -e "$home/data" || -e "$home/config" ]] && fail "an option made the program's folders"

# A run in a terminal: the log reaches it. script(1) gives the program a pty.
timeout -s INT 4 script -qefc "exec $(printf %q "$program")" "$home/terminal" >/dev/null 2>&1 </dev/null
for text in "Support folder: $home/data/Velmora Companion" "Listening on port" \
    "Apple TVs won't find this computer by name: avahi-daemon is not running."; do
    grep -qF -- "$text" "$home/terminal" || fail "the terminal did not show \"$text\""
done
((failures == 0)) || { cat "$home/terminal"; exit 1; }
echo "The command line and the terminal log work."
