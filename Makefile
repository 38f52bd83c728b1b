# The entry points the README names: demo and test (its two set-up commands), and dist (its
# release files). Everything else is plain CMake.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
DIST_BUILD ?= build-dist
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: demo test build build-sanitize dist

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Builds TRELLMOD and runs it on COM1 with the built-in simulated modem, in this terminal.
demo: build
	./$(BUILD)/trellmod --com1=sim 1

# Builds and runs every test, then again under AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTRELLMOD_SANITIZE=ON -DTRELLMOD_DOS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Builds every release file into dist/: the Debian package, the DOS ZIP archive and the floppy
# image. It needs neither GoogleTest nor Google Benchmark, nor a network.
dist:
	cmake -S . -B $(DIST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(DIST_BUILD) -j $(JOBS) --target dist
