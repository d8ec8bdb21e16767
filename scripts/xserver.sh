# Sourced by the scripts that need an X server of their own:
# `xserver_start [--manager]` starts Xvfb on a display it picks itself
# (-displayfd, so that runs side by side never meet), optionally with
# openbox as the window manager, sets DISPLAY, and stops both on exit.
xserver_pids=()
xserver_work=""
xserver_stop() {
    local pid
    for pid in "${xserver_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "$xserver_work" ] && rm -rf "$xserver_work"
}
xserver_start() {
    xserver_work=$(mktemp -d)
    trap xserver_stop EXIT
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xserver_work/display" 2>/dev/null &
    xserver_pids+=($!)
    local _
    for _ in $(seq 100); do
        [ -s "$xserver_work/display" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$xserver_work/display")"
    # No session bus on this server: nothing is to launch one for it.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vexlin-xserver-bus
    if [ "${1:-}" = --manager ]; then
        openbox --sm-disable >/dev/null 2>&1 &
        xserver_pids+=($!)
        for _ in $(seq 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
            sleep 0.1
        done
    fi
}
