#!/usr/bin/env bash
# Builds the model and view tests of the tool modules, and the media layer's
# tests, a second time, with AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build folder of their own (default build/asan), so that a use of a
# freed row or item, or a picture written past its buffer, fails CI.
# Only the modules those tests need are configured, and only the test
# binaries are built. run-tests.sh runs them after the main suite.
set -euo pipefail
ASAN_DIR=${1:-build/asan}
JOBS=${JOBS:-3}
# The tool modules whose pages are item models and views, with what they link.
MODULES="OrlentisCore;OrlentisPlatform;OrlentisUI;MediaKit;ImageOps;VideoOps;DiskOps;ImagesTool;VideoTool;DiskTool"
SANITIZE="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Line tables (-g1) are what a sanitizer's report needs for its stack; full
# debug information made every file of this build take a tenth to a quarter
# longer. -O1, as the sanitizers' own guide advises, builds quicker than -O2.
cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DORLENTIS_MODULES="$MODULES" \
  -DCMAKE_C_FLAGS="$SANITIZE" -DCMAKE_CXX_FLAGS="$SANITIZE" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$ASAN_DIR" -j "$JOBS" --target OrlentisUITests MediaKitTests ImagesToolTests VideoToolTests DiskToolTests
