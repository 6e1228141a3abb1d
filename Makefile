# The one entry point: `make run`, `make test`, `make bench`, `make package`
# (a Debian package of the program, in the build folder) and `make fuzz`
# (FUZZ_SECONDS per fuzz target, clang-built, not part of `make test` unless
# ORLENTIS_FUZZ_SECONDS is set, as CI sets it).
BUILD_DIR ?= build
# Parallel jobs of each build: ninja's own choice (two more than the
# processors it may use, three on two) unless JOBS is given.
JOBS ?=
jobs = $(if $(JOBS),-j $(JOBS))
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 30

.PHONY: all deps configure build run test bench package fuzz clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) $(jobs)

# Only the program, not the tests and benchmarks.
run: configure
	cmake --build $(BUILD_DIR) $(jobs) --target orlentis
	$(BUILD_DIR)/bin/orlentis

test: build
	python3 scripts/check-layers.py --quiet
	bash scripts/run-tests.sh $(BUILD_DIR)

package: configure
	cmake --build $(BUILD_DIR) $(jobs) --target orlentis orlentis-package-probe orlentis-package-files
	cd $(BUILD_DIR) && cpack -G DEB

bench: build
	$(BUILD_DIR)/bin/orlentis-bench all

fuzz:
	JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR)
