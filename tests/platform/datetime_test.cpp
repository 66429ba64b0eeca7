// Stored date-times: the forms read, and how they are shown.
#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/format.h"

#include <gtest/gtest.h>

using platform::DateTime;

// One text and what it must show once parsed. The same row checks the UTF-16 and the Latin-1 way
// in, so both have to accept and refuse the same texts.
struct ParseCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char *name;
    const char16_t *text;
    const char *display; // nullptr: not a date-time
};

class DateTimeParse : public ::testing::TestWithParam<ParseCase>
{};

TEST_P(DateTimeParse, ReadsIsoFormsAsWritten)
{
    const auto &c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    const auto parsed = DateTime::parse(text);
    // Latin-1 bytes, as a database cell gives them, read the same without a QString.
    const QByteArray latin1 = text.toLatin1();
    // toLatin1 cannot keep characters outside Latin-1, so the comparison runs only when the text
    // survives the way there and back. In this table just the Arabic-Indic digits do not. Refused
    // texts are compared too, as two empty results are equal.
    if (QString::fromLatin1(latin1) == text) {
        EXPECT_EQ(DateTime::parse(QLatin1StringView(latin1)), parsed);
    }
    // Returns here because the comparison at the end would build a string from the null pointer.
    if (!c.display) {
        EXPECT_FALSE(parsed);
        return;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toDisplayString().toStdString(), c.display);
}

