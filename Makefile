# Entry points. `make demo` and `make test` install what is missing, configure,
# build and run; everything else is plain CMake underneath.
JOBS ?= $(shell nproc)
RELEASE_DIR ?= build/release
TEST_DIR ?= build/test

.PHONY: deps demo test fuzz bench build clean

deps:
	@bash scripts/install-deps.sh

$(RELEASE_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release

build: deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS)

demo: build
	bash scripts/demo.sh $(RELEASE_DIR)/bin

bench: build
	cd $(RELEASE_DIR)/bin && for b in ./bench_*; do $$b; done

test: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DTARNIX_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)
	JOBS=$(JOBS) bash scripts/run-fuzzers.sh

fuzz: deps
	JOBS=$(JOBS) bash scripts/run-fuzzers.sh

clean:
	rm -rf build
