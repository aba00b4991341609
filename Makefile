# Two entry points for a fresh Debian machine: `make demo` and `make test`.
JOBS ?= $(shell nproc)
# Installation: make install [PREFIX=/usr/local] [DESTDIR=staging directory].
PREFIX ?= /usr/local
DESTDIR ?=
BUILD ?= build

.PHONY: deps build build-san demo test fuzz clean install uninstall deb picture release

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURVANE_TESTS=ON
	cmake --build build -j $(JOBS)

# The same tests, the programs run end to end included, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
build-san: deps
	cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMURVANE_SANITIZE=ON -DMURVANE_TESTS=ON
	cmake --build build-san -j $(JOBS)

# The two programs alone, with only what building them needs; a build directory that
# make test configured keeps its tests (make test builds them again here otherwise).
demo:
	@bash scripts/install-deps.sh demo
	@[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURVANE_TESTS=OFF
	cmake --build build -j $(JOBS) --target murvane kestrim
	bash demo/run.sh

# ctest of the optimised build, each unit-test program once with its tests shuffled (so a
# test that depends on the order of the tests fails), and ctest of the sanitizer build.
# One line per failing test with its output, one summary; the whole logs in build/test-logs/.
test: build build-san
	@/usr/bin/python3 scripts/run_tests.py --jobs $(JOBS) build build-san

fuzz:
	@bash scripts/install-deps.sh fuzz
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURVANE_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run.sh build-fuzz

# The release build: the programs built, run as a board runs them, and built again laid
# out by where that run spent its time (scripts/release_build.sh). Every step again each
# time, so the layout follows the sources as they stand.
release: deps
	JOBS=$(JOBS) bash scripts/release_build.sh $(BUILD)

# What make release makes and make install and make deb take, unless BUILD is given.
release install uninstall deb: BUILD = build-release

# Builds what is out of date in $(BUILD) (the release build first when it is new), then
# installs the programs, their manual pages, the sample header and the README.
install:
	@[ -f $(BUILD)/build.ninja ] || $(MAKE) release BUILD=$(BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what the last make install from $(BUILD) put in place (give the same DESTDIR),
# and the directories the installs made, once empty.
uninstall:
	DESTDIR="$(DESTDIR)" cmake --build $(BUILD) --target uninstall

# The Debian package, in $(BUILD)/packages/.
deb:
	@[ -f $(BUILD)/build.ninja ] || $(MAKE) release BUILD=$(BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

# The README's pictures, made again from the programs in $(BUILD).
picture:
	@[ -f $(BUILD)/build.ninja ] || $(MAKE) build
	cmake --build $(BUILD) -j $(JOBS)
	/usr/bin/python3 scripts/make_picture.py $(BUILD) docs

clean:
	rm -rf build build-san build-fuzz build-release
