# Two entry points for a fresh Debian machine: `make demo` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: deps build build-san demo test fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

# The same tests, the programs run end to end included, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
build-san: deps
	cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMURVANE_SANITIZE=ON
	cmake --build build-san -j $(JOBS)

demo: build
	bash demo/run.sh

test: build build-san
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-san && ctest --output-on-failure -j $(JOBS)

fuzz:
	@bash scripts/install-deps.sh fuzz
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURVANE_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run.sh build-fuzz

clean:
	rm -rf build build-san build-fuzz
