/*
 * Matches two boards measured on one plan point by point and turns each pair of reference curves
 * into a score, a verdict and, where that is not a pass, a fault hint. DiffCommand::run reads the
 * thresholds, loads both boards and calls compare_boards, which checks the plans before it indexes
 * one board by the other's positions. The resulting list of Point feeds the table, the CSV and the
 * exit status, so the three agree without scoring twice. Errors meant for the operator travel as
 * UsageError up to run, which prints the message and returns 2.
 */
#include "tools/board_diff.h"

#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/filemanager/boardfiles.h"
#include "core/measurementmanager/comparator.h"
#include "core/measurementmanager/hint.h"
#include "core/measurementmanager/verdict.h"
#include "core/product/product.h"
#include "report/csvreport.h"

#include <CLI/CLI.hpp>

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

namespace tarnis::tools {

namespace {

namespace el = core::elements;
namespace fm = core::filemanager;
namespace mm = core::measurementmanager;

// A usage or file error: reported on standard error, exit status 2.
struct UsageError {
    // Printed as it stands, followed by a line break. The struct does not derive from
    // std::exception, so the handlers for that type in this code let it through.
    std::string message;
};

// A threshold as the operator types it: a percentage from 0 to 100, "%" optional. Read and
// written without the locale, whose decimal comma would break the CSV.
double percent_option(const std::string& text, const char* option)
{
    std::string digits = text;
    // One sign is dropped and no blank: "50%" becomes "50", while "50%%" and "50 %" keep a
    // character that the parser does not consume and are refused below.
    if (!digits.empty() && digits.back() == '%')
        digits.pop_back();
    double value = std::nan("");
    const char* end = digits.data() + digits.size();
    const auto [used, error] = std::from_chars(digits.data(), end, value);
    // Four ways to be wrong: no digits, no number at all ("abc"), characters left over ("50x") and
    // a value out of range. The range is written as a negated "inside" test so that NaN, for which
    // both comparisons are false, is refused too.
    if (digits.empty() || error != std::errc() || used != end || !(value >= 0.0 && value <= 100.0))
        throw UsageError{std::string(option) + ": expected a percentage from 0 to 100, got \"" + text + "\""};
    // Scores and thresholds are fractions from here on: "35%" returns 0.35.
    return value / 100.0;
}

// An empty string means that the option was not given. The fail threshold comes first because
// from_fail builds a whole set from it; an explicit --suspect then replaces the suspect value of
// that set.
mm::Thresholds thresholds_of(const std::string& fail, const std::string& suspect)
{
    mm::Thresholds t = fail.empty() ? mm::Thresholds{} : mm::Thresholds::from_fail(percent_option(fail, "--threshold"));
    if (!suspect.empty())
        t.suspect = percent_option(suspect, "--suspect");
    // Checked once both values are in place, since either may be a default. With "--threshold 40
    // --suspect 45" each number is a good percentage, and it is this test that refuses the pair.
    if (!t.valid())
        throw UsageError{"--suspect must lie below --threshold"};
    return t;
}

// One test point of the plan, matched by element and pin order.
struct Point {
    std::size_t index = 0;    // in the plan's series
    std::size_t element = 0;  // element number on the board
    std::string element_name;
    std::size_t pin = 0;  // pin number within the element
    std::string comment;
    // A fraction, not a percentage. Score and verdict are set together or both stay empty, and an
    // empty verdict is what marks a point as not compared.
    std::optional<double> score;
    std::optional<mm::Verdict> verdict;
    std::optional<mm::Hint> hint;  // suspect and failed points only
    std::string note;              // why a point was not compared, or what to keep in mind
};

// The number counts from 0, so the second element of a board, when unnamed, is shown as "1".
std::string element_label(const el::Element& element, std::size_t number)
{
    return element.name ? *element.name : std::to_string(number);
}

// Index, element and pin count from 0, as in: point 3 (element 2 "C4", pin 0). An unnamed element
// leaves out the quoted part.
std::string point_label(std::size_t index, const el::Element& element, std::size_t number, std::size_t pin)
{
    std::ostringstream out;
    out << "point " << index << " (element " << number;
    if (element.name)
        out << " \"" << *element.name << "\"";
    out << ", pin " << pin << ")";
    return out.str();
}

// The same plan: the same elements in the same order, each with as many pins; element names
// must agree where both boards name an element. Throws UsageError naming the first differing point.
void check_same_plan(const el::Board& golden, const el::Board& suspect)
{
    const auto& g = golden.elements;
    const auto& s = suspect.elements;
    // Number of plan points before element e. The golden counts are enough to advance it, because
    // unequal pin counts throw before the addition.
    std::size_t index = 0;
    // Runs to the end of the longer list, a missing element counting as one with no pins, so
    // surplus points on either board are found.
    for (std::size_t e = 0; e < std::max(g.size(), s.size()); ++e) {
        const bool in_g = e < g.size(), in_s = e < s.size();
        const std::size_t g_pins = in_g ? g[e].pins.size() : 0, s_pins = in_s ? s[e].pins.size() : 0;
        // The loop bound guarantees that at least one board has element e; the message takes its
        // name from that one, the golden board first.
        const el::Element& named = in_g ? g[e] : s[e];
        // Names come before pin counts, so a renamed element is reported as such even when its
        // pins differ too. Pin 0 stands for the whole element.
        if (in_g && in_s && g[e].name && s[e].name && *g[e].name != *s[e].name)
            throw UsageError{"Plans differ at " + point_label(index, g[e], e, 0) + ": the element is \"" + *g[e].name +
                             "\" on the golden board and \"" + *s[e].name + "\" on the suspect board"};
        if (g_pins != s_pins) {
            // The first pin beyond the shorter list. With two points before an element that has
            // one pin on the golden board and two on the suspect board, pin is 1 and the point is
            // 2 + 1 = 3.
            const std::size_t pin = std::min(g_pins, s_pins);
            throw UsageError{"Plans differ at " + point_label(index + pin, named, e, pin) + ": only the " +
                             (g_pins > s_pins ? "golden" : "suspect") + " board has it"};
        }
        index += g_pins;
    }
}

// Null is an ordinary answer here: the caller notes the point as not compared and goes on. An
// exception, such as for several references to choose from, ends the whole diff, with the point
// and board named in front of its text.
const el::Measurement* reference_of(const el::Pin& pin, const std::string& where)
{
    try {
        return pin.get_reference_measurement();
    } catch (const std::exception& e) {
        throw UsageError{where + ": " + e.what()};
    }
}

// Returns one Point per golden pin in plan order, including those that could not be compared, so
// the size of the list is the size of the plan.
std::vector<Point> compare_boards(const el::Board& golden, const el::Board& suspect, const mm::Thresholds& thresholds)
{
    // Has to come first: the loops below take their bounds from the golden board and index the
    // suspect board with them unchecked.
    check_same_plan(golden, suspect);
    mm::IVCComparator comparator;
    const core::product::Tarnis product;
    std::vector<Point> points;
    std::size_t index = 0;
    for (std::size_t e = 0; e < golden.elements.size(); ++e) {
        const el::Element& element = golden.elements[e];
        // The plan index advances in the loop header so that the early "continue" branches count
        // their point as well.
        for (std::size_t p = 0; p < element.pins.size(); ++p, ++index) {
            const el::Pin& g_pin = *element.pins[p];
            const el::Pin& s_pin = *suspect.elements[e].pins[p];
            Point point;
            point.index = index;
            point.element = e;
            point.element_name = element_label(element, e);
            point.pin = p;
            // The golden comment wins, even when it is set but empty; the suspect board's is taken
            // where the golden pin has none.
            point.comment = g_pin.comment.value_or(s_pin.comment.value_or(""));
            const std::string where = point_label(index, element, e, p);
            const el::Measurement* g_ref = reference_of(g_pin, where + " on the golden board");
            const el::Measurement* s_ref = reference_of(s_pin, where + " on the suspect board");
            // When both boards lack a reference, the note names the golden one.
            if (!g_ref || !s_ref) {
                point.note =
                    std::string("no reference measurement on the ") + (g_ref ? "suspect" : "golden") + " board";
                points.push_back(point);
                continue;
            }
            const el::MeasurementSettings& settings = g_ref->settings;
            const el::MeasurementSettings& s_settings = s_ref->settings;
            // Differing settings do not stop the comparison; the note warns the reader how far to
            // trust the score. The frequencies have to be equal exactly.
            if (!el::settings_close(s_settings.max_voltage, settings.max_voltage) ||
                !el::settings_close(s_settings.internal_resistance, settings.internal_resistance) ||
                s_settings.probe_signal_frequency != settings.probe_signal_frequency)
                point.note = "measured with other settings on the suspect board";
            // The noise floor follows from the golden settings and serves for both curves, even
            // when the suspect curve was measured with others.
            const auto [floor_v, floor_c] = product.adjust_noise_amplitude(settings);
            // The comparator is shared by all points and keeps the floor it was last given, so
            // this must precede each compare_ivc.
            comparator.set_min_ivc(floor_v, floor_c);
            const double score = comparator.compare_ivc(g_ref->ivc, s_ref->ivc);
            point.verdict = mm::judge(score, thresholds);
            // Tested before the score is stored, so a score that is not a number reaches neither
            // the table nor the CSV. Its note replaces one about settings.
            if (!point.verdict) {
                point.note = "the score is not a number";
                points.push_back(point);
                continue;
            }
            point.score = score;
            // Each curve is passed with its own settings, since the two may have been measured
            // differently.
            if (*point.verdict != mm::Verdict::pass)
                point.hint = mm::fault_hint(g_ref->ivc, settings, s_ref->ivc, s_settings);
            points.push_back(point);
        }
    }
    return points;
}

const char* quantity_word(mm::HintQuantity quantity)
{
    switch (quantity) {
        case mm::HintQuantity::resistance:
            return "resistance";
        case mm::HintQuantity::capacitance:
            return "capacitance";
        case mm::HintQuantity::breakdown_voltage:
            return "breakdown voltage";
        case mm::HintQuantity::none:
            break;
    }
    return "";
}

// Replaces character by character, so "\r\n" becomes two blanks. Meant for the table, where a line
// break would tear a row apart; the CSV keeps such text and quotes it.
std::string one_line(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return text;
}

void print_table(const std::vector<Point>& points, std::ostream& out)
{
    const std::vector<std::string> header = {"point", "element", "pin", "score", "verdict", "hint", "comment"};
    std::vector<std::vector<std::string>> rows;
    // The first three slots are indexed by the numeric value of the verdict, so this order is tied
    // to that of the enumeration.
    int counts[4] = {0, 0, 0, 0};  // pass, suspect, fail, not compared
    for (const Point& p : points) {
        std::string score = "-", verdict = "-", hint;
        // Rounded for display, while the verdict comes from the full value: with a fail threshold
        // of 50 %, a score of 0.496 shows as "50 %" and is still not a fail.
        if (p.score)
            score = std::to_string(std::llround(100.0 * *p.score)) + " %";
        if (p.verdict) {
            verdict = mm::verdict_key(*p.verdict);
            ++counts[static_cast<int>(*p.verdict)];
        } else {
            ++counts[3];
        }
        if (p.hint) {
            hint = mm::hint_key(p.hint->kind);
            if (p.hint->quantity != mm::HintQuantity::none)
                hint += std::string(" (") + quantity_word(p.hint->quantity) + ")";
        }
        std::string comment = one_line(p.comment);
        if (!p.note.empty())
            comment = comment.empty() ? "[" + p.note + "]" : comment + " [" + p.note + "]";
        rows.push_back(
            {std::to_string(p.index), one_line(p.element_name), std::to_string(p.pin), score, verdict, hint, comment});
    }
    // Widths can be set only after all rows exist. They start from the headings, so an empty list
    // of points still prints a proper header.
    std::vector<std::size_t> width(header.size());
    for (std::size_t c = 0; c < header.size(); ++c) {
        width[c] = header[c].size();
        for (const auto& row : rows)
            width[c] = std::max(width[c], row[c].size());
    }
    auto print_row = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Two blanks separate the columns: in a column 7 wide, "R1" is followed by 7 - 2 + 2 =
            // 7 blanks. The width is the maximum over the column, so the unsigned subtraction
            // cannot wrap.
            if (c + 1 < row.size())
                line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        // An empty hint or comment would otherwise leave the padding of the columns before it at
        // the end of the line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << "\n";
    };
    print_row(header);
    for (const auto& row : rows)
        print_row(row);
    out << points.size() << " points: " << counts[0] << " pass, " << counts[1] << " suspect, " << counts[2] << " fail, "
        << counts[3] << " not compared\n";
}

// One CSV field by the reports' rule (RFC 4180 quoting, no text taken for a formula).
std::string csv_field(const std::string& text)
{
    return report::csv_field(QString::fromStdString(text)).toStdString();
}

// Builds the whole file in memory so that it can be written in one step. A point not compared
// keeps its row with the last three fields empty, which holds the row count equal to the plan.
std::string csv_text(const std::vector<Point>& points)
{
    std::string text = "element,pin,comment,score,verdict,hint\r\n";
    for (const Point& p : points) {
        std::string score;
        if (p.score) {
            char digits[32];
            // Writes a decimal point whatever the locale and four decimals: 0.35 becomes "0.3500".
            const auto end = std::to_chars(digits, digits + sizeof digits, *p.score, std::chars_format::fixed, 4).ptr;
            score.assign(digits, end);
        }
        const std::string verdict = p.verdict ? mm::verdict_key(*p.verdict) : "";
        const std::string hint = p.hint ? mm::hint_key(p.hint->kind) : "";
        text += csv_field(p.element_name) + "," + std::to_string(p.pin) + "," + csv_field(p.comment) + "," + score +
                "," + verdict + "," + hint + "\r\n";
    }
    return text;
}

// Written whole or not at all: a failed write leaves an existing file as it was.
void write_csv(const std::string& path, const std::string& text)
{
    try {
        files::write_file_atomically(path, text);
    } catch (const std::exception& e) {
        throw UsageError{e.what()};
    }
}

el::Board load(const std::string& path, const char* which)
{
    try {
        return fm::load_board_from_veze(path);
    } catch (const std::exception& e) {
        throw UsageError{std::string("Cannot read the ") + which + " board " + path + ": " + format_exception(e)};
    }
}

}  // namespace

