// Saving and loading a large board (10,000 test points, two 100-point measurements each)
// against a bare RapidJSON parse and serialization of the same document; prints peak memory.

#include "core/common/json.h"
#include "core/filemanager/archive.h"
#include "core/filemanager/boardfiles.h"

#include <benchmark/benchmark.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

#include <cstring>

#include <cmath>
#include <cstdio>
#include <random>

namespace fm = tarnis::core::filemanager;
using namespace tarnis::core::elements;

namespace {

Board big_board()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Board board;
    for (int e = 0; e < 100; ++e) {
        Element element;
        element.name = "U" + std::to_string(e);
        for (int p = 0; p < 100; ++p) {
            auto pin = std::make_shared<Pin>(u(rng) * 1000, u(rng) * 1000);
            for (int m = 0; m < 2; ++m) {
                std::vector<double> c(100), v(100);
                for (int i = 0; i < 100; ++i) {
                    // Four decimals, as measured values are usually shown: about 35 MB of text.
                    c[i] = std::round(u(rng) * 1e4) / 1e7;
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

struct Fixture {
    QTemporaryDir dir;
    Board board = big_board();
    std::string text = fm::board_document_text(board);
    std::string archive = fm::save_board_to_veze(QDir(dir.path()).filePath("big").toStdString(), board);
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

long peak_rss_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// VmRSS or VmHWM of this process, in kB.
long status_kb(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0)
            value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

// Memory the operation needs beyond what the process holds: peak RSS while it runs minus RSS
// before (the peak is reset through /proc/self/clear_refs).
template <typename F>
double extra_peak_mb(F operation)
{
    malloc_trim(0);
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const long base = status_kb("VmRSS:");
    operation();
    return (status_kb("VmHWM:") - base) / 1e3;
}

void BM_save_board_to_veze(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(fm::save_board_to_veze(f.archive, f.board));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}

void BM_load_board_from_veze(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        Board b = fm::load_board_from_veze(f.archive);
        benchmark::DoNotOptimize(b.elements.data());
        fm::release_extraction_folders();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}

void BM_bare_parse(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse<tarnis::json::kReadFlags>(f.text.data(), f.text.size());
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}

void BM_bare_unpack(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fm::unpack_archive(f.archive));
        fm::release_extraction_folders();
    }
}

void BM_bare_serialization(benchmark::State& state)
{
    Fixture& f = fixture();
    rapidjson::Document doc;
    doc.Parse<tarnis::json::kReadFlags>(f.text.data(), f.text.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 1);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}

void BM_bare_archiving(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string path = QDir(f.dir.path()).filePath("bare.uzf").toStdString();
    for (auto _ : state) {
        const QByteArray archive = fm::build_archive({{"bare.json", f.text}});
        fm::write_file_atomically(path, std::string_view(archive.constData(), static_cast<size_t>(archive.size())));
    }
}

}  // namespace

BENCHMARK(BM_save_board_to_veze)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_load_board_from_veze)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_bare_parse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_bare_unpack)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_bare_serialization)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_bare_archiving)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    // The schemas are found in the runtime tree.
    setenv("TARNIS_DIST_DIR", TARNIS_DIST_DIR, 0);
    QCoreApplication app(argc, argv);
    const long before = peak_rss_kb();
    Fixture& f = fixture();
    const long with_board = peak_rss_kb();
    std::printf("document: %.1f MB; peak RSS before the board %.1f MB, with board, text and one save %.1f MB\n",
                f.text.size() / 1e6, before / 1e3, with_board / 1e3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double mb = f.text.size() / 1e6;
    const double load = extra_peak_mb([&] {
        Board b = fm::load_board_from_veze(f.archive);
        benchmark::DoNotOptimize(b.elements.data());
        fm::release_extraction_folders();
    });
    const double save = extra_peak_mb([&] { fm::save_board_to_veze(f.archive, f.board); });
    const double parse = extra_peak_mb([&] {
        rapidjson::Document doc;
        doc.Parse<tarnis::json::kReadFlags>(f.text.data(), f.text.size());
    });
    std::printf("extra peak memory: load %.1f MB (%.2f x document), save %.1f MB (%.2f x), bare parse %.1f MB\n",
                load, load / mb, save, save / mb, parse);
    std::printf("peak RSS of the whole run: %.1f MB\n", peak_rss_kb() / 1e3);
    return 0;
}
