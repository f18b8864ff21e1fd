#!/usr/bin/env bash
# The page in the desktop window, on a private X server: "save as" with the dialog
# dismissed shows no error; a bad number, for contrast, does show one (so that the
# look for the error box is known to work); an input typed just before the close
# button is pressed comes back as the last session. $WM_CLOSE names the helper that
# presses the close button (that check is left out without it).
#   desktop_save_as.sh PATH/TO/tarvo PATH/TO/web
# Exit 77 (skipped) without Xvfb.
set -uo pipefail
app="$1"
web="$2"
if [ -z "${DISPLAY:-}" ] || [ "${TARVO_UNDER_XVFB:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || { echo "no xvfb-run: skipped"; exit 77; }
  TARVO_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
check() {  # check NAME COMMAND...
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok - $name"
  else
    failed=$((failed + 1))
    echo "FAIL - $name"
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit $?
}

mkdir -p "$work/home/Desktop"
HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TARVO_ASSET_DIR="$web" \
  TARVO_FX_URL=https://127.0.0.1:9/v6/latest/USD TARVO_RELAY_RAW= TARVO_RELAY_CORS= TARVO_RELAY_READER= \
  "$app" >"$work/app.log" 2>&1 &
pid=$!

win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name "Tarvo Financial Model" 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.2
done
check "the window opens" test -n "$win"
[ -n "$win" ] || finish

# Pixels in the error box's border colour.
error_pixels() {
  import -window "$win" png:- 2>/dev/null |
    convert - -fill white +opaque "rgb(180,35,24)" -fill black -opaque "rgb(180,35,24)" -negate \
      -format "%[fx:round(mean*w*h)]" info:
}
colours() { import -window "$win" png:- 2>/dev/null | convert - -format "%k" info:; }
windows() { xdotool search --onlyvisible --name . 2>/dev/null | wc -l; }

for _ in $(seq 100); do
  [ "$(colours)" -ge 40 ] 2>/dev/null && break
  sleep 0.2
done
base=$(windows)

# The page takes its shortcuts once it has built itself from the schema; until
# then a key press does nothing, so press again until the dialog shows.
opened=no
for _ in 1 2 3 4 5 6; do
  xdotool key ctrl+shift+s 2>/dev/null
  for _ in $(seq 20); do
    [ "$(windows)" -gt "$base" ] && { opened=yes; break; }
    sleep 0.2
  done
  [ "$opened" = yes ] && break
done
check "save as opens the system dialog" test "$opened" = yes
xdotool key Escape 2>/dev/null
for _ in $(seq 50); do
  [ "$(windows)" -le "$base" ] && break
  sleep 0.2
done
sleep 1
check "the dismissed dialog leaves no error" test "$(error_pixels)" = 0
check "the program still runs" kill -0 "$pid"

# Contrast: filter to one field, put a bad number in it, compute.
xdotool key ctrl+k 2>/dev/null
xdotool type --delay 20 "debt_rate" 2>/dev/null
sleep 0.4
for _ in 1 2 3 4 5 6; do xdotool key Tab 2>/dev/null; sleep 0.05; done
xdotool key ctrl+a 2>/dev/null
xdotool type "x9" 2>/dev/null
xdotool key ctrl+Return 2>/dev/null
shown=0
for _ in $(seq 50); do
  shown=$(error_pixels)
  [ "${shown:-0}" -gt 0 ] && break
  sleep 0.2
done
check "a bad number does show the error box" test "${shown:-0}" -gt 0

if [ -n "${WM_CLOSE:-}" ] && [ -x "$WM_CLOSE" ]; then
  xdotool key ctrl+a 2>/dev/null
  xdotool type "4.4" 2>/dev/null
  "$WM_CLOSE" "$win"
  status=""
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; status=$?; break; }
    sleep 0.2
  done
  pid=""
  check "the close button ends the program" test "$status" = 0
  session="$work/home/.local/share/Tarvo Financial Model/profiles/_last_session.json"
  check "the input typed just before closing is kept" grep -q '"debt_rate":"4.4"' "$session"
fi
finish
