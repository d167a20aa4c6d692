#!/bin/sh
# Synthesises the four interface sounds with sox (Debian package "sox"): 44.1 kHz, 16-bit mono WAV.
# Run from this folder; the WAV files are committed, so the build does not need sox.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fmt="-r 44100 -b 16 -c 1"

# click: a short, soft tick.
sox -n $fmt skerro-click.wav synth 0.018 sine 1900 sine 3100 remix 1,2 \
    fade q 0.001 0.018 0.015 gain -n -9

# copy: two bright blips, the second a fifth higher.
sox -n $fmt "$tmp/a.wav" synth 0.055 sine 988 fade q 0.004 0.055 0.03 gain -n -8
sox -n $fmt "$tmp/gap.wav" trim 0 0.02
sox -n $fmt "$tmp/b.wav" synth 0.09 sine 1480 fade q 0.004 0.09 0.06 gain -n -8
sox "$tmp/a.wav" "$tmp/gap.wav" "$tmp/b.wav" skerro-copy.wav

# move: a gliding tone that rises and settles.
sox -n $fmt skerro-move.wav synth 0.2 sine 520-1040 sine 780-1560 remix 1,2 \
    fade q 0.01 0.2 0.09 gain -n -9

# delete: a falling tone over a little crumpling noise.
sox -n $fmt "$tmp/tone.wav" synth 0.24 sine 760-190 fade q 0.005 0.24 0.12 gain -n -10
sox -n $fmt "$tmp/noise.wav" synth 0.24 pinknoise lowpass 2400 fade q 0.002 0.24 0.2 gain -n -20
sox -m "$tmp/tone.wav" "$tmp/noise.wav" skerro-delete.wav gain -n -8
