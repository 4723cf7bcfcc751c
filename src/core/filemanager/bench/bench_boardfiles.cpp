// Saving and loading large boards (10,000 and 50,000 test points, two 100-point measurements
// each) against bare RapidJSON parsing and serialisation of the same document, measured in one
// run with interleaved repetitions; prints medians, minimums, ratios, peak memory and growth.
//
//   bench_boardfiles [REPETITIONS]      (from build/dist; default 7)
//   bench_boardfiles --profile load|save  (loops one operation, for a profiler)

#include "core/common/json.h"
#include "core/filemanager/archive.h"
#include "core/filemanager/boardfiles.h"

#include <benchmark/benchmark.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fm = tarnis::core::filemanager;
using namespace tarnis::core::elements;

namespace {

// Each element has 100 pins with two measurements of 100 samples, so 100 elements give 10,000 pins
// and 2,000,000 current and voltage pairs. The seed is fixed, so repeated runs of one build
// measure the same board.
Board big_board(int elements)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Board board;
    for (int e = 0; e < elements; ++e) {
        Element element;
        element.name = "U" + std::to_string(e);
        for (int p = 0; p < 100; ++p) {
            auto pin = std::make_shared<Pin>(u(rng) * 1000, u(rng) * 1000);
            for (int m = 0; m < 2; ++m) {
                std::vector<double> c(100), v(100);
                for (int i = 0; i < 100; ++i) {
                    // Four decimals, as measured values are usually shown.
                    c[i] = std::round(u(rng) * 1e4) / 1e7;
                    // Rounded to multiples of 0.001 between -5 and 5: a draw of 0.12345 gives
                    // round(617.25) / 1000 = 0.617. Unrounded doubles would be written with far
                    // more digits and swell the document.
                    v[i] = std::round(u(rng) * 5e3) / 1e3;
                }
                Measurement meas(MeasurementSettings(100000, 475.0, 5.0, 100), IVCurve(c, v));
                meas.is_reference = m == 0;
                pin->measurements.push_back(std::move(meas));
            }
            element.pins.push_back(pin);
        }
        board.elements.push_back(std::move(element));
    }
    return board;
}

