#!/usr/bin/env bash
# prosil with the shipped HTML template: one self-contained page per scan
# file that the engine demo stored (grades, measurements and a plot of every
# scan's reflectance profile), written to demo-reports/ in the bin folder.
set -euo pipefail
cd "$BIN"
mkdir -p demo-reports
echo "prosil -t report.html -o demo-reports demo-*.scn"
./prosil -t report.html -o demo-reports demo-*.scn
echo
echo "HTML reports (open them in a browser):"
for f in demo-*.scn; do
  echo "  $BIN/demo-reports/${f%.scn}.html"
done
