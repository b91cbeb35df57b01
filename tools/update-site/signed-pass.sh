#!/usr/bin/env bash
# The update pass of the laid-out player against a loopback https update
# site signed by a test publisher, run by hand:
#   tools/update-site/signed-pass.sh [build-dir]
# tolvane-sign comes from build-dir (default build/). A second tree beside it,
# <build-dir>-signed, is configured with the test key's public half built in
# and laid out. The site's authority is trusted through the system's store,
# but only inside the player's own mount namespace, where the store's bundle
# is bound over by a copy that adds it: nothing on the machine changes.
# Four passes run one after another on one program folder:
#   accepted    a signed manifest (serial 5) offering a catalog, the banner
#               list with its picture and a skin: exactly those are put in
#               place, byte for byte, and the catalog reload lists the new one
#   tampered    serial 6, a file changed on the site after signing: refused
#   rollback    serial 4, validly signed but older than 5: refused
#   forbidden   serial 7, validly signed, offering the updater program and
#               the settings file: refused
# A refused pass must change no file and show the refusal once.
# Needs root (unshare -m), openssl, python3-pyatspi, xvfb, dbus, pulseaudio.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
normal="$(cd "${1:-$root/build}" && pwd)"
signed="$normal-signed"
sign="$normal/tools/tolvane-sign/tolvane-sign"
[ -x "$sign" ] || { echo "build tolvane-sign in $normal first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root, for a private mount namespace" >&2; exit 1; }

mkdir -p "$signed"
key="$signed/test-publisher.pem"
[ -f "$key" ] || "$sign" keygen "$key" >/dev/null
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$signed" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_BUILD_BENCH=OFF \
    "${launcher[@]}" -DTOLVANE_UPDATE_PUBLIC_KEY="$("$sign" pubkey "$key")" >/dev/null
nice cmake --build "$signed" --target tolvane TolvaneUpdate tolvane_webview >/dev/null
bash "$root/scripts/layout.sh" "$signed" >/dev/null

source "$root/tools/a11y/loopback-desktop.sh"
start_scratch
start_pulse "$work/pulse"
start_xvfb 90 20

# The site's authority, its certificate for 127.0.0.1, and the system's
# bundle with the authority added.
(
    cd "$work"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
        -subj /CN=Loopback-Update-Authority -keyout ca.key -out ca.crt \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
        -keyout site.key -out site.csr 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > site.ext
    openssl x509 -req -in site.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 \
        -extfile site.ext -out site.crt 2>/dev/null
    cat /etc/ssl/certs/ca-certificates.crt ca.crt > bundle.crt
)
port="$(free_port)"
site="https://127.0.0.1:$port"
mkdir -p "$work/site/Download" "$work/site/f"
/usr/bin/python3 "$root/tools/update-site/site.py" "$work/site" "$port" "$work/site.crt" \
    "$work/site.key" "$work/requests.log" &
pids+=($!)
for _ in $(seq 50); do
    curl -s -o /dev/null --cacert "$work/ca.crt" "$site/" && break
    sleep 0.1
done

folder="$work/Tolvane"
cp -a "$signed/Tolvane" "$folder"
cat > "$folder/settings/settings.dat" <<INI
[radio]
website=$site
version=1.3
update=false
[record]
recdir=$work/rec
INI
no_services "$folder"

# Every file and link of the program folder with its hash or link target.
snapshot() {
    (cd "$folder" && find . -mindepth 1 \( -type f -o -type l \) -print0 | sort -z |
        while IFS= read -r -d '' f; do
            if [ -L "$f" ]; then echo "${f#./} -> $(readlink "$f")"; else echo "${f#./} $(sha256sum < "$f" | cut -c1-16)"; fi
        done)
}

# manifest SERIAL TARGET...: the manifest offering each TARGET from
# $work/offer/TARGET; the files go on the site under /f/.
manifest() {
    local serial=$1 i=0 target name
    shift
    {
        printf '[program]\nversion=1.3\nserial=%s\nexpires=%s\n' "$serial" \
            "$(date -u -d '+1 day' +%Y-%m-%dT%H:%M:%SZ)"
        printf '[counter]\nbr=%s\n' "$(($# - 1))"
        for target in "$@"; do
            name="$(echo "$target" | tr / _)"
            cp "$work/offer/$target" "$work/site/f/$name"
            if [ "$i" = 0 ]; then printf '[playlist]\n'; else printf '[file%s]\n' "$((i - 1))"; fi
            printf 'from=%s/f/%s\nto=%s\n' "$site" "$name" "$target"
            i=$((i + 1))
        done
    } > "$work/site/Download/downloadlist.dat"
}

signed_manifest() {
    manifest "$@"
    "$sign" fill "$work/site/Download/downloadlist.dat" "$work/offer"
    "$sign" sign "$key" "$work/site/Download/downloadlist.dat"
}

