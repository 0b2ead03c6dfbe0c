# Thin wrapper around CMake: make run | make test | make bench | make assets | make screenshot | make clean
BUILD ?= build
JOBS ?= $(shell nproc)
XVFB = xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: run test bench assets deps configure build clean test-sanitize test-threads test-fuzz screenshot

deps:
	@bash scripts/install-deps

# CMake runs only when the tree is new or a CMake file changed since it last ran (so that the
# targets named below are known): make run saves the second a needless run takes. A new tree
# is built with Ninja, whose check of an unchanged tree takes a fraction of a second where
# make's takes two; a tree configured before keeps its generator.
CMAKE_FILES := $(wildcard CMakeLists.txt bench/CMakeLists.txt tests/CMakeLists.txt tests/*/CMakeLists.txt)

configure: deps $(BUILD)/configured.stamp

$(BUILD)/configured.stamp: $(CMAKE_FILES) | deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ] && command -v ninja > /dev/null; then generator="-G Ninja"; fi; \
		cmake -S . -B $(BUILD) $$generator -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	@touch $@

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

assets: configure
	@cmake --build $(BUILD) -j $(JOBS) --target assets

# Only the game and its data; the tests and benchmarks are built by make test and make bench.
# The data is made again only when its generator or what it reads changed.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target game
	./$(BUILD)/tesselcraft

# The games of the end-to-end tests run last and one at a time: they share one display, whose
# keyboard focus and synthetic input only one game may take at a time.
test: build
	cd $(BUILD) && $(XVFB) ctest -LE e2e --output-on-failure -j $(JOBS) --timeout 300
	cd $(BUILD) && $(XVFB) ctest -L e2e --output-on-failure --timeout 300
	@$(MAKE) --no-print-directory test-sanitize
	@$(MAKE) --no-print-directory test-threads
	@$(MAKE) --no-print-directory test-fuzz

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DTESSELCRAFT_BENCH=OFF \
		-DTESSELCRAFT_SANITIZE=address,undefined > /dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest -L unit --output-on-failure -j $(JOBS) --timeout 300

# The unit tests again under ThreadSanitizer: the scheduler, placement and lockless readers.
# Then the game itself built with it: started, left to draw frames for a few seconds and
# closed, and played (clicks that place and remove, a flight into the rock, a grab and a push
# off, the menu's saves, keys in bursts at the rock, blocks placed and removed in front of the
# eye by clicks and a held button, and every key and button the README lists while the view
# turns and the meshes are rebuilt, each seen taking effect); any report fails the run.
test-threads: deps
	@cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DTESSELCRAFT_BENCH=OFF \
		-DTESSELCRAFT_SANITIZE=thread > /dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && ctest -L unit --output-on-failure -j $(JOBS) --timeout 600
	cd $(BUILD)-tsan && $(XVFB) ctest -L e2e -R '^(IdleRun|PlayRun)\.' --output-on-failure --timeout 600

# The readers of outside input under libFuzzer (clang), each fuzzer for a bounded time.
test-fuzz: deps
	@cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
		-DCMAKE_CXX_COMPILER=clang++-14 -DTESSELCRAFT_FUZZ=ON -DTESSELCRAFT_TESTS=OFF \
		-DTESSELCRAFT_BENCH=OFF > /dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzzers $(BUILD)-fuzz 20 $(JOBS)

bench: deps
	@cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DTESSELCRAFT_TESTS=OFF > /dev/null
	@cmake --build $(BUILD)-release -j $(JOBS)
	@for b in $(BUILD)-release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# Retakes the README's picture of play (HUD, tutorial and a built ship) with the game's own
# renderer under Xvfb.
screenshot: build
	@mkdir -p docs
	cd $(BUILD) && TESSELCRAFT_README_SHOT=$(CURDIR)/docs/screenshot.png $(XVFB) \
		./tests/test_gui_gl --gtest_filter='ReadmeScreenshot.*'

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-release
