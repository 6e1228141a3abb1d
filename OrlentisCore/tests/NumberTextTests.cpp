// Numbers shown in the user's locale while the libraries read ours as
// written, in whatever locale the tests run (the test command runs these
// once more with German numbers).
#include "OrlentisCore/NumberText.h"
#include "OrlentisCore/ByteCount.h"
#include "testsupport/TestSupport.h"

#include <QLocale>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

namespace orlentis {
namespace {

TEST(NumberText, ShownInTheUsersLocaleWhileLibrariesReadThemAsWritten)
{
    // The test main, as every main of ours, keeps the C library's numbers.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    EXPECT_STREQ(printed, "1.5");

    // The separator of the numbers the environment asks for.
    const locale_t user = newlocale(LC_NUMERIC_MASK, "", locale_t(nullptr));
    if (!user)
        GTEST_SKIP() << "the environment names a locale this system lacks";
    const QString separator = QString::fromLocal8Bit(nl_langinfo_l(RADIXCHAR, user));
    freelocale(user);
    EXPECT_EQ(QLocale().decimalPoint(), separator);
    EXPECT_EQ(decimalText(1.25, 2), "1" + separator + "25");
    EXPECT_EQ(decimalText(1234.5, 1), "1234" + separator + "5"); // no group separators beside a unit
    EXPECT_EQ(shortDecimalText(2.5, 2), "2" + separator + "5");
    EXPECT_EQ(shortDecimalText(2, 2), "2");
    EXPECT_EQ(shortDecimalText(0.75, 0), "1");
}

// One way to write the digits of every number shown: the locale's digits
// with its separators, never Latin digits around another script's
// separator; under English and German the texts users already know.
TEST(NumberText, EveryKindOfNumberIsWrittenInTheLocalesOwnDigits)
{
    struct Case {
        const char* what;
        std::function<QString()> text;
        QString english, german, arabic;
    };
    // Under Arabic each number is set apart from the text around it.
    const auto a = [](const char* number) { return QChar(0x2066) + QString::fromUtf8(number) + QChar(0x2069); };
    const std::vector<Case> cases {
        {"whole", [] { return wholeText(2048); }, "2048", "2048", a("٢٠٤٨")},
        {"grouped", [] { return groupedWholeText(35651584); }, "35,651,584", "35.651.584", a("٣٥٬٦٥١٬٥٨٤")},
        {"padded", [] { return paddedWholeText(5, 2); }, "05", "05", a("٠٥")},
        {"padded beyond its width", [] { return paddedWholeText(123, 2); }, "123", "123", a("١٢٣")},
        {"clock", [] { return minutesSecondsText(65); }, "1:05", "1:05", a("١:٠٥")},
        {"clock past an hour", [] { return minutesSecondsText(3600, 2); }, "60:00", "60:00", a("٦٠:٠٠")},
        {"clock with tenths", [] { return minutesSecondsTenthsText(653, 2); }, "01:05.3", "01:05,3", a("٠١:٠٥٫٣")},
        {"tenths", [] { return tenthsText(123); }, "12.3", "12,3", a("١٢٫٣")},
        {"decimal", [] { return decimalText(1234.5, 1); }, "1234.5", "1234,5", a("١٢٣٤٫٥")},
        {"short decimal", [] { return shortDecimalText(1.5, 2); }, "1.5", "1,5", a("١٫٥")},
        {"short whole", [] { return shortDecimalText(2, 2); }, "2", "2", a("٢")},
        {"short ten", [] { return shortDecimalText(10, 2); }, "10", "10", a("١٠")},
        {"bytes", [] { return formatByteCount(999); }, "999 bytes", "999 bytes", a("٩٩٩") + " bytes"},
        {"a byte", [] { return formatByteCount(1); }, "1 byte", "1 byte", a("١") + " byte"},
        {"size", [] { return formatByteCount(1500000); }, "1.5 MB", "1,5 MB", a("١٫٥") + " MB"},
        {"round size", [] { return formatByteCount(2000000); }, "2 MB", "2 MB", a("٢") + " MB"},
    };
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
             orlentis::testing::arabicLocale()}) {
        const orlentis::testing::ShownLocale shown(locale);
        EXPECT_EQ(orlentis::testing::shownNumbers("00:04.9 · 3.0 s"),
            locale.textDirection() == Qt::RightToLeft  ? a("٠٠:٠٤٫٩") + QString::fromUtf8(" · ") + a("٣٫٠") + " s"
                : locale.language() == QLocale::German ? QString::fromUtf8("00:04,9 · 3,0 s")
                                                       : QString::fromUtf8("00:04.9 · 3.0 s"));
        for (const Case& c : cases) {
            const QString expected = locale.language() == QLocale::English ? c.english
                : locale.language() == QLocale::German                     ? c.german
                                                                           : c.arabic;
            EXPECT_EQ(c.text(), expected) << c.what << " in " << locale.name().toStdString();
        }
    }
    // Persian too is written right to left, in digits of its own.
    const orlentis::testing::ShownLocale persian(QLocale(QLocale::Persian, QLocale::Iran));
    EXPECT_EQ(wholeText(1600) + QString::fromUtf8(" × ") + wholeText(1000),
        a("۱۶۰۰") + QString::fromUtf8(" × ") + a("۱۰۰۰"));
}

} // namespace
} // namespace orlentis
