# Wraps set-up, configuration, build and tests; every target installs what is
# missing first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

PYTHON ?= /usr/bin/python3

.PHONY: setup configure build demo test test-unit test-sanitize test-thread test-python bench fuzz \
	fuzz-smoke clean

setup:
	@./scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The tool on the sample document as a file, a ZIP archive and command output.
demo: build
	@./examples/demo.sh $(BUILD)

# The whole suite: the plain build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer with leak detection, the thread tests under
# ThreadSanitizer, the Python module's tests, and a short run of every fuzz
# target over its corpus.
# Each stage's output goes to a log under $(BUILD)/test-logs; the last line
# says whether all passed, with the counts. A further stage is one more
# NAME:TARGET in TEST_STAGES.
TEST_STAGES ?= plain:test-unit sanitizer:test-sanitize thread:test-thread python:test-python \
	fuzz:fuzz-smoke

test: setup
	@MAKE="$(MAKE)" ./scripts/test-stages.sh $(BUILD)/test-logs $(TEST_STAGES)

test-unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Tests labelled "slow" (large generated inputs) run in the plain build only.
test-sanitize: setup
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DXMLNODES_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS) -LE slow

# The thread tests under ThreadSanitizer. The library and the tests are
# instrumented; Xerces, libzip and the C++ runtime are the system's own
# builds, whose locks the sanitizer sees but whose memory accesses it does not.
test-thread: setup
	cmake -S . -B build-thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXMLNODES_SANITIZE_THREAD=ON
	cmake --build build-thread -j $(JOBS) --target thread_test thread_tool_test thread_parallel_test \
	  thread_recordreader_test thread_readahead_test
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --test-dir build-thread --output-on-failure --no-tests=error -j $(JOBS) -L thread

# The Python module from the plain build, under Debian's interpreter, with
# pytest; the cluster tests start Dask workers on this machine only.
test-python: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) -m pytest -p no:cacheprovider -v python/tests

bench: setup
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DXMLNODES_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build build-bench -j $(JOBS)
	cmake --build build-bench --target run-bench
	cmake --build build-bench --target run-bench-python

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DXMLNODES_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) cmake --build build-fuzz --target run-fuzz

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)

clean:
	rm -rf $(BUILD) build-sanitize build-thread build-bench build-fuzz
