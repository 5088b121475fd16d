# One-command set-up: `make run` starts hellspk (building the three
# programs), `make run-hellser` and `make run-hellrx` the others, `make test`
# adds the test packages and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test-deps configure build programs run run-hellser run-hellrx test install \
        uninstall package clean bench pictures

all: build

deps:
	@tools/install-deps

test-deps:
	@tools/install-deps --tests

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target hellser hellspk hellrx

run: programs
	cd examples && ../$(BUILD)/hellspk $(ARGS)

run-hellser: programs
	cd examples && ../$(BUILD)/hellser $(ARGS)

run-hellrx: programs
	cd examples && ../$(BUILD)/hellrx $(ARGS)

test: test-deps
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Under any PREFIX (and DESTDIR); the programs find their examples there.
# `make uninstall` with the same PREFIX and DESTDIR takes away exactly what
# the install put there (tools/install-tree keeps the record in $(BUILD)).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" tools/install-tree install $(BUILD) $(PREFIX)

uninstall:
	DESTDIR="$(DESTDIR)" tools/install-tree uninstall $(BUILD) $(PREFIX)

# The Debian package, in build-package/ (tools/build-package); ARCH=arm64
# cross-builds the Raspberry Pi's.
package:
	@tools/install-deps --package
	$(if $(ARCH),@tools/install-deps --$(ARCH))
	JOBS=$(JOBS) tools/build-package build-package $(ARCH)

bench: test-deps
	bench/run $(BENCH_ARGS)

# The README's waterfall pictures of each program's "CQ CQ DE TEST" (needs tmux).
pictures: test-deps
	@$(MAKE) --no-print-directory build
	$(BUILD)/readme_pictures docs/pictures

clean:
	rm -rf $(BUILD)
