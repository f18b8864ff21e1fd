#!/usr/bin/env bash
# Runs the desktop program on a private X server and checks it from the outside.
#   window_test.sh page  <program> [asset dir]  the page paints; the close button ends it with 0
#   window_test.sh probe <program> <probe dir>  bridge calls from the page; quit ends it with 0
#   window_test.sh dialogs <program> <page dir> the file dialogs, answered with the keyboard
#   window_test.sh fit   <program>              on a 1440x900 screen the whole window is on it
# Exit 77 (skipped) when no X server can be started here.
set -uo pipefail

mode=$1 program=$2 assets=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
wm_close=${WM_CLOSE:-}
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

command -v Xvfb >/dev/null || skip "Xvfb is not installed"
for tool in xdotool xprop import identify python3; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
[ -x "$program" ] || fail "no program at $program"

work=$(mktemp -d)
pids=()
app=""
cleanup() {
  local p
  for p in ${app:+"$app"} "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE

# ---- a private X server -------------------------------------------------------
exec 8<> <(:)
screen=1600x1000
[ "$mode" = fit ] && screen=1440x900
Xvfb -displayfd 8 -screen 0 "${screen}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=""
for _ in $(seq 100); do
  read -r -t 0.2 display <&8 && break
  kill -0 "${pids[0]}" 2>/dev/null || break
done
[ -n "$display" ] || skip "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
export DISPLAY=":$display"

mkdir -p "$work/home"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" NO_AT_BRIDGE=1 GTK_USE_PORTAL=0 GSETTINGS_BACKEND=memory

# Polls `cond` (a shell command) until it holds; `what` names it in the failure.
wait_for() {
  local what=$1 cond=$2 tries=${3:-600}
  for _ in $(seq "$tries"); do
    eval "$cond" && return 0
    if [ -n "${app:-}" ] && ! kill -0 "$app" 2>/dev/null; then
      cat "$work/app.log"; fail "program ended while waiting for $what"
    fi
    sleep 0.2
  done
  cat "$work/app.log"; fail "timed out waiting for $what"
}

window_id() { xdotool search --name "$1" 2>/dev/null | head -1; }
visible() { xdotool search --onlyvisible --pid "$app" 2>/dev/null; }

# Answers the next file dialog of the program with commands (run with $dialog set),
# again if the keys were lost before the dialog was ready for them.
answer() {
  local dialog="" try
  [ -f "$work/answered" ] || echo "$win" >"$work/answered"
  wait_for "a file dialog" 'dialog=$(visible | grep -vxFf "$work/answered" | head -1); [ -n "$dialog" ]'
  for try in 1 2 3 4 5; do
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    sleep 0.3
    local line
    for line in "$@"; do eval "$line"; done
    for _ in $(seq 15); do
      visible | grep -qx "$dialog" || { echo "$dialog" >>"$work/answered"; return 0; }
      sleep 0.2
    done
  done
  fail "the dialog $dialog did not take its answer"
}

# Distinct colours in the window: one or two is a bare background, a page has many.
colours() { import -window "$1" "$work/shot.png" 2>/dev/null && identify -format '%k' "$work/shot.png"; }

start() {
  "$program" >"$work/app.log" 2>&1 &
  app=$!
}

finish() {  # waits for the program's own end; its exit status in $status
  wait_for "the program to end" '! kill -0 "$app" 2>/dev/null'
  wait "$app"; status=$?
  app=""
}

case "$mode" in
  page)
    [ -n "$assets" ] && export TARVO_ASSET_DIR="$assets"
    start
    wait_for "the window" 'win=$(window_id "Tarvo Financial Model"); [ -n "$win" ]'
    title=$(xdotool getwindowname "$win")
    echo "window $win: $title"
    case "$title" in *" v3.7.7"*) ;; *) fail "the title $title lacks the version tag" ;; esac
    size=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
    [ "$size" = 1460x940 ] || fail "window size $size, not 1460x940"
    xprop -id "$win" WM_NORMAL_HINTS | grep -q "minimum size: 1180 by 720" ||
      fail "minimum size: $(xprop -id "$win" WM_NORMAL_HINTS)"
    wait_for "the page to paint" 'n=$(colours "$win"); [ "${n:-0}" -ge 16 ]'
    echo "page painted with $n colours"
    [ -x "$wm_close" ] || fail "no wm_close helper"
    "$wm_close" "$win"
    finish
    [ "$status" = 0 ] || { cat "$work/app.log"; fail "exit status $status after the close button"; }
    ;;
  fit)
    start
    wait_for "the window" 'win=$(window_id "Tarvo Financial Model"); [ -n "$win" ]'
    wait_for "the window to be placed" 'xdotool getwindowgeometry "$win" | grep -q "Position: "'
    geo=$(xdotool getwindowgeometry "$win")
    echo "$geo"
    read -r x y < <(echo "$geo" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')
    read -r w h < <(echo "$geo" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    sw=${screen%x*} sh=${screen#*x}
    [ -n "$x" ] && [ -n "$w" ] || fail "no geometry: $geo"
    { [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$sw" ] && [ $((y + h)) -le "$sh" ]; } ||
      fail "window ${w}x${h} at $x,$y is not wholly on the ${screen} screen"
    [ "$w" -ge 1180 ] && [ "$h" -ge 720 ] || fail "window ${w}x${h} is below the minimum size"
    "$wm_close" "$win"
    finish
    [ "$status" = 0 ] || { cat "$work/app.log"; fail "exit status $status after the close button"; }
    ;;
  probe)
    # A loopback server with a script and a page the view must never fetch.
    mkdir -p "$work/remote" "$work/assets"
    echo 'window.remoteScriptRan = true;' >"$work/remote/remote.js"
    echo '<p>away</p>' >"$work/remote/away.html"
    (cd "$work/remote" && exec python3 -u -m http.server 0 --bind 127.0.0.1 >"$work/http.out" 2>"$work/http.log") &
    pids+=($!)
    wait_for "the loopback server" 'port=$(sed -n "s/.* port \([0-9]*\).*/\1/p" "$work/http.out"); [ -n "$port" ]' 100
    cp -r "$assets"/. "$work/assets/"
    mkdir -p "$work/assets-beside" && echo '<p>beside</p>' >"$work/assets-beside/away.html"
    sed -i "s/@PORT@/$port/g" "$work/assets/index.html" "$work/assets/probe.js"
    printf 'Tarvo probe' >"$work/assets/app_name.txt"
    export TARVO_ASSET_DIR="$work/assets"
    # The system browser, as far as this session knows: it notes the address it is given.
    mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
    printf '#!/bin/sh\necho "$1" >>"%s"\n' "$work/browser.txt" >"$work/browser.sh"
    chmod +x "$work/browser.sh"
    printf '[Desktop Entry]\nType=Application\nName=Probe browser\nExec=%s %%u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
      "$work/browser.sh" >"$XDG_DATA_HOME/applications/probe-browser.desktop"
    printf '[Default Applications]\nx-scheme-handler/http=probe-browser.desktop\nx-scheme-handler/https=probe-browser.desktop\n' \
      >"$XDG_CONFIG_HOME/mimeapps.list"
    start
    wait_for "the window" 'win=$(window_id "Tarvo probe"); [ -n "$win" ]'
    session() { find "$HOME" -name _last_session.json -print -quit; }
    fetched() { grep -E 'GET /(remote\.js|away\.html|clicked\.html)' "$work/http.log"; }
    wait_for "the page's findings" 'fetched && fail "the view fetched from a foreign address"; f=$(session); [ -n "$f" ] && grep -q verdict "$f"'
    # The link sits in the top left corner of the page.
    xdotool mousemove --window "$win" 100 60 click 1
    wait_for "the quit reply" 'fetched && fail "the view fetched from a foreign address"; grep -q quitReply "$f"'
    finish
    cat "$f"; echo
    [ "$status" = 0 ] || { cat "$work/app.log"; fail "exit status $status after quit"; }
    python3 - "$f" <<'PY' || fail "the page's findings"
import json, sys
found = json.load(open(sys.argv[1], encoding="utf-8"))["values"]
expect = {"bridge": "yes", "remoteScriptRan": "no", "defaults": "ok", "stayed": "yes", "stayedLocal": "yes",
          "verdict": "pass",
          "stayedAfterClick": "yes", "quitReply": '{"ok":true}'}
bad = {k: found.get(k) for k, v in expect.items() if found.get(k) != v}
if not (found.get("unknown", "").startswith("Error: ") and "no_such_call" in found["unknown"]):
    bad["unknown"] = found.get("unknown")
if bad:
    sys.exit("unexpected: %r" % bad)
PY
    fetched && fail "the view fetched from a foreign address"
    wait_for "the system browser" 'grep -q "/clicked.html" "$work/browser.txt" 2>/dev/null' 100
    ;;
  dialogs)
    mkdir -p "$HOME/Desktop" "$work/assets"
    cp -r "$assets"/. "$work/assets/"
    printf 'Tarvo dialogs' >"$work/assets/app_name.txt"
    export TARVO_ASSET_DIR="$work/assets"
    start
    wait_for "the window" 'win=$(window_id "Tarvo dialogs"); [ -n "$win" ]'
    plan="$HOME/Desktop/plan.json"
    [ -x "$wm_close" ] || fail "no wm_close helper"
    answer 'xdotool key ctrl+a' 'xdotool type --delay 20 plan.json' 'xdotool key Return'
    answer 'xdotool key ctrl+l' 'xdotool key ctrl+a' "xdotool type --delay 20 '$plan.tarvomodel'" 'xdotool key Return'
    answer 'xdotool key Escape'
    answer '"$wm_close" "$dialog"'  # the window manager's close button
    answer 'xdotool key Escape'      # the export still writes, to its proposed name
    finish
    [ "$status" = 0 ] || { cat "$work/app.log"; fail "exit status $status after quit"; }
    f=$(find "$HOME" -name _last_session.json -print -quit)
    [ -n "$f" ] || fail "the page left no findings"
    cat "$f"; echo
    python3 - "$f" "$plan.tarvomodel" "$HOME/Desktop" <<'PY' || fail "the dialog replies"
import json, os, re, sys
found = {k: json.loads(v) for k, v in json.load(open(sys.argv[1], encoding="utf-8"))["values"].items()}
path, desktop = sys.argv[2], sys.argv[3]
exported = found["exported"]
workbook = exported.get("path") or ""
proposed = re.fullmatch(re.escape(desktop) + r"/Tarvo_Financial_Model_Income_Statement_\d{8}_Bilingual\.xlsx", workbook)
checks = [
    ("saved", found["saved"].get("ok") is True and found["saved"].get("path") == path),
    ("opened", found["opened"].get("ok") is True and found["opened"].get("path") == path
               and found["opened"].get("values") == {"cap_dc_mw": "120"}),
    ("dismissed", found["dismissed"] == {"ok": False, "cancelled": True}),
    ("closed", found["closed"] == {"ok": False, "cancelled": True}),
    ("duringDialog", found["duringDialog"] == "answered"),
    ("exported", exported == {"ok": True, "path": workbook, "lang": "bi"} and proposed and os.path.getsize(workbook) > 0),
]
bad = [name for name, good in checks if not good]
if bad:
    sys.exit("unexpected replies: %s" % ", ".join(bad))
PY
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo PASS
