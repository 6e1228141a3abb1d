# The one entry point: `make run`, `make test`, `make bench`, and `make fuzz`
# (FUZZ_SECONDS per fuzz target, clang-built, not part of `make test`).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 30

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	bash scripts/install-desktop-entry.sh $(BUILD_DIR)
	$(BUILD_DIR)/bin/orlentis

test: build
	python3 scripts/check-layers.py --quiet
	bash scripts/run-tests.sh $(BUILD_DIR)

bench: build
	$(BUILD_DIR)/bin/orlentis-bench all

fuzz:
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR)