// A zone suffix is dropped without shifting the time: 23:59:59+08:00 stays 23:59:59. Missing
// seconds or a missing time count as zero, and a fraction is cut, but a point with no digits after
// it is refused. Years run from 1 to 9999. 1900 has no leap day, being divisible by 100 but not by
// 400, while 2000 has one. The colon comes right after 9 in ASCII, so a digit check that is off by
// one would let it through. Arabic-Indic digits count as digits in Unicode but must not here.
INSTANTIATE_TEST_SUITE_P(
    Forms, DateTimeParse,
    ::testing::Values(ParseCase{"Plain", u"2009-09-22 01:27:05", "2009-09-22 01:27:05"},
                      ParseCase{"WithT", u"2009-09-22T01:27:05", "2009-09-22 01:27:05"},
                      ParseCase{"Fraction", u"2009-09-22 01:27:05.123456", "2009-09-22 01:27:05"},
                      ParseCase{"ZoneSuffixIgnored", u"2009-09-22T23:59:59+08:00", "2009-09-22 23:59:59"},
                      ParseCase{"Utc", u"2009-09-22T01:27:05Z", "2009-09-22 01:27:05"},
                      ParseCase{"NoSeconds", u"2009-09-22 01:27", "2009-09-22 01:27:00"},
                      ParseCase{"DateOnly", u"2009-09-22", "2009-09-22 00:00:00"},
                      ParseCase{"Blanks", u"  2009-09-22 01:27:05 ", "2009-09-22 01:27:05"},
                      ParseCase{"Latin1Blanks", u"\u00a02009-09-22 01:27:05\t\u0085", "2009-09-22 01:27:05"},
                      ParseCase{"FractionLong", u"2009-09-22 01:27:05.1234567", "2009-09-22 01:27:05"},
                      ParseCase{"FractionEmpty", u"2009-09-22 01:27:05.", nullptr},
                      ParseCase{"LeapDay", u"2024-02-29 12:00:00", "2024-02-29 12:00:00"},
                      ParseCase{"ImpossibleDay", u"2024-02-30 12:00:00", nullptr},
                      ParseCase{"NotLeap", u"2023-02-29", nullptr},
                      ParseCase{"Hour24", u"2024-01-01 24:00:00", nullptr},
                      ParseCase{"FirstYear", u"0001-01-01 00:00:00", "0001-01-01 00:00:00"},
                      ParseCase{"YearZero", u"0000-01-01 00:00:00", nullptr},
                      ParseCase{"LastSecond", u"9999-12-31 23:59:59", "9999-12-31 23:59:59"},
                      ParseCase{"Second60", u"2024-12-31 23:59:60", nullptr},
                      ParseCase{"Minute60", u"2024-12-31 23:60:00", nullptr},
                      ParseCase{"MonthZero", u"2024-00-10 10:00:00", nullptr},
                      ParseCase{"Month13", u"2024-13-10 10:00:00", nullptr},
                      ParseCase{"DayZero", u"2024-01-00 10:00:00", nullptr},
                      ParseCase{"April31", u"2024-04-31 10:00:00", nullptr},
                      ParseCase{"CenturyNotLeap", u"1900-02-29 10:00:00", nullptr},
                      ParseCase{"FourCenturiesLeap", u"2000-02-29 10:00:00", "2000-02-29 10:00:00"},
                      ParseCase{"LetterInTheTime", u"2024-01-01 12:3a:00", nullptr},
                      ParseCase{"ColonForDigit", u"2024-01-01 12:34::0", nullptr},
                      ParseCase{"LastSecondDigitBlank", u"2024-01-01 12:34:5 ", nullptr},
                      ParseCase{"Word", u"yesterday", nullptr},
                      ParseCase{"Empty", u"", nullptr},
                      ParseCase{"Number", u"45000", nullptr},
                      ParseCase{"TrailingJunk", u"2024-01-01 10:00:00x", nullptr},
                      ParseCase{"ArabicIndicDigits", u"\u0662\u0660\u0662\u0664-01-01", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// The kind of value decides: a date-time is put in the pattern, a text only if it parses, and
// other texts and numbers come back as they are. An empty text shows as empty, whereas Null is an
// error.
TEST(FormatDateTime, ShowsDatesInThePatternAndAnythingElseAsStored)
{
    using platform::Variant;
    DateTime dt;
    dt.year = 2009, dt.month = 9, dt.day = 22, dt.hour = 1, dt.minute = 27, dt.second = 5;
    EXPECT_EQ(platform::formatDateTime(Variant(dt)), QStringLiteral("2009-09-22 01:27:05"));
    EXPECT_EQ(platform::formatDateTime(Variant(QStringLiteral("2009-09-22T01:27:05"))), QStringLiteral("2009-09-22 01:27:05"));
    EXPECT_EQ(platform::formatDateTime(Variant(QStringLiteral("yesterday"))), QStringLiteral("yesterday"));
    EXPECT_EQ(platform::formatDateTime(Variant(QString())), QString());
    // The number is shown by its digits and not read as a count of days.
    EXPECT_EQ(platform::formatDateTime(Variant(45000)), QStringLiteral("45000"));
    // Caught by hand so that the error number can be checked as well. Without a throw, FAIL ends
    // the test.
    try {
        platform::formatDateTime(Variant::null());
        FAIL() << "Null must not format";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), platform::errc::InvalidUseOfNull);
    }
}

// A text already in the pattern is shown as it is stored, whether or not it is a real date; any
// other is reformatted when it parses. A value about to go shows the same, and then holds an
// empty text where its text was moved out.
TEST(FormatDateTime, ShowsATextInThePatternAsStoredAndTheSameFromAValueAboutToGo)
{
    using platform::Variant;
    // Rows that show unchanged include texts that do not parse, such as 30 February or 99:99:99,
    // for which no error is raised. A blank before or after a full date-time goes, as in the
    // 20-character text that shows as 19. The text ending in "12:34:5 " keeps its blank, because
    // the blank stands in the place of the last digit and the text does not parse.
    const struct
    {
        const char16_t *text, *shown;
    } cases[] = {
        {u"2009-09-22 01:27:05", u"2009-09-22 01:27:05"}, {u"0000-01-01 00:00:00", u"0000-01-01 00:00:00"},
        {u"9999-12-31 23:59:59", u"9999-12-31 23:59:59"}, {u"2024-02-30 12:00:00", u"2024-02-30 12:00:00"},
        {u"2024-01-01 99:99:99", u"2024-01-01 99:99:99"}, {u"2024-01-01 12:34:5 ", u"2024-01-01 12:34:5 "},
        {u"2009-09-22 01:27:05 ", u"2009-09-22 01:27:05"}, {u" 2009-09-22 01:27:05", u"2009-09-22 01:27:05"},
        {u"2009-09-22T01:27:05", u"2009-09-22 01:27:05"}, {u"2009-09-22 01:27:05.5", u"2009-09-22 01:27:05"},
        {u"2009-09-22", u"2009-09-22 00:00:00"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text), shown = QString::fromUtf16(c.shown);
        const Variant value(text);
        EXPECT_EQ(platform::formatDateTime(value), shown) << text.toStdString();
        // Formatting a value that stays in use must leave its text alone.
        EXPECT_EQ(value.text(), text);
        Variant going(text);
        EXPECT_EQ(platform::formatDateTime(std::move(going)), shown) << text.toStdString();
        // Only the type is checked, since the text may or may not have been moved out, depending
        // on the row.
        EXPECT_EQ(going.type(), Variant::Type::Text);
    }
    // With no time set, the time shows as midnight.
    DateTime dt;
    dt.year = 2009, dt.month = 9, dt.day = 22;
    EXPECT_EQ(platform::formatDateTime(Variant(dt)), QStringLiteral("2009-09-22 00:00:00"));
    EXPECT_THROW(platform::formatDateTime(Variant::null()), platform::Error);
}

// Shown one after another into one text: each value reads as it does alone, a text that shares
// the storage is left alone, and a failure leaves the text as it was.
TEST(FormatDateTime, IntoAReusedTextShowsEachValueAsAlone)
{
    using platform::Variant;
    // The two dates differ in each field, so a digit left over from the one shown before would be
    // noticed. Year 1 also has to be padded to 0001. The calls below build on each other through
    // the one text, so their order matters.
    DateTime a, b;
    a.year = 2009, a.month = 9, a.day = 22, a.hour = 1, a.minute = 27, a.second = 5;
    b.year = 1, b.month = 12, b.day = 31, b.hour = 23, b.minute = 59, b.second = 59;
    QString shown;
    platform::formatDateTime(Variant(a), shown);
    EXPECT_EQ(shown, QStringLiteral("2009-09-22 01:27:05"));
    const QString earlier = shown; // shares the characters
    // Copies of a QString share their characters until one is changed. Writing the new digits
    // straight into the shared storage would change the earlier copy as well.
    platform::formatDateTime(Variant(b), shown);
    EXPECT_EQ(shown, QStringLiteral("0001-12-31 23:59:59"));
    EXPECT_EQ(earlier, QStringLiteral("2009-09-22 01:27:05"));
    platform::formatDateTime(Variant(QStringLiteral("yesterday")), shown);
    EXPECT_EQ(shown, QStringLiteral("yesterday"));
    // The text now holds the nine characters of a word, so it has to grow back to the full 19 of
    // the pattern.
    platform::formatDateTime(Variant(a), shown);
    EXPECT_EQ(shown, QStringLiteral("2009-09-22 01:27:05"));
    platform::formatDateTime(Variant(QStringLiteral("2009-09-22T01:27")), shown);
    EXPECT_EQ(shown, QStringLiteral("2009-09-22 01:27:00"));
    // The error must come before the text is touched: it still shows the value from the call
    // before, neither emptied nor half written.
    EXPECT_THROW(platform::formatDateTime(Variant::null(), shown), platform::Error);
    EXPECT_EQ(shown, QStringLiteral("2009-09-22 01:27:00"));
}
