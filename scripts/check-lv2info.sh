#!/usr/bin/env bash
# Debian's lv2info (lilv-utils) on a built Kestrune.lv2, as a user checks an installed plug-in:
# it must list the plug-in under its URI with its identity, its ports and all 119 parameters.
# Usage: check-lv2info.sh <Kestrune.lv2 folder>. Prints what is wrong; exit code 1 when anything is.
set -uo pipefail
bundle="${1:?usage: check-lv2info.sh <Kestrune.lv2 folder>}"
uri="https://quenmoor.audio/plugins/kestrune"
# Only the bundle's folder and the LV2 specifications: never an installed copy.
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd):/usr/lib/lv2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
fail() { echo "$1"; status=1; }

[ "$(lv2ls | grep -c "^$uri\$")" = 1 ] || fail "lv2ls does not list $uri exactly once"
lv2info "$uri" >"$work/info" 2>&1 || fail "lv2info failed: $(cat "$work/info")"
for line in "Name: *Kestrune\$" "Class: *Instrument Plugin\$" "Author: *Quenmoor Audio\$" \
            "Symbol: *audio_out_1\$" "Symbol: *audio_out_2\$" "Symbol: *in\$" \
            "Required Features: .*boundedBlockLength" "ui#X11UI"; do
    grep -q "$line" "$work/info" || fail "lv2info shows no line matching '$line'"
done
grep -q "lv2core#InputPort" "$work/info" || fail "lv2info shows no input port"
[ "$(grep -c "lv2core#AudioPort" "$work/info")" = 2 ] || fail "lv2info shows other than two audio ports"

# The parameters, from the plug-in's description as lv2info writes it.
lv2info -p "$work/plugin.ttl" "$uri" >/dev/null 2>&1 || fail "lv2info -p failed"
writable="$(awk '/patch#writable>/,/ \.$|;$/' "$work/plugin.ttl" | grep -o "<$uri:[^>]*>" | sort -u)"
count="$(printf '%s\n' "$writable" | grep -c .)"
[ "$count" = 119 ] || fail "lv2info lists $count distinct writable parameters, not 119"
for symbol in layer1_root layer2_root layer1_tune layer2_tune layer2_alfowheel playbackQuality layer1_mute layer2_exitloop; do
    grep -qx "<$uri:$symbol>" <<<"$writable" || fail "lv2info lists no parameter $symbol"
done
exit $status
