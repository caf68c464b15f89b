#!/usr/bin/env bash
# Printing a student from the desktop window of the real program, on the trial school year: Ctrl+P
# opens the GTK print dialog over the window; cancelling it leaves the window as it was, and
# printing to a file through the dialog's file printer writes a PDF with the student's record.
# A virtual display (Xvfb), a light window manager and a private D-Bus session are started here
# and stopped on exit.
# Usage: desktop_print_test.sh <path of the mireudam program>
set -euo pipefail
program=$(realpath "$1")
session_logs=(program)
source "$(dirname "$0")/desktop_session.sh"

export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
export LOCALAPPDATA="$work/local" HOME="$work" TMPDIR="$work" MRD_BRIDGE_TOKENS="$work/bridge.json"
unset MRD_HEADLESS WAYLAND_DISPLAY
# The file printer writes output.pdf into the program's working folder.
cd "$work"
dbus-run-session -- "$program" --trial >"$work/program.log" 2>&1 &
pids+=($!)

found=""
find_window() { found=$(xdotool search --all --onlyvisible --name "$1" 2>/dev/null | head -1 || true); [ -n "$found" ]; }
wait_for 60 test -s "$MRD_BRIDGE_TOKENS" || fail "no bridge tokens"
wait_for 60 find_window '^미르담' || fail "no main window"
main=$found
port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$MRD_BRIDGE_TOKENS")
main_token=$(sed -n 's/.*"main":"\([0-9a-f]*\)".*/\1/p' "$MRD_BRIDGE_TOKENS")
invoke() {
  curl -s --max-time 60 -H "x-window-token: $main_token" -H 'content-type: application/json' \
       -d "$2" "http://127.0.0.1:$port/invoke/$1"
}
# The start ends with the quick-memo shortcut taken up; the page has asked for its class by then.
status_is() { [ "$(invoke desktop_status '{}')" = "$1" ]; }
wait_for 60 status_is '{"shortcut":"Ctrl+Alt+M"}' || fail "the program did not finish its start"
main_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; }
wait_for 30 main_is_active || xdotool windowactivate --sync "$main" || fail "the main window never got the focus"
# The page needs a moment after the window shows; the first synthetic key only switches the
# server's keyboard to the test device.
sleep 4
xdotool key shift
sleep 1
# Alt+Down opens the roster's first student, whose record the trial has written.
xdotool key alt+Down
sleep 2

dialog_open() { find_window '^(인쇄|Print)$' && [ "$found" != "$main" ]; }
dialog_gone() { ! find_window '^(인쇄|Print)$'; }

# Ctrl+P shows the print dialog; Escape cancels it and the window goes on.
xdotool key ctrl+p
wait_for 30 dialog_open || fail "Ctrl+P showed no print dialog"
dialog=$found
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool key Escape
wait_for 30 dialog_gone || fail "the print dialog stayed after Escape"
[ -n "$(xdotool search --all --onlyvisible --name '^미르담' 2>/dev/null)" ] || fail "the main window went"

# Printed to a file: the dialog's file printer (the only printer here) writes output.pdf, which
# holds the student's record under the sheet's heading and nothing of the workbench.
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key ctrl+p
wait_for 30 dialog_open || fail "the second Ctrl+P showed no print dialog"
dialog=$found
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
sleep 2
# The dialog starts with no printer chosen: a click on the first row of its list, the file
# printer (the only one here), then its Print button.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 80)) $((Y + 75)) click 1
sleep 1
xdotool key alt+p
pdf="$work/output.pdf"
wait_for 60 test -s "$pdf" || fail "nothing was printed to $pdf: $(ls "$work")"
wait_for 30 dialog_gone || fail "the print dialog stayed after printing"
wait_for 30 pdftotext "$pdf" "$work/output.txt" || fail "the printed file is no PDF"
text=$(tr -d ' \n' <"$work/output.txt")
for expected in 학교생활기록부 행동특성및종합의견 자율·자치활동 진로활동 동아리활동; do
  case "$text" in *"$expected"*) ;; *) fail "the printed record lacks 「$expected」: $(head -c 600 "$work/output.txt")" ;; esac
done
grep -qE '[0-9]+번 [^ ]+' "$work/output.txt" || fail "the printed record names no student: $(head -c 600 "$work/output.txt")"
case "$text" in *새대화*) fail "the printed pages show the workbench, not the print view" ;; esac
echo "desktop print: ok"
