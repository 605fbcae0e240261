#!/usr/bin/env bash
# Runs the GPU player window (bench_gpu_window: the two pictures of bench_show taking turns,
# every frame a cross-fade of two panning and zooming 4000 x 2250 pictures at 1920 x 1080) and,
# in the same run on the same X server, xscreensaver's glslideshow on a folder holding the same
# two pictures, and prints each one's presented frames per second, the largest gap between two
# presented frames after the first, the time to the first frame, their ratio and the load.
#
#   bench/bench_gpu_window.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/release. Both programs run on one xvfb-run (-screen 0 1920x1080x24),
# with Mesa's software renderer (LIBGL_ALWAYS_SOFTWARE=1, llvmpipe), one after the other for the
# same seconds; the order alternates between rounds. Their presented frames are counted alike by
# a preloaded swap counter (bench/swap_counter.c, built here with cc): every glXSwapBuffers or
# eglSwapBuffers is a frame (Qt's xcb GLX integration swaps with glXSwapBuffers, glslideshow
# with eglSwapBuffers). Frames per second run from the first presented frame to the last.
#
# glslideshow gets its pictures without an xscreensaver daemon through xscreensaver-getimage
# (package xscreensaver-data), which reads "imageDirectory" and "chooseRandomImages" from the
# ~/.xscreensaver of a temporary HOME. It pans for 2 s with 1 s cross-fades between pans and
# zooms to 83 % (1 / 1.2), as the player's show does; it keeps an image for 30 s, so it decodes
# one picture per run where the player decodes a new one every second (glslideshow's loading
# runs in another process and would otherwise leave it seconds without a frame), and -cutoff 0
# keeps it panning and fading when it is slow.
#
# Then each round plays the GPU window and the software player's window on the same show and prints
# their peak resident memory (VmHWM) side by side: a show of eight 12-MP photographs (4000 x 3000
# JPEGs that ImageMagick makes once per run, each a plasma fractal of its own seed, which
# compresses and decodes like a photograph) taking turns in the same motion.
#
# Environment:
#   QB_BENCH_CPUS=0,1     processors both run on (taskset -c)
#   QB_BENCH_SECONDS=20   seconds each program plays
#   QB_BENCH_ROUNDS=3     rounds (each plays both programs)
#   QB_BENCH_ONLY=memory  only the memory rounds
#   QB_BENCH_PHOTOS=DIR   the memory rounds play the photo-*.jpg there instead of making new ones
#   QB_BENCH_PNG=DIR      also play each once untimed and save a frame of each there, to look at
#   QB_BENCH_TRANSITIONS=fade  the player's pictures cross-fade (as glslideshow's do); "default":
#                         each keeps the transition a new picture has (the random transition);
#                         "blinds": each comes in under blinds from the top
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
cpus=${QB_BENCH_CPUS:-0,1}
seconds=${QB_BENCH_SECONDS:-20}
rounds=${QB_BENCH_ROUNDS:-3}
transitions=${QB_BENCH_TRANSITIONS:-fade}
glslideshow=/usr/libexec/xscreensaver/glslideshow
getimage_dir=/usr/libexec/xscreensaver

if [ -z "${QB_BENCH_IN_X:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (packages xvfb, xauth)" >&2; exit 1; }
  [ -x "$glslideshow" ] || { echo "$glslideshow is missing (package xscreensaver-gl)" >&2; exit 1; }
  [ -x "$getimage_dir/xscreensaver-getimage" ] || { echo "xscreensaver-getimage is missing (package xscreensaver-data)" >&2; exit 1; }
  [ -x "$build/bench/bench_gpu_window" ] || { echo "no $build/bench/bench_gpu_window (cmake --preset release && cmake --build --preset release --target bench_gpu_window)" >&2; exit 1; }
  exec xvfb-run -a -s '-screen 0 1920x1080x24' env QB_BENCH_IN_X=1 bash "$0" "$build"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pictures" "$work/home"
cc -O2 -shared -fPIC -o "$work/swap_counter.so" "$here/bench/swap_counter.c" -ldl -lpthread
printf 'imageDirectory:\t%s\nchooseRandomImages:\tTrue\ngrabDesktopImages:\tFalse\ngrabVideoFrames:\tFalse\n' \
  "$work/pictures" > "$work/home/.xscreensaver"
"$build/bench/bench_gpu_window" --pictures "$work/pictures" --prepare 1

# The GPU player window on the software rasteriser, which counts as hardware only when told so.
export LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb QB_GPU_SOFTWARE_AS_HARDWARE=1

