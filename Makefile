# Front door: `make run [FDU=file]`, `make test`, `make bench`, `make fuzz`.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

DEB_PACKAGES := g++ cmake ninja-build qt6-base-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
# The desktop tools the association runs and its test checks with (the test skips without them).
DEB_PACKAGES += shared-mime-info desktop-file-utils libglib2.0-bin xdg-utils

.PHONY: deps build test run bench fuzz clean

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

run: build
	$(BUILD)/src/app/tivano $(FDU)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && QT_QPA_PLATFORM=offscreen "$$b"; done

# The libraries are instrumented too (coverage, ASan, UBSan), so findings inside them are caught.
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
FUZZ_TIME ?= 60
# Seconds one input may take before libFuzzer reports it as a finding (a hang or a slow input).
FUZZ_TIMEOUT ?= 5

fuzz:
	@{ command -v clang++ >/dev/null && dpkg-query -W -f='$${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; } || \
	  { $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq clang libclang-rt-14-dev; }
	$(MAKE) deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIVANO_FUZZ=ON \
	  -DTIVANO_GUI=OFF -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)"
	cmake --build build-fuzz -j $(JOBS) --target fuzz_fdu_load fuzz_fdu_seeds
	mkdir -p build-fuzz/corpus
	build-fuzz/fuzz/fuzz_fdu_seeds build-fuzz/corpus
	build-fuzz/fuzz/fuzz_fdu_load -max_total_time=$(FUZZ_TIME) -timeout=$(FUZZ_TIMEOUT) -print_final_stats=1 \
	  -dict=fuzz/fdu.dict build-fuzz/corpus

clean:
	rm -rf $(BUILD) build-fuzz
