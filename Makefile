# Thin wrapper over CMake + Ninja.
BUILD   ?= build
CMAKE   ?= cmake
JOBS    ?= $(shell nproc)

.PHONY: all engine run test bench portable asan tsan clean

all: engine

$(BUILD)/build.ninja:
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

engine: $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS)

run: engine
	./$(BUILD)/varlento

test: engine
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: engine
	./bench/run.sh ./$(BUILD)/varlento

portable:
	$(CMAKE) -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLENTO_PORTABLE=ON
	$(CMAKE) --build build-portable -j $(JOBS)

asan:
	$(CMAKE) -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARLENTO_SANITIZE=address,undefined
	$(CMAKE) --build build-asan -j $(JOBS)

tsan:
	$(CMAKE) -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARLENTO_SANITIZE=thread
	$(CMAKE) --build build-tsan -j $(JOBS)

clean:
	rm -rf $(BUILD) build-portable build-asan build-tsan
