// The names a cached PostgreSQL statement's catalog check looks up: every name that may be a
// table, with schema-qualified pairs, never a word inside a quoted text.
#include "quarn/data/pgcatalogcheck.h"

#include <QString>

#include <gtest/gtest.h>

TEST(PgCatalogCheck, LooksUpEveryNameThatMayBeATable)
{
    const struct
    {
        const char *sql, *names;
    } cases[] = {
        {"select CZYMC,CZYDM from Operator where CZYID=$1", R"({"select","CZYMC","CZYDM","from","Operator","where","CZYID"})"},
        {"select LogonInfo.* from s.LogonInfo", R"({"select","LogonInfo","from","s","s.LogonInfo"})"},
        {"select a.b.c from a.b", R"({"select","a","b","a.b","c","b.c","from"})"},
        {"select v from t where k='x.y' and w='it''s'", R"({"select","v","from","t","where","k","and","w"})"},
        {R"(select "My ""Tab""".x from "My ""Tab""")", R"({"select","\"My \"\"Tab\"\"\"","x","\"My \"\"Tab\"\"\".x","from"})"},
        {"select 12abc, 1.5 from 表一", R"({"select","from","表一"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quarn::data::pgcatalog::namesOf(QString::fromUtf8(c.sql)), QByteArray(c.names)) << c.sql;
}
