/*
 * Checks BufferedRecordset on its own, with cells filled in by hand and no database involved. The
 * cells form one flat list, row after row, and the number of columns given to open() decides where
 * each row ends. The tests walk the cursor over such rows and use errorOf to turn a raised
 * platform::Error into its number for comparison.
 */
#include "quarn/data/bufferedrecordset.h"

#include "platform/error.h"

#include <gtest/gtest.h>

using platform::Variant;
using quarn::data::BufferedRecordset;

namespace {
// Gives 0 when f raises nothing, so an error that fails to come shows up as a wrong number.
// Exceptions of other types pass through and fail the test.
std::int32_t errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const platform::Error &e) {
        return e.number();
    }
    return 0;
}

platform::ComPtr<BufferedRecordset> twoRows()
{
    auto rs = BufferedRecordset::open({QStringLiteral("Computer"), QStringLiteral("XMMC")});
    // Four cells over two columns make two rows, PC1 with P1 and PC2 with a null.
    rs->cells() = {Variant(QStringLiteral("PC1")), Variant(QStringLiteral("P1")),
                   Variant(QStringLiteral("PC2")), Variant::null()};
    return rs;
}
} // namespace

TEST(BufferedRecordset, ReadsRowsForwardByNameInAnyCaseAndByPosition)
{
    auto rs = twoRows();
    ASSERT_EQ(rs->state(), platform::IRecordset::Open);
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->fieldCount(), 2);
    EXPECT_EQ(rs->field(QStringLiteral("computer")), Variant(QStringLiteral("PC1")));
    EXPECT_EQ(rs->field(QStringLiteral("XmMc")), Variant(QStringLiteral("P1")));
    rs->moveNext();
    EXPECT_EQ(rs->field(0), Variant(QStringLiteral("PC2")));
    EXPECT_TRUE(rs->field(QStringLiteral("XMMC")).isNull());
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
    rs->moveFirst();
    EXPECT_EQ(rs->field(0), Variant(QStringLiteral("PC1")));
}

TEST(BufferedRecordset, RaisesTheClassicErrors)
{
    auto rs = twoRows();
    EXPECT_EQ(errorOf([&] { rs->field(QStringLiteral("Computers")); }), platform::errc::ItemNotFound);
    // With two columns the valid positions are 0 and 1, so 2 and -1 are the nearest ones outside
    // on either side.
    EXPECT_EQ(errorOf([&] { rs->field(2); }), platform::errc::ItemNotFound);
    EXPECT_EQ(errorOf([&] { rs->field(-1); }), platform::errc::ItemNotFound);
    // Two moves over two rows leave the cursor behind the last one, where the recordset is still
    // open but has no current row.
    rs->moveNext();
    rs->moveNext();
    EXPECT_EQ(errorOf([&] { rs->field(0); }), platform::errc::NoCurrentRecord);
    EXPECT_EQ(errorOf([&] { rs->moveNext(); }), platform::errc::NoCurrentRecord);
    // Once closed, even asking for eof() or closing again is an error, and ObjectClosed takes the
    // place of NoCurrentRecord.
    rs->close();
    EXPECT_EQ(rs->state(), platform::IRecordset::Closed);
    EXPECT_EQ(errorOf([&] { rs->eof(); }), platform::errc::ObjectClosed);
    EXPECT_EQ(errorOf([&] { rs->field(0); }), platform::errc::ObjectClosed);
    EXPECT_EQ(errorOf([&] { rs->close(); }), platform::errc::ObjectClosed);
}

TEST(BufferedRecordset, WithoutRowsIsAtItsEndAtOnce)
{
    auto rs = BufferedRecordset::open({QStringLiteral("a")});
    EXPECT_TRUE(rs->eof());
    // Moving to the first of no rows raises nothing and leaves the cursor at the end.
    rs->moveFirst();
    EXPECT_TRUE(rs->eof());
    EXPECT_EQ(errorOf([&] { rs->field(0); }), platform::errc::NoCurrentRecord);
}

TEST(BufferedRecordset, ClosedOneIsClosedFromTheStart)
{
    auto rs = BufferedRecordset::closed();
    EXPECT_EQ(rs->state(), platform::IRecordset::Closed);
    EXPECT_EQ(errorOf([&] { rs->eof(); }), platform::errc::ObjectClosed);
}

// Results of one cached statement share its column names, which remember where the names asked
// for were found: every result must still find each name, in any case, and report a missing one,
// also beyond the few names that are remembered.
TEST(BufferedRecordset, SharedColumnNamesFindEveryNameInEveryResult)
{
    // Columns c0 to c39 take positions 0 to 39, and xmmc takes position 40.
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("c%1").arg(i);
    names << QStringLiteral("xmmc");
    const auto shared = std::make_shared<const quarn::data::ColumnNames>(names, true);
    // Each cell holds result * 100 + column, so xmmc in the third result must read 240. A value
    // from another column or another result would differ.
    for (int result = 0; result < 3; ++result) {
        auto rs = BufferedRecordset::open(shared);
        for (int i = 0; i < names.size(); ++i)
            rs->cells().push_back(Variant(result * 100 + i));
        // The second pass asks again for names the first pass has already looked up, the missing
        // one included.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(rs->field(QStringLiteral("XMMC")), Variant(result * 100 + 40));
            EXPECT_EQ(errorOf([&] { rs->field(QStringLiteral("XMID")); }), platform::errc::ItemNotFound);
            for (int i = 39; i >= 0; --i)
                EXPECT_EQ(rs->field(QStringLiteral("C%1").arg(i)), Variant(result * 100 + i)) << "column " << i;
        }
    }
}