# play NAME PNG: plays one program for $seconds under the swap counter; its figures land in
# $work/NAME.txt. With PNG set, it saves a frame there instead of counting.
play() {
  local name=$1 png=${2:-} out="$work/$1.txt"
  rm -f "$out"
  if [ "$name" = quillborne ]; then
    local extra=()
    [ -n "$png" ] && extra=(--png "$png")
    QB_SWAP_COUNTER_FILE=$out LD_PRELOAD=$work/swap_counter.so taskset -c "$cpus" \
      "$build/bench/bench_gpu_window" --pictures "$work/pictures" --seconds "$seconds" --transitions "$transitions" \
      "${extra[@]}" >/dev/null
  else
    HOME=$work/home PATH=$getimage_dir:$PATH QB_SWAP_COUNTER_FILE=$out LD_PRELOAD=$work/swap_counter.so \
      taskset -c "$cpus" "$glslideshow" -root -duration 30 -pan 2 -fade 1 -zoom 83 -cutoff 0 &
    local pid=$!
    # glslideshow plays until it is ended: as long as the player's show from its first frame.
    local waited=0
    while [ ! -s "$out" ] && [ $waited -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done
    sleep "$seconds"
    [ -n "$png" ] && import -window root "$png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}

field() { awk -v k="$2" '$1 == k { print $2 }' "$work/$1.txt" 2>/dev/null || echo 0; }

# The frame rates beside glslideshow (left out with QB_BENCH_ONLY=memory).
if [ "${QB_BENCH_ONLY:-}" != memory ]; then
if [ -n "${QB_BENCH_PNG:-}" ]; then
  mkdir -p "$QB_BENCH_PNG"
  play quillborne "$QB_BENCH_PNG/quillborne.png"
  play glslideshow "$QB_BENCH_PNG/glslideshow.png"
  echo "frames saved: $QB_BENCH_PNG/quillborne.png $QB_BENCH_PNG/glslideshow.png"
fi

echo "GPU player window against glslideshow: 1920 x 1080, llvmpipe, processors $cpus, $seconds s each, $rounds rounds, transitions: $transitions"
echo "uptime: $(uptime)"
printf '%-6s %-12s %8s %8s %12s %12s %14s\n' round program frames fps "max gap ms" "gaps >50ms" "first frame s"
ratios=()
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then order=(quillborne glslideshow); else order=(glslideshow quillborne); fi
  for p in "${order[@]}"; do
    play "$p"
    printf '%-6s %-12s %8s %8s %12s %12s %14s\n' "$r" "$p" "$(field "$p" frames)" "$(field "$p" fps)" \
      "$(field "$p" max_gap_ms)" "$(field "$p" gaps_over_50ms)" "$(field "$p" first_frame_s)"
  done
  ratio=$(awk -v a="$(field quillborne fps)" -v b="$(field glslideshow fps)" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
  ratios+=("$ratio")
  echo "round $r: fps ratio quillborne / glslideshow $ratio; uptime: $(uptime)"
done
echo "fps ratios: ${ratios[*]}"
fi

# Peak resident memory (VmHWM) of the GPU window and of the software window playing the same
# show for the same seconds, one after the other in each round.
photos=${QB_BENCH_PHOTOS:-$work/photos}
if [ -z "${QB_BENCH_PHOTOS:-}" ]; then
  command -v convert >/dev/null || { echo "convert is missing (package imagemagick)" >&2; exit 1; }
  mkdir -p "$photos"
  for i in 1 2 3 4 5 6 7 8; do
    convert -size 4000x3000 -seed "$i" plasma:fractal -quality 90 "$photos/photo-$i.jpg" &
  done
  wait
fi
echo "peak resident memory, a show of $(ls "$photos"/photo-*.jpg | wc -l) photographs, $seconds s each:"
for ((r = 1; r <= rounds; r++)); do
  gpu=$(taskset -c "$cpus" "$build/bench/bench_gpu_window" --pictures "$photos" --seconds "$seconds" \
    --transitions "$transitions" --window gpu | sed -n 's/.*peak resident \([0-9]*\) KiB.*/\1/p')
  sw=$(taskset -c "$cpus" "$build/bench/bench_gpu_window" --pictures "$photos" --seconds "$seconds" \
    --transitions "$transitions" --window software | sed -n 's/.*peak resident \([0-9]*\) KiB.*/\1/p')
  awk -v r="$r" -v g="${gpu:-0}" -v s="${sw:-0}" 'BEGIN {
    printf "round %d: GPU window %.0f MiB, software window %.0f MiB, ratio %s (goal <= 1.5)\n", r, g / 1024, s / 1024,
           (s > 0 ? sprintf("%.2f", g / s) : "n/a") }'
done
