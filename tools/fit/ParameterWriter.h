#pragma once
// Writing a parameters file in the layout of a template, normally the file
// the values came from: comments, order and line breaks are kept, and the
// numbers after each name are replaced one by one. Names the template lacks
// are added at its end, one per line.

#include <string>
#include <vector>

#include "fit/TunableParameters.h"

// `header` lines are written first, each as a comment; earlier header lines
// of this tool (starting with "# Tuned") are dropped from the template, and
// so is the shipped template's title naming the built-in values, when there
// is a header to take its place.
std::string formatParameters(const std::string& templateText, const std::vector<NamedValues>& values,
                             const std::vector<std::string>& header);
