# Entry points for people and CI: each target installs what is missing, then builds.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
JOBS ?= $(shell nproc)

.PHONY: all deps build check demo demo-cluster format clean fuzz

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The plain build's tests first, then the same tests under the sanitizers.
check: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@JOBS=$(JOBS) bash scripts/sanitize.sh $(ASAN_DIR) $(TSAN_DIR)

# Each fuzz target for FUZZ_SECONDS (default 60) with clang and libFuzzer.
fuzz: deps
	@JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_DIR)

demo: build
	@bash scripts/demo.sh $(BUILD_DIR)

# The same loop on PostgreSQL with two server nodes and the client on both hosts.
demo-cluster: build
	@bash scripts/demo-cluster.sh $(BUILD_DIR)

format: deps
	@cmake --build $(BUILD_DIR) --target format

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(FUZZ_DIR)
