#!/usr/bin/env bash
# The built screen saver as a user runs it, beside xscreensaver's glslideshow on the same pictures.
#
#   bench/bench_saver.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/release. bench_saver_show makes two shows of two 4000 x 2250 JPEGs
# taking turns (each picture cross-fades in over 1 s while it pans and zooms between 1.0 and 1.2):
# a new picture every 6 s (12 pictures) and a new picture every second (61 pictures), and builds
# a distributable saver of each with the screen-saver wizard's default settings, the saver program
# of BUILD_DIR's program folder packed with the show onto its end. Then, on one xvfb-run
# (-screen 0 1920x1080x24, Mesa's llvmpipe: no graphics card), pinned to QB_BENCH_CPUS, each round
# plays for QB_BENCH_SECONDS each, one after the other:
#   - each saver with "--root", without any override variable (so it chooses its player as it
#     would on a machine without a graphics card: the software player),
#   - glslideshow -root -delay 0 -cutoff 0 -clip -duration 6 -pan 6 -fade 6 on a folder holding
#     the same two pictures (it pans and fades every frame),
# and prints each one's presented frames per second, the time from its start to its first frame,
# the largest gap between two frames after the first, the gaps over 50 ms, the peak resident
# memory, and the saver's frame rate over glslideshow's. Frames are counted alike by a preloaded
# counter (bench/swap_counter.c): GL swaps, and X image uploads for a program that draws on the
# processor (the pieces of one flush, sent within 1 ms, are one frame).
# Last, each round plays the 1-s show in the program's own software player window and GPU player
# window (bench_saver_show play; the GPU window with QB_GPU_SOFTWARE_AS_HARDWARE=1 on llvmpipe)
# and prints the same figures.
#
# Environment:
#   QB_BENCH_CPUS=6,7     processors every program runs on (taskset -c)
#   QB_BENCH_SECONDS=30   seconds each program plays
#   QB_BENCH_ROUNDS=3     rounds
#   QB_BENCH_PHOTOS=DIR   the photo-*.jpg there take turns instead of the two made pictures
#   QB_BENCH_ONLY=saver   only the savers and glslideshow; "windows": only the player windows
#   QB_BENCH_PNG=DIR      also save a screenshot of the screen halfway through each saver's and
#                         glslideshow's first play there, to look at
#   QB_BENCH_KEEP=DIR     make the material in DIR and keep it (else a temporary folder)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
cpus=${QB_BENCH_CPUS:-6,7}
seconds=${QB_BENCH_SECONDS:-30}
rounds=${QB_BENCH_ROUNDS:-3}
only=${QB_BENCH_ONLY:-}
glslideshow=/usr/libexec/xscreensaver/glslideshow
getimage_dir=/usr/libexec/xscreensaver
show_bin=$build/bench/bench_saver_show

if [ -z "${QB_BENCH_IN_X:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (packages xvfb, xauth)" >&2; exit 1; }
  [ -x "$show_bin" ] || { echo "no $show_bin (cmake --preset release && cmake --build --preset release --target bench_saver_show quillborne)" >&2; exit 1; }
  exec xvfb-run -a -s '-screen 0 1920x1080x24' env QB_BENCH_IN_X=1 bash "$0" "$build"
fi

have_gl=1
[ -x "$glslideshow" ] && [ -x "$getimage_dir/xscreensaver-getimage" ] || {
  have_gl=0
  echo "glslideshow is missing (packages xscreensaver-gl, xscreensaver-data): the savers play without it"
}

if [ -n "${QB_BENCH_KEEP:-}" ]; then
  work=$QB_BENCH_KEEP
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/home" "$work/pictures" "$work/config" "$work/run"
chmod 700 "$work/run"
cc -O2 -shared -fPIC -o "$work/swap_counter.so" "$here/bench/swap_counter.c" -ldl -lpthread

# Everything runs with a home of its own (the savers keep their settings there).
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb
unset QB_GPU_SOFTWARE_AS_HARDWARE LIBGL_ALWAYS_SOFTWARE

# The savers: the program folder of BUILD_DIR when it holds the saver program, else the one built
# beside the benchmark.
program_folder=()
[ -f "$build/src/app/Data/SlideShowScreenSaver.scr" ] && program_folder=(--program-folder "$build/src/app")
for s in 6 1; do
  dir=$work/show$s
  mkdir -p "$dir"
  [ -n "${QB_BENCH_PHOTOS:-}" ] && cp "$QB_BENCH_PHOTOS"/photo-*.jpg "$dir/"
  count=12
  [ "$s" = 1 ] && count=61
  if [ ! -f "$dir/built/Saver$s.scr" ]; then
    "$show_bin" make --dir "$dir" --step $((s * 1000)) --count $count --title "Saver$s" "${program_folder[@]}" >/dev/null
  fi
