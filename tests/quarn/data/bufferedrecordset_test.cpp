// Buffered recordsets: reading forward by name and position, the classic errors, shared column
// names and every kind of cell across blocks.
#include "quarn/data/bufferedrecordset.h"
#include "quarn/data/utf8check.h"

#include "platform/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

using platform::Variant;
using quarn::data::BufferedRecordset;

namespace {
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
    for (const char *text : {"PC1", "P1", "PC2"})
        EXPECT_TRUE(rs->appendText(text, qsizetype(std::strlen(text))));
    rs->appendNull();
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
    EXPECT_EQ(errorOf([&] { rs->field(2); }), platform::errc::ItemNotFound);
    EXPECT_EQ(errorOf([&] { rs->field(-1); }), platform::errc::ItemNotFound);
    rs->moveNext();
    rs->moveNext();
    EXPECT_EQ(errorOf([&] { rs->field(0); }), platform::errc::NoCurrentRecord);
    EXPECT_EQ(errorOf([&] { rs->moveNext(); }), platform::errc::NoCurrentRecord);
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
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("c%1").arg(i);
    names << QStringLiteral("xmmc");
    const auto shared = std::make_shared<const quarn::data::ColumnNames>(names, true);
    for (int result = 0; result < 3; ++result) {
        auto rs = BufferedRecordset::open(shared);
        for (int i = 0; i < names.size(); ++i)
            rs->appendInteger(result * 100 + i);
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(rs->field(QStringLiteral("XMMC")), Variant(result * 100 + 40));
            EXPECT_EQ(errorOf([&] { rs->field(QStringLiteral("XMID")); }), platform::errc::ItemNotFound);
            for (int i = 39; i >= 0; --i)
                EXPECT_EQ(rs->field(QStringLiteral("C%1").arg(i)), Variant(result * 100 + i)) << "column " << i;
        }
    }
}

// Every kind of cell reads back as the value it was stored as, also in rows that do not fit the
// first blocks of storage (a row that moves to a new block while half written, a text longer than
// any block).
TEST(BufferedRecordset, KeepsEveryKindOfCellExactlyAcrossBlocks)
{
    const QByteArray chinese = QStringLiteral("审计项目一").toUtf8();
    const QByteArray longText(300000, 'x');
    const QByteArray blob("\0\xff\x80 z", 5);
    const auto rs = BufferedRecordset::open(
        {QStringLiteral("n"), QStringLiteral("i"), QStringLiteral("r"), QStringLiteral("b"), QStringLiteral("a"),
         QStringLiteral("u"), QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("x"),
         QStringLiteral("y")});
    const int rows = 3000;
    for (int row = 0; row < rows; ++row) {
        rs->appendNull();
        rs->appendInteger(row % 2 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max() - row);
        rs->appendReal(row + 0.25);
        rs->appendBoolean(row % 3 == 0);
        ASSERT_TRUE(rs->appendText("PC-0042", 7));
        ASSERT_TRUE(rs->appendText(chinese.constData(), chinese.size()));
        ASSERT_TRUE(rs->appendText("", 0));
        ASSERT_TRUE(rs->appendDateTimeText("2024-02-29 08:15:00", 19));
        ASSERT_TRUE(rs->appendDateTimeText("infinity", 8)); // no calendar date-time: stays text
        if (row == 1500)
            ASSERT_TRUE(rs->appendText(longText.constData(), longText.size()));
        else
            rs->appendBinary(blob.constData(), blob.size());
        rs->appendBinary(nullptr, 0);
    }
    ASSERT_EQ(rs->rowCount(), std::size_t(rows));
    const auto date = platform::DateTime::parse(QStringLiteral("2024-02-29 08:15:00"));
    ASSERT_TRUE(date);
    for (int row = 0; row < rows; ++row, rs->moveNext()) {
        ASSERT_FALSE(rs->eof());
        EXPECT_TRUE(rs->field(0).isNull());
        EXPECT_EQ(rs->field(1), Variant(row % 2 ? std::numeric_limits<std::int64_t>::min()
                                                 : std::numeric_limits<std::int64_t>::max() - row));
        EXPECT_EQ(rs->field(2), Variant(row + 0.25));
        EXPECT_EQ(rs->field(3), Variant(row % 3 == 0));
        EXPECT_EQ(rs->field(4), Variant(QStringLiteral("PC-0042")));
        EXPECT_EQ(rs->field(5), Variant(QStringLiteral("审计项目一")));
        EXPECT_EQ(rs->field(6), Variant(QString()));
        EXPECT_EQ(rs->field(7), Variant(*date));
        EXPECT_EQ(rs->field(8), Variant(QStringLiteral("infinity")));
        EXPECT_EQ(rs->field(9), row == 1500 ? Variant(QString::fromLatin1(longText)) : Variant(blob)) << row;
        EXPECT_EQ(rs->field(10), Variant(QByteArray()));
    }
    EXPECT_TRUE(rs->eof());
}

