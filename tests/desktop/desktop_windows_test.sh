#!/usr/bin/env bash
# The desktop windows of the real program, on a virtual display (Xvfb) with a light window
# manager and a private D-Bus session, all started here and stopped on exit.
# Usage: desktop_windows_test.sh <path of the mireudam program>
set -euo pipefail
program=$1
session_logs=(program second restart program2)
source "$(dirname "$0")/desktop_session.sh"

# The desktop's program for text files is a script of this test that notes the path it got.
export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat >"$work/fake-opener.sh" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened.txt"
SH
chmod 700 "$work/fake-opener.sh"
cat >"$XDG_DATA_HOME/applications/fake-opener.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Fake opener
Exec=$work/fake-opener.sh %f
MimeType=text/plain;
NoDisplay=true
DESKTOP
cat >"$work/fake-browser.sh" <<SH
printf '%s\n' "\$1" >>"$work/browser.txt"
SH
chmod 700 "$work/fake-browser.sh"
cat >"$XDG_DATA_HOME/applications/fake-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Fake browser
Exec=$work/fake-browser.sh %u
MimeType=x-scheme-handler/https;x-scheme-handler/http;
NoDisplay=true
DESKTOP
printf '[Default Applications]\ntext/plain=fake-opener.desktop\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

export LOCALAPPDATA="$work/local" HOME="$work" TMPDIR="$work" MRD_BRIDGE_TOKENS="$work/bridge.json"
unset MRD_HEADLESS WAYLAND_DISPLAY
dbus-run-session -- "$program" >"$work/program.log" 2>&1 &
session=$!
pids+=($session)

window_of() { xdotool search --all --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true; }
# A search can miss a window while others come and go, so the id is taken in the waiting loop.
found=""
find_window() { found=$(window_of "$1"); [ -n "$found" ]; }
wait_for 60 test -s "$MRD_BRIDGE_TOKENS" || { cat "$work/program.log"; fail "no bridge tokens"; }
wait_for 60 find_window 미르담 || fail "no main window"
main=$found

# Main window: 1280 x 800, centred on 1920 x 1080, at least 1024 x 680.
read -r width height < <(xwininfo -id "$main" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
[ "$width" = 1280 ] && [ "$height" = 800 ] || fail "main window is ${width}x${height}"
xprop -id "$main" WM_NORMAL_HINTS | grep -q 'minimum size: 1024 by 680' || fail "no minimum size"
[ -z "$(window_of '3초 메모')" ] || fail "the memo window shows at start"

port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$MRD_BRIDGE_TOKENS")
main_token=$(sed -n 's/.*"main":"\([0-9a-f]*\)".*/\1/p' "$MRD_BRIDGE_TOKENS")
invoke() {
  curl -s --max-time 60 -H "x-window-token: $main_token" -H 'content-type: application/json' \
       -d "$2" "http://127.0.0.1:$port/invoke/$1"
}

# The shortcut shows the memo window (560 x 130); pressing it again keeps one window.
status_is() { [ "$(invoke desktop_status '{}')" = "$1" ]; }
wait_for 30 status_is '{"shortcut":"Ctrl+Alt+M"}' \
  || fail "shortcut not registered: $(invoke desktop_status '{}')"
# The memo hides when it loses focus, so the key is pressed only once the window manager has
# settled focus on the main window and the hidden memo window has been made.
main_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; }
memo_is_made() { [ -n "$(xdotool search --all --name '^3초 메모$' 2>/dev/null)" ]; }
wait_for 30 main_is_active || fail "the main window never got the focus"
wait_for 30 memo_is_made || fail "the memo window was not made at start"
# The first synthetic key switches the server's keyboard to the test device, and the program
# then takes its shortcut up anew; a key arriving in that gap would be lost, so one harmless key
# goes first.
xdotool key shift
sleep 1
xdotool key ctrl+alt+m
wait_for 30 find_window '3초 메모' || fail "Ctrl+Alt+M did not show the memo window"
memo=$found
# The window manager may map the window before its size request has been applied: the size is
# read until it settles.
size_of() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
memo_size_is() { [ "$(size_of "$memo")" = "$1" ]; }
wait_for 10 memo_size_is 560x130 || fail "memo window is $(size_of "$memo")"
xprop -id "$memo" _NET_WM_STATE | grep -q '_NET_WM_STATE_ABOVE' || fail "memo not above others"
xprop -id "$memo" _NET_WM_STATE | grep -q '_NET_WM_STATE_SKIP_TASKBAR' || fail "memo in the taskbar"
# Pressed again while it shows: still one memo window, counted below once the window has been
# used and hidden (a second window made by this press would exist by then, hidden or not).
xdotool key ctrl+alt+m

