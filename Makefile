# Entry points: `make demo` and `make test` work on a fresh Debian machine as root.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs (the job files' small readers a share of it, see
# tools/fuzz.sh): a short bounded run in `make test`, a longer one by `make fuzz FUZZ_SECONDS=600`.
FUZZ_TEST_SECONDS ?= 25
FUZZ_SECONDS ?= 600
CMAKE_FLAGS ?=

.PHONY: all deps build demo package test test-release test-asan test-fuzz fuzz run bench format clean

all: build

deps:
	bash tools/install-deps.sh

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DARDENTILE_WERROR=ON

# Everything, the test programs and benchmarks included.
build:
	$(CONFIGURE) -DARDENTILE_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The demo needs the command line, the sample writer and the viewer archives, nothing more.
demo: deps
	$(CONFIGURE) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target ardentile-cli ardentile-sample viewer_archives
	bash tools/demo.sh $(BUILD)

# The Debian packages of the release build, in $(BUILD)/ (see README, "Installing the package").
# cpack installs everything the build makes, so the build leaves out the test programs here;
# `make test` turns them back on.
package: deps
	$(CONFIGURE) -DARDENTILE_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

test: deps build test-release test-asan test-fuzz

test-release:
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The same tests once more with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DARDENTILE_WERROR=ON -DARDENTILE_SANITIZE=ON -DARDENTILE_BROWSER_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets (clang) over the readers of untrusted files, saved regressions first.
test-fuzz:
	JOBS=$(JOBS) bash tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS)

fuzz:
	JOBS=$(JOBS) bash tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

run: build
	./$(BUILD)/ardentile

bench: build
	./$(BUILD)/bench/ardentile-bench

format:
	find source engine layouts raster app cli tools tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
