# Two entry points: `make run` and `make test`. Both install what is missing
# first, then configure and build with CMake and Ninja.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build run demo screenshots test test-sanitize test-threads test-powercut fuzz-smoke bench package install clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The wizard; without a display, the command-line demo.
run: build
	@bash scripts/run-wizard.sh $(BUILD)

# Locks a copy of the example site with quorvel-cli.
demo: build
	@bash scripts/run-demo.sh $(BUILD)

# PNGs of every page, dialog and message box, at scale 1 and 2.
screenshots: build
	@bash scripts/screenshots.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The Debian package, into $(BUILD)/package/: both programs, templates, help,
# desktop entry and manual pages, with dependencies from dpkg-shlibdeps.
package: build
	cmake --build $(BUILD) --target package

# Installs into PREFIX (default /usr/local); DESTDIR=... stages it instead.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The core's unit tests once more under AddressSanitizer and UBSan.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON \
	      -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_BUILD_UI=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit

# The lock and unlock runs' tests under ThreadSanitizer: the runs work on
# several threads at once. Not part of CI (slow to build); run it after
# changing how a run shares its work.
TSAN_BUILD ?= build-tsan
test-threads: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_THREAD_SANITIZE=ON \
	      -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_BUILD_UI=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target engine_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_BUILD)/app/engine_tests \
	  --gtest_filter='LockRun*:UnlockRun*:RunFaultSweep*:LockRunThreads*:ShareOut*:-LockRunMemory.*'

# Power cuts during a lock and an unlock run: every state of the logged ext4
# disk, not only the sample `make test` checks (needs root, FUSE and loop
# devices; skipped otherwise). POWERCUT_ARGS=--keep-going goes on past a
# broken state.
POWERCUT_ARGS ?=
test-powercut: build
	python3 tests/powercut/powercut.py --cli $(BUILD)/app/quorvel-cli --logger $(BUILD)/app/block_logger $(POWERCUT_ARGS)

# A minute of fuzzing the record table under ASan and UBSan, in its own clang
# build, starting from valid table files written by make_fuzz_seeds.
FUZZ_BUILD ?= build-fuzz
FUZZ_FLAGS  = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
fuzz-smoke: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON \
	      -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_BUILD_UI=OFF "-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)"
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_record_table make_fuzz_seeds
	rm -rf $(FUZZ_BUILD)/corpus && mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/app/make_fuzz_seeds $(FUZZ_BUILD)/corpus
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(FUZZ_BUILD)/app/fuzz_record_table -max_total_time=60 -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
	  -dict=fuzz/record_table.dict \
	  -print_final_stats=1 $(FUZZ_BUILD)/corpus

bench: build
	@bash scripts/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
