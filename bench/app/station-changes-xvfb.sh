#!/usr/bin/env bash
# The laid-out player on a private Xvfb, PulseAudio, session bus and
# accessibility bus, driven as a listener's tools drive it:
#
#  1. unreachable stations (the shipped catalog, or any catalog, on a machine
#     without a route out): ten media-key "Next" presses 0.3 s apart, then
#     the open message boxes are counted, the box answered with Return and
#     the window quit with Ctrl+E;
#  2. the windows as AT-SPI lists them (role and caption);
#  3. stations that play (a private Icecast): CHANGES station changes by the
#     ">>" and "<<" buttons through AT-SPI, and as many by MPRIS next and
#     previous; after each run the streams at the sink are counted, and the
#     player's memory, threads and descriptors are read before and after.
#
#   bench/app/station-changes-xvfb.sh [build-dir] [changes]   (run by hand)
# Needs: icecast2 ffmpeg pulseaudio xvfb xdotool playerctl at-spi2-core
# python3-pyatspi dbus.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
changes="${2:-1000}"
[ -x "$build/Tolvane/tolvane" ] || { echo "lay out $build/Tolvane first (make)" >&2; exit 1; }

source "$root/tools/a11y/loopback-desktop.sh"
start_scratch

# Icecast with one mount; the catalog names it under six station names.
port="$(free_port)"
start_icecast "$work/ice" "$port"
ffmpeg -nostdin -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=44100" -ac 2 \
    -c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3 \
    "icecast://source:src@127.0.0.1:$port/live.mp3" &
pids+=($!)

start_pulse "$work/pulse"

start_xvfb 60 30

# A program folder of the build's, with `catalog` as its radiolist.dat
# ("shipped" keeps the shipped one).
folder() {
    rm -rf "$work/Tolvane"
    cp -a "$build/Tolvane" "$work/Tolvane"
    printf '[radio]\nwebsite=http://127.0.0.1:9\nupdate=false\nVolume=40\n' \
        > "$work/Tolvane/settings/settings.dat"
    no_services "$work/Tolvane"
    if [ "$1" != shipped ]; then
        : > "$work/Tolvane/radiolist.dat"
        for i in 1 2 3 4 5 6; do
            printf '[Loopback %s]\r\ngenre=Jazz\r\nlanguage=English\r\nwebsite=http://127.0.0.1:9\r\nstreaming=http://127.0.0.1:%s/live.mp3\r\nbitrate=128\r\n\r\n' \
                "$i" "$port" >> "$work/Tolvane/radiolist.dat"
        done
    fi
}

# The whole run inside one session bus (MPRIS and the accessibility bus).
export -f folder no_services
export work port changes root build
dbus-run-session -- bash -euo pipefail -c '
    driver="$root/tools/a11y/driver.py"
    facts() { # rss_kb threads descriptors
        echo "$(awk "/VmRSS/ {print \$2}" /proc/$1/status) $(ls /proc/$1/task | wc -l) $(ls /proc/$1/fd | wc -l)"
    }
    streams() { pactl list short sink-inputs | wc -l; }
    start() {
        (cd "$work/Tolvane" && exec ./tolvane) >/dev/null 2>&1 &
        player=$!
        for _ in $(seq 100); do
            playerctl --player=tolvane status >/dev/null 2>&1 && break
            sleep 0.1
        done
        sleep 1
    }
    main_key() { # keys to the main window
        xdotool search --sync --onlyvisible --name "^Tolvane$" windowfocus --sync key "$@"
    }
    quits() { # Ctrl+E, then the process must end within 5 s
        main_key ctrl+e
        for _ in $(seq 50); do kill -0 $player 2>/dev/null || { echo yes; return; }; sleep 0.1; done
        echo no; kill $player; wait $player 2>/dev/null || true
    }
    answer_boxes() { # Return to each open box, the newest first
        for _ in $(seq 20); do
            [ "$(/usr/bin/python3 "$driver" boxes)" = 0 ] && return
            xdotool key Return; sleep 0.3
        done
    }

    echo "== 1. unreachable stations, ten media-key presses"
    folder shipped
    start
    # The start-up and the update pass say there is no connection.
    sleep 2
    echo "boxes of the start-up: $(/usr/bin/python3 "$driver" windows | grep -c "^alert" || true)"
    answer_boxes
    main_key Home
    for i in $(seq 10); do playerctl --player=tolvane next; sleep 0.3; done
    sleep 2
    echo "open message boxes after ten presses: $(/usr/bin/python3 "$driver" boxes)"
    /usr/bin/python3 "$driver" windows | sed "s/^/  /"
    answer_boxes
    echo "open message boxes once answered: $(/usr/bin/python3 "$driver" boxes)"

    echo "== 2. every window as AT-SPI lists it"
    # Settings, Lyrics, Remove Radio, About and Help from the main window
    # keys and menus; Add Radio Station last, as it hides the main window.
    main_key alt+i; sleep 0.3; xdotool key a; sleep 0.5
    main_key alt+i; sleep 0.3; xdotool key h; sleep 0.5
    main_key ctrl+s; sleep 0.5
    main_key ctrl+i; sleep 0.5
    main_key ctrl+d; sleep 0.5
    main_key Insert; sleep 1
    /usr/bin/python3 "$driver" windows | sed "s/^/  /"
    kill $player; wait $player 2>/dev/null || true

    echo "== 3. $changes changes by the window, $changes by MPRIS"
    folder loopback
    start
    answer_boxes
    main_key Home Return
    sleep 3
    echo "start:          rss_kb threads fds = $(facts $player), streams at the sink $(streams)"
    t0=$(date +%s.%N)
    /usr/bin/python3 "$driver" press2 ">>" "<<" "$changes" 0.02
    t1=$(date +%s.%N)
    sleep 3
    echo "after window:   rss_kb threads fds = $(facts $player), streams at the sink $(streams)" \
         "($(echo "$t1 - $t0" | bc) s)"
    t0=$(date +%s.%N)
    for i in $(seq $((changes / 2))); do
        playerctl --player=tolvane next; playerctl --player=tolvane previous
    done
    t1=$(date +%s.%N)
    sleep 3
    echo "after MPRIS:    rss_kb threads fds = $(facts $player), streams at the sink $(streams)" \
         "($(echo "$t1 - $t0" | bc) s), status $(playerctl --player=tolvane status)"
    echo "quits on Ctrl+E: $(quits)"
'
