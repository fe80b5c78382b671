#!/usr/bin/env bash
# Sets up a Debian 12 machine and runs the monitor's main job against a simulated GSM modem:
# the modem simulator on a pseudo-terminal, an ini that points the monitor at it, the monitor
# in its own program folder (build/demo/), and a stand-in dispatcher that asks it to open the
# modem. The simulated devices then send a position, an input alarm and a parameter answer:
# the tray turns green, then red with the unread notification, whose click opens the unread
# messages. With no display the run uses a virtual one (Xvfb) with Xfce's panel, which hosts the
# monitor's icon as a StatusNotifierItem, and Xfce's notification server, and saves screenshots.
#
# ORVEX_DEMO_SECONDS: how long the monitor runs after the messages (default: until Ctrl-C on a
# terminal, else 10). Ctrl-C, a closed terminal or SIGTERM end the demo as its normal end does.
# ORVEX_DEMO_BUILD: a build folder to run from as it is, without the set-up and the build.
# ORVEX_DEMO_WINDOWS=0: without the window steps.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The window steps find windows by their Russian titles, which xdotool matches only under a
# UTF-8 locale; a machine without one (no LANG at all) gets the one that glibc always has.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi

if [ -z "${ORVEX_DEMO_RUN:-}" ]; then
  # The set-up and the build run here, on the terminal (sudo may ask for a password, Ctrl-C
  # stops them as usual).
  if [ -z "${ORVEX_DEMO_BUILD:-}" ]; then
    bash scripts/deps.sh runtime build demo
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$(nproc)" --target orvex-monitor orvex-modemsim orvex-dispatcher-standin
    export ORVEX_DEMO_BUILD="$root/build"
  fi
  # The demo's programs run in a session of their own, which the terminal's Ctrl-C and hang-up
  # do not reach: they would reach every program at once, the display and the bus under the
  # monitor among them. They reach this script instead, which asks the run to stop as at its
  # normal end: the monitor first, while everything it uses is still there.
  # (Its input stays this one: it waits for Ctrl-C when that is a terminal.)
  ORVEX_DEMO_RUN=1 setsid bash "$0" "$@" <&0 &
  run=$!
  trap 'kill -TERM "$run" 2>/dev/null || true' INT TERM HUP
  status=0
  while :; do
    wait "$run" && status=0 || status=$?
    # A signal ends the wait, not the run: wait again until the run has ended.
    kill -0 "$run" 2>/dev/null || break
  done
  exit "$status"
fi

build=$(cd "$ORVEX_DEMO_BUILD" && pwd)
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cp "$build/app/orvex-monitor" "$demo/orvex-monitor"
export XDG_RUNTIME_DIR="$demo/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
# The desktop's file types and the programs for them come from the demo's own folders.
export XDG_CONFIG_HOME="$demo/xdg/config" XDG_DATA_HOME="$demo/xdg/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

seconds=${ORVEX_DEMO_SECONDS:-}
if [ -z "$seconds" ]; then
  if [ -t 0 ]; then seconds=0; else seconds=10; fi
fi

pids=()
# Stops what the demo started in the reverse order, each before the next: the monitor ends
# while its display, tray, dispatcher and modem are still there.
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  pids=()
}
# A stop asked for from outside (Ctrl-C through the terminal's script, SIGTERM) is the normal
# end, status 0 included.
stop() {
  trap '' INT TERM HUP
  cleanup
  exit 0
}
trap cleanup EXIT
trap stop INT TERM HUP

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # The dispatcher link needs a session bus: the demo has one of its own, stopped last. What
  # it and the services it starts say goes to its log.
  dbus-daemon --session --nofork --print-address=3 3>"$demo/bus-address" >"$demo/bus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$demo/bus-address" ] && break; sleep 0.1; done
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$demo/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
fi

if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x768x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  # A window manager, so that the windows get frames and titles as on a desktop.
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  # Xfce's panel along the top with its notification area at the right end, and Xfce's
  # notification server showing in the bottom right corner; their settings live in the demo's
  # own folder, read by a settings daemon of the demo's own.
  xfconf="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
  mkdir -p "$xfconf"
  cat >"$xfconf/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
XML
  cat >"$xfconf/xfce4-notifyd.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-notifyd" version="1.0">
  <property name="notify-location" type="uint" value="3"/>
</channel>
XML
  /usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
  xfce4-panel --disable-wm-check >"$demo/panel.out" 2>&1 &
  pids+=($!)
  /usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd >"$demo/notifyd.out" 2>&1 &
  pids+=($!)
  sleep 2
  virtual=1
fi

shot() {
  if [ "${virtual:-0}" = 1 ]; then
    import -window root "$demo/$1.png" 2>/dev/null && echo "   screenshot: $demo/$1.png"
  fi
}