// The cells' own UTF-8 check decides as Qt's does (and tells 7-bit text apart): on every sequence of one, two and three bytes,
// and on four bytes whose continuations are taken at the edges of the ranges that matter; each also
// after seven ASCII bytes and before ASCII ones, where the check goes eight bytes at a time.
TEST(CellText, Utf8CheckDecidesAsQtDoes)
{
    const auto same = [](const QByteArray &bytes) {
        for (const QByteArray &b : {bytes, QByteArray("abcdefg") + bytes, bytes + QByteArray("abcdefgh")})
        {
            const auto check = quarn::data::checkUtf8(b.constData(), b.size());
            const bool ascii = std::all_of(b.begin(), b.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            if ((check != quarn::data::Utf8Check::Invalid) != QByteArrayView(b).isValidUtf8()
                || (check == quarn::data::Utf8Check::Ascii) != ascii)
                return false;
        }
        return true;
    };
    int mismatches = 0;
    QByteArray b(3, '\0');
    for (int x = 0; x < 256; ++x) {
        b.resize(1);
        b[0] = char(x);
        mismatches += !same(b);
        for (int y = 0; y < 256; ++y) {
            b.resize(2);
            b[1] = char(y);
            mismatches += !same(b);
            if (x < 0xc0) // three bytes after a lead that needs more than one
                continue;
            b.resize(3);
            for (int z = 0; z < 256; ++z) {
                b[2] = char(z);
                mismatches += !same(b);
            }
        }
    }
    const int edges[] = {0x00, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff};
    b.resize(4);
    for (int lead = 0xf0; lead < 0x100; ++lead)
        for (const int y : edges)
            for (const int z : edges)
                for (const int w : edges) {
                    b[0] = char(lead), b[1] = char(y), b[2] = char(z), b[3] = char(w);
                    mismatches += !same(b);
                }
    EXPECT_EQ(mismatches, 0);
    // Noncharacters and the last code points are text like any other.
    for (const char32_t c : {U'\uFFFE', U'\uFFFF', U'\U0010FFFF', U'\U0001F600'}) {
        const QByteArray u = QString::fromUcs4(&c, 1).toUtf8();
        EXPECT_EQ(quarn::data::checkUtf8(u.constData(), u.size()), quarn::data::Utf8Check::Valid) << u.toHex().constData();
    }
}

// Bytes that are not UTF-8 are refused (nothing is stored, the row is not completed by them);
// an equal text read from the same column just before shares its storage.
TEST(BufferedRecordset, RefusesBrokenUtf8AndSharesRepeatedTexts)
{
    const auto rs = BufferedRecordset::open({QStringLiteral("Computer")});
    for (const QByteArray &bad : {QByteArray("\xff"), QByteArray("a\xc3"), QByteArray("\xc0\xaf"),
                                 QByteArray("\xed\xa0\x80")}) { // stray byte, cut short, overlong, surrogate
        EXPECT_FALSE(rs->appendText(bad.constData(), bad.size())) << bad.toHex().constData();
        EXPECT_FALSE(rs->appendDateTimeText(bad.constData(), bad.size())) << bad.toHex().constData();
    }
    EXPECT_EQ(rs->rowCount(), 0u);
    const QByteArray name = QStringLiteral("机房-1").toUtf8();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rs->appendText(name.constData(), name.size()));
    ASSERT_TRUE(rs->appendText("other", 5));
    ASSERT_EQ(rs->rowCount(), 4u);
    const Variant first = rs->field(0);
    rs->moveNext();
    const Variant second = rs->field(0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.text().constData(), first.text().constData());
    rs->moveNext();
    rs->moveNext();
    EXPECT_EQ(rs->field(0), Variant(QStringLiteral("other")));
}