# One start of the player until its update pass is over: the refusal shown,
# or the serial taken and every offered file in place. Other boxes (the
# services are pointed at a closed port) are answered. The folder's state is
# taken before the player is ended, so its own shutdown writes do not count.
refusal="The update could not be verified as the publisher's and was refused. No file was changed."
run_pass() {
    local name=$1 expect=$2 serial=$3
    : > "$work/requests.log"
    snapshot > "$work/$name.before"
    export work folder refusal root expect serial name
    export -f snapshot
    dbus-run-session -- bash -euo pipefail -c '
        driver="$root/tools/a11y/driver.py"
        unshare -m sh -c "mount --bind \"$work/bundle.crt\" /etc/ssl/certs/ca-certificates.crt &&
            cd \"$folder\" && exec ./tolvane" > "$work/$name.log" 2>&1 &
        player=$!
        : > "$work/$name.alerts"
        for _ in $(seq 80); do
            sleep 0.5
            kill -0 $player 2>/dev/null || break
            /usr/bin/python3 "$driver" alerts 2>/dev/null >> "$work/$name.alerts" || true
            grep -qF "$refusal" "$work/$name.alerts" && break
            if [ "$expect" = accepted ] && grep -qs "serial=$serial" "$folder/settings/updateserial.dat" &&
                grep -q "^/f/" "$work/requests.log"; then
                sleep 2
                break
            fi
            [ "$(/usr/bin/python3 "$driver" boxes 2>/dev/null)" = 0 ] ||
                timeout 5 /usr/bin/python3 "$driver" press OK >/dev/null 2>&1 || true
        done
        snapshot > "$work/$name.after"
        cp "$folder/temp.dat" "$work/$name.catalog" 2>/dev/null || true
        kill -TERM $player
        wait $player || true
    ' >/dev/null 2>&1
    # The manifest is saved in the folder by every pass, as it always was,
    # and every start builds the working catalog temp.dat afresh.
    local changed
    changed="$(diff "$work/$name.before" "$work/$name.after" | sed -n 's/^> //p' |
        grep -v '^downloadlist\.dat\|^temp\.dat ' | sed 's/ .*//' | sort -u | tr '\n' ' ' || true)"
    local refusals
    refusals="$(grep -cF "$refusal" "$work/$name.alerts" || true)"
    local verdict=FAIL
    if [ "$expect" = refused ]; then
        [ -z "$changed" ] && [ "$refusals" -ge 1 ] && verdict=ok
    else
        local want="" target
        for target in "${offered[@]}"; do want+="$target "; done
        want="$(echo "$want settings/updateserial.dat" | tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ')"
        verdict=ok
        [ "$changed" = "$want" ] && [ "$refusals" = 0 ] || verdict=FAIL
        # The catalog reload that follows the pass lists the new station.
        grep -q '^\[Loopback Signed\]' "$work/$name.catalog" || verdict=FAIL
        for target in "${offered[@]}"; do
            cmp -s "$work/offer/$target" "$folder/$target" || verdict=FAIL
        done
    fi
    printf '%-10s expected %-8s changed: %-60s refusals shown: %s  requests: %s  %s\n' \
        "$name" "$expect" "${changed:-nothing}" "$refusals" "$(grep -c . "$work/requests.log" || true)" "$verdict"
    [ "$verdict" = ok ] || failed=1
}

failed=0
mkdir -p "$work/offer/Skins" "$work/offer/banners" "$work/offer/settings" "$work/rec"
{
    cat "$root/data/radiolist.dat"
    printf '[Loopback Signed]\ngenre=Ambient\nlanguage=English\nwebsite=%s\nstreaming=http://127.0.0.1:9/signed\nbitrate=128\n' "$site"
} > "$work/offer/radiolist.dat"
printf 'QWidget { background: #203040; }\n' > "$work/offer/Skins/Signed.qss"
printf '[0]\nname=Loopback Signed\ntext=Signed banner\nimage=signed.png\n' > "$work/offer/reklame.dat"
/usr/bin/python3 -c '
import struct, sys, zlib
w, h = 281, 57
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"\x20\x60\xa0" * w for _ in range(h))
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                        + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
' > "$work/offer/banners/signed.png"

offered=(radiolist.dat reklame.dat banners/signed.png Skins/Signed.qss)
signed_manifest 5 "${offered[@]}"
run_pass accepted accepted 5

printf 'QWidget { background: #304050; }\n' > "$work/offer/Skins/Signed.qss"
signed_manifest 6 Skins/Signed.qss
printf 'QWidget { background: #ff0000; }\n' > "$work/site/f/Skins_Signed.qss"
run_pass tampered refused 6

signed_manifest 4 Skins/Signed.qss
run_pass rollback refused 4

# tolvane-sign refuses such targets, so this manifest is signed with the key
# directly, as a publisher whose key was stolen might.
printf '#!/bin/sh\necho planted > /tmp/planted-by-update\n' > "$work/offer/TolvaneUpdate"
printf '[radio]\nupdate=true\n' > "$work/offer/settings/settings.dat"
manifest 7 TolvaneUpdate settings/settings.dat
{
    cat "$work/site/Download/downloadlist.dat" | while IFS= read -r line; do
        echo "$line"
        case "$line" in to=*)
            f="$work/offer/${line#to=}"
            echo "sha256=$(sha256sum < "$f" | cut -d' ' -f1)"
            echo "size=$(stat -c %s "$f")" ;;
        esac
    done
} > "$work/manifest.tmp"
mv "$work/manifest.tmp" "$work/site/Download/downloadlist.dat"
openssl pkeyutl -sign -inkey "$key" -rawin -in "$work/site/Download/downloadlist.dat" |
    base64 -w0 > "$work/site/Download/downloadlist.dat.sig"
run_pass forbidden refused 7

exit "$failed"
