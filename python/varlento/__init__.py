"""Varlento's Python side, shared by the integration tests, the referee and
the scripts under bench/ and tools/: `uci` drives an engine process over its
standard streams, `channel` is the referee's view of that driver, `rules`
the rules of chess kept apart from the engine, `positions` the benchmark's
positions.

Scripts find the package by putting this repository's python/ folder first
on their path."""
