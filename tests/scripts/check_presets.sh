#!/usr/bin/env bash
# scripts/check-presets on a small project of its own: a unit that compiles only thanks to an
# include of the unit before it in its unity batch passes when the checked preset compiles the
# same batches as the tested build, and fails, naming the unit and the preset, when the preset
# compiles every unit alone; a preset that does not configure fails too.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-presets"
tmp=$(mktemp -d "${QB_TEST_TMP:-${TMPDIR:-/tmp}}/check-presets.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0

mkdir -p "$tmp/src"
cat > "$tmp/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(Batches LANGUAGES CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_library(batches STATIC a.cpp b.cpp)
if(BATCHED)
  set_target_properties(batches PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 2)
endif()
CMAKE
# b.cpp uses std::string but includes nothing: only a.cpp before it in the batch brings <string>.
printf '#include <string>\nstd::string A() { return "a"; }\n' > "$tmp/src/a.cpp"
printf 'std::string B() { return "b"; }\n' > "$tmp/src/b.cpp"
cat > "$tmp/src/CMakePresets.json" <<'JSON'
{
  "version": 6,
  "configurePresets": [
    {"name": "tested", "generator": "Ninja", "binaryDir": "${sourceDir}/build/tested", "cacheVariables": {"BATCHED": "ON"}},
    {"name": "same", "generator": "Ninja", "binaryDir": "${sourceDir}/build/same", "cacheVariables": {"BATCHED": "ON"}},
    {"name": "alone", "generator": "Ninja", "binaryDir": "${sourceDir}/build/alone", "cacheVariables": {"BATCHED": "OFF"}},
    {"name": "broken", "generator": "Ninja", "binaryDir": "${sourceDir}/build/broken", "cacheVariables": {"CMAKE_CXX_COMPILER": "/nonexistent/c++"}}
  ]
}
JSON
cmake --preset tested -S "$tmp/src" > /dev/null

# case | presets | expected exit code | text the output must hold
cases=(
  "the same batches|same|0|same: 1 of 1 units are those of"
  "every unit alone|alone|1|b.cpp does not compile in the preset alone"
  "a preset that does not configure|broken|1|the preset broken does not configure"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name presets expected text <<<"$c"
  set +e
  # shellcheck disable=SC2086
  out=$(cd "$tmp/src" && python3 "$check" --source "$tmp/src" "$tmp/src/build/tested" $presets 2>&1)
  rc=$?
  set -e
  if [ "$rc" != "$expected" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAILED: $name: exit $rc (expected $expected), output without \"$text\":"
    echo "$out"
    failed=1
  fi
done
# The unit that compiled alone was compiled as a syntax check only: no object was left behind.
if find "$tmp/src" -name '*.o' | grep -q .; then
  echo "FAILED: the syntax check left objects behind"
  failed=1
fi
exit $failed
