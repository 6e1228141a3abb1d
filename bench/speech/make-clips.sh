#!/usr/bin/env bash
# make-clips.sh SENTENCES DIR: speaks each line of SENTENCES into DIR/NNN.wav
# (16 kHz mono, with flite's and espeak-ng's voices in turn, a faint room
# noise under it) and writes DIR/transcription in the pocketsphinx test data's
# form ("<s> words </s> (NNN)"), for `orlentis-bench transcribe --clips DIR`.
# Generated speech is weaker evidence than recorded speech: it is cleaner and
# more regular than anyone reads.
set -euo pipefail
sentences=$1
out=$2
for tool in flite espeak-ng sox; do
    command -v "$tool" >/dev/null || {
        echo "make-clips.sh: needs flite, espeak-ng and sox (apt-get install flite espeak-ng sox)" >&2
        exit 1
    }
done
mkdir -p "$out"
voices=(flite:slt flite:rms flite:awb espeak:en-us+m3 flite:kal16 espeak:en-gb-x-rp+f2)
: >"$out/transcription"
n=0
while IFS= read -r line; do
    [ -n "$line" ] || continue
    n=$((n + 1))
    name=$(printf '%03d' "$n")
    voice=${voices[$(((n - 1) % ${#voices[@]}))]}
    if [ "${voice%%:*}" = flite ]; then
        flite -voice "${voice#*:}" -t "$line" -o "$out/$name.raw.wav"
    else
        espeak-ng -v "${voice#*:}" -s 150 -w "$out/$name.raw.wav" "$line"
    fi
    sox -R "$out/$name.raw.wav" -r 16000 -c 1 -b 16 "$out/$name.voice.wav" gain -n -6
    length=$(soxi -D "$out/$name.voice.wav")
    sox -R -r 16000 -c 1 -b 16 -n "$out/$name.noise.wav" synth "$length" pinknoise vol 0.003
    sox -R -m "$out/$name.voice.wav" "$out/$name.noise.wav" "$out/$name.wav"
    rm "$out/$name.raw.wav" "$out/$name.voice.wav" "$out/$name.noise.wav"
    echo "<s> $line </s> ($name)" >>"$out/transcription"
done <"$sentences"
