// varlento-fit: fits the evaluation parameters to game results.
//
//   varlento-fit --data FILE [--data FILE ...] --params parameters.txt --out tuned.txt
//                 [--template FILE] [--epochs N] [--rate R] [--final-rate R] [--threads N]
//                 [--save-every N] [--validation PERCENT] [--lambda L] [--min-positions N]
//                 [--resume] [--stop-after N]
//
// Each data line is a quiet position, the game's result for White and
// perhaps a search score. The positions are traced once with the starting
// parameters into linear models of the evaluation; K is fitted once to the
// results; the targets blend result and score by --lambda; then every epoch
// is one full-batch Adam step. The result is written every --save-every epochs and at the end,
// with its Adam state (OUT.state, for --resume) and the loss curve (OUT-loss.csv, which
// tools/fit/plot_loss.py draws).

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "board/Board.h"
#include "eval/Evaluator.h"
#include "eval/Parameters.h"
#include "main/Engine.h"
#include "fit/ParameterWriter.h"
#include "fit/TrainingSet.h"
#include "fit/Tuner.h"
#include "fit/TunableParameters.h"
#include "uci/Report.h"

namespace {

struct Options {
    std::vector<std::string> data;
    std::string params = "parameters.txt", templatePath, out;
    int epochs = 1000, threads = int(std::max(1u, std::thread::hardware_concurrency()));
    int saveEvery = 100, validationPercent = 5;
    int stopAfter = 0;  // 0: run to --epochs
    int minPositions = 0;  // entries in fewer training positions keep their values
    double rate = 1.0, finalRate = 0.1;
    double lambda = 1.0;  // the result's share of the target
    bool resume = false;
};

const char* const Usage =
    "usage: varlento-fit --data FILE [--data FILE ...] --params FILE --out FILE [--template FILE]\n"
    "       [--epochs N] [--rate R] [--final-rate R] [--threads N] [--save-every N]\n"
    "       [--validation PERCENT] [--lambda L] [--min-positions N] [--resume] [--stop-after N]\n"
    "\n"
    "  --data FILE        training positions, \"FEN ; result\" or \"FEN ; result ; score\" lines\n"
    "  --params FILE      the starting values (parameters.txt)\n"
    "  --out FILE         the tuned file; OUT.state and the loss curve (CSV) go beside it\n"
    "  --template FILE    the layout and comments of the output (the --params file)\n"
    "  --epochs N         Adam steps in all (1000)\n"
    "  --rate R           first learning rate in centipawns (1)\n"
    "  --final-rate R     last learning rate (0.1)\n"
    "  --threads N        threads for the tracing and the epochs (all processors)\n"
    "  --save-every N     epochs between periodic writes (100)\n"
    "  --validation P     percent of the positions held out (5)\n"
    "  --lambda L         fit to L x result + (1 - L) x sigmoid(K x score), L in 0..1 (1: results\n"
    "                     only); a position without a score is fitted to its result alone\n"
    "  --min-positions N  an entry that fewer than N training positions use keeps its starting\n"
    "                     value (0: every entry moves)\n"
    "  --resume           go on from OUT.state, with the same --epochs, --rate, --final-rate,\n"
    "                     --lambda and --min-positions\n"
    "  --stop-after N     end this session after epoch N of the run, everything saved, so that\n"
    "                     --resume goes on from there later\n";

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "varlento-fit: " << why << "\n" << Usage;
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(a + " needs a value");
            return argv[++i];
        };
        auto number = [&](double lo, double hi) {
            const std::string v = value();
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            // Written so that nan, which compares false with everything, is refused too.
            if (end == v.c_str() || *end != '\0' || !(d >= lo && d <= hi)) usage("bad value for " + a + ": " + v);
            return d;
        };
        if (a == "--data") o.data.push_back(value());
        else if (a == "--params") o.params = value();
        else if (a == "--template") o.templatePath = value();
        else if (a == "--out") o.out = value();
        else if (a == "--epochs") o.epochs = int(number(0, 1e7));
        else if (a == "--rate") o.rate = number(0, 1e4);
        else if (a == "--final-rate") o.finalRate = number(0, 1e4);
        else if (a == "--threads") o.threads = int(number(1, 1024));
        else if (a == "--save-every") o.saveEvery = int(number(1, 1e7));
        else if (a == "--validation") o.validationPercent = int(number(0, 50));
        else if (a == "--lambda") o.lambda = number(0, 1);
        else if (a == "--min-positions") o.minPositions = int(number(0, 1e9));
        else if (a == "--help") {
            std::cout << Usage;
            std::exit(0);
        }
        else if (a == "--resume") o.resume = true;
        else if (a == "--stop-after") o.stopAfter = int(number(1, 1e7));
        else usage("unknown argument " + a);
    }
    if (o.data.empty()) usage("no --data file");
    if (o.out.empty()) usage("no --out file");
    if (o.templatePath.empty()) o.templatePath = o.params;
    return o;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + partial);
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
}

