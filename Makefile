# QD Vanteq: `make run` builds and starts the application, `make test` builds
# and runs every test. Both install what they need first.
# -l keeps several builds on one machine from swamping it (ninja waits while
# the load average is above the job count).
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
FUZZ_DIR := build/fuzz
CMAKE_GEN := -G Ninja
FUZZ_SECONDS ?= 30

.PHONY: all deps release release-app asan run test test-tsan screenshots e2e bench fuzz clean include-order

all: release

deps:
	@scripts/deps.sh build

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

$(ASAN_DIR)/build.ninja:
	cmake -S . -B $(ASAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTEQ_SANITIZE=ON

release: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) -- -l $(JOBS)

# Only what the end-to-end suite drives: the application and the drag source.
release-app: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target qd-vanteq shell_drag_source -- -l $(JOBS)

asan: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS) -- -l $(JOBS)

run: release
	@scripts/run-app.sh $(RELEASE_DIR)

# Every include keeps to the order of folders in core/src/README.md and
# app/src/README.md.
include-order:
	@scripts/include-order.py

# The include order, the ASan build's tests, then the end-to-end suite in the
# release window and the resident-memory tests, which measure the process's
# memory and so need the allocator no sanitizer replaces.
test: include-order asan release-app
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600
	cd $(RELEASE_DIR) && ctest --output-on-failure -L e2e
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target batch_tests -- -l $(JOBS)
	cd $(RELEASE_DIR) && ctest --output-on-failure -R '^PeakMemory\.'
	@scripts/test-extra.sh $(ASAN_DIR)

# The user's main roads in the release window: build/release/test-output/e2e/.
e2e: release-app
	cd $(RELEASE_DIR) && ctest --output-on-failure -L e2e

# Every view of the page in both themes and languages: build/asan/test-output/screenshots/.
screenshots: asan
	cd $(ASAN_DIR) && ctest --output-on-failure -L screenshots

test-tsan: deps
	cmake -S . -B $(TSAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTEQ_TSAN=ON -DVANTEQ_BUILD_APP=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) -- -l $(JOBS)
	cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS) -L batch --timeout 600

bench: deps
	@scripts/deps.sh bench
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS) -- -l $(JOBS)
	@scripts/bench.sh $(RELEASE_DIR)

fuzz: deps
	@scripts/deps.sh fuzz
	cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTEQ_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build $(FUZZ_DIR) -j $(JOBS) -- -l $(JOBS)
	@scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf build
