#!/usr/bin/env bash
# Runs bench_show and, in the same run, FFmpeg's zoompan + xfade of the same two pictures and the
# same motion (400 frames of a 1-second cross-fade at 1920 x 1080, both pictures moving, output
# to -f null), and prints both with the machine's load.
#
#   bench/bench_show.sh [BUILD_DIR] [-- bench_show options]
#
# BUILD_DIR defaults to build/release. Environment:
#   QB_BENCH_CPUS=0,1   run both under taskset -c with these processors (default: 0,1)
#   QB_BENCH_BUSY=N     start N busy loops on those processors beside the runs (2 per processor
#                       gives the contention case); they are ended when the script ends
#   QB_BENCH_ROUNDS=3   FFmpeg rounds (the median is printed)
# FFmpeg's command-line tool is a benchmark-only dependency (scripts/deps-bench.txt).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
cpus=${QB_BENCH_CPUS:-0,1}
busy=${QB_BENCH_BUSY:-0}
rounds=${QB_BENCH_ROUNDS:-3}
pictures=$(mktemp -d)
busy_pids=()
cleanup() {
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$pictures"
}
trap cleanup EXIT

command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (bash scripts/install-deps --bench)" >&2; exit 1; }
[ -x "$build/bench/bench_show" ] || { echo "no $build/bench/bench_show (cmake --preset release && cmake --build --preset release --target bench_show)" >&2; exit 1; }

for ((i = 0; i < busy; i++)); do
  taskset -c "$cpus" bash -c 'while :; do :; done' &
  busy_pids+=($!)
done

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)  processors: $cpus  busy loops beside: $busy"
taskset -c "$cpus" "$build/bench/bench_show" --pictures "$pictures" "$@"
echo "load after bench_show: $(cut -d' ' -f1-3 /proc/loadavg)"

# The same motion as bench_show: f = on / 399 over the 400 frames; A shows its rectangle from
# (f d, f d) to (1, 1), B the one from ((1 - f) d, (1 - f) d) to (1, 1), d = 1 - 1/1.2. zoompan's
# zoom is the whole width over the shown width, x and y the shown rectangle's top-left. Each
# picture is first scaled once to the size its largest zoom needs (1.2 x 1920 x 1080), as the
# player's preparation does before the frames are drawn; zoompan then works on that.
d="(1-1/1.2)"
pre="scale=2304:1296:flags=bicubic"
za="1/(1-on/399*$d)"
zb="1/(1-(1-on/399)*$d)"
filter="[0:v]$pre,zoompan=z='$za':x='iw*on/399*$d':y='ih*on/399*$d':d=400:s=1920x1080:fps=400,format=yuv420p[a];"
filter+="[1:v]$pre,zoompan=z='$zb':x='iw*(1-on/399)*$d':y='ih*(1-on/399)*$d':d=400:s=1920x1080:fps=400,format=yuv420p[b];"
filter+="[a][b]xfade=transition=fade:duration=1:offset=0,format=bgra"
times=()
for ((r = 0; r < rounds; r++)); do
  start=$(date +%s.%N)
  cpu=$( { /usr/bin/time -f '%U %S' taskset -c "$cpus" ffmpeg -v error -nostdin -i "$pictures/a.jpg" -i "$pictures/b.jpg" \
      -filter_complex "$filter" -frames:v 400 -f null - ; } 2>&1 | tail -1)
  end=$(date +%s.%N)
  times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $cpu")
done
printf '%s\n' "${times[@]}" | sort -n | awk -v n="$rounds" '
  { wall[NR] = $1; cpu[NR] = $2 + $3 }
  END {
    m = int((n + 1) / 2)
    printf "ffmpeg zoompan+xfade: 400 frames, median of %d rounds: %.1f fps, cpu ms/frame %.2f (start-up included)\n",
           n, 400 / wall[m], cpu[m] * 1000 / 400
  }'
echo "load after ffmpeg: $(cut -d' ' -f1-3 /proc/loadavg)"
