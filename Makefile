# The two entry points the README names. Everything else is plain CMake.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: demo test build build-sanitize build-fuzz fuzz

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Builds TRELLMOD and runs it on COM1 with the built-in simulated modem, in this terminal.
demo: build
	./$(BUILD)/trellmod --com1=sim 1

# Builds and runs every test, then again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then replays every fuzz corpus and fuzzes each target briefly with a fixed seed.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTRELLMOD_SANITIZE=ON -DTRELLMOD_DOS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) build-fuzz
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
