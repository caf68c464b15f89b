#!/usr/bin/env bash
# Builds the benchmarks in a Release folder and runs them; each prints its figures beside its
# floor (the bare engine or server it is measured against) and the ratio, and the rows of the
# summary (bench/bench_row.h). At the end one table holds every row with its floor, ratio, goal,
# rounds, spread and the machine's 1-minute load when its benchmark started; the script exits
# non-zero when a row misses its goal or a benchmark fails.
# Usage: scripts/bench.sh [build-folder] [--quick]
#   --quick: one tiny round of each (checks that they build and run; the figures mean nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/rel"}
quick=${2:-}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREUDAM_BUILD_BENCH=ON \
    >/dev/null
fi
targets=(mireudam_lint_bench mireudam_masking_bench mireudam_bridge_bench mireudam_list_answer_bench
  mireudam_record_list_bench
  mireudam_store_bench mireudam_neis_bench mireudam_xlsx_read_bench mireudam_import_bench
  mireudam_import_archive_bench mireudam_start_bench mireudam_class_report_bench
  mireudam_mcp_server_bench mireudam_agent_turn_bench mireudam_fake_tool
  mireudam_handocr_bench mireudam_ocr_bench mireudam_scan_bench mireudam_page_fields_bench
  mireudam_batch_measures_bench)
cmake --build "$build" --target "${targets[@]}"
export MIREUDAM_FAKE_TOOL="$build/tests/mireudam_fake_tool"
if [ "$quick" = "--quick" ]; then
  "$build/bench/mireudam_lint_bench" run >/dev/null
  "$build/bench/mireudam_masking_bench" 1 >/dev/null
  "$build/bench/mireudam_bridge_bench" 4 >/dev/null
  "$build/bench/mireudam_list_answer_bench" 1 >/dev/null
  "$build/bench/mireudam_start_bench" 1 >/dev/null
  "$build/bench/mireudam_class_report_bench" 1 >/dev/null
  "$build/bench/mireudam_mcp_server_bench" 50 >/dev/null
  "$build/bench/mireudam_agent_turn_bench" 1 >/dev/null
  "$build/bench/mireudam_handocr_bench" 1 >/dev/null
  "$build/bench/mireudam_ocr_bench" 1 >/dev/null
  "$build/bench/mireudam_scan_bench" 2 >/dev/null
  "$build/bench/mireudam_page_fields_bench" 1 >/dev/null
  "$build/bench/mireudam_batch_measures_bench" 1 >/dev/null
  if command -v node >/dev/null; then
    cmake --build "$build" --target mireudam
    node "$root/bench/page_search_bench.mjs" "$build/mireudam" --quick >/dev/null
    node "$root/bench/page_start.mjs" "$build/mireudam" 1 >/dev/null
    cmake --build "$build" --target fake_ai_server
    node "$root/bench/page_picture_bench.mjs" "$build/mireudam" "$build/tests/fake_ai_server" --quick >/dev/null
    node "$root/bench/page_scan_bench.mjs" "$build/mireudam" --quick >/dev/null
  fi
  exit 0  # the store bench writes a five-year data folder: not quick
fi
# A benchmark that misses one of its own targets exits with a failure; the others still run,
# and the script's exit tells that one missed. Each benchmark's rows are kept with the load at
# its start.
missed=0
rows=$(mktemp)
output=$(mktemp)
trap 'rm -f "$rows" "$output"' EXIT
bench() {
  local status=0 load
  load=$(cut -d' ' -f1 /proc/loadavg)
  "$@" 2>&1 | tee "$output" || status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "($(basename "$1") exited with $status: a target is missed or it failed)"
    missed=1
  fi
  grep '^row|' "$output" | sed "s/\$/|$load/" >>"$rows" || true
}
echo "== lint"
bench "$build/bench/mireudam_lint_bench"
echo "== masking"
bench "$build/bench/mireudam_masking_bench"
echo "== page bridge"
bench "$build/bench/mireudam_bridge_bench"
echo "== start to first answer (the program on an empty folder, headless)"
bench "$build/bench/mireudam_start_bench"
echo "== draft check of a class (35 students, 5 sections)"
bench "$build/bench/mireudam_class_report_bench"
echo "== tool server round trip (beside a bare HTTP echo)"
bench "$build/bench/mireudam_mcp_server_bench"
echo "== agent turn: chat_agent with 20 tool calls through the fake Claude Code"
bench "$build/bench/mireudam_agent_turn_bench"
echo "== handwriting recognition and page owners"
bench "$build/bench/mireudam_handocr_bench"
bench "$build/bench/mireudam_ocr_bench"
echo "== scan read page by page (beside the bare reading of the same pages)"
bench "$build/bench/mireudam_scan_bench"
echo "== page measures of a read form page (beside one bare reading)"
bench "$build/bench/mireudam_page_fields_bench"
echo "== batch measures of a scan's page analysis (beside the bare readings of its 40 pages)"
bench "$build/bench/mireudam_batch_measures_bench"
echo "== student list answer"
bench "$build/bench/mireudam_list_answer_bench"
echo "== class_list and chat_get round trips (writes a synthetic five-year data folder)"
bench "$build/bench/mireudam_record_list_bench"
if command -v node >/dev/null; then
  cmake --build "$build" --target mireudam fake_ai_server
  echo "== page start: an empty folder, then the five-year data folder (the program headless and Chromium)"
  bench node "$root/bench/page_start.mjs" "$build/mireudam" 9
  bench node "$root/bench/page_start.mjs" "$build/mireudam" 9 --data "$build/bench/mireudam_store_bench"
  echo "== page first opening of a 300-message conversation (beside 300 plain paragraphs)"
  MRD_ROUNDS=9 bench node "$root/bench/page_conversation_bench.mjs" "$build/mireudam"
  echo "== page search over a class of 300 files (the program headless and Chromium)"
  bench node "$root/bench/page_search_bench.mjs" "$build/mireudam"
  echo "== page pictures for the AI: 20 A4 pages and a tall photo (the program headless, Chromium, the fake AI)"
  bench node "$root/bench/page_picture_bench.mjs" "$build/mireudam" "$build/tests/fake_ai_server"
  echo "== page scans: a 20-page PDF of form pages scanned from the page beside the bridge's floor"
  bench node "$root/bench/page_scan_bench.mjs" "$build/mireudam"
fi
echo "== record store (writes a synthetic five-year data folder in the temporary folder)"
bench "$build/bench/mireudam_store_bench"
echo "== NEIS workbooks (a LibreOffice twin when soffice is installed)"
bench "$build/bench/mireudam_neis_bench"
echo "== reading a large workbook against SheetJS (needs node and ui/node_modules)"
bench "$build/bench/mireudam_xlsx_read_bench"
echo "== import back into the same folder (writes a five-year data folder with 200 materials)"
bench "$build/bench/mireudam_import_bench"
echo "== reading export archives of 1 and 2 GiB of originals (needs about 6 GiB free)"
bench "$build/bench/mireudam_import_archive_bench"

echo
echo "== summary ($(nproc) CPUs; load: the 1-minute load average when the row's benchmark started)"
{
  echo "path|figure|floor|ratio|goal|rounds|spread|result|load"
  cut -d'|' -f2- "$rows"
} | awk -F'|' '{ line = "|"; for (i = 1; i <= NF; i++) line = line " " $i " |"; print line
                 if (NR == 1) { line = "|"; for (i = 1; i <= NF; i++) line = line "---|"; print line } }'
if grep -q '|missed|' "$rows"; then missed=1; fi
exit "$missed"
