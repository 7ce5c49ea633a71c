# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD     ?= build
BUILDTYPE ?= RelWithDebInfo
SUDO      := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Build, test, interop peers and benchmark tools (Debian package names).
APT_PACKAGES := cmake ninja-build g++ pkg-config libssl-dev qt6-base-dev libgl-dev \
                libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth \
                tftpd-hpa socat curl wrk clang libclang-rt-14-dev \
                help2man desktop-file-utils appstream shared-mime-info

.PHONY: all deps configure build run test bench fuzz clean install package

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

test: build
	cd $(BUILD) && ctest --output-on-failure -j2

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

# Fuzz every parser for FUZZ_SECONDS each (clang, libFuzzer, sanitizers).
FUZZ_SECONDS ?= 60
fuzz: deps
	@[ -f build-fuzz/build.ninja ] || CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURIVEL_FUZZ=ON
	cmake --build build-fuzz
	@for f in build-fuzz/bin/fuzz_*; do \
	  echo "== $$f"; mkdir -p build-fuzz/corpus/$$(basename $$f); \
	  $$f -max_total_time=$(FUZZ_SECONDS) -max_len=4096 build-fuzz/corpus/$$(basename $$f) || exit 1; \
	done

clean:
	rm -rf $(BUILD) build-fuzz