DiffCommand::DiffCommand(CLI::App& app)
{
    // CLI11 keeps references to the members named below and fills them during the parse, so this
    // object must stay where it is until then.
    _command = app.add_subcommand(
        "diff",
        "Compare a SUSPECT board with the GOLDEN board point by point (same plan: points matched by "
        "element and pin order): score, verdict and, for suspect and failed points, a fault hint. Exit 0 "
        "when every point passes, 1 when any is suspect, failed or not compared, 2 on a usage or file error");
    _command->add_option("GOLDEN", _golden, "The golden board (any readable kind)")->required();
    _command->add_option("SUSPECT", _suspect, "The board under suspicion, measured on the same plan")->required();
    _command->add_option("--csv", _csv, "Also write the points as CSV: element,pin,comment,score,verdict,hint");
    // Both thresholds are taken as text: percent_option accepts the "%", and an empty string tells
    // thresholds_of that the option was not given.
    _command->add_option("--threshold", _threshold, "Fail threshold in percent (default 50)");
    _command->add_option("--suspect", _suspect_threshold,
                         "Suspect threshold in percent, below the fail threshold (default 70 % of it)");
}

bool DiffCommand::chosen() const
{
    return _command->parsed();
}

int DiffCommand::run() const
{
    try {
        // Comes before the boards are loaded, so a mistyped threshold is reported without waiting
        // for two files.
        const mm::Thresholds thresholds = thresholds_of(_threshold, _suspect_threshold);
        const el::Board golden = load(_golden, "golden");
        const el::Board suspect = load(_suspect, "suspect");
        std::vector<Point> points;
        try {
            points = compare_boards(golden, suspect, thresholds);
        } catch (const UsageError&) {
            throw;
        } catch (const std::exception& e) {  // the comparator library or the product profile
            throw UsageError{format_exception(e)};
        }
        // Printed before the CSV is attempted: if that write fails, the operator still has the
        // table, along with the message and status 2.
        print_table(points, std::cout);
        if (!_csv.empty())
            write_csv(_csv, csv_text(points));
        // An empty verdict does not equal pass, so one point not compared is enough for status 1.
        // A plan without points gives 0.
        const bool all_pass =
            std::all_of(points.begin(), points.end(), [](const Point& p) { return p.verdict == mm::Verdict::pass; });
        return all_pass ? 0 : 1;
    } catch (const UsageError& e) {
        std::cerr << e.message << "\n";
        return 2;
    }
}

}  // namespace tarnis::tools
