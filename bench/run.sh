#!/usr/bin/env bash
# Builds the benchmark tools, generates a 100 MiB file and one at the import's size limit (once; they
# are kept in the work folder) and measures both, then the delete, finding and comparison benchmark,
# the report-data benchmark, the triage commands over a scan of 20,000 findings, the PDF export
# against the bare browser (a small document, then the two biggest templates at 5,000 findings as the
# report window sends them), then
# the composition of a report document in the page.
#   ORVANTA_BENCH_BUILD_DIR  build folder (default build-bench, a release build)
#   ORVANTA_BENCH_WORK_DIR   where the files and the scratch databases go (default: build folder/bench-data)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORVANTA_BENCH_BUILD_DIR:-$here/build-bench}
work=${ORVANTA_BENCH_WORK_DIR:-$build/bench-data}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target orvanta-invoke nessus-bench-generate nessus-bench-import nessus-bench-delete nessus-bench-report \
  nessus-bench-triage vault-bench-screens pdf-bench-export
mkdir -p "$work"
[ -f "$work/synthetic-100MiB.nessus" ] || "$build/bench/nessus-bench-generate" "$work/synthetic-100MiB.nessus" 100MiB
[ -f "$work/synthetic-limit.nessus" ] || "$build/bench/nessus-bench-generate" "$work/synthetic-limit.nessus" 524288000
[ -f "$work/synthetic-triage.nessus" ] ||
  "$build/bench/nessus-bench-generate" "$work/synthetic-triage.nessus" 500MiB --plugins 20000
echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)," \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
"$build/bench/nessus-bench-import" --work "$work" --runs "${ORVANTA_BENCH_RUNS:-1}" \
  "$work/synthetic-100MiB.nessus" "$work/synthetic-limit.nessus"
"$here/bench/import_vs_parse.py" --build "$build" --work "$work" --runs "${ORVANTA_BENCH_RUNS:-3}" --no-iterparse \
  "$work/synthetic-limit.nessus"
"$here/bench/import_vs_parse.py" --build "$build" --work "$work" --runs "${ORVANTA_BENCH_RUNS:-3}" \
  "$work/synthetic-100MiB.nessus"
"$build/bench/nessus-bench-delete" --work "$work" --runs "${ORVANTA_BENCH_RUNS:-1}"
"$build/bench/nessus-bench-report" --work "$work" --runs "${ORVANTA_BENCH_RUNS:-3}"
"$build/bench/vault-bench-screens" --work "$work" --runs "${ORVANTA_BENCH_RUNS:-3}"
"$build/bench/nessus-bench-triage" --work "$work" --runs "${ORVANTA_BENCH_RUNS:-5}" "$work/synthetic-triage.nessus"
"$build/bench/pdf-bench-export" --work "$work" --runs "${ORVANTA_BENCH_PDF_RUNS:-5}"
# The two biggest report documents at 5,000 findings, composed by the page and read back as the report
# window's Export PDF sends them (needs frontend/node_modules).
(cd "$here/frontend" && node scripts/write-report-documents.mjs --findings 5000 --hosts 1000 --out "$work/documents" \
  --as-sent vulnerability_assessment findings_by_host)
"$build/bench/pdf-bench-export" --work "$work" --runs 1 --html "$work/documents/vulnerability_assessment.html" \
  --html "$work/documents/findings_by_host.html"
# Composing a 1,000-finding report in the page (needs frontend/node_modules: npm ci in frontend/).
(cd "$here/frontend" && npx vitest bench --run src/features/reports/documents/composeReport.bench.ts)
