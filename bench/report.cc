/*
 * Turns figures into text twice over, as an aligned table for reading and as JSON for programs.
 * Both writers take the same vector in its order and ask Ratio() for the comparison, so they
 * cannot disagree on it. The table goes through two passes, since column widths are known only
 * once every cell is built, while the JSON is streamed figure by figure. Nothing is kept between
 * calls.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace tandem::bench {
namespace {

std::string Number(double value) {
  char text[32];
  double magnitude = std::fabs(value);
  const char* format = magnitude >= 100 ? "%.0f" : magnitude >= 10 ? "%.1f" : magnitude >= 1 ? "%.2f" : "%.3f";
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      default:
        // The cast matters where char is signed: the bytes of a UTF-8 character would be negative
        // there and be escaped as control characters. With it they pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          quoted += escaped;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::string JsonNumber(std::optional<double> value) {
  // JSON has no NaN or infinity, so these become null just as an absent value does.
  if (!value || !std::isfinite(*value)) return "null";
  std::ostringstream out;
  out << std::setprecision(6) << *value;
  return out.str();
}

// Widths count characters: "≥" and "≤" take three bytes and one column.
std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are passed over, so "≥ 75" is six bytes
  // but four columns.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++columns;
  return columns;
}

std::string JsonNumbers(const std::vector<double>& values) {
  std::string list = "[";
  for (std::size_t i = 0; i < values.size(); ++i) list += (i == 0 ? "" : ", ") + JsonNumber(values[i]);
  return list + "]";
}

// "min-max" of a figure's runs, in the figure's unit's precision.
std::string Spread(const std::vector<double>& runs) {
  // The runs must not be empty, as both iterators are dereferenced; PrintTable asks only for two
  // runs or more.
  const auto [low, high] = std::minmax_element(runs.begin(), runs.end());
  return Number(*low) + "-" + Number(*high);
}

std::string Padded(const std::string& text, std::size_t width) {
  std::size_t columns = Columns(text);
  // Text that is already wide enough is returned whole, never cut; the test also keeps the
  // unsigned subtraction from wrapping.
  return columns >= width ? text : text + std::string(width - columns, ' ');
}

}  // namespace

// Dividing the other way round for an "at most" target keeps 1 as the pass mark: 2 against at most
// 3 gives 1.5. A value of 0 or less has no ratio there, since it would be the divisor.
std::optional<double> Figure::Ratio() const {
  if (!value || target <= 0) return std::nullopt;
  if (higherIsBetter) return *value / target;
  return *value <= 0 ? std::optional<double>() : target / *value;
}

void PrintTable(std::ostream& out, const std::vector<Figure>& figures) {
  struct Row {
    std::string cells[6];
  };
  // The headings are row 0, so they count towards the widths like any other row.
  std::vector<Row> rows{{{"figure", "measured on", "value", "target", "ratio", "note"}}};
  for (const Figure& f : figures) {
    Row row;
    row.cells[0] = f.title;
    row.cells[1] = f.how;
    row.cells[2] = f.value ? Number(*f.value) + " " + f.unit : "not measured";
    if (f.value && f.runs.size() > 1) row.cells[2] += " (" + Spread(f.runs) + ")";
    if (f.target > 0) {
      row.cells[3] = std::string(f.higherIsBetter ? "≥ " : "≤ ") + Number(f.target) + " " + f.unit;
      std::string from = f.targetText;
      // With both parts present the cell ends like "(75 % of floor 340, runs 330-352)".
      if (f.value && f.floorRuns.size() > 1) from += (from.empty() ? "" : ", ") + std::string("runs ") + Spread(f.floorRuns);
      if (!from.empty()) row.cells[3] += " (" + from + ")";
    } else {
      row.cells[3] = "-";
    }
    std::optional<double> ratio = f.Ratio();
    // The verdict compares the unrounded ratio, so 0.9996 shows as "1.000 MISSED".
    if (!ratio)
      row.cells[4] = "-";
    else if (!f.held)
      row.cells[4] = Number(*ratio) + " (not held)";
    else
      row.cells[4] = Number(*ratio) + (*ratio >= 1 ? " met" : " MISSED");
    row.cells[5] = f.value ? f.note : f.notMeasured;
    rows.push_back(row);
  }
  // Only five widths are needed: the note comes last and nothing has to line up after it.
  std::size_t widths[5] = {};
  for (const Row& row : rows)
    for (int i = 0; i < 5; ++i) widths[i] = std::max(widths[i], Columns(row.cells[i]));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line;
    for (int i = 0; i < 5; ++i) line += Padded(rows[r].cells[i], widths[i]) + "  ";
    line += rows[r].cells[5];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

void WriteJson(std::ostream& out, const std::vector<Figure>& figures) {
  out << "[\n";
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    out << "  {\"name\": " << JsonString(f.name) << ", \"value\": " << JsonNumber(f.value)
        << ", \"unit\": " << JsonString(f.unit) << ", \"target\": " << JsonNumber(f.target)
        << ", \"ratio\": " << JsonNumber(f.Ratio()) << ", \"target_is\": "
        << JsonString(f.higherIsBetter ? "at least" : "at most") << ", \"measured_on\": " << JsonString(f.how)
        << ", \"title\": " << JsonString(f.title) << ", \"held\": " << (f.held ? "true" : "false");
    // From here on keys appear only when they have something to say; the keys above are in every
    // object, with null for a missing value or ratio.
    if (!f.targetText.empty()) out << ", \"target_from\": " << JsonString(f.targetText);
    if (f.value && !f.note.empty()) out << ", \"note\": " << JsonString(f.note);
    if (!f.value) out << ", \"not_measured\": " << JsonString(f.notMeasured);
    if (!f.runs.empty()) out << ", \"runs\": " << JsonNumbers(f.runs);
    if (!f.floorRuns.empty()) out << ", \"floor_runs\": " << JsonNumbers(f.floorRuns);
    out << "}" << (i + 1 < figures.size() ? "," : "") << '\n';
  }
  out << "]\n";
}

}  // namespace tandem::bench