# A line typed into the memo window is saved as a memo note of student 2 of the class, and the
# window hides again.
field() { /usr/bin/python3 -c "import json,sys; print(json.load(sys.stdin)[\"$1\"])"; }
student() {
  invoke student_save "{\"input\":{\"name\":\"$2\",\"schoolYear\":2026,\"grade\":2,\"ban\":3,\"no\":$1}}" | field id
}
first=$(student 1 김가람)
second=$(student 2 이나래)
invoke class_save "{\"input\":{\"name\":\"2학년 3반\",\"kind\":\"homeroom\",\"schoolYear\":2026,\"grade\":2,\"ban\":3,\"memberIds\":[\"$first\",\"$second\"]}}" \
  | grep -q '"id"' || fail "the class was not saved"
# Calling the window up again loads the new class, and a line typed there at once, while the
# window may still be reloading, is saved.
has_memo() { invoke note_list "{\"query\":{\"studentId\":\"$second\"}}" | grep -q '"evidence":"2 memo test"'; }
memo_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$memo" ]; }
xdotool key ctrl+alt+m
wait_for 30 find_window '3초 메모' || fail "Ctrl+Alt+M did not show the memo window again"
wait_for 30 memo_is_active || fail "the memo window did not get the focus"
xdotool type --delay 40 '2 memo test'
xdotool key Return
wait_for 30 has_memo || fail "the memo was not saved for student 2: $(invoke note_list '{"query":{}}')"
memo_hidden() { [ -z "$(window_of '3초 메모')" ]; }
wait_for 30 memo_hidden || fail "the memo window stayed after saving"
[ "$(xdotool search --all --name '^3초 메모$' | wc -l)" -le 1 ] || fail "a second memo window"

# The copy-and-paste provider: the masked prompt goes onto the CLIPBOARD selection, the chat site
# opens in the default browser, and an answer another client puts on the clipboard is read back.
prepared=$(invoke ai_prepare "{\"input\":{\"studentId\":\"$first\",\"sectionKey\":\"club\",\"templateId\":\"polish_basic\",\"noteIds\":[],\"currentText\":\"김가람은 이나래와 동아리 발표를 준비함.\",\"extraInstruction\":\"\",\"providerId\":\"clipboard\"}}")
request=$(printf '%s' "$prepared" | field requestId)
nonce=$(printf '%s' "$prepared" | field nonce)
answer=$(invoke ai_clipboard_send "{\"requestId\":\"$request\",\"openSite\":true}")
[ "$answer" = null ] || fail "ai_clipboard_send answered $answer"
xclip -selection clipboard -o >"$work/copied.txt"
same_prompt() {
  printf '%s' "$prepared" | /usr/bin/python3 -c \
    'import json,sys; sys.exit(json.load(sys.stdin)["scrubbedPreview"] != open(sys.argv[1], encoding="utf-8").read())' \
    "$work/copied.txt"
}
same_prompt || fail "the clipboard holds $(head -c 300 "$work/copied.txt")"
! grep -qE '가람|나래' "$work/copied.txt" || fail "a student's name reached the clipboard"
wait_for 30 test -s "$work/browser.txt" || fail "no chat site was opened"
case "$(head -1 "$work/browser.txt")" in https://*) ;; *) fail "the browser got $(cat "$work/browser.txt")" ;; esac
printf '<<<MRD:BEGIN:%s>>>\n다듬은 글입니다.\n<<<MRD:END:%s>>>' "$nonce" "$nonce" | xclip -selection clipboard -i
pasted=$(invoke ai_clipboard_paste "{\"requestId\":\"$request\",\"acceptWithoutMarkers\":false}" | field text)
[ "$pasted" = "다듬은 글입니다." ] || fail "the paste read $pasted"

# Full screen and zoom of the main window.
[ "$(invoke window_control '{"input":{"action":"fullscreen"}}')" = true ] || fail "fullscreen on"
wait_for 30 sh -c "xprop -id $main _NET_WM_STATE | grep -q FULLSCREEN" || fail "not full screen"
[ "$(invoke window_control '{"input":{"action":"fullscreen"}}')" = false ] || fail "fullscreen off"
[ "$(invoke window_control '{"input":{"action":"zoom","scale":0.3}}')" = false ] || fail "zoom"
[ "$(invoke window_control '{"input":{"action":"zoom"}}' | head -c 12)" = '"invalid arg' ] \
  || fail "zoom without scale"

