# kaplo: the two commands that matter are `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-slurm test-setup lint bench bench-sync soak clean fuzz test-asan install package test-package

all: build

# The Debian packages of one tier (scripts/install-deps.sh): build (building and playing), test
# (what the tests add), cluster (what test-slurm adds). A target that needs more than building
# names its tier; the targets it depends on take the same one, so one install runs per make.
DEPS_TIER ?= build
test lint test-package fuzz test-asan bench bench-sync soak: DEPS_TIER = test
test-slurm: DEPS_TIER = cluster
deps:
	@scripts/install-deps.sh $(DEPS_TIER)

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Extra options for the player: make run ARGS="--window --go"
run: build
	$(BUILD_DIR)/bin/kaplo --data $(BUILD_DIR)/production $(ARGS)

# clang with -Wshadow -Wconversion -Wsign-conversion -Werror over the product's own folders
# (not tools/ or tests/); make test runs it first when clang is installed. Then the source
# checks of test_app: no include circle, each folder including only the folders below it,
# no OS call outside platform/, no SDL outside platform/ (make test runs them with the rest).
LAYERING_TESTS = IncludeGraph.*:OsCalls.*:Layering.*
lint: configure
	@scripts/lint.sh $(BUILD_DIR) $(JOBS)
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target test_app >/dev/null
	@KAPLO_SOURCE=$(CURDIR) $(BUILD_DIR)/bin/test_app --gtest_brief=1 --gtest_filter='$(LAYERING_TESTS)'

test: build
	@if command -v clang++ >/dev/null; then scripts/lint.sh $(BUILD_DIR) $(JOBS); \
	else echo "make test: clang++ is not installed; lint skipped"; fi
	@cd $(BUILD_DIR) && ctest --output-on-failure --timeout 900 -j $(JOBS)

# The export plan on a real Slurm of one machine that the test starts and stops (scripts/slurm-local.sh).
test-slurm: build
	@tests/slurm/run-slurm-test.sh $(BUILD_DIR)

# The set-up itself, by hand (as root, with the network; minutes): scripts/install-deps.sh in a
# clean Debian 12 tree made by debootstrap, tier by tier. Not part of make test.
SETUP_DIR ?=
test-setup:
	@tests/setup/run-setup-test.sh $(SETUP_DIR)

bench: build
	@$(BUILD_DIR)/bin/kaplo-bench $(ARGS)

# make install [PREFIX=/usr/local] [DESTDIR=/staging]: the programs, the production in
# share/kaplo, the man page, the desktop entry and its icon.
PREFIX ?= /usr/local
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package of the same files (installed under /usr), written into $(BUILD_DIR)/.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

# The package checked as a distribution would: lintian --pedantic without error or warning,
# hardening-check on every program, appstreamcli on the AppStream metadata.
test-package: build
	@scripts/check-package.sh $(BUILD_DIR)

# The pictures against the sound on a sound server of its own, by hand (RUNS=3 for more than one
# pass; SYNC_CASES="default studio" for some of the cases).
RUNS ?= 1
SYNC_CASES ?=
bench-sync: build
	@bench/sync/bench-sync.sh $(BUILD_DIR) $(RUNS) "$(SYNC_CASES)"

# Hours of use without growth, by hand: the studio with a seek every 100 ms and a reload every
# 10 s for SOAK_MINUTES (default 30); memory, descriptors and textures go to bench.json.
soak: build
	@bench/soak/soak.sh $(BUILD_DIR)

# The libFuzzer targets, FUZZ_SECONDS each; new inputs stay in $(FUZZ_DIR)/corpus.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAPLO_FUZZ=ON \
		-DKAPLO_BUILD_TESTS=OFF -DKAPLO_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_k3d fuzz_k2d fuzz_marks fuzz_jpeg fuzz_control fuzz_timeline fuzz_midi fuzz_mp3
	@fuzz/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# Everything built with AddressSanitizer and UndefinedBehaviorSanitizer: every test,
# then a complete headless run of the production. Any report or leak fails it.
ASAN_DIR ?= build-asan
test-asan: deps
	@cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAPLO_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@tests/hardening/run-asan.sh $(ASAN_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) $(ASAN_DIR)
