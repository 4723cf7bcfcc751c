// Reading and writing PostgreSQL run database addresses.

#include "core/common/errors.h"
#include "core/runs/dbaddress.h"
#include "core/runs/runstore.h"

#include <gtest/gtest.h>

using namespace tarnis;
using namespace tarnis::core::runs;

TEST(PostgresAddress, ReadsTheFormsLibpqWrites)
{
    struct Case {
        const char* url;
        PostgresAddress expected;
    };
    const Case cases[] = {
        {"postgresql://bench@shop-server:5433/runs", {"shop-server", 5433, "runs", "bench", ""}},
        {"postgres://bench@10.0.0.5/runs", {"10.0.0.5", 5432, "runs", "bench", ""}},
        {"POSTGRESQL://bench@host/runs", {"host", 5432, "runs", "bench", ""}},
        {"postgresql://host/runs", {"host", 5432, "runs", "", ""}},
        {"postgresql:///runs", {"", 5432, "runs", "", ""}},
        {"postgresql://bench@[::1]:6000/runs", {"::1", 6000, "runs", "bench", ""}},
        {"postgresql://bench@[fe80::1]/runs", {"fe80::1", 5432, "runs", "bench", ""}},
        {"postgresql://bench@%2Fvar%2Frun%2Fpostgresql/runs", {"/var/run/postgresql", 5432, "runs", "bench", ""}},
        {"postgresql://bench@host/runs?sslmode=verify-full", {"host", 5432, "runs", "bench", "verify-full"}},
        {"postgresql://bench@host/runs?sslmode=disable", {"host", 5432, "runs", "bench", "disable"}},
        {"postgresql://bench@/runs?host=/tmp/sock&sslmode=require", {"/tmp/sock", 5432, "runs", "bench", "require"}},
        {"postgresql://%D0%BC%D0%B0%D1%81%D1%82%D0%B5%D1%80@host/%D0%BF%D1%80%D0%BE%D0%B2%D0%B5%D1%80%D0%BA%D0%B8",
         {"host", 5432, "проверки", "мастер", ""}},
        {"postgresql://o%27brien@host/a%20b", {"host", 5432, "a b", "o'brien", ""}},
        {"postgresql://bench@host:65535/runs", {"host", 65535, "runs", "bench", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(is_postgres_url(c.url));
        const PostgresAddress got = parse_postgres_url(c.url);
        EXPECT_EQ(got, c.expected) << got.url();
        // What url() writes reads back as the same address.
        EXPECT_EQ(parse_postgres_url(got.url()), c.expected) << got.url();
    }
}

TEST(PostgresAddress, RefusesWhatItCannotUseWithoutRepeatingTheAddress)
{
    struct Case {
        const char* url;
        const char* message_part;
    };
    const Case cases[] = {
        {"postgresql://bench:hunter2@host/runs", "~/.pgpass"},
        {"postgresql://bench:@host/runs", "PGPASSFILE"},
        {"postgresql://bench@host/runs?password=hunter2", "~/.pgpass"},
        {"postgresql://bench@host:0/runs", "port"},
        {"postgresql://bench@host:65536/runs", "port"},
        {"postgresql://bench@host:54x2/runs", "port"},
        {"postgresql://bench@host:/runs", "port"},
        {"postgresql://bench@[::1]:/runs", "port"},
        {"postgresql://bench@[::1/runs", "unclosed"},
        {"postgresql://bench@a,b/runs", "one host"},
        {"postgresql://bench@host", "no database"},
        {"postgresql://bench@host/", "no database"},
        {"postgresql://bench@host/a/b", "/"},
        {"postgresql://bench@host/runs?sslmode=maybe", "sslmode"},
        {"postgresql://bench@host/runs?sslmode=require%27%20host%3Devil", "sslmode"},
        {"postgresql://bench@host/runs?options=-c%20x", "unknown parameter"},
        {"postgresql://bench@host/r%zzuns", "%-escape"},
        {"postgresql://bench@host/r%0Auns", "control character"},
        {"postgresql://bench@host/r%FFuns", "UTF-8"},
        {"runs.sqlite", "postgresql://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            parse_postgres_url(c.url);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
            EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
            EXPECT_EQ(message.find(c.url), std::string::npos) << message;
        }
    }
}

TEST(PostgresAddress, SqliteFilesAreNotAddresses)
{
    for (const char* path : {"runs.sqlite", "/home/op/Tarnis-Files/runs.sqlite", "postgresql.sqlite", "postgresql:/x",
                             "./postgresql://x", ""})
        EXPECT_FALSE(is_postgres_url(path)) << path;
}

TEST(PostgresAddress, ConnectOptionsCarryOnlyTheCheckedMode)
{
    PostgresAddress a{"host", 5432, "runs", "bench", ""};
    EXPECT_EQ(a.connect_options(), "connect_timeout=3;tcp_user_timeout=15000;application_name=tarnis");
    a.sslmode = "verify-ca";
    EXPECT_EQ(a.connect_options(),
              "sslmode=verify-ca;connect_timeout=3;tcp_user_timeout=15000;application_name=tarnis");
    a.sslmode = "require host=evil";
    EXPECT_THROW(a.connect_options(), ValueError);
}

TEST(StoreLocation, DbArgumentReadsBackAsTheSameLocation)
{
    struct Case {
        const char* argument;
        Engine engine;
        const char* written;
    };
    const Case cases[] = {
        {"runs.sqlite", Engine::sqlite, "runs.sqlite"},
        {"/home/op/Tarnis-Files/runs.sqlite", Engine::sqlite, "/home/op/Tarnis-Files/runs.sqlite"},
        {"postgresql://bench@shop:5433/runs?sslmode=require", Engine::postgresql,
         "postgresql://bench@shop:5433/runs?sslmode=require"},
        {"postgres://shop/runs", Engine::postgresql, "postgresql://shop:5432/runs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const StoreLocation location = StoreLocation::from_argument(c.argument);
        EXPECT_EQ(location.engine, c.engine);
        EXPECT_EQ(location.argument(), c.written);
        const StoreLocation again = StoreLocation::from_argument(location.argument());
        EXPECT_EQ(again.engine, location.engine);
        EXPECT_EQ(again.path, location.path);
        EXPECT_EQ(again.server, location.server);
    }
    EXPECT_THROW(StoreLocation::from_argument("postgresql://bench:pw@shop/runs"), ValueError);
}
