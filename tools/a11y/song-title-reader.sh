#!/usr/bin/env bash
# Shows what a screen reader is told while a station plays: starts a private
# Icecast (a sine on /live.mp3), PulseAudio with a null sink, Xvfb and a
# session bus with the accessibility bus, then the player from a copy of the
# program folder with the station set to start by itself. It changes the
# song title twice on the server and prints, through AT-SPI, the player's
# labels and every accessible-name change the title label announces.
#   tools/a11y/song-title-reader.sh [build-dir]      (run by hand)
# Needs: icecast2 ffmpeg pulseaudio xvfb at-spi2-core python3-pyatspi.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
[ -x "$build/Tolvane/tolvane" ] || { echo "lay out $build/Tolvane first (make)" >&2; exit 1; }

source "$root/tools/a11y/loopback-desktop.sh"
start_scratch

port="$(free_port)"

# Icecast, as the icecast2 user when started as root.
start_icecast "$work/ice" "$port"
ffmpeg -nostdin -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=44100" -ac 2 \
    -c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3 \
    "icecast://source:src@127.0.0.1:$port/live.mp3" &
pids+=($!)
set_title() {
    curl -s -o /dev/null -u admin:adm \
        "http://127.0.0.1:$port/admin/metadata?mount=/live.mp3&mode=updinfo&song=$1"
}
sleep 2
set_title "First%20Artist%20-%20Opening%20Song"

# PulseAudio with a null sink.
start_pulse "$work/pulse"

# The program folder, set to start the loopback station by itself.
cp -a "$build/Tolvane" "$work/Tolvane"
cat > "$work/Tolvane/settings/settings.dat" <<INI
[radio]
website=http://127.0.0.1:9
update=false
autostart=true
station=http://127.0.0.1:$port/live.mp3
name=Loopback Sine
Volume=40
INI
no_services "$work/Tolvane"

start_xvfb 90 9

dbus-run-session -- bash -c '
    port=$4
    title() { curl -s -o /dev/null -u admin:adm \
        "http://127.0.0.1:$port/admin/metadata?mount=/live.mp3&mode=updinfo&song=$1"; }
    (cd "$1/Tolvane" && exec ./tolvane) &
    player=$!
    /usr/bin/python3 "$2/reader.py" "$3" &
    reader=$!
    sleep 6; title "Second%20Artist%20-%20Middle%20Song"
    sleep 4; title "Third%20Artist%20-%20Closing%20Song"
    import -window root /tmp/a11y-shot.png 2>/dev/null || true
    wait $reader || true
    kill -TERM $player; wait $player || true
' _ "$work" "$(dirname "$0")" 16 "$port"
