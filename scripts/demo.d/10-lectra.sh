#!/usr/bin/env bash
# lectra once, on the simulated reader: it sweeps an EAN-13 printed with bars
# 0.2 module too wide, back and forth, now and then missing the symbol, until
# lectra has a run it can keep. The saved file goes to an opener that needs
# no desktop (it shows what it was asked to open), then to prosil when prosil
# has been built. BIN is the release bin folder.
set -euo pipefail
bin="${BIN:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

settings="$work/config/Zanmor/Verifier"
mkdir -p "$settings" "$work/tmp" "$work/opener"
cat > "$settings/verifier.ini" <<EOF
[Application]
CalibFile=$work/calibration.ini
DecodeConfig=$bin/mervo.ini
EOF
printf '[Calibration]\ncalmin=1280\ncalmax=62720\n' > "$work/calibration.ini"
cat > "$settings/reader.ini" <<EOF
[Reader]
source=synthetic
[Synthetic]
symbology=EANX
data=501234567890
ink_spread=0.2
[Sweeps]
rate=100
miss=0.1
seed=7
EOF
cat > "$work/opener/xdg-open" <<'EOF'
#!/bin/sh
echo "(the verifier application would now show $1)"
EOF
chmod +x "$work/opener/xdg-open"

echo "lectra: quick scan of an EAN-13 printed with bars 0.2 module too wide (simulated reader)"
XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" PATH="$work/opener:$PATH" "$bin/lectra"

# What the saved file holds, from its text: the scans kept and the overall
# grades and gain of their average.
scan="$work/tmp/lectra.scn"
awk -F'[=, ]' '
  /^psp=/ && !psp { psp = 1; printf "  saved %s scans of one symbol\n", $3 }
  /^tip=/ && !tip { tip = 1; printf "  average bar gain %+.3f module (printed +0.200)\n", $2 }
  /^app=/ && !app { app = 1; printf "  overall grade %.1f, decodability %.1f, decode %.1f\n", $9, $6, $8 }
' "$scan"

if [ -x "$bin/prosil" ]; then
  for t in plain.txt templates/plain.txt report.txt templates/report.txt; do
    if [ -f "$bin/$t" ]; then
      echo
      echo "prosil -t $t on the saved file:"
      "$bin/prosil" -c "$bin/mervo.ini" -t "$bin/$t" "$scan"
      break
    fi
  done
fi
