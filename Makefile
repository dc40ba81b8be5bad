# The two commands of the README: `make run` and `make test`. `make sanitize`,
# `make tsan` and `make fuzz` build instrumented copies in folders of their own.
BUILD_DIR ?= build
SANITIZE_DIR ?= $(BUILD_DIR)-sanitize
TSAN_DIR ?= $(BUILD_DIR)-tsan
FUZZ_DIR ?= $(BUILD_DIR)-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test check-headers sanitize tsan fuzz bench clean format format-check

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./scripts/run.sh $(BUILD_DIR)/app/folivant

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900 -LE '^headers$$'

# Every header compiling on its own (tests/CMakeLists.txt); not in `make test`.
check-headers: build
	cd $(BUILD_DIR) && ctest --output-on-failure -L '^headers$$'

# The suite under ASan and UBSan, built by clang (so CI builds with both
# compilers the project supports), for what the normal run cannot show: memory
# and undefined-behaviour faults in our own code. Tests labelled `peer`
# (another program judges our output) ran in `make test`; they are neither
# built nor run here. -O1 keeps the instrumented build and run quick; -g1
# keeps file and line in the reports.
SANITIZE_SKIP_LABELS ?= peer
# How both sanitizer builds configure, and run their tests.
SANITIZER_CMAKE = cmake -S . -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
	-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DFOLIVANT_SANITIZE_SKIP_LABELS="$(SANITIZE_SKIP_LABELS)"
SANITIZER_CTEST = ctest --output-on-failure -j $(JOBS) --timeout 900 -LE '^($(subst ;,|,$(SANITIZE_SKIP_LABELS)))$$'
sanitize: deps
	$(SANITIZER_CMAKE) -B $(SANITIZE_DIR) -DFOLIVANT_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && $(SANITIZER_CTEST)

# The suite under ThreadSanitizer, built by clang, for races between our
# threads; the hand-offs through Qt are marked (ThreadHandOff.h), so these are
# not reported. Qt itself is not instrumented: a report with no frame of ours
# says nothing of our code. Not in CI. TSAN_TESTS picks tests by name
# (`make tsan TSAN_TESTS=platform_foundation`).
TSAN_TESTS ?= .
tsan: deps
	$(SANITIZER_CMAKE) -B $(TSAN_DIR) -DFOLIVANT_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && $(SANITIZER_CTEST) -R '$(TSAN_TESTS)'

# Every fuzz target with libFuzzer, ASan and UBSan; scripts/fuzz.sh runs them.
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIVANT_FUZZ=ON -DFOLIVANT_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIVANT_BUILD_BENCH=ON -DFOLIVANT_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)-bench -j $(JOBS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	./scripts/check-format.sh

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR)
