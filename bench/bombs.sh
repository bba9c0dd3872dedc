#!/usr/bin/env bash
# Peak memory and CPU of each operation on a compression bomb of each kind, beside the same
# operation on a plain file of the same size: `bench/bombs.sh [BUILD_DIR] [MEGABYTES]`. The bombs
# are made here, in a temporary folder, and each case runs as its own process under a 4 GB
# address-space cap.
set -euo pipefail
build=${1:-build/release}
megabytes=${2:-1024}
bombs=$(realpath "$build/bench/bombs")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bombs" make "$dir" "$megabytes" >"$dir/sizes"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Files:"; sed 's/^/  /' "$dir/sizes"
printf '%-11s %-9s %-28s %-28s\n' kind operation bomb plain
for kind in zeros operators appearance tounicode xmp; do
  for operation in text replace copy flatten fill addtext xmp explorer; do
    bomb=$( (ulimit -v 4194304; "$bombs" run $operation "$dir/$kind.pdf" "$dir/out.pdf") 2>&1 | tr '\t' ' ' | head -1)
    left=$([ -e "$dir/out.pdf" ] && echo " (out)" || true); rm -f "$dir/out.pdf"
    plain=$( (ulimit -v 4194304; "$bombs" run $operation "$dir/plain-$kind.pdf" "$dir/out.pdf") 2>&1 | tr '\t' ' ' | head -1)
    rm -f "$dir/out.pdf"
    printf '%-11s %-9s %-28s %-28s\n' "$kind" "$operation" "$(cut -c1-40 <<<"$bomb")$left" "$(cut -c1-28 <<<"$plain")"
  done
done