# The monitor's icon is the only one in the panel's notification area, at its right end.
tray_icon_click() {
  local WIDTH HEIGHT X Y SCREEN WINDOW panel
  panel=$(xdotool search --onlyvisible --class xfce4-panel | head -1 || true)
  [ -n "$panel" ] || { echo "   no panel to click"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$panel")"
  xdotool mousemove $((X + WIDTH - 16)) $((Y + HEIGHT / 2)) click "$1"
}

# Opens the monitor's tray menu and presses KEYS in it (on the demo's own display only).
tray_menu() {
  tray_icon_click 3 || return 0
  sleep 0.5
  xdotool key "$@"
}

# The monitor's visible window whose title begins with `$1`; waits up to 5 s. Titles are
# compared here, not by xdotool's pattern, which does not take Cyrillic text.
monitor_window() {
  local window
  for _ in $(seq 50); do
    for window in $(xdotool search --onlyvisible --pid "$monitor" --name '' 2>/dev/null); do
      [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "$1"* ]] && { echo "$window"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# The notification server's window of the monitor's notification; waits up to 5 s.
notification_window() {
  local window
  for _ in $(seq 50); do
    window=$(xdotool search --onlyvisible --class xfce4-notifyd 2>/dev/null | head -1 || true)
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.1
  done
  return 1
}

# The simulated modem: SIM ready, registered with an operator two seconds after start.
modem_link="$demo/ttyModem"
modem_control="$demo/modem.sock"
"$build/tools/modemsim/orvex-modemsim" --link "$modem_link" --control "$modem_control" \
  --exec "register 2000 SimNet" >"$demo/modemsim.out" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 50); do [ -S "$modem_control" ] && break; sleep 0.1; done
modem() { printf '%s\n' "$1" | socat -t 2 - "UNIX-CONNECT:$modem_control" >/dev/null; }

cat >"$demo/OrvexMonitor.ini" <<INI
[COMMON]
PhonePort=$modem_link
PinCode=
AutoConnect=0
CheckPin=0
WriteDebugLog=1

[VISUAL]
ShowNotify=1
INI

# The stand-in dispatcher, driven through a pipe.
mkfifo "$demo/dispatcher.in"
"$build/tools/dispatcher/orvex-dispatcher-standin" <"$demo/dispatcher.in" >"$demo/dispatcher.out" 2>&1 &
pids+=($!)
exec 3>"$demo/dispatcher.in"

echo "1. the monitor starts: $demo/orvex-monitor (ini, log and trace in $demo)"
"$demo/orvex-monitor" &
pids+=($!)
monitor=${pids[-1]}
sleep 3
shot 1-started

echo "2. the dispatcher asks the monitor to open the modem"
echo "command 0" >&3
for _ in $(seq 100); do grep -q '^notice 1 ' "$demo/dispatcher.out" 2>/dev/null && break; sleep 0.1; done
sleep 1
shot 2-modem-open

echo "3. the devices report: a position, an input alarm, a parameter answer"
modem "cmt +79001234567 12345 141530.000,a,5545.1234,n,03737.5678,e,12.5,270.0,050324"
modem "cmti +79001234568 12346 input 2:101500:101459.000,a,5545.1234,n,03737.5678,e,0,0,050324"
modem "cmt +79001234569 12347 periodwr=60;"
sleep 3
shot 3-unread

echo "4. a click on the unread notification opens the unread messages"
if [ "${virtual:-0}" = 1 ]; then
  if notice=$(notification_window); then
    # Xfce's server shows the click ("Открыть") as the button at the notification's bottom right.
    eval "$(xdotool getwindowgeometry --shell "$notice")"
    xdotool mousemove --window "$notice" $((WIDTH - 55)) $((HEIGHT - 30)) click 1
    if unread=$(monitor_window "Непрочитанные сообщения"); then
      sleep 1
      shot 4-unread-messages
      # Closed, the window marks the messages read: the icon goes back to green.
      xdotool windowactivate --sync "$unread" 2>/dev/null || true
      xdotool key alt+F4 || true
      sleep 1
      shot 4-read
    else
      echo "   the click opened no window"
    fi
  else
    echo "   no notification shows"
  fi
fi

echo "   the SMS log holds $(( $(stat -c %s "$demo/OrvexMonitor.log" 2>/dev/null || echo 0) / 200 )) records;" \
  "the dispatcher got $(grep -c '^notice' "$demo/dispatcher.out" 2>/dev/null || echo 0) notices"

# The windows' steps: each fragment in scripts/demo-steps/ (in name order) drives the running
# monitor (its pid in $monitor, its folder in $demo, the modem through `modem`, the dispatcher
# through fd 3) and saves its screenshots with `shot NAME`.
if [ "${ORVEX_DEMO_WINDOWS:-1}" != 0 ]; then
  shopt -s nullglob
  for step in scripts/demo-steps/*.sh; do
    # shellcheck source=/dev/null
    source "$step"
  done
  shopt -u nullglob
fi

# The waits below end at once on a stop from outside.
if [ "$seconds" = 0 ]; then
  echo "the monitor runs in the tray; Ctrl-C in this terminal ends the demo"
  wait "$monitor"
else
  echo "the monitor runs for ${seconds}s; Ctrl-C in this terminal ends the demo sooner"
  sleep "$seconds" &
  pids+=($!)
  wait $!
  echo "the demo ends after ${seconds}s"
fi
