/*
 * Lets a test turn literal data lines into loaded training and validation sets: the lines go to a
 * file in a temporary folder, and the real loader reads them back from there.
 */
#pragma once
// Helpers of the tuner tests: data files in a scratch folder, and traced sets
// of positions with results.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../eval/EvalTestSupport.h"
#include "fit/TrainingSet.h"
#include "fit/TunableParameters.h"

// Owns its folder and deletes it with all contents on destruction. Pass it by reference, because a
// copy would delete the same folder.
struct ScratchFolder {
    std::filesystem::path path;

    ScratchFolder() {
        // The process id and test name keep parallel runs apart. current_test_info is null outside
        // a running test, so create this inside a test body.
        path = std::filesystem::temp_directory_path() /
               ("varlento-fit-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }

    std::string write(const std::string& name, const std::string& text) const {
        const std::string file = (path / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(file) << text;
        return file;
    }
};

struct TracedData {
    TrainingSet training, validation;
    LoadReport report;
};

// With the default of 0 percent nothing is held out, so every accepted line lands in training.
inline TracedData traced(const ScratchFolder& folder, const std::string& lines, int validationPercent = 0) {
    initEngineTables();
    TracedData d;
    d.report = loadTrainingData({folder.write("data.txt", lines)}, TunableSet(), 2, validationPercent, d.training,
                                d.validation);
    return d;
}