// VmRSS or VmHWM of this process, in kB.
long status_kb(const char* field)
{
    // Gives -1 when the status cannot be opened or has no such line.
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    // The number is taken from one character behind the field name: for "VmRSS:" n is 6, so atol
    // starts at line + 7, skips the remaining padding and stops before the unit. The field must
    // therefore be given with its colon.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0)
            value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

// Memory the operation needs beyond what the process holds: peak RSS while it runs minus RSS
// before (the peak is reset through /proc/self/clear_refs).
double extra_peak_mb(const std::function<void()>& operation)
{
    // Hands free heap pages back to the system first. Pages left by an earlier operation would
    // otherwise count in the base and be reused unseen, which makes the result too small.
    malloc_trim(0);
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    // Read after the trim and the peak reset, so base and peak start from the same state.
    const long base = status_kb("VmRSS:");
    operation();
    // With a base of 100000 kB and a peak of 150000 kB the result is 50.0.
    return (status_kb("VmHWM:") - base) / 1e3;
}

// The steady clock does not jump when the system time is set during a run.
double seconds(const std::function<void()>& operation)
{
    const auto start = std::chrono::steady_clock::now();
    operation();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times of one operation in seconds. At least one must be pushed before median() or min() is
// called, as both read elements without a check for an empty list.
struct Series {
    std::vector<double> times;
    double median() const
    {
        // Sorts a copy, so the times stay in the order of the rounds.
        std::vector<double> t = times;
        std::sort(t.begin(), t.end());
        // Of 1, 2, 3 the middle one, t[1] = 2, is taken; of 1, 2, 3, 4 the mean of t[1] and t[2],
        // which is 2.5.
        return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
    }
    double min() const { return *std::min_element(times.begin(), times.end()); }
};

// Everything the operations need is prepared in the constructor, outside the timed calls: the
// board, its text, a saved archive to load from and a parsed tree to serialise.
struct Fixture {
    explicit Fixture(int elements)
        : board(big_board(elements)),
          text(fm::board_document_text(board)),
          archive(fm::save_board_to_veze(QDir(dir.path()).filePath("big").toStdString(), board)),
          copy(QDir(dir.path()).filePath("copy.uzf").toStdString()),
          bare(QDir(dir.path()).filePath("bare.uzf").toStdString())
    {
        dom.Parse<tarnis::json::kReadFlags>(text.data(), text.size());
    }
    // Members are initialised in the order of declaration, whatever the initialiser list says. The
    // folder must come before the paths built from it, and the board before the text and the
    // archive made from it.
    QTemporaryDir dir;
    Board board;
    std::string text;
    std::string archive, copy, bare;
    rapidjson::Document dom;

    void load() const
    {
        Board b = fm::load_board_from_veze(archive);
        benchmark::DoNotOptimize(b.elements.data());
        // A load keeps its folder for a later save, so without this the folders would pile up over
        // the repetitions. The removal is inside the timed span here and in bare_unpack(), so both
        // sides of the ratio bear it.
        fm::release_extraction_folders();
    }
    // Writes to a path of its own, so the archive that load() reads stays the same during
    // interleaved rounds.
    void save() const { fm::save_board_to_veze(copy, board); }
    void bare_parse() const
    {
        // A new document for each call, so the memory it allocates is part of the measured cost.
        rapidjson::Document doc;
        doc.Parse<tarnis::json::kReadFlags>(text.data(), text.size());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    // The reader alone, its events dropped: no document is built.
    void bare_events() const
    {
        // The base handler accepts every event by returning true, so the reader runs to the end of
        // the text.
        struct Nothing : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Nothing> {
        } nothing;
        rapidjson::Reader reader;
        rapidjson::StringStream stream(text.c_str());
        reader.Parse<tarnis::json::kReadFlags>(stream, nothing);
        benchmark::DoNotOptimize(reader.HasParseError());
    }
    void bare_unpack() const
    {
        benchmark::DoNotOptimize(fm::unpack_archive(archive));
        fm::release_extraction_folders();
    }
    void bare_serialisation() const
    {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 1);
        dom.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetSize());
    }
    void bare_archiving() const
    {
        // The text is stored uncompressed and the whole archive is held in memory before it is
        // written.
        const QByteArray zip = fm::build_archive({{"bare.json", text}});
        fm::write_file_atomically(bare, std::string_view(zip.constData(), static_cast<size_t>(zip.size())));
    }
};

void print_row(const char* name, const Series& s)
{
    std::printf("  %-34s median %8.1f ms   min %8.1f ms\n", name, s.median() * 1e3, s.min() * 1e3);
}

}  // namespace

