# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD     ?= build
BUILDTYPE ?= RelWithDebInfo
SUDO      := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Build, test, interop peers and benchmark tools (Debian package names).
APT_PACKAGES := cmake ninja-build g++ pkg-config libssl-dev qt6-base-dev libgl-dev \
                libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth \
                tftpd-hpa socat curl wrk clang libclang-rt-14-dev \
                help2man desktop-file-utils appstream shared-mime-info

.PHONY: all deps configure build run test bench fuzz fuzz-build fuzz-deep fuzz-smoke check-sanitizers \
        clean install package

all: build

deps:
	@missing=$$(for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE)

build: configure
	cmake --build $(BUILD)

run: build
	@if [ -x $(BUILD)/bin/murivel-control ]; then \
	  $(BUILD)/bin/murivel-control --simulate; \
	else \
	  $(BUILD)/bin/murivel --help; \
	fi

# The suite, then every fuzz target for a few seconds over its corpus (a
# parser that regressed shows here), then the suite again under the sanitizers.
test: build
	cd $(BUILD) && ctest --output-on-failure -j2
	$(MAKE) fuzz-smoke
	$(MAKE) check-sanitizers

# Install the programs, their data and the desktop files under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package (programs stripped, installed under /usr) in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB
	@ls -1 $(BUILD)/*.deb

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Fuzz every parser for FUZZ_SECONDS each (clang, libFuzzer, sanitizers), one
# target at a time on one core; see fuzz/run.sh for corpora and regressions.
# Long runs: `make fuzz-deep` grows the corpora with the faster UBSan-only build
# (FUZZ_RUNS executions a target), then replays them under AddressSanitizer.
FUZZ_BUILD ?= build-fuzz
FUZZ_DEEP_BUILD ?= build-fuzz-fast
FUZZ_SANITIZERS ?= address,undefined
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 10000000
FUZZ_SMOKE_SECONDS ?= 4
fuzz-build: deps
	@[ -f $(FUZZ_BUILD)/build.ninja ] || CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURIVEL_FUZZ=ON \
	  -DMURIVEL_FUZZ_SANITIZERS=$(FUZZ_SANITIZERS)
	cmake --build $(FUZZ_BUILD)

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-deep: fuzz-build
	$(MAKE) fuzz-build FUZZ_BUILD=$(FUZZ_DEEP_BUILD) FUZZ_SANITIZERS=undefined
	FUZZ_RUNS=$(FUZZ_RUNS) fuzz/run.sh $(FUZZ_DEEP_BUILD) 86400
	fuzz/replay.sh $(FUZZ_BUILD) $(FUZZ_DEEP_BUILD)

fuzz-smoke: fuzz-build
	FUZZ_SEED=1 fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

# The whole suite under AddressSanitizer and UBSan, in its own build folder.
SAN_BUILD ?= build-asan
check-sanitizers: deps
	@[ -f $(SAN_BUILD)/build.ninja ] || cmake -S . -B $(SAN_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURIVEL_SANITIZE=ON
	cmake --build $(SAN_BUILD)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j2

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SAN_BUILD)
