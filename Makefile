# The two everyday commands (demo, test) plus the sanitizer run, the benchmarks and the fuzzing.
# Each target first installs what a fresh machine lacks.

BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32
WEB_BUILD ?= build-web
FUZZ_SECONDS ?= 60
# Each fuzz target with the longest input it is given.
FUZZ_TARGETS = fuzz_control_file:4096 fuzz_spectrum_file:4096 fuzz_layout:512 fuzz_layout_read:1024 \
  fuzz_prn_record:16 fuzz_traces:4096
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

PREFIX ?= /usr/local
WIN_BUILD ?= $(WIN64_BUILD)

.PHONY: all deps build test test-slurm asan bench fuzz demo format clean install package package-win32 \
  deps-win32 win32 test-win32 web test-web bench-web

all: build

deps:
	@./tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Tests labelled "slurm" need a running cluster and run only under test-slurm.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE slurm

# A one-node Slurm cluster on this machine (Debian's slurm-wlm and munge, installed when missing),
# a smoke test of it, then the tests labelled "slurm"; the cluster is stopped however they end.
# Its daemons run as root: anyone else is told so before anything is built or installed.
test-slurm:
	@[ "$$(id -u)" -eq 0 ] || { echo "make test-slurm needs root: the test cluster's daemons run as root" >&2; exit 1; }
	$(MAKE) --no-print-directory build
	./tools/install-slurm-deps.sh
	./tools/test-slurm.sh $(BUILD)

asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPC2PRN_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -LE slurm

bench:
	@./tools/install-deps.sh bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DSPC2PRN_BENCH=ON >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	./bench/run.sh $(BENCH_BUILD)

# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS from generated seeds; new
# inputs gather in $(FUZZ_BUILD)/fuzz-corpus, crashing ones in $(FUZZ_BUILD)/fuzz-artifacts.
fuzz: deps
	@command -v clang++ >/dev/null 2>&1 || { SUDO=""; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq clang; }
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPC2PRN_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target spcwrite $(foreach t,$(FUZZ_TARGETS),$(firstword $(subst :, ,$(t))))
	./tools/fuzz-seeds.sh $(FUZZ_BUILD)
	@set -e; for entry in $(FUZZ_TARGETS); do \
	  name=$${entry%%:*}; length=$${entry##*:}; \
	  mkdir -p $(FUZZ_BUILD)/fuzz-corpus/$$name $(FUZZ_BUILD)/fuzz-artifacts; \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/tests/fuzz/$$name -max_total_time=$(FUZZ_SECONDS) -max_len=$$length -timeout=10 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/fuzz-artifacts/$$name- \
	    $(FUZZ_BUILD)/fuzz-corpus/$$name $(FUZZ_BUILD)/fuzz-seeds/$$name; \
	done

deps-win32:
	@./tools/install-deps.sh win32

# spc2prn.exe, spc2prn-traces.exe and spc2prn-tree.exe for 64-bit and 32-bit Windows (and
# spcinfo.exe for the 64-bit package), statically linked, cross-compiled with mingw-w64; and for
# both the process services with the program their tests start, whose imports are checked.
win32: deps-win32
	cmake -S . -B $(WIN64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(WIN64_BUILD) -j $(JOBS) --target spc2prn spcinfo spc2prn-traces spc2prn-tree \
	  processservices process_helper
	cmake -S . -B $(WIN32_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(WIN32_BUILD) -j $(JOBS) --target spc2prn spc2prn-traces spc2prn-tree \
	  processservices process_helper

# The 64-bit build's unit tests and the end-to-end suite under Wine; both builds' imports.
test-win32: build win32
	cmake --build $(WIN64_BUILD) -j $(JOBS)
	./tools/test-win32.sh $(BUILD) $(WIN64_BUILD) $(WIN32_BUILD) $(JOBS)

# The converter in one web page, $(WEB_BUILD)/spc2prn.html, with its WebAssembly embedded: Debian's
# Emscripten (whose optimizer finds Debian's Node modules only through NODE_PATH), the page's
# libraries as web/package-lock.json pins them.
web:
	@./tools/install-web-deps.sh build
	cd web && npm ci --no-audit --no-fund --loglevel=error
	export NODE_PATH="$$(dirname "$$(dirname "$$(dpkg -L node-acorn | grep -m1 '/acorn/package.json$$')")")"; \
	  emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null && \
	  cmake --build $(WEB_BUILD) -j $(JOBS) --target spc2prn-web
	node web/bundle.mjs $(WEB_BUILD)/web/spc2prn-web.js $(WEB_BUILD)/spc2prn.html

# The page in headless Chromium (Debian's, through its driver) against the native spc2prn, then
# its plot; the screenshots land in $(WEB_BUILD)/test-output.
test-web: build web
	@./tools/install-web-deps.sh
	/usr/bin/python3 tests/web/web_test.py --page $(WEB_BUILD)/spc2prn.html --build $(BUILD) \
	  --output $(WEB_BUILD)/test-output
	/usr/bin/python3 tests/web/plot_test.py --page $(WEB_BUILD)/spc2prn.html --build $(BUILD) \
	  --output $(WEB_BUILD)/test-output

# The browser benchmark against the native program, in pairs: 100 and 1,000 files of 100,000
# points saved into a folder from the page, and 100 through the page's API; BASELINE=EARLIER.html
# measures an earlier page in the same rounds.
bench-web: build web
	@./tools/install-web-deps.sh
	/usr/bin/python3 bench/browser_bench.py --page $(WEB_BUILD)/spc2prn.html --build $(BUILD) \
	  $(if $(BASELINE),--baseline $(BASELINE))

demo: build
	@./tools/install-deps.sh demo
	./tools/demo.sh $(BUILD)

# Installs spc2prn, spcinfo and their man pages under PREFIX (bin/, share/man/man1/).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The .deb and the .tar.gz, in $(BUILD); the Windows .zip as well when that build exists.
package: build
	cd $(BUILD) && cpack
	@if [ -f $(WIN_BUILD)/spc2prn.exe ]; then $(MAKE) --no-print-directory package-win32; fi

# The Windows .zip from the programs of $(WIN_BUILD) (made by the Windows build).
package-win32:
	./tools/package-win32.sh $(WIN_BUILD) $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(WIN64_BUILD) $(WIN32_BUILD)