std::string curvePath(const std::string& out) {
    const size_t dot = out.rfind('.');
    const size_t slash = out.rfind('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? out.substr(0, dot) : out) + "-loss.csv";
}

// The learning rate of epoch `epoch` (from 0): geometric from --rate to --final-rate.
double learningRate(const Options& o, int epoch) {
    return o.rate * std::pow(o.finalRate / o.rate, double(epoch) / std::max(o.epochs - 1, 1));
}

std::string fixed(double v, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
    return buffer;
}

std::string clock(double seconds) {
    const long s = long(seconds + 0.5);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return buffer;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a run needs to go on where it stopped. The learning-rate schedule
// (epochs and rates) is kept so that a resume cannot change it unseen.
struct RunState {
    double k = 0;
    double lambda = 1;
    int minPositions = 0;
    int epoch = 0;
    int epochs = 0;  // 0: a state written before the schedule was kept
    double rate = 0, finalRate = 0;
    std::vector<double> values;
    AdamState adam;
    std::vector<double> trainingHistory, validationHistory;
};

// The loss curve, one line per epoch: the losses before its step and the
// step's learning rate, as the epoch's progress line gives them.
std::string lossCurveCsv(const Options& o, const RunState& s) {
    std::ostringstream out;
    out.precision(9);
    out << "epoch,training_loss,validation_loss,learning_rate\n";
    for (size_t i = 0; i < s.trainingHistory.size(); ++i)
        out << i + 1 << ',' << s.trainingHistory[i] << ',' << s.validationHistory[i] << ','
            << learningRate(o, int(i)) << '\n';
    return out.str();
}

void saveState(const std::string& path, const RunState& s) {
    std::ostringstream out;
    out.precision(17);
    out << "varlento-fit-state 4\nk " << s.k << "\nlambda " << s.lambda << "\nmin-positions " << s.minPositions
        << "\nschedule " << s.epochs << ' ' << s.rate << ' ' << s.finalRate << "\nepoch " << s.epoch << "\nsteps "
        << s.adam.steps << "\nvalues " << s.values.size() << "\n";
    for (size_t j = 0; j < s.values.size(); ++j)
        out << s.values[j] << ' ' << s.adam.firstMoment[j] << ' ' << s.adam.secondMoment[j] << '\n';
    out << "history " << s.trainingHistory.size() << "\n";
    for (size_t i = 0; i < s.trainingHistory.size(); ++i)
        out << s.trainingHistory[i] << ' ' << s.validationHistory[i] << '\n';
    writeFile(path, out.str());
}

RunState loadState(const std::string& path, size_t valueCount) {
    std::istringstream in(readFile(path));
    RunState s;
    std::string word;
    size_t n = 0, history = 0;
    int version = 0;
    in >> word >> version;
    if (word != "varlento-fit-state") throw std::runtime_error(path + " is not a tuner state");
    in >> word >> s.k;
    // The first version fitted to results alone and had no lambda line.
    if (version >= 2) in >> word >> s.lambda;
    // Before version 4 every entry moved.
    if (version >= 4) in >> word >> s.minPositions;
    if (version >= 3) in >> word >> s.epochs >> s.rate >> s.finalRate;
    in >> word >> s.epoch >> word >> s.adam.steps >> word >> n;
    if (!in || n != valueCount) throw std::runtime_error(path + " holds another set of parameters");
    s.values.resize(n);
    s.adam = AdamState(n);
    in.seekg(in.tellg());
    for (size_t j = 0; j < n; ++j) in >> s.values[j] >> s.adam.firstMoment[j] >> s.adam.secondMoment[j];
    in >> word >> history;
    s.trainingHistory.resize(history);
    s.validationHistory.resize(history);
    for (size_t i = 0; i < history; ++i) in >> s.trainingHistory[i] >> s.validationHistory[i];
    if (!in) throw std::runtime_error(path + " is cut short");
    return s;
}

// A resume goes on with the run's own target and learning-rate schedule:
// the rate of every epoch depends on the number of epochs, so another count
// would not continue the run but splice two schedules.
void checkResumable(const RunState& saved, const Options& o, const std::string& statePath) {
    if (saved.lambda != o.lambda)
        throw std::runtime_error(statePath + " was fitted with --lambda " + fixed(saved.lambda, 3) + ", not " +
                                 fixed(o.lambda, 3));
    if (saved.minPositions != o.minPositions)
        throw std::runtime_error(statePath + " was fitted with --min-positions " + std::to_string(saved.minPositions) +
                                 ", not " + std::to_string(o.minPositions));
    if (saved.epochs == 0) {
        std::cout << statePath << " does not record its schedule (an older varlento-fit wrote it): resuming with --epochs "
                  << o.epochs << ", --rate " << o.rate << " and --final-rate " << o.finalRate << " as given\n";
        return;
    }
    struct Setting {
        const char* flag;
        double saved, given;
    };
    const Setting schedule[] = {
        {"--epochs", double(saved.epochs), double(o.epochs)},
        {"--rate", saved.rate, o.rate},
        {"--final-rate", saved.finalRate, o.finalRate},
    };
    for (const Setting& s : schedule) {
        if (s.saved == s.given) continue;
        std::ostringstream why;
        why << statePath << " was fitted with " << s.flag << ' ' << s.saved << ", not " << s.given
            << "; resume with the run's own " << s.flag << ", or start a new run without --resume";
        throw std::runtime_error(why.str());
    }
}

// Loads the written file with the engine's own loader and checks that every
// entry holds the value meant for it.
void checkWrittenFile(const std::string& path, const TunableSet& set, const std::vector<double>& values) {
    if (!loadAndReportParameters(path)) throw std::runtime_error("the engine's loader refused " + path);
    for (int i = 0; i < set.size(); ++i) {
        const Score s = set[i].slot->entries[set[i].index];
        if (middlegameOf(s) != set.rounded(values, i, 0) || endgameOf(s) != set.rounded(values, i, 1))
            throw std::runtime_error("the loader reads " + set[i].label() + " differently from what was written");
    }
}

// The validation error of the engine's own evaluation with the parameters in storage.
double engineValidationError(const TrainingSet& validation, double k) {
    Board board;
    Evaluator evaluator;
    double error = 0;
    std::string why;
    for (size_t i = 0; i < validation.size(); ++i) {
        board.setFromFen(validation.fens[i], why);
        const int score = evaluator.evaluate(board, -MATE, MATE);
        const double white = board.sideToMove == White ? score : -score;
        const double miss = expectedScore(white, k) - validation.positions[i].target;
        error += miss * miss;
    }
    return validation.size() ? error / double(validation.size()) : 0;
}

// The entries that fewer than --min-positions training positions use, which
// keep their starting values. Adam makes every step about the learning rate
// whatever the size of the gradient, so an entry that a few dozen positions
// use would move as far as the busiest one, fitted to those few alone.
std::vector<int> heldEntries(const Options& o, const TunableSet& set, const TrainingSet& training) {
    std::vector<int> held;
    if (o.minPositions == 0) return held;
    const std::vector<size_t> seen = training.positionsPerEntry(set.size());
    std::string rare;
    size_t used = 0;
    for (int i = 0; i < set.size(); ++i) {
        if (seen[i] >= size_t(o.minPositions)) continue;
        held.push_back(i);
        if (seen[i] == 0) continue;
        ++used;
        rare += " " + set[i].label() + " (" + std::to_string(seen[i]) + ")";
    }
    std::cout << held.size() << " of " << set.size() << " entries are used by fewer than " << o.minPositions
              << " training positions and keep their values; " << used << " of them are used at all:"
              << (rare.empty() ? " none" : rare) << "\n";
    return held;
}

std::string heldNote(const Options& o, const std::vector<int>& held) {
    if (o.minPositions == 0) return "";
    return ", " + std::to_string(held.size()) + " entries in fewer than " + std::to_string(o.minPositions) +
           " positions held";
}

int run(const Options& o) {
    if (!loadAndReportParameters(o.params)) return 1;
    const TunableSet set;
    const std::string templateText = readFile(o.templatePath);
    // A state that cannot be resumed is refused before the data is traced.
    const std::string statePath = o.out + ".state";
    RunState state;
    if (o.resume) {
        state = loadState(statePath, 2 * size_t(set.size()));
        checkResumable(state, o, statePath);
    }
    state.epochs = o.epochs;
    state.rate = o.rate;
    state.finalRate = o.finalRate;

    // Trace.
    const auto traceStart = std::chrono::steady_clock::now();
    TrainingSet training, validation;
    const LoadReport report = loadTrainingData(o.data, set, o.threads, o.validationPercent, training, validation);
    const double traceSeconds = secondsSince(traceStart);
    const ModelCheck& c = report.check;
    std::cout << "Traced " << c.positions << " positions of " << report.lines << " lines (" << report.rejected
              << " rejected) in " << fixed(traceSeconds, 2) << " s on " << o.threads << " threads: "
              << training.size() << " for training, " << validation.size() << " held out; "
              << fixed(double(training.coefficients.size() + validation.coefficients.size()) /
                           double(std::max<size_t>(c.positions, 1)), 1)
              << " coefficients per position, " << set.size() << " entries\n";
    std::cout << "Linear model against the engine's evaluation: " << c.withinOne << " within 1 cp, "
              << c.withinTwo << " within 2 cp, mean gap " << fixed(c.sumAbsolute / double(std::max<size_t>(c.positions, 1)), 3)
              << " cp, largest " << fixed(c.largest, 1) << " cp\n";
    if (training.size() == 0) throw std::runtime_error("no training positions");
    const std::vector<int> held = heldEntries(o, set, training);

    // Start, or go on from the saved state.
    if (o.resume) {
        std::cout << "Resuming at epoch " << state.epoch << " with K = " << state.k << "\n";
    } else {
        state.values = set.currentValues();
        state.adam = AdamState(state.values.size());
        state.k = fitScaling(training, state.values, o.threads);
        state.lambda = o.lambda;
        state.minPositions = o.minPositions;
        std::cout << "K = " << fixed(state.k, 6) << " (fitted on the starting parameters)\n";
    }
    blendTargets(training, state.lambda, state.k);
    blendTargets(validation, state.lambda, state.k);
    size_t scored = 0;
    for (const TrainingSet* d : {&training, &validation})
        for (const TrainingPosition& p : d->positions) scored += p.hasScore;
    std::cout << "Target (lambda " << fixed(state.lambda, 3) << "): " << fixed(state.lambda, 3) << " x result + "
              << fixed(1 - state.lambda, 3) << " x sigmoid(K x score); " << scored << " of "
              << training.size() + validation.size() << " positions have a score\n";
    const std::vector<double> startValues = set.currentValues();
    const double startTraining = meanError(training, startValues, state.k, o.threads);
    const double startValidation = meanError(validation, startValues, state.k, o.threads);
    std::cout << "Start: loss " << fixed(startTraining, 7) << "  validation " << fixed(startValidation, 7) << "\n";

    auto save = [&](double trainingNow, double validationNow) {
        const std::vector<std::string> header = {
            "Tuned by varlento-fit from " + o.params + ": " + std::to_string(report.check.positions) +
                " positions, " + std::to_string(validation.size()) + " held out, K = " + fixed(state.k, 6) +
                ", lambda = " + fixed(state.lambda, 3) + heldNote(o, held) + ", epoch " + std::to_string(state.epoch) + " of " + std::to_string(o.epochs) + ".",
            "Tuned by varlento-fit: loss " + fixed(startTraining, 6) + " -> " + fixed(trainingNow, 6) +
                ", validation loss " + fixed(startValidation, 6) + " -> " + fixed(validationNow, 6) + "."};
        writeFile(o.out, formatParameters(templateText, namedValues(set, state.values), header));
        saveState(statePath, state);
        writeFile(curvePath(o.out), lossCurveCsv(o, state));
    };

    // Tune.
    const auto tuneStart = std::chrono::steady_clock::now();
    const int firstEpoch = state.epoch;
    std::vector<double> gradient;
    double trainingError = startTraining, validationError = startValidation;
    const int lastEpoch = o.stopAfter > 0 ? std::min(o.stopAfter, o.epochs) : o.epochs;
    while (state.epoch < lastEpoch) {
        const auto epochStart = std::chrono::steady_clock::now();
        const double rate = learningRate(o, state.epoch);
        trainingError = meanError(training, state.values, state.k, o.threads, &gradient);
        for (int i : held) gradient[2 * i] = gradient[2 * i + 1] = 0;
        validationError = meanError(validation, state.values, state.k, o.threads);
        adamStep(set, state.values, gradient, state.adam, rate);
        ++state.epoch;
        state.trainingHistory.push_back(trainingError);
        state.validationHistory.push_back(validationError);
        const double perEpoch = secondsSince(tuneStart) / (state.epoch - firstEpoch);
        std::cout << "epoch " << state.epoch << "/" << o.epochs << "  loss " << fixed(trainingError, 7)
                  << "  validation " << fixed(validationError, 7) << "  rate " << fixed(rate, 4) << "  "
                  << fixed(1000 * secondsSince(epochStart), 1) << " ms  ETA "
                  << clock(perEpoch * (o.epochs - state.epoch)) << "\n";
        if (state.epoch % o.saveEvery == 0 && state.epoch < lastEpoch) save(trainingError, validationError);
    }
    trainingError = meanError(training, state.values, state.k, o.threads);
    validationError = meanError(validation, state.values, state.k, o.threads);
    save(trainingError, validationError);

    // The written file through the engine itself.
    checkWrittenFile(o.out, set, state.values);
    std::cout << "Wrote " << o.out << ", " << statePath << " and " << curvePath(o.out) << "; loss "
              << fixed(trainingError, 7) << ", validation " << fixed(validationError, 7)
              << ", validation by the engine's own evaluation of the file " << fixed(engineValidationError(validation, state.k), 7)
              << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    initBoardTables();
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::cerr << "varlento-fit: " << e.what() << "\n";
        return 1;
    }
}
