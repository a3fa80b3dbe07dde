# Thin wrapper over CMake + Ninja, and a plain rule for the engine alone
# (make EXE=...), which needs nothing but make and a compiler.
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
# Jobs for the CMake builds and CTest: make's own -jN when given, else JOBS,
# else every processor. Expanded only in recipes, where MAKEFLAGS holds -jN.
MAKE_JOBS       = $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS)))
JOBS           ?= $(or $(MAKE_JOBS),$(shell nproc))
# make install: the engine into $(PREFIX)/bin, the parameters files into
# $(PREFIX)/share/varlento; DESTDIR stages the tree for a package.
PREFIX         ?= /usr/local
DESTDIR        ?=
# Extra CMake settings for every configuration, e.g. -DVARLENTO_WERROR=ON.
CMAKE_FLAGS    ?=
# make EXE=<path> [CXX=<compiler>]: only the engine, compiled by a plain rule
# with that compiler in a folder of its own and written to exactly that path,
# as a testing framework's workers build it: make and a compiler are all it
# needs (no CMake, Ninja or GoogleTest); make -jN compiles N files at once.
# TUNE=1 makes it the tuning build, PORTABLE=1 an x86-64-v2 one.
# With g++ the engine is profile-guided: compiled once to count its branches,
# run through its own bench (1 thread), compiled again with those counts;
# PGO=0 compiles it once. The tuning build is compiled once.
EXE            ?=
EXE_BUILD      ?= build-exe
TUNE           ?=
PORTABLE       ?=
PGO            ?= 1
EXE_SOURCES    := $(wildcard src/uci/*.cpp src/board/*.cpp src/eval/*.cpp src/search/*.cpp src/smp/*.cpp src/tb/*.cpp) \
                  src/main/Engine.cpp src/main/main.cpp
# Syzygy tablebases where the Fathom library's header is found by the
# compiler (Debian: libfathom-dev); without it the wrapper's side that probes
# nothing is compiled. Looked up only for make EXE=.
FATHOM_TEST    := \#include <tbprobe.h>
ifneq ($(EXE),)
FATHOM         := $(shell echo '$(FATHOM_TEST)' | $(CXX) -x c++ -E - >/dev/null 2>&1 && echo yes)
endif
EXE_OBJECTS    := $(patsubst src/%.cpp,$(EXE_BUILD)/$(if $(TUNE),tune,engine)/%.o,$(EXE_SOURCES))
EXE_GNU        := $(if $(EXE),$(shell $(CXX) -v 2>&1 | grep -q '^gcc version' && echo 1))
EXE_PGO        := $(if $(filter 1,$(PGO)),$(if $(TUNE),,$(EXE_GNU)))
# The two compilations of a profile-guided build (set by the exe rule): the
# profile is named after the object files, which both write to the same paths.
EXE_STAGE      ?=
EXE_PROFILE    := $(abspath $(EXE_BUILD))/profile
EXE_STAGE_FLAGS := $(if $(filter generate,$(EXE_STAGE)),-fprofile-generate=$(EXE_PROFILE) -fprofile-update=single) \
                   $(if $(filter use,$(EXE_STAGE)),-fprofile-use=$(EXE_PROFILE) -fprofile-partial-training -Wno-missing-profile)
EXE_CXXFLAGS   := -std=c++20 -O3 -DNDEBUG $(if $(PORTABLE),-march=x86-64-v2,-march=native) -flto=auto \
                  -Wall -Wextra -Wshadow -Wno-unused-parameter -pthread -Isrc $(if $(TUNE),-DVARLENTO_TUNE) \
                  $(if $(FATHOM),-DVARLENTO_FATHOM) $(EXE_STAGE_FLAGS)

.PHONY: all engine exe exe-link tune run test bench portable pgo asan tsan fuzz install clean

ifeq ($(EXE),)
all: engine
else
all: exe
endif

$(BUILD)/build.ninja:
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

engine: $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS)

ifeq ($(EXE_PGO),1)
# A profile only fits the sources it was taken from: both compilations run
# every time, from scratch.
exe:
	@test -n "$(EXE)" || { echo "make exe needs EXE=<path>" >&2; exit 2; }
	rm -rf $(EXE_BUILD)/engine $(EXE_PROFILE)
	$(MAKE) exe-link EXE_STAGE=generate EXE_OUT=$(EXE_BUILD)/varlento-profiling
	$(EXE_BUILD)/varlento-profiling bench > $(EXE_BUILD)/profiling.log 2>&1 || { tail -n 5 $(EXE_BUILD)/profiling.log >&2; exit 1; }
	rm -rf $(EXE_BUILD)/engine
	$(MAKE) exe-link EXE_STAGE=use EXE_OUT="$(EXE)"
else
exe:
	@test -n "$(EXE)" || { echo "make exe needs EXE=<path>" >&2; exit 2; }
	$(MAKE) exe-link EXE_OUT="$(EXE)"
endif

exe-link: $(EXE_OBJECTS)
	mkdir -p "$(dir $(EXE_OUT))"
	$(CXX) $(EXE_CXXFLAGS) $(EXE_OBJECTS) -o "$(EXE_OUT)" $(if $(FATHOM),-lfathom) -lm

$(EXE_BUILD)/engine/%.o $(EXE_BUILD)/tune/%.o: src/%.cpp
	@mkdir -p $(@D)
	$(CXX) $(EXE_CXXFLAGS) -MMD -MP -c $< -o $@

-include $(EXE_OBJECTS:.o=.d)

# The tuning build: $(BUILD)/varlento-tune; "varlento-tune spsa" lists its options for an SPSA tuner.
tune: $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target varlento-tune

# Only the engine: playing needs neither the tests nor the tools.
run: $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target varlento
	./$(BUILD)/varlento

test: engine
	@test -x $(BUILD)/varlento_tests || { echo "make test needs GoogleTest (Debian: libgtest-dev), which CMake did not find; install it and run make test again" >&2; exit 2; }
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: engine
	install -d "$(DESTDIR)$(PREFIX)/bin" "$(DESTDIR)$(PREFIX)/share/varlento"
	install -m 755 $(BUILD)/varlento "$(DESTDIR)$(PREFIX)/bin/varlento"
	install -m 644 parameters.txt parameters-tuned.txt "$(DESTDIR)$(PREFIX)/share/varlento/"

bench: engine
	./bench/run.sh ./$(BUILD)/varlento

portable:
	$(CMAKE) -S . -B $(PORTABLE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLENTO_PORTABLE=ON $(CMAKE_FLAGS)
	$(CMAKE) --build $(PORTABLE_BUILD) -j $(JOBS)

# Profile-guided build through CMake: an instrumented engine runs its own
# bench, then $(PGO_BUILD)/varlento is compiled afresh with the profile it wrote.
pgo:
	$(CMAKE) -S . -B $(PGO_GEN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLENTO_TESTS=OFF -DVARLENTO_PGO=generate $(CMAKE_FLAGS)
	$(CMAKE) --build $(PGO_GEN_BUILD) -j $(JOBS)
	rm -rf $(PGO_GEN_BUILD)/profile
	$(PGO_GEN_BUILD)/varlento bench > /dev/null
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
