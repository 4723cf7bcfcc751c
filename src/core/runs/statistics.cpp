/*
 * Counts, with two aggregate queries on the store's own connection, how many runs a plan has and
 * in how many of them each point got a verdict other than pass, then turns those counts into a
 * visiting order. The counts from fault_shares feed most_often_faulty_first, whose list walk_step
 * moves through. The latter two work on plain values and never touch the database.
 */
#include "core/runs/statistics.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <numeric>

namespace tarnis::core::runs {

double FaultShares::share(std::size_t point) const
{
    if (runs <= 0 || point >= faulty_runs.size())
        return 0.0;
    return static_cast<double>(faulty_runs[point]) / runs;
}

FaultShares fault_shares(const RunStore& store, const std::string& plan_hash, int point_count)
{
    const auto fail = [&](const QSqlQuery& query) {
        throw RunStoreError("Can't read the statistics of the board (run database " + store.location().describe() +
                            "): " + query.lastError().text().toStdString());
    };
    FaultShares shares;
    // Points without a flagged result get no row from the GROUP BY below, so they keep this zero;
    // a negative count gives an empty list.
    shares.faulty_runs.assign(static_cast<std::size_t>(std::max(0, point_count)), 0);
    QSqlDatabase db = QSqlDatabase::database(store.connection_name(), false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM runs WHERE board_hash = ?"));
    query.addBindValue(QString::fromStdString(plan_hash));
    if (!query.exec() || !query.next())
        fail(query);
    shares.runs = query.value(0).toInt();

    // "<> 'pass'" as the partial index results_flagged is written, so that only the flagged
    // results are read; a point has one result per run, so the rows count runs.
    query.prepare(
        QStringLiteral("SELECT s.point_index, COUNT(*) FROM runs r "
                       "JOIN results s ON s.run_id = r.id AND s.verdict <> 'pass' "
                       "WHERE r.board_hash = ? GROUP BY s.point_index"));
    query.addBindValue(QString::fromStdString(plan_hash));
    if (!query.exec())
        fail(query);
    // next() returns false both after the last row and on an error, so the check after the loop
    // keeps a broken read from passing as low counts.
    while (query.next()) {
        const int point = query.value(0).toInt();
        if (point >= 0 && point < point_count)
            shares.faulty_runs[static_cast<std::size_t>(point)] = query.value(1).toInt();
    }
    if (query.lastError().isValid())
        fail(query);
    return shares;
}

std::vector<int> most_often_faulty_first(const FaultShares& shares)
{
    std::vector<int> order(shares.faulty_runs.size());
    std::iota(order.begin(), order.end(), 0);
    // Same denominator for every point: the counts order as the shares do, without rounding.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return shares.faulty_runs[a] > shares.faulty_runs[b]; });
    return order;
}

std::optional<int> walk_step(const std::vector<int>& walk, int current, int step)
{
    if (walk.empty())
        return std::nullopt;
    const auto at = std::find(walk.begin(), walk.end(), current);
    if (at == walk.end())
        return walk.front();
    const long n = static_cast<long>(walk.size());
    // % keeps the sign of the dividend, so n is added before the second %: with 5 points, at
    // position 0 and step -1, -1 % 5 is -1, then 4.
    const long i = ((at - walk.begin() + step) % n + n) % n;
    return walk[static_cast<std::size_t>(i)];
}

}  // namespace tarnis::core::runs
