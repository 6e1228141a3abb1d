#!/usr/bin/env bash
# The sanitized tree: the modules built a second time with clang,
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage
# (-DORLENTIS_FUZZ=ON), in a build folder of their own. It serves both the
# sanitizer pass of the test run (the tool modules' model and view tests and
# the media layer's, so that a use of a freed row or item, or a picture
# written past its buffer, fails CI) and the fuzz targets (scripts/fuzz.sh):
# the modules both need are built once.
#   scripts/sanitized-build.sh DIR [TARGET…]   configures DIR when needed and builds the
#                                              TARGETs ("tests", the default: the sanitizer tests)
#   scripts/sanitized-build.sh DIR --configure only installs clang and configures
# Installs clang and its runtime first when they are missing; the main build
# never needs them.
set -euo pipefail
cd "$(dirname "$0")/.."
DIR=${1:?the build folder}
shift
# The tests of the sanitizer pass, and what the fuzz targets read with.
TESTS=(OrlentisUITests MediaKitTests ImagesToolTests VideoToolTests DiskToolTests)
MODULES="OrlentisCore;OrlentisPlatform;OrlentisUI;MediaKit;RecordingBundle;ImageOps;VideoOps;WindowsOps;DiskOps;EditorKit;ImagesTool;VideoTool;DiskTool"

bash scripts/install-deps.sh clang libclang-rt-14-dev
# A folder configured otherwise (the sanitizer tests' tree was once built
# with gcc) is configured anew. -O1, as the sanitizers' and libFuzzer's own
# guides build (the sanitizers' flags are in CMakeLists.txt). The modules are
# given again where the folder's list differs, so that a folder configured
# before a module was added builds it too.
if [ -f "$DIR/CMakeCache.txt" ] && ! grep -qx 'ORLENTIS_FUZZ:BOOL=ON' "$DIR/CMakeCache.txt"; then
  rm -rf "$DIR/CMakeCache.txt" "$DIR/CMakeFiles"
fi
if [ ! -f "$DIR/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLENTIS_FUZZ=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
    -DORLENTIS_MODULES="$MODULES" >/dev/null
elif ! grep -qxF "ORLENTIS_MODULES:STRING=$MODULES" "$DIR/CMakeCache.txt"; then
  cmake -S . -B "$DIR" -DORLENTIS_MODULES="$MODULES" >/dev/null
fi
[ "${1:-}" = --configure ] && exit 0
targets=()
for target in "${@:-tests}"; do
  if [ "$target" = tests ]; then targets+=("${TESTS[@]}"); else targets+=("$target"); fi
done
cmake --build "$DIR" ${JOBS:+-j "$JOBS"} --target "${targets[@]}"
