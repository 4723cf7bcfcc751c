// The tests' own PostgreSQL server: reachable through Qt SQL, stoppable and startable again with
// its data kept, private to the test program.

#include "support/pgserver.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

using tarnis::testing::PostgresServer;

namespace {

// Hands back the connection whether or not open() succeeded, so callers check isOpen() themselves.
// Each caller passes its own `name` and later gives the same one to removeDatabase().
QSqlDatabase connect(const PostgresServer& server, const QString& name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(server.host());
    db.setPort(server.port());
    db.setDatabaseName("postgres");
    db.setUserName(PostgresServer::superuser());
    db.open();
    return db;
}

// Returns -1 when the query fails, a value no real count can take, so a missing table is not
// mistaken for an empty one.
int count_rows(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec("SELECT count(*) FROM kept") || !q.next())
        return -1;
    return q.value(0).toInt();
}

}  // namespace

TEST(PostgresServer, KeepsDataAcrossStopAndStartAndIsGoneAfterwards)
{
    QString folder;
    {
        PostgresServer server;
        folder = server.host();
        // host() is a folder: libpq takes a host starting with a slash as the directory of a Unix
        // socket and adds the port to the file name.
        EXPECT_TRUE(QFileInfo::exists(folder + "/.s.PGSQL.5432"));
        {
            // The inner scope destroys `db` and `q` before removeDatabase(), since Qt warns that a
            // connection is still in use while handles to it exist.
            QSqlDatabase db = connect(server, "first");
            ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("CREATE TABLE kept (n integer)"));
            ASSERT_TRUE(q.exec("INSERT INTO kept VALUES (1), (2)"));
        }
        QSqlDatabase::removeDatabase("first");

        server.stop();
        EXPECT_FALSE(server.running());
        {
            QSqlDatabase db = connect(server, "while_stopped");
            EXPECT_FALSE(db.isOpen());
        }
        QSqlDatabase::removeDatabase("while_stopped");

        server.start();
        {
            QSqlDatabase db = connect(server, "again");
            ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
            EXPECT_EQ(count_rows(db), 2);
        }
        QSqlDatabase::removeDatabase("again");
    }
    // The server's destructor has run by now, which is why `folder` was copied outside its scope.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(PostgresServer, PasswordRoleIsRefusedWithoutItsPassword)
{
    // Keeps libpq from finding a password in the user's own ~/.pgpass; it must be set before the
    // first open().
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    PostgresServer& server = PostgresServer::shared();
    server.add_password_role("guarded", "s3cret");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "guarded");
        db.setHostName(server.host());
        db.setPort(server.port());
        db.setDatabaseName("postgres");
        db.setUserName("guarded");
        EXPECT_FALSE(db.open());
        // Ties the refusal to the password, as an unreachable server would fail open() too.
        EXPECT_NE(db.lastError().text().indexOf("password"), -1) << db.lastError().text().toStdString();
        db.setPassword("s3cret");
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase("guarded");
}
