#!/usr/bin/env bash
# Each stored file, broken, of the wrong shape and valid: the program starts
# and serves, a broken file survives byte for byte as
# NAME.unreadable-YYYYMMDD-HHMMSS, and the log names both files. A settings
# file broken twice keeps both copies.
#   stored_files.sh VELMORA_COMPANION
set -uo pipefail
program="$1"
for tool in curl cmp; do command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }; done

root="$(mktemp -d /tmp/velmora-stored.XXXXXX)"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# file ~ case ~ contents ~ kept aside?
cases=(
    "config/defaults.json~broken~{\"port\": 8790, \"sharingEnabled\": true,}~yes"
    "config/defaults.json~wrong top~[8790]~yes"
    "config/defaults.json~valid~{\"sharingEnabled\": true}~no"
    "data/probe-cache.json~broken~{\"card\": \"2|\", \"entries\": {~yes"
    "data/probe-cache.json~wrong top~\"entries\"~yes"
    "data/probe-cache.json~stale card~{\"card\": \"1|old\", \"entries\": {}}~no"
    "data/apple-tvs.json~broken~[{\"name\": \"Den\"~yes"
    "data/apple-tvs.json~wrong top~{\"name\": \"Den\"}~yes"
    "data/apple-tvs.json~valid~[{\"name\": \"Den\", \"address\": \"127.0.0.1\", \"keeps\": true, \"lastSeen\": 0}]~no"
    "data/sent-files.json~broken~{\"A1\": \"/tmp\"~yes"
    "data/sent-files.json~wrong top~[\"/tmp\"]~yes"
    "data/sent-files.json~valid~{\"A1\": \"dir:/tmp\"}~no"
    "data/sessions.json~broken~{\"0123456789abcdef0123\": ~yes"
    "data/sessions.json~wrong top~[\"/tmp/a.mkv\"]~yes"
    "data/sessions.json~a value no text~{\"0123456789abcdef0123\": \"/tmp/a.mkv\", \"b\": 1}~yes"
    "data/sessions.json~valid~{\"0123456789abcdef0123\": \"https://example.com/a.mkv\"}~no"
    "data/running-ffmpeg.txt~broken~2000000001\nnot a number~yes"
    "data/running-ffmpeg.txt~wrong top~{\"pids\": [2000000001]}~yes"
    "data/running-ffmpeg.txt~valid~2000000001~no"
)

# Starts the program with the homes of $home, waits for its port and asks it once.
run_program() {
    # No system bus: nothing is announced outside this machine.
    env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus" "$program" >"$home/log" 2>&1 &
    pid=$!
    port=""
    for _ in $(seq 100); do
        port="$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$home/log" | head -n1)"
        [[ -n "$port" ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -z "$port" ]]; then
        fail "$name: the program did not listen"
        cat "$home/log"
    elif ! curl -sf --max-time 5 "http://127.0.0.1:$port/api/info" >/dev/null; then
        fail "$name: /api/info did not answer"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}

# The copies kept of $file, oldest first.
copies_of() {
    find "$folder" -maxdepth 1 -regextype posix-extended \
        -regex ".*/$(basename "$file" | sed 's/\./\\./g')\.unreadable-[0-9]{8}-[0-9]{6}(-[1-9][0-9]*)?" | sort -V
}

for row in "${cases[@]}"; do
    IFS='~' read -r relative label contents aside <<<"$row"
    name="$(basename "$relative") ($label)"
    home="$root/$RANDOM$RANDOM"
    mkdir -p "$home/data/Velmora Companion" "$home/config/Velmora Companion" "$home/cache"
    folder="$home/${relative%%/*}/Velmora Companion"
    file="$folder/$(basename "$relative")"
    printf '%b' "$contents" >"$file"
    cp "$file" "$home/original"
    run_program

    mapfile -t copies < <(copies_of)
    if [[ "$aside" == yes ]]; then
        if ((${#copies[@]} != 1)) || ! cmp -s "$home/original" "${copies[0]}"; then
            fail "$name: no single unreadable copy holds the original bytes (${copies[*]})"
        elif ! grep -qF "$file (" "$home/log" || ! grep -qF "${copies[0]}" "$home/log"; then
            fail "$name: the log does not name both files"
            cat "$home/log"
        fi
    elif ((${#copies[@]} > 0)); then
        fail "$name: a readable file was kept aside"
        cat "$home/log"
    fi

    # Broken a second time: the first copy stays beside the second.
    if [[ "$relative" == config/defaults.json && "$label" == broken ]]; then
        printf '%s' '{"second": ' >"$file"
        run_program
        mapfile -t copies < <(copies_of)
        if ((${#copies[@]} != 2)) || ! cmp -s "$home/original" "${copies[0]}" ||
            [[ "$(cat "${copies[1]}")" != '{"second": ' ]]; then
            fail "$name: a second broken file did not keep both copies (${copies[*]})"
        fi
    fi
done

((failures == 0)) || exit 1
echo "All ${#cases[@]} stored-file cases passed."
