#!/usr/bin/env bash
# Draws the desktop icon, a card above a reader: bash packaging/make-icon.sh
set -euo pipefail
cd "$(dirname "$0")"
convert -size 64x64 xc:none \
    -fill '#1d4f91' -draw 'roundrectangle 4,30 60,58 6,6' \
    -fill '#2f6fc4' -draw 'roundrectangle 10,6 54,40 5,5' \
    -fill '#f2c14e' -draw 'roundrectangle 16,14 28,24 2,2' \
    -stroke '#ffffff' -strokewidth 2 -fill none -draw 'arc 34,12 48,30 -60,60' -draw 'arc 38,16 52,26 -60,60' \
    -stroke none -fill '#8fd17a' -draw 'circle 50,50 53,50' \
    varnel.png
