/*
 * Checks how time and quota limits, given as integer texts, become display texts under different
 * regional settings, and how those settings are read from a time format or the process locale.
 * Small builders make settings that differ from the defaults in just the fields a row is about. A
 * limit text is parsed, then "0" becomes "Unlimited" and other numbers are formatted; a text that
 * is no integer in range throws an Error, whose message is compared. Separators and markers that
 * are missing fall back to fixed ones.
 */
#include "core/Error.h"
#include "portal/LimitTexts.h"
#include "portal/RegionalSettings.h"

#include <QTest>

using namespace varnel;

// Makes the type storable in a QVariant, which QTest::addColumn and QFETCH need for the settings
// columns.
Q_DECLARE_METATYPE(varnel::RegionalSettings)

namespace {

RegionalSettings clock24(bool leadingZero)
{
    RegionalSettings settings;
    settings.hourLeadingZero = leadingZero;
    return settings;
}

// The markers are taken by value and moved in; empty ones stand for a locale that gives none.
RegionalSettings clock12(bool markerBefore, bool leadingZero, QByteArray am, QByteArray pm)
{
    RegionalSettings settings;
    settings.twelveHourClock = true;
    settings.markerBeforeTime = markerBefore;
    settings.hourLeadingZero = leadingZero;
    settings.morningMarker = std::move(am);
    settings.afternoonMarker = std::move(pm);
    return settings;
}

RegionalSettings withDecimalSeparator(QByteArray separator)
{
    RegionalSettings settings;
    settings.decimalSeparator = std::move(separator);
    return settings;
}

// Exactly 10^8 MB in bytes.
constexpr qint64 kHundredMillionMB = Q_INT64_C(100000000) * 1048576;

// Returns the message of a thrown Error, or a text no message equals if the call returns normally,
// so that a missing error shows up as a difference. Other exceptions are not caught.
QString errorText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& error) {
        return error.text();
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestLimitTexts : public QObject
{
    Q_OBJECT

private slots:
    void secondsToTime()
    {
        // 49710 days are 4294944000 seconds, which leaves 23295: 6 hours (21600), 28 minutes
        // (1680) and 15 seconds.
        const TimeOfDay time = SecondsToTime(4294967295U);
        QCOMPARE(time.days, 49710U);
        QCOMPARE(time.hours, 6);
        QCOMPARE(time.minutes, 28);
        QCOMPARE(time.seconds, 15);
    }

    void timeLimitText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<RegionalSettings>("settings");
        QTest::addColumn<QByteArray>("expected");

        const RegionalSettings plain = clock24(false);
        QTest::newRow("3600") << QByteArray("3600") << plain << QByteArray("1:00:00");
        QTest::newRow("9800") << QByteArray("9800") << plain << QByteArray("2:43:20");
        // Whole days are dropped: 90000 - 86400 = 3600, shown as one hour.
        QTest::newRow("a day and an hour") << QByteArray("90000") << plain << QByteArray("1:00:00");
        QTest::newRow("a day") << QByteArray("86400") << plain << QByteArray("0:00:00");
        // Unlimited depends on the text being "0" after trimming, not on the value being zero.
        QTest::newRow("00 is no unlimited") << QByteArray("00") << plain << QByteArray("0:00:00");
        QTest::newRow("0") << QByteArray("0") << plain << QByteArray("Unlimited");
        QTest::newRow("0 with blanks") << QByteArray(" 0\t") << plain << QByteArray("Unlimited");
        QTest::newRow("evening") << QByteArray("86399") << plain << QByteArray("23:59:59");
        // Negative numbers wrap round at 2^32: -1 becomes 4294967295 and shows the same time as
        // that number below.
        QTest::newRow("-1 from 2^32") << QByteArray("-1") << plain << QByteArray("6:28:15");
        QTest::newRow("int32 min from 2^32") << QByteArray("-2147483648") << plain << QByteArray("3:14:08");
        QTest::newRow("int32 max") << QByteArray("2147483647") << plain << QByteArray("3:14:07");
        QTest::newRow("2^31") << QByteArray("2147483648") << plain << QByteArray("3:14:08");
        QTest::newRow("uint32 max") << QByteArray("4294967295") << plain << QByteArray("6:28:15");
        QTest::newRow("plus sign") << QByteArray("+60") << plain << QByteArray("0:01:00");

        QTest::newRow("leading zero") << QByteArray("3600") << clock24(true) << QByteArray("01:00:00");
        QTest::newRow("leading zero afternoon")
            << QByteArray("50000") << clock24(true) << QByteArray("13:53:20");

        const RegionalSettings after = clock12(false, false, "am", "pm");
        QTest::newRow("12h morning") << QByteArray("3600") << after << QByteArray("1:00:00 am");
        // In the 12-hour clock, hour 0 is written as 12 with the morning marker and hour 12 as 12
        // with the afternoon one; from 13 on, 12 is taken off.
        QTest::newRow("12h midnight") << QByteArray("86400") << after << QByteArray("12:00:00 am");
        QTest::newRow("12h noon") << QByteArray("43200") << after << QByteArray("12:00:00 pm");
        QTest::newRow("12h before noon") << QByteArray("39599") << after << QByteArray("10:59:59 am");
        QTest::newRow("12h 13h") << QByteArray("46800") << after << QByteArray("1:00:00 pm");
        QTest::newRow("12h 23h") << QByteArray("86399") << after << QByteArray("11:59:59 pm");

        const RegionalSettings before = clock12(true, true, "AM", "PM");
        QTest::newRow("marker before") << QByteArray("3600") << before << QByteArray("AM 01:00:00");
        QTest::newRow("marker before pm") << QByteArray("82800") << before << QByteArray("PM 11:00:00");
        // Empty markers are replaced by "am" and "pm" in small letters.
        QTest::newRow("markers unreadable")
            << QByteArray("46800") << clock12(false, false, "", "") << QByteArray("1:00:00 pm");

        RegionalSettings dot = clock24(false);
        dot.timeSeparator = ".";
        QTest::newRow("dot separator") << QByteArray("9800") << dot << QByteArray("2.43.20");
        RegionalSettings longSeparator = clock24(false);
        longSeparator.timeSeparator = "-:";
        // Only the first character of a longer separator is used, here "-" of "-:".
        QTest::newRow("first character only") << QByteArray("9800") << longSeparator << QByteArray("2-43-20");
        RegionalSettings noSeparator = clock24(false);
        noSeparator.timeSeparator.clear();
        // An empty separator falls back to ":".
        QTest::newRow("separator unreadable") << QByteArray("9800") << noSeparator << QByteArray("2:43:20");
    }
    void timeLimitText()
    {
        QFETCH(QByteArray, text);
        QFETCH(RegionalSettings, settings);
        QFETCH(QByteArray, expected);
        QCOMPARE(TimeLimitText(text, settings), expected);
    }

    void quotaLimitText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<RegionalSettings>("settings");
        QTest::addColumn<QByteArray>("expected");

        const RegionalSettings dot;
        const auto bytes = [](qint64 n) { return QByteArray::number(n); };
        // A MB is 1048576 bytes here, so 100000000 bytes are 95.367 MB, rounded to two decimals.
        QTest::newRow("100000000") << QByteArray("100000000") << dot << QByteArray("95.37 MB");
        QTest::newRow("200000000") << QByteArray("200000000") << dot << QByteArray("190.73 MB");
        QTest::newRow("300000000") << QByteArray("300000000") << dot << QByteArray("286.10 MB");
        QTest::newRow("minus five million") << QByteArray("-5000000") << dot << QByteArray("-4.77 MB");
        QTest::newRow("0") << QByteArray("0") << dot << QByteArray("Unlimited");
        QTest::newRow("one MB") << QByteArray("1048576") << dot << QByteArray("1.00 MB");
        QTest::newRow("one byte") << QByteArray("1") << dot << QByteArray("0.00 MB");
        // The sign is dropped once the value has rounded to zero, so no "-0.00" appears.
        QTest::newRow("minus one byte, no sign") << QByteArray("-1") << dot << QByteArray("0.00 MB");
        // Half a hundredth of a MB is 5242.88 bytes: 5242 falls just below it and 5243 just above.
        QTest::newRow("just under half a hundredth") << QByteArray("5242") << dot << QByteArray("0.00 MB");
        QTest::newRow("just over half a hundredth") << QByteArray("5243") << dot << QByteArray("0.01 MB");
        // 131072 bytes are exactly 0.125 MB. Ties go away from zero, so this gives 0.13 and its
        // negative -0.13.
        QTest::newRow("exact tie rounds up") << QByteArray("131072") << dot << QByteArray("0.13 MB");
        QTest::newRow("negative tie rounds away") << QByteArray("-131072") << dot << QByteArray("-0.13 MB");
        // At most eight significant digits are kept: 1234567.89 is rounded to 1234567.9 and then
        // filled up to two decimals.
        QTest::newRow("7 digits keep 1 decimal")
            << QByteArray("1294538260873") << dot << QByteArray("1234567.90 MB");
        // 9999999.96 MB rounds at its one remaining decimal and carries into an eighth digit
        // before the point.
        QTest::newRow("7 digits carry")
            << QByteArray("10485759958057") << dot << QByteArray("10000000.00 MB");
        QTest::newRow("8 digits keep none")
            << QByteArray("12945382598246") << dot << QByteArray("12345679.00 MB");
        // Half a MB is 524288 bytes. One byte more below 10^8 MB still rounds down to 99999999;
        // exactly half rounds up to 10^8, which is where the notation changes to an exponent.
        QTest::newRow("below the carry")
            << bytes(kHundredMillionMB - 524289) << dot << QByteArray("99999999.00 MB");
        QTest::newRow("half carries") << bytes(kHundredMillionMB - 524288) << dot << QByteArray("1E08 MB");
        QTest::newRow("99999999.995 carries")
            << QByteArray("104857599994758") << dot << QByteArray("1E08 MB");
        QTest::newRow("one byte short carries")
            << bytes(kHundredMillionMB - 1) << dot << QByteArray("1E08 MB");
        QTest::newRow("10^8 MB") << bytes(kHundredMillionMB) << dot << QByteArray("1E08 MB");
        QTest::newRow("minus 10^8 MB") << bytes(-kHundredMillionMB) << dot << QByteArray("-1E08 MB");
        QTest::newRow("10^9 MB") << bytes(kHundredMillionMB * 10) << dot << QByteArray("1E09 MB");
        // The mantissa keeps eight digits as well: 123456789 becomes 1.2345679, its last 9
        // rounding the 8 up.
        QTest::newRow("8 significant digits")
            << bytes(Q_INT64_C(123456789) * 1048576) << dot << QByteArray("1.2345679E08 MB");
        // 2^63 bytes are 2^43 = 8796093022208 MB. Eight digits give 8.7960930, and the closing
        // zero is left out in exponent form.
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << dot
                                   << QByteArray("8.796093E12 MB");
        // The magnitude of this number does not fit in a qint64, so simply negating it would
        // overflow.
        QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << dot
                                   << QByteArray("-8.796093E12 MB");

        const RegionalSettings comma = withDecimalSeparator(",");
        QTest::newRow("comma") << QByteArray("100000000") << comma << QByteArray("95,37 MB");
        QTest::newRow("comma zero") << QByteArray("1") << comma << QByteArray("0,00 MB");
        QTest::newRow("comma scientific")
            << bytes(Q_INT64_C(123456789) * 1048576) << comma << QByteArray("1,2345679E08 MB");
        QTest::newRow("separator first character")
            << QByteArray("100000000") << withDecimalSeparator(",.") << QByteArray("95,37 MB");
        QTest::newRow("separator unreadable")
            << QByteArray("100000000") << withDecimalSeparator({}) << QByteArray("95.37 MB");
        // The first character means the whole UTF-8 sequence, here two bytes; the first byte alone
        // would be broken text. The expected literal is split so that "37" is not read as part of
        // the hex escape.
        QTest::newRow("utf-8 separator kept whole")
            << QByteArray("100000000") << withDecimalSeparator("\xd9\xab")
            << QByteArray("95\xd9\xab"
                          "37 MB");
    }
    void quotaLimitText()
    {
        QFETCH(QByteArray, text);
        QFETCH(RegionalSettings, settings);
        QFETCH(QByteArray, expected);
        QCOMPARE(QuotaLimitText(text, settings), expected);
    }

    void invalidInteger_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("time");
        QTest::newRow("time letters") << QByteArray("12abc") << true;
        // Time limits run from the int32 minimum to the uint32 maximum; this row and the next lie
        // one step outside each end.
        QTest::newRow("time over uint32") << QByteArray("4294967296") << true;
        QTest::newRow("time below int32") << QByteArray("-2147483649") << true;
        QTest::newRow("time blank inside") << QByteArray("1 2") << true;
        QTest::newRow("time empty") << QByteArray() << true;
        QTest::newRow("quota letters") << QByteArray("12abc") << false;
        QTest::newRow("quota over int64") << QByteArray("9223372036854775808") << false;
        QTest::newRow("quota decimal") << QByteArray("1.5") << false;
    }
    void invalidInteger()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, time);
        const RegionalSettings settings;
        const QString message = errorText([&] {
            // The flag picks the function, as both must report a bad text with the same message.
            // The results are not needed, only the error.
            if (time)
                TimeLimitText(text, settings);
            else
                QuotaLimitText(text, settings);
        });
        // The message quotes the text as it was given.
        QCOMPARE(message, QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(text)));
    }

    void fromTimeFormat_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("leadingZero");
        QTest::addColumn<bool>("twelveHour");
        QTest::addColumn<bool>("markerBefore");
        QTest::addColumn<QByteArray>("separator");
        QTest::newRow("C") << QByteArray("%H:%M:%S") << true << false << false << QByteArray(":");
        QTest::newRow("%T") << QByteArray("%T") << true << false << false << QByteArray(":");
        QTest::newRow("%k") << QByteArray("%k.%M.%S") << false << false << false << QByteArray(".");
        // The flag decides over the letter: "-" takes the leading zero away from %H, and "0" gives
        // one to %k in the next row.
        QTest::newRow("%-H") << QByteArray("%-H:%M") << false << false << false << QByteArray(":");
        QTest::newRow("%0k") << QByteArray("%0k:%M") << true << false << false << QByteArray(":");
        QTest::newRow("%OH") << QByteArray("%OH:%OM:%OS") << true << false << false << QByteArray(":");
        // %r stands for a whole 12-hour time and shows no separator of its own, so ":" is
        // expected, as for %T.
        QTest::newRow("%r") << QByteArray("%r") << true << true << false << QByteArray(":");
        QTest::newRow("%l after") << QByteArray("%l:%M:%S %p") << false << true << false << QByteArray(":");
        // The marker counts as standing before the time because %p comes ahead of the hour.
        QTest::newRow("%p before") << QByteArray("%p %I:%M:%S") << true << true << true << QByteArray(":");
        // "%%" is a literal percent sign and must be passed over as a pair. The separator is the
        // first character behind the hour, here the blank and not the "h".
        QTest::newRow("percent literal first")
            << QByteArray("%% %H h %M") << true << false << false << QByteArray(" ");
        QTest::newRow("no hour") << QByteArray("%M:%S") << true << false << false << QByteArray(":");
        // The separator is one character of three bytes and has to come back whole.
        QTest::newRow("multi-byte") << QByteArray("%H\xe6\x99\x82%M") << true << false << false
                                    << QByteArray("\xe6\x99\x82");
    }
    void fromTimeFormat()
    {
        QFETCH(QByteArray, format);
        QFETCH(bool, leadingZero);
        QFETCH(bool, twelveHour);
        QFETCH(bool, markerBefore);
        QFETCH(QByteArray, separator);
        const RegionalSettings settings = RegionalSettings::fromTimeFormat(format);
        QCOMPARE(settings.hourLeadingZero, leadingZero);
        QCOMPARE(settings.twelveHourClock, twelveHour);
        QCOMPARE(settings.markerBeforeTime, markerBefore);
        QCOMPARE(settings.timeSeparatorChar(), separator);
    }

    void fromProcessLocale()
    {
        // LC_ALL overrides the other locale variables, so setting it alone fixes the result
        // whatever the environment of the test run.
        const QByteArray saved = qgetenv("LC_ALL");
        qputenv("LC_ALL", "C");
        const RegionalSettings c = RegionalSettings::fromProcessLocale();
        // No such locale exists, so this reading has to do with the fallback values.
        qputenv("LC_ALL", "xx_NOWHERE.none");
        const RegionalSettings unreadable = RegionalSettings::fromProcessLocale();
        // The variable is restored before the first check, since a failing QVERIFY or QCOMPARE
        // leaves the function at once. A null value means it was not set, which differs from being
        // set to an empty text.
        if (saved.isNull())
            qunsetenv("LC_ALL");
        else
            qputenv("LC_ALL", saved);

        QVERIFY(c.hourLeadingZero);
        QVERIFY(!c.twelveHourClock);
        QCOMPARE(c.timeSeparatorChar(), QByteArray(":"));
        QCOMPARE(c.morningMarkerText(), QByteArray("AM"));
        QCOMPARE(c.afternoonMarkerText(), QByteArray("PM"));
        QCOMPARE(c.decimalSeparatorChar(), QByteArray("."));
        QCOMPARE(TimeLimitText("3600", c), QByteArray("01:00:00"));

        // The small letters tell the fallback markers from those of the C locale, "AM" and "PM".
        QCOMPARE(unreadable.morningMarkerText(), QByteArray("am"));
        QCOMPARE(TimeLimitText("3600", unreadable), QByteArray("01:00:00"));
    }
};

QTEST_GUILESS_MAIN(TestLimitTexts)
#include "tst_limittexts.moc"
