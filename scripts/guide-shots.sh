#!/bin/sh
# Makes the user guide's screenshots (data/guide/*.png) from the real
# program: a private Xvfb with openbox and a tray, the local demo mail
# system, and Mirla on a throwaway settings folder, driven with xdotool.
# Run after a build: scripts/guide-shots.sh [build folder, default build]
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$build/bin
out=data/guide
work=$(mktemp -d "${TMPDIR:-/tmp}/mirla-guide.XXXXXX")
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids="$pids $!"
i=0
until [ -s "$work/display" ]; do i=$((i + 1)); [ $i -lt 100 ] || exit 1; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export XDG_CONFIG_HOME="$work/xdg-config" XDG_DATA_HOME="$work/xdg-data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
openbox >/dev/null 2>&1 &
pids="$pids $!"
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids="$pids $!"

"$bin/mirla-demo-servers" --config-dir "$work/config" >"$work/servers.out" &
pids="$pids $!"
i=0
until grep -q '^ready' "$work/servers.out" 2>/dev/null; do i=$((i + 1)); [ $i -lt 300 ] || exit 1; sleep 0.1; done
# The window where the guide's pictures expect it.
sed -i 's/^posX = .*/posX = 40\r/; s/^posY = .*/posY = 40\r/' "$work/config/Mirla.ini"

"$bin/mirla" --config-dir "$work/config" >/dev/null 2>&1 &
pids="$pids $!"
sleep 6   # start, first check of the demo accounts

shot() { # name x y w h
  import -window root "$work/root.png"
  convert "$work/root.png" -crop "$4x$5+$2+$3" +repage "$out/$1.png"
}
window() { xdotool search --onlyvisible --name "$1" | head -1; }

mkdir -p "$out"
main=$(window '^MIRLA')
eval "$(xdotool getwindowgeometry --shell "$main")"
# The check button (the Default skin's third button) counts the demo mail.
xdotool mousemove $((X + 206)) $((Y + 22)) click 1
sleep 4
xdotool mousemove $((X + 120)) $((Y + 150))
sleep 1
shot window $((X - 10)) $((Y - 10)) $((WIDTH + 20)) $((HEIGHT + 20))

# A double click on the envelope opens the viewer on the first message.
xdotool mousemove $((X + 30)) $((Y + 30)) click --repeat 2 --delay 80 1
sleep 4
viewer=$(xdotool search --onlyvisible --class mirla | while read w; do
  [ "$w" = "$main" ] || { eval "$(xdotool getwindowgeometry --shell "$w")"; [ "$WIDTH" -gt 300 ] && echo "$w"; }
done | head -1)
if [ -n "$viewer" ]; then
  eval "$(xdotool getwindowgeometry --shell "$viewer")"
  shot viewer $((X - 10)) $((Y - 10)) $((WIDTH + 20)) $((HEIGHT + 20))
  # The window manager's close runs the viewer's own close command.
  xdotool windowactivate --sync "$viewer" key alt+F4
  sleep 2
fi
eval "$(xdotool getwindowgeometry --shell "$main")"

xdotool mousemove $((X + 30)) $((Y + 30)) click 3
sleep 0.8
shot menu $((X - 10)) $((Y - 10)) 300 260
xdotool key Escape
sleep 0.3

# The options dialog: its first entry.
xdotool mousemove $((X + 30)) $((Y + 30)) click 3
sleep 0.8
xdotool key Down Return
sleep 1.5
dialog=$(window '組態')
eval "$(xdotool getwindowgeometry --shell "$dialog")"
# xdotool reports openbox's frame position shifted by its border: the
# client area starts `client` pixels above Y, the title bar `frame` above that.
client=25
frame=22
top=$((Y - client - frame - 2))
shot options-general $((X - 6)) $top 517 $((386 + frame + 6))
# The tabs sit on the banner, one every 25 pixels from 120.
xdotool mousemove $((X + 40)) $((Y - client + 120 + 25 + 9)) click 1
sleep 0.8
shot options-accounts $((X - 6)) $top 517 $((386 + frame + 6))
xdotool key Escape
sleep 0.5
echo "guide pictures written to $out"
