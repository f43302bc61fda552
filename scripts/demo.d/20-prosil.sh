#!/usr/bin/env bash
# prosil: the report of every scan file that the engine demo stored, filled
# in through the shipped plain-text template.
set -euo pipefail
cd "$BIN"
echo "prosil -t plain.txt demo-*.scn"
echo
./prosil -t plain.txt demo-*.scn