done
cp "$work/show6"/*.jpg "$work/pictures/"
printf 'imageDirectory:\t%s\nchooseRandomImages:\tTrue\ngrabDesktopImages:\tFalse\ngrabVideoFrames:\tFalse\n' \
  "$work/pictures" > "$HOME/.xscreensaver"
pictures=$(ls "$work/show6"/*.jpg | wc -l)
echo "material: $pictures pictures of $(identify -format '%w x %h' "$(ls "$work/show6"/*.jpg | head -1)" 2>/dev/null || echo '4000 x 2250'), savers of $(du -h "$work/show6/built/Saver6.scr" | cut -f1) and $(du -h "$work/show1/built/Saver1.scr" | cut -f1)"

# play NAME COMMAND...: plays COMMAND for $seconds on $cpus under the frame counter, then ends it
# with SIGTERM; its figures land in $work/NAME.txt.
play() {
  local name=$1
  shift
  local out=$work/$name.txt
  rm -f "$out"
  QB_SWAP_COUNTER_FILE=$out LD_PRELOAD=$work/swap_counter.so taskset -c "$cpus" "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  if [ -n "${QB_BENCH_PNG:-}" ] && [ ! -f "$QB_BENCH_PNG/$name.png" ]; then
    mkdir -p "$QB_BENCH_PNG"
    sleep $((seconds / 2))
    import -window root "$QB_BENCH_PNG/$name.png" 2>/dev/null || true
    sleep $((seconds - seconds / 2))
  else
    sleep "$seconds"
  fi
  kill -TERM "$pid" 2>/dev/null || true
  # A program that does not end within 10 s of SIGTERM is killed.
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

field() { awk -v k="$2" '$1 == k { print $2 }' "$work/$1.txt" 2>/dev/null || true; }
row() {
  local f
  f=$(field "$2" frames)
  printf '%-6s %-22s %7s %7s %10s %9s %12s %9s\n' "$1" "$2" "${f:-0}" "$(field "$2" fps)" "$(field "$2" first_frame_s)" \
    "$(field "$2" max_gap_ms)" "$(field "$2" gaps_over_50ms)" "$(field "$2" peak_rss_mb)"
}
header() {
  printf '%-6s %-22s %7s %7s %10s %9s %12s %9s\n' round program frames fps "first s" "max gap" "gaps>50ms" "peak MB"
}
ratio() {
  awk -v a="$(field "$1" fps)" -v b="$(field "$2" fps)" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'
}

echo "1920 x 1080 Xvfb, llvmpipe, processors $cpus, $seconds s each, $rounds rounds"
if [ "$only" != windows ]; then
  echo "== the built savers (--root) and glslideshow"
  echo "uptime: $(uptime)"
  header
  for ((r = 1; r <= rounds; r++)); do
    for s in 6 1; do
      names=("saver-$s-s")
      [ $have_gl = 1 ] && names+=("glslideshow-$s")
      # The order alternates between rounds.
      ((r % 2)) || names=($(printf '%s\n' "${names[@]}" | tac))
      for n in "${names[@]}"; do
        if [ "${n%%-*}" = saver ]; then
          play "$n" "$work/show$s/built/Saver$s.scr" --root
        else
          PATH=$getimage_dir:$PATH play "$n" "$glslideshow" -root -delay 0 -cutoff 0 -clip -duration 6 -pan 6 -fade 6
        fi
        row "$r" "$n"
      done
      [ $have_gl = 1 ] && echo "round $r, $s-s show: fps saver / glslideshow $(ratio "saver-$s-s" "glslideshow-$s")"
    done
    echo "uptime: $(uptime)"
  done
fi

if [ "$only" != saver ]; then
  echo "== the 1-s show in the program's player windows"
  echo "uptime: $(uptime)"
  header
  for ((r = 1; r <= rounds; r++)); do
    play software-window "$show_bin" play --show "$work/show1/Saver1.kfd" --window software
    row "$r" software-window
    QB_GPU_SOFTWARE_AS_HARDWARE=1 play gpu-window "$show_bin" play --show "$work/show1/Saver1.kfd" --window gpu
    row "$r" gpu-window
    awk -v a="$(field gpu-window peak_rss_mb)" -v b="$(field software-window peak_rss_mb)" \
      'BEGIN { if (b > 0) printf "round memory: GPU window / software window %.2f\n", a / b }'
  done
  echo "uptime: $(uptime)"
fi
