#include "core/runs/schema.h"

#include <QString>

namespace tarnis::core::runs {

namespace {

// Written once for both engines; only the binary column type differs ({blob}). Times are UTC
// texts in ISO 8601 with milliseconds, so they sort as text on either engine.
const char* const kVersion1[] = {
    "CREATE TABLE runs ("
    " id TEXT PRIMARY KEY,"
    " board_file TEXT NOT NULL,"
    " board_hash TEXT NOT NULL,"
    " serial_number TEXT NOT NULL,"
    " operator_name TEXT NOT NULL,"
    " started_at TEXT NOT NULL,"
    " ended_at TEXT,"
    " fail_threshold DOUBLE PRECISION NOT NULL,"
    " suspect_threshold DOUBLE PRECISION NOT NULL,"
    " settings TEXT NOT NULL,"
    " point_count INTEGER NOT NULL CHECK (point_count >= 0))",

    "CREATE TABLE results ("
    " run_id TEXT NOT NULL REFERENCES runs (id) ON DELETE CASCADE,"
    " point_index INTEGER NOT NULL CHECK (point_index >= 0),"
    " element TEXT NOT NULL,"
    " pin INTEGER NOT NULL,"
    " score DOUBLE PRECISION NOT NULL,"
    " verdict TEXT NOT NULL CHECK (verdict IN ('pass', 'suspect', 'fail')),"
    " sampling_rate INTEGER NOT NULL,"
    " internal_resistance DOUBLE PRECISION NOT NULL,"
    " max_voltage DOUBLE PRECISION NOT NULL,"
    " probe_signal_frequency INTEGER NOT NULL,"
    " precharge_delay DOUBLE PRECISION,"
    " curve {blob} NOT NULL,"
    " recorded_at TEXT NOT NULL,"
    " PRIMARY KEY (run_id, point_index))",
};

const char* const kVersion2[] = {
    "CREATE INDEX runs_by_board ON runs (board_hash, started_at)",
};

// The board statistics read only the failed and suspect results, a small share of all.
const char* const kVersion3[] = {
    "CREATE INDEX results_flagged ON results (run_id, point_index) WHERE verdict <> 'pass'",
};

// The fault hint of a suspect or failed result (a hint key; empty: none).
const char* const kVersion4[] = {
    "ALTER TABLE results ADD COLUMN hint TEXT NOT NULL DEFAULT ''",
};

// The thresholds a result was judged with when they were the point's own (learnt from its good
// samples); NULL: the run's.
const char* const kVersion5[] = {
    "ALTER TABLE results ADD COLUMN own_fail_threshold DOUBLE PRECISION",
    "ALTER TABLE results ADD COLUMN own_suspect_threshold DOUBLE PRECISION",
};

template <std::size_t N>
std::vector<std::string> for_engine(const char* const (&statements)[N], Engine engine)
{
    std::vector<std::string> out;
    for (const char* statement : statements)
        out.push_back(
            QString::fromLatin1(statement)
                .replace(QLatin1String("{blob}"), QLatin1String(engine == Engine::postgresql ? "BYTEA" : "BLOB"))
                .toStdString());
    return out;
}

}  // namespace

std::vector<Migration> migrations(Engine engine)
{
    return {{1, for_engine(kVersion1, engine)},
            {2, for_engine(kVersion2, engine)},
            {3, for_engine(kVersion3, engine)},
            {4, for_engine(kVersion4, engine)},
            {5, for_engine(kVersion5, engine)}};
}

int latest_schema_version()
{
    return 5;
}

}  // namespace tarnis::core::runs
