# Thin wrapper around CMake. `make test` does the whole set-up on a fresh Debian 12 machine.
MAKEFLAGS += --no-print-directory
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build test test-asan test-tsan fuzz bench demo screenshots clean web \
  web-demo web-bench install

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build web
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Sanitizer suites, each in its own build folder; the run-time options and the documented
# suppressions are in tests/sanitizers/. test-asan: every test under ASan and UBSan (tests that
# host a JVM in a pass of their own, with the JVM's signals left to it). test-tsan: the tests
# of what crosses threads under TSan (tests/sanitizers/select).
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
SAN_ENV = $(shell bash tests/sanitizers/env $(CURDIR))
SAN_JVM_ENV = $(shell bash tests/sanitizers/env $(CURDIR) jvm)
SAN_JVM = $(shell bash tests/sanitizers/select jvm)

test-asan: setup
	@cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELMOR_SANITIZE=address,undefined >/dev/null
	@env $(SAN_ENV) cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && env $(SAN_ENV) ctest --output-on-failure -j $(JOBS) -LE '$(SAN_JVM)' \
	  -E '^web_browser_test$$'
	@cd $(ASAN_DIR) && env $(SAN_JVM_ENV) ctest --output-on-failure -j $(JOBS) -L '$(SAN_JVM)' \
	  --no-tests=ignore

test-tsan: setup
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_SANITIZE=thread >/dev/null
	@env $(SAN_ENV) cmake --build $(TSAN_DIR) -j $(JOBS) --target $(shell bash tests/sanitizers/select tsan-targets)
	@cd $(TSAN_DIR) && env $(SAN_ENV) ctest --output-on-failure -j $(JOBS) \
	  -L '$(shell bash tests/sanitizers/select tsan)'

# libFuzzer harnesses (clang), each for FUZZ_SECONDS; see scripts/fuzz.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: setup
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash scripts/fuzz $(FUZZ_DIR)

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

# Installs the programs, the libraries, their headers and the CMake and pkg-config packages
# under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-web
