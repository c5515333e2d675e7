# Thin wrapper around CMake. `make test` does the whole set-up on a fresh Debian 12 machine.
MAKEFLAGS += --no-print-directory
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build test bench demo screenshots clean web web-demo web-bench

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build web
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo: configure
	@bash scripts/demo $(BUILD_DIR)

bench: build
	@bash scripts/bench $(BUILD_DIR)

screenshots: configure
	@JOBS=$(JOBS) bash scripts/screenshots $(BUILD_DIR)

# The browser build (apps/web) beside the native one, and its page served on loopback.
web: build
	@JOBS=$(JOBS) bash scripts/web-build $(BUILD_DIR) $(BUILD_DIR)-web

web-demo: web
	@bash scripts/web-demo $(BUILD_DIR)

web-bench: web
	@bash scripts/web-bench $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-web