# A material opens in the desktop's program for its type, from the read-only copy in the private
# temporary folder; without any program for the type the command says so.
material=$(invoke material_add '{"input":{"classId":"","name":"메모.txt","kind":"txt","size":0,"pages":0,"status":"ok","text":"안녕","folder":{"kind":"shared"},"bytes":"7JWI64WV"}}' | field id)
answer=$(invoke file_open "{\"id\":\"$material\"}")
[ "$answer" = null ] || fail "file_open answered $answer"
wait_for 30 test -s "$work/opened.txt" || fail "the program for text files was not started"
copy="$work/mireudam-$(id -u)/MireuDam-open/$material/메모.txt"
[ "$(head -1 "$work/opened.txt")" = "$copy" ] || fail "the program got $(head -1 "$work/opened.txt")"
[ "$(stat -c %a "$copy")" = 400 ] || fail "the copy is not read-only"
rm "$XDG_DATA_HOME/applications/fake-opener.desktop"
# Other programs of the machine that take text files are set aside too.
others=$(grep -l 'text/plain' /usr/share/applications/*.desktop 2>/dev/null | xargs -r -n1 basename | tr '\n' ';')
printf '[Removed Associations]\ntext/plain=fake-opener.desktop;%s\n' "$others" >"$XDG_CONFIG_HOME/mimeapps.list"
no_program() { [ "$(invoke file_open "{\"id\":\"$material\"}")" = '"이 파일을 열 프로그램이 PC에 없어요."' ]; }
wait_for 30 no_program || fail "without a program file_open answered $(invoke file_open "{\"id\":\"$material\"}")"

# A second start hands over to the running one and ends with 0.
"$program" >"$work/second.log" 2>&1 || fail "the second start ended with $?"

# Closing the window ends the program (no tray host here); a start at once waits for that end
# and then shows its own window instead of handing over to the copy that is going away.
xdotool windowactivate --sync "$main" && xdotool key alt+F4
rm -f "$MRD_BRIDGE_TOKENS"
dbus-run-session -- "$program" >"$work/restart.log" 2>&1 &
restart=$!
pids+=($restart)
for _ in $(seq 1 300); do kill -0 "$session" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$session" 2>/dev/null; then fail "closing the window did not end the program"; fi
wait "$session" || fail "the closed program ended with $?"
kill -0 "$restart" 2>/dev/null || { cat "$work/restart.log" >&2; fail "the start after closing ended"; }
wait_for 60 test -s "$MRD_BRIDGE_TOKENS" || { cat "$work/restart.log" >&2; fail "no tokens after the restart"; }
wait_for 60 find_window 미르담 || fail "no main window after closing and starting again"
port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$MRD_BRIDGE_TOKENS")
main_token=$(sed -n 's/.*"main":"\([0-9a-f]*\)".*/\1/p' "$MRD_BRIDGE_TOKENS")

# Quit through the page's command ends the program with 0, once the new copy has finished its
# start (its shortcut is taken up in the last step of it).
wait_for 30 status_is '{"shortcut":"Ctrl+Alt+M"}' \
  || fail "the restarted program did not finish its start: $(invoke desktop_status '{}')"
answer=$(invoke window_control '{"input":{"action":"quit"}}' || true)
[ "$answer" = false ] || fail "quit answered: $answer"
for _ in $(seq 1 300); do kill -0 "$restart" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$restart" 2>/dev/null; then fail "the program did not end"; fi
wait "$restart" || fail "the program ended with $?"

# With closeToTray off, closing the main window asks the page to quit; the page writes what waits
# and answers at once, so the program ends within 3 s, well before the core's own end after 5 s.
settings=$(/usr/bin/python3 - "$work/local" <<'PY'
import json, pathlib, sys
found = next(pathlib.Path(sys.argv[1]).rglob("settings.json"))
print(found)
PY
)
/usr/bin/python3 - "$settings" <<'PY'
import json, sys
path = sys.argv[1]
data = json.load(open(path))
data.setdefault("workbench", {})["closeToTray"] = False
json.dump(data, open(path, "w"))
PY
rm -f "$MRD_BRIDGE_TOKENS"
dbus-run-session -- "$program" >"$work/program2.log" 2>&1 &
session=$!
pids+=($session)
wait_for 60 test -s "$MRD_BRIDGE_TOKENS" || fail "no bridge tokens after the restart"
wait_for 60 find_window 미르담 || fail "no main window after the restart"
main=$found
# The page runs about a second after the window shows; its start asks for the settings.
sleep 4
xdotool windowactivate --sync "$main" 2>/dev/null || true
started=$(date +%s%3N)
xdotool key alt+F4
for _ in $(seq 1 200); do kill -0 "$session" 2>/dev/null || break; sleep 0.025; done
ended=$(date +%s%3N)
kill -0 "$session" 2>/dev/null && fail "closing the main window did not end the program within 5 s"
wait "$session" || fail "the program ended with $? after closing"
[ $((ended - started)) -le 3000 ] || fail "the page did not answer the quit request ($((ended - started)) ms)"
echo "desktop windows: ok"
