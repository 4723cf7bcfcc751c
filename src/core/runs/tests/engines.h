/*
 * Gives each parameterised test a place for a run database on the engine it is instantiated with,
 * plus helpers to look into that database and a ready-made run. SetUp() fills in just the
 * location; a test opens its own RunStore from location(), and scalar() and has_index() then query
 * through that store's connection. The PostgreSQL databases share one server, reached through
 * PostgresServer::shared().
 */
#pragma once
// The run database on each engine for the same test code: a fresh SQLite file, or a fresh
// database on the tests' own PostgreSQL server.

#include "core/runs/runstore.h"
#include "core/runs/tests/fixture.h"
#include "support/pgserver.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <string>

namespace tarnis::testing::runs {

using core::runs::Engine;
using core::runs::PointResult;
using core::runs::RunInfo;
using core::runs::RunStore;
using core::runs::StoreLocation;
using core::runs::Verdict;

// Serves as googletest's name generator, which needs unique names of ASCII letters, digits or
// underscores, hence plain words.
inline const char* engine_name(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::postgresql ? "PostgreSQL" : "SQLite";
}

/// A fixture parameterised by engine; each test gets a database of its own.
class EngineTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::postgresql) {
            PostgresServer& server = PostgresServer::shared();
            // Id128 prints the UUID as 32 hex digits without braces or hyphens, so the name needs
            // no quoting in SQL and differs for each test.
            const QString name = "runs_" + QUuid::createUuid().toString(QUuid::Id128);
            server.create_database(name);
            core::runs::PostgresAddress address;
            address.host = server.host().toStdString();
            address.port = server.port();
            address.database = name.toStdString();
            address.user = PostgresServer::superuser().toStdString();
            _location = StoreLocation::postgresql(address);
        } else {
            _location = StoreLocation::sqlite_file(_dir.filePath("runs.sqlite").toStdString());
        }
    }

    const StoreLocation& location() const { return _location; }
    PostgresServer& server() const { return PostgresServer::shared(); }

    /// The first value a query on the store's own connection gives.
    static QVariant scalar(const RunStore& store, const QString& sql)
    {
        // `false` keeps Qt from opening the connection itself, so the query depends on the store
        // having it open.
        QSqlQuery query(QSqlDatabase::database(store.connection_name(), false));
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        // Without a row the result is an invalid QVariant, which toInt() in has_index() turns into
        // 0.
        return query.next() ? query.value(0) : QVariant();
    }

    bool has_index(const RunStore& store, const QString& name) const
    {
        const QString sql = GetParam() == Engine::postgresql
                                ? "SELECT COUNT(*) FROM pg_indexes WHERE indexname = '" + name + "'"
                                : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = '" + name + "'";
        return scalar(store, sql).toInt() == 1;
    }

    QTemporaryDir _dir;
    StoreLocation _location;
};

// Runs given the same `hash` count as runs of one plan in fault_shares(); `start_ms` shifts the
// start time to set runs apart in order.
inline RunInfo sample_run(const std::string& id, qint64 start_ms = 0, const std::string& hash = "h1", int points = 4)
{
    RunInfo run;
    run.id = id;
    run.board = {"board.uzf", hash};
    run.serial_number = "SN-0042";
    run.operator_name = "Иванов";
    run.started_at = at(start_ms);
    run.thresholds = {0.35, 0.5};
    run.settings = {{"Программа", "Tarnis 1.1.4"}, {"Стенд", "2"}};
    run.point_count = points;
    return run;
}

}  // namespace tarnis::testing::runs