int main(int argc, char** argv)
{
    // The schemas are found in the runtime tree.
    setenv("TARNIS_DIST_DIR", TARNIS_DIST_DIR, 0);
    QCoreApplication app(argc, argv);

    // Any word other than "save" after --profile runs the load.
    if (argc == 3 && std::strcmp(argv[1], "--profile") == 0) {
        Fixture f(100);
        for (int i = 0; i < 20; ++i)
            std::strcmp(argv[2], "save") == 0 ? f.save() : f.load();
        return 0;
    }
    // atoi gives 0 for a word that is no number, which is raised to 1, so every series gets a
    // time.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    std::map<std::string, Series> series;
    double load_10k = 0, save_10k = 0;
    {
        // The block ends the life of this board and its temporary folder before the five times
        // larger one is built.
        Fixture f(100);
        const double mb = f.text.size() / 1e6;
        std::printf("10,000 points: document %.1f MB, %d interleaved repetitions\n", mb, repetitions);
        // One run of each operation per round: a slow spell of the machine then falls on all of
        // them alike and disturbs the ratios less.
        for (int r = 0; r < repetitions; ++r) {
            series["load_board_from_veze"].times.push_back(seconds([&] { f.load(); }));
            series["bare parse"].times.push_back(seconds([&] { f.bare_parse(); }));
            series["bare unpack"].times.push_back(seconds([&] { f.bare_unpack(); }));
            series["bare parse, events dropped"].times.push_back(seconds([&] { f.bare_events(); }));
            series["save_board_to_veze"].times.push_back(seconds([&] { f.save(); }));
            series["bare serialisation"].times.push_back(seconds([&] { f.bare_serialisation(); }));
            series["bare archiving"].times.push_back(seconds([&] { f.bare_archiving(); }));
        }
        for (const char* name : {"load_board_from_veze", "bare parse", "bare unpack", "bare parse, events dropped",
                                 "save_board_to_veze", "bare serialisation", "bare archiving"})
            print_row(name, series[name]);
        // An operation of 120 ms against parts of 80 and 20 ms gives 1.2. With minimums, the three
        // values may come from different rounds.
        const auto ratio = [&](const char* op, const char* a, const char* b, bool median) {
            auto pick = [&](const char* n) { return median ? series[n].median() : series[n].min(); };
            return pick(op) / (pick(a) + pick(b));
        };
        std::printf("  load ratio  (load / (bare parse + unpack)):            median %.2f, min %.2f (goal <= 1.2)\n",
                    ratio("load_board_from_veze", "bare parse", "bare unpack", true),
                    ratio("load_board_from_veze", "bare parse", "bare unpack", false));
        std::printf(
            "  (bare parse: RapidJSON's reader into a document, the program's read flags, from memory;\n"
            "   bare unpack: the archive's members unpacked into a folder)\n");
        std::printf("  load / (bare parse with events dropped + unpack), for comparison: median %.2f, min %.2f\n",
                    ratio("load_board_from_veze", "bare parse, events dropped", "bare unpack", true),
                    ratio("load_board_from_veze", "bare parse, events dropped", "bare unpack", false));
        std::printf("  save ratio  (save / (bare serialisation + archiving)): median %.2f, min %.2f (goal <= 1.3)\n",
                    ratio("save_board_to_veze", "bare serialisation", "bare archiving", true),
                    ratio("save_board_to_veze", "bare serialisation", "bare archiving", false));
        // Memory is measured in separate runs after the timing, so trimming the heap does not slow
        // the timed calls.
        const double save_extra = extra_peak_mb([&] { f.save(); });
        const double load_extra = extra_peak_mb([&] { f.load(); });
        const double parse_extra = extra_peak_mb([&] { f.bare_parse(); });
        std::printf(
            "  extra peak memory: save %.1f MB (%.2f x document; goal <= 1.5), load %.1f MB (%.2f x), "
            "bare parse %.1f MB (%.2f x)\n",
            save_extra, save_extra / mb, load_extra, load_extra / mb, parse_extra, parse_extra / mb);
        load_10k = series["load_board_from_veze"].median();
        save_10k = series["save_board_to_veze"].median();
    }
    {
        Fixture f(500);
        // Between one and three rounds, however many were asked for, as this board takes longer.
        const int reps = std::max(1, std::min(3, repetitions));
        Series load, save;
        for (int r = 0; r < reps; ++r) {
            load.times.push_back(seconds([&] { f.load(); }));
            save.times.push_back(seconds([&] { f.save(); }));
        }
        std::printf("50,000 points: document %.1f MB, %d repetitions\n", f.text.size() / 1e6, reps);
        print_row("load_board_from_veze", load);
        print_row("save_board_to_veze", save);
        // Medians against medians: 500 ms here after 100 ms for the smaller board gives 5.0.
        std::printf("  growth for 5 x the points (linear: 5.0): load %.2f, save %.2f\n", load.median() / load_10k,
                    save.median() / save_10k);
    }
    return 0;
}
