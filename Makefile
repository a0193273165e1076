# Drives CMake. `make` builds (with a C++20 compiler and CMake alone; the tests too when
# GoogleTest is there), `make test` installs what the tests need when it is missing, builds and
# runs every test, `make demo` builds varnel, mididump and midiroll, converts the bundled example song and draws it.
# `make install` builds and installs the programs, their manual pages and the library under
# PREFIX (default /usr/local), staged under DESTDIR when it is set; `make uninstall` removes what
# the last `make install` of the build put there.
# `make docs` builds the reference of the layer in namespace tobrin with doxygen (build/docs/).
# `make deb` builds the Debian packages of debian/ in build-deb/, `make deb-check` (as root) tries
# them on a fresh Debian 12 chroot.
# SAN=1 builds and tests under address and undefined-behaviour sanitizers (in build-san/).
# Warnings are errors; WERROR=0 turns that off.
BUILD ?= build
CMAKE_FLAGS ?=
ifeq ($(SAN),1)
BUILD := build-san
CMAKE_FLAGS += -DTOBRIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
endif
WERROR ?= 1
CMAKE_FLAGS += -DTOBRIN_WERROR=$(if $(filter 1,$(WERROR)),ON,OFF)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build configure test demo deps install uninstall clean format bench fuzz web deb deb-check docs

all: build

configure:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

deps:
	@bash scripts/install-deps
	@bash scripts/install-web-deps

test: CMAKE_FLAGS += -DTOBRIN_TESTS=ON
# Then the reason of each test that skipped, which ctest does not show.
test: deps build
	@status=0; (cd $(BUILD) && ctest --output-on-failure -j $(JOBS)) || status=$$?; \
	bash scripts/skipped $(BUILD); exit $$status

install: build
	@DESTDIR='$(DESTDIR)' PREFIX='$(PREFIX)' bash scripts/install $(BUILD)

uninstall:
	@DESTDIR='$(DESTDIR)' PREFIX='$(PREFIX)' bash scripts/install --uninstall $(BUILD)

# Only what the demo runs.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target varnel mididump midiroll -- --no-print-directory
	@bash scripts/demo $(BUILD)

# Speed and memory side by side with libsmf, midicsv and mido (Release build in build-bench/).
# The reference of the layer in namespace tobrin (doxygen), in build/docs/html/.
docs:
	@bash scripts/docs $(BUILD)/docs

bench:
	@bash scripts/bench

# Every fuzz target for FUZZ_SECONDS seconds (default 60), built with clang in build-fuzz/.
FUZZ_SECONDS ?= 60
fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash scripts/fuzz

# The web page: the converter as WebAssembly and the static site around it, in build-web/site/,
# after installing what it needs when it is missing, as make test does.
web:
	@bash scripts/install-web-deps build
	@JOBS=$(JOBS) WERROR=$(WERROR) bash scripts/web-build build-web

# The Debian packages of debian/, built in build-deb/ after installing the build dependencies
# when they are missing, as make test does; lintian checks them.
deb:
	@JOBS=$(JOBS) bash scripts/deb

# The packages of make deb installed, used and removed on a fresh Debian 12 chroot, and their
# autopkgtest run there (as root).
deb-check:
	@bash scripts/deb-check

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-san build-web build-deb
