# Thin wrapper over CMake + Ninja.
BUILD          ?= build
PORTABLE_BUILD ?= build-portable
ASAN_BUILD     ?= build-asan
TSAN_BUILD     ?= build-tsan
FUZZ_BUILD     ?= build-fuzz
# The compiler of make fuzz: clang, whose libFuzzer runtime must match its version.
FUZZ_CXX       ?= clang++
PGO_GEN_BUILD  ?= build-pgo-gen
PGO_BUILD      ?= build-pgo
CMAKE          ?= cmake
JOBS           ?= $(shell nproc)
# Extra CMake settings for every configuration, e.g. -DVARLENTO_WERROR=ON.
CMAKE_FLAGS    ?=
# make EXE=<path> [CXX=<compiler>]: only the engine, built with that compiler
# in a folder of its own (no tests, so no GoogleTest needed) and copied to
# exactly that path, as a testing framework's workers build it. TUNE=1 makes
# it the tuning build.
EXE            ?=
EXE_BUILD      ?= build-exe
TUNE           ?=
EXE_TARGET     := $(if $(TUNE),varlento-tune,varlento)

.PHONY: all engine exe tune run test bench portable pgo asan tsan fuzz clean

ifeq ($(EXE),)
all: engine
else
all: exe
endif

$(BUILD)/build.ninja:
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

engine: $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS)

exe:
	@test -n "$(EXE)" || { echo "make exe needs EXE=<path>" >&2; exit 2; }
	$(CMAKE) -S . -B $(EXE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLENTO_TESTS=OFF \
		-DCMAKE_CXX_COMPILER=$(CXX) $(CMAKE_FLAGS)
	$(CMAKE) --build $(EXE_BUILD) -j $(JOBS) --target $(EXE_TARGET)
	mkdir -p "$(dir $(EXE))"
	cp -f $(EXE_BUILD)/$(EXE_TARGET) "$(EXE)"

# The tuning build: $(BUILD)/varlento-tune; "varlento-tune spsa" lists its options for an SPSA tuner.
tune: $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target varlento-tune

run: engine
	./$(BUILD)/varlento

test: engine
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: engine
	./bench/run.sh ./$(BUILD)/varlento

portable:
	$(CMAKE) -S . -B $(PORTABLE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLENTO_PORTABLE=ON $(CMAKE_FLAGS)
	$(CMAKE) --build $(PORTABLE_BUILD) -j $(JOBS)

# Profile-guided build: an instrumented engine runs the training workload
# (pgo_training.py), then $(PGO_BUILD)/varlento is compiled afresh
# with the profile it wrote.
pgo:
	$(CMAKE) -S . -B $(PGO_GEN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLENTO_TESTS=OFF -DVARLENTO_PGO=generate $(CMAKE_FLAGS)
	$(CMAKE) --build $(PGO_GEN_BUILD) -j $(JOBS)
	rm -rf $(PGO_GEN_BUILD)/profile
	python3 pgo_training.py $(PGO_GEN_BUILD)/varlento > /dev/null
	$(CMAKE) -S . -B $(PGO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLENTO_TESTS=OFF -DVARLENTO_PGO=use \
		-DVARLENTO_PGO_DIR=$(abspath $(PGO_GEN_BUILD))/profile $(CMAKE_FLAGS)
	$(CMAKE) --build $(PGO_BUILD) -j $(JOBS) --clean-first

asan:
	$(CMAKE) -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARLENTO_SANITIZE=address,undefined $(CMAKE_FLAGS)
	$(CMAKE) --build $(ASAN_BUILD) -j $(JOBS)

tsan:
	$(CMAKE) -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARLENTO_SANITIZE=thread $(CMAKE_FLAGS)
	$(CMAKE) --build $(TSAN_BUILD) -j $(JOBS)

# The libFuzzer targets (tests/fuzz), built with clang; tests/fuzz/run.sh runs them.
fuzz:
	$(CMAKE) -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DVARLENTO_FUZZ=ON $(CMAKE_FLAGS)
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(EXE_BUILD) $(PORTABLE_BUILD) $(PGO_GEN_BUILD) $(PGO_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
