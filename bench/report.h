// The figures of a bench run: one table on standard output and the same
// figures as JSON, one object per figure (name, value, unit, target, ratio),
// the ratio oriented so that 1 or more means the target is met.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tandem::bench {

struct Figure {
  std::string name;   // short key, e.g. "inbound.maxnodes255"
  std::string title;  // what was measured, for the table
  std::string how;    // "in-process" or "real binary"
  std::string unit;
  // The target: a value at least (higherIsBetter) or at most this.
  double target = 0;
  bool higherIsBetter = true;
  std::string targetText;  // how the target was found, e.g. "75 % of floor 340"
  std::optional<double> value;
  std::string note;       // figures beside the value (the floor, the line's speed)
  // The runs the value and the target were taken from, when there were
  // several: the value is the median of `runs`, the target made from the
  // median of `floorRuns`; the table shows the spread of each (min-max),
  // the JSON every run.
  std::vector<double> runs, floorRuns;
  std::string notMeasured;  // why there is no value
  // False for a figure shown beside the one held to the target: the relay
  // loop alone, on the test fakes, against the same floor, to tell its cost
  // from the program's around it. Its ratio is shown, never met or missed.
  bool held = true;

  std::optional<double> Ratio() const;
};

// The figures as one table: figure, measured on, value, target, ratio, note.
void PrintTable(std::ostream& out, const std::vector<Figure>& figures);

// The figures as a JSON array of objects.
void WriteJson(std::ostream& out, const std::vector<Figure>& figures);

}  // namespace tandem::bench
