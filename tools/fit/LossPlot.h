#pragma once
// The loss curve as a PNG image: training error in blue, validation error in
// red, one point per epoch, the error scale and the epoch count written at
// the axes.

#include <string>
#include <vector>

std::string lossPlotPng(const std::vector<double>& training, const std::vector<double>& validation);
