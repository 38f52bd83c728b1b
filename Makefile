# The entry points the README names: demo and test (its two set-up commands), dist (its
# release files), the lint check and the benchmarks. Everything else is plain CMake.
SHELL := bash
.SHELLFLAGS := -eo pipefail -c
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
DIST_BUILD ?= build-dist
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# yes: a test of the first pass that was skipped (an outside tool it needs is missing) fails
# `make test`. CI says yes, as it installs every tool; elsewhere skipped tests are only listed.
REQUIRE_ALL_TESTS ?= no

# Runs a command and shows its output only when it fails.
quietly = log=$$(mktemp) && trap 'rm -f "$$log"' EXIT && { $(1) >"$$log" 2>&1 || { cat "$$log"; exit 1; }; }

# Program sources that lint checks: everything but the tests and benchmarks (untracked new
# files included).
LINT_LIST = git ls-files --cached --others --exclude-standard -- $(1)

.PHONY: demo test build configure dist build-fuzz fuzz bench bench-startup bench-screen bench-rows bench-dos bench-trace bench-model bench-flood lint lint-format lint-tidy lint-cppcheck

# A tree for the tests: make test and make build ask for them even where make demo left a tree
# without them.
configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds the Linux program alone, quietly, and runs it on COM1 with the built-in simulated
# modem, in this terminal. It needs no test library: a tree that has its tests (one that make
# test configured) keeps them, any other is configured without them. BUILD may be absolute.
# The DOS program's own exit code (0 for every orderly ending) ends it, so Q is no error.
DEMO_TESTING = $(if $(wildcard $(BUILD)/CTestTestfile.cmake),ON,OFF)
DEMO_PROGRAM = $(abspath $(BUILD))/trellmod
demo:
	@echo "Building trellmod in $(BUILD); then TRELLMOD on COM1 with a simulated Hayes modem"
	@$(call quietly,cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(DEMO_TESTING) $(CMAKE_FLAGS))
	@$(call quietly,cmake --build $(BUILD) --target trellmod -j $(JOBS))
	@$(DEMO_PROGRAM) --exit-status=dos --com1=sim 1

# Builds and runs every test, then again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then replays every fuzz corpus and fuzzes each target briefly with a fixed seed. The
# sanitizer build has no DOS program, so the DOS tests run in the first pass only.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --output-junit first-pass.xml
	@cmake -DJUNIT=$(BUILD)/first-pass.xml -DREQUIRE_ALL=$(REQUIRE_ALL_TESTS) -P cmake/check_skipped.cmake
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTRELLMOD_SANITIZE=ON -DTRELLMOD_DOS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@echo "Sanitizer pass: the DOS tests (label dos) ran in the first pass; this build has no DOS program, so they are left out."
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) -LE '^dos$$'
	$(MAKE) --no-print-directory build-fuzz
	ctest --test-dir $(FUZZ_BUILD) -L fuzz --output-on-failure -j $(JOBS)

# The libFuzzer targets of fuzz/, built with clang++ in their own tree.
build-fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTRELLMOD_FUZZ=ON -DTRELLMOD_DOS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target trellmod_fuzzers

# Runs each fuzz target for FUZZ_SECONDS seconds from its corpus; what it finds stays in the
# fuzz tree's fuzz-work folder, and a failing input is named at the end of its report.
fuzz: build-fuzz
	for source in fuzz/*_fuzzer.cpp; do \
	    target=$$(basename $$source .cpp); \
	    bash fuzz/run_fuzzer.sh seconds=$(FUZZ_SECONDS) $(FUZZ_BUILD)/fuzz/$$target fuzz/corpus/$$target || exit 1; \
	done

# The benchmarks that print their ratios against a baseline of the same run.
bench: bench-startup bench-screen bench-rows bench-trace bench-model bench-flood

# trellmod's start-up: the success run's speed against real time and a 256-line bank's wall
# time, each against a copy of trellmod linked the plain way.
bench-startup: build
	./$(BUILD)/bench/startup_bench $(BUILD)

# The screen's cost: a 100 kB flood on an 80x25 terminal against the same flood without one.
bench-screen: build
	bash bench/screen_flood.sh $(BUILD)

# A 256-line bank's status rows on an 80x25 terminal: what it is sent, and the bank's own
# processor time against the same bank without a terminal.
bench-rows: build
	bash bench/bank_rows.sh $(BUILD)

# The DOS program's benchmarks in DOSBox (no tests: they measure and never fail on a figure):
# its file size, memory and stack depth, then the slowest PC that takes a 115200 bps burst
# whole, against a baseline build of an earlier revision in the same run. Takes a few minutes.
bench-dos: build
	bash bench/dos_budget.sh $(BUILD)
	bash bench/dos_cycles.sh $(BUILD)

# The trace's cost: a traced 100 kB flood against the same flood untraced.
bench-trace: build
	bash bench/trace_flood.sh $(BUILD)

# The software PC's instructions per received byte in a 100 kB flood, against the goal.
bench-model: build
	bash bench/model_cost.sh $(BUILD)

# Memory against a far end that floods a tcp: and an rfc2217: line for a minute.
bench-flood: build
	bash bench/flood_memory.sh $(BUILD)

# clang-format over the whole tree, clang-tidy over the program's Linux build (with the
# compile commands of $(BUILD)), cppcheck over every program source. Any finding fails.
lint: lint-format lint-tidy lint-cppcheck

lint-format:
	$(call LINT_LIST,'*.cpp' '*.h') | xargs -r clang-format --dry-run -Werror

lint-tidy: configure
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet '^$(CURDIR)/(?!tests/|bench/)' 2>&1 | \
	  sed -E '/^clang-tidy(-[0-9]+)? /d; /^(\x1b\[[0-9;]*m)*[0-9]+ warnings? generated\.$$/d'

lint-cppcheck:
	$(call LINT_LIST,'*.cpp') | grep -Ev '^(\./)?(tests|bench)/' | \
	  xargs cppcheck -I. --std=c++20 --language=c++ --enable=warning,style,performance,portability \
	    --error-exitcode=1 -j $(JOBS) --quiet --inline-suppr --suppressions-list=.cppcheck-suppressions

# Builds every release file into dist/: the Debian package, the DOS ZIP archive and the floppy
# image. It needs neither GoogleTest nor Google Benchmark, nor a network.
dist:
	cmake -S . -B $(DIST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(DIST_BUILD) -j $(JOBS) --target dist
