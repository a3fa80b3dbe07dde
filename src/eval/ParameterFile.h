#pragma once
// Loading the evaluation parameters from a plain-text file.
//
// Lines containing '#' are dropped, the others joined with nothing between
// them, and runs of blanks collapsed. For each name the values are the
// blank-terminated tokens after the first place where the name stands as a
// whole word, past the first '=', up to the first ';'. Names the file does
// not give in full keep their current values for the missing entries. The
// whole file is refused, and nothing changes, when it is a directory, names
// none of the parameters, gives a value that is not a whole number or one
// outside a Score half (-32768..32767), or has piece-square values whose
// sums could leave a Score half. The interface words the outcome
// (reportParameterLoad in uci/Report.h).

#include <string>

struct ParameterLoad {
    enum Outcome { Loaded, Unreadable, Refused };
    Outcome outcome;
    // Loaded: the names the file gave only in part, empty when none;
    // Unreadable: the path, printable; Refused: why nothing changed.
    std::string detail;

    bool loaded() const { return outcome == Loaded; }
};

ParameterLoad loadParameters(const std::string& path);
