// Numbers shown in the user's locale while the libraries read ours as
// written, in whatever locale the tests run (the test command runs these
// once more with German numbers).
#include "OrlentisCore/NumberText.h"

#include <QLocale>
#include <clocale>
#include <cstdio>
#include <cstdlib>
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
    EXPECT_EQ(decimalSeparator(), separator);
    EXPECT_EQ(decimalText(1.25, 2), "1" + separator + "25");
    EXPECT_EQ(decimalText(1234.5, 1), "1234" + separator + "5"); // no group separators beside a unit
    EXPECT_EQ(shortDecimalText(2.5, 2), "2" + separator + "5");
    EXPECT_EQ(shortDecimalText(2, 2), "2");
    EXPECT_EQ(shortDecimalText(0.75, 0), "1");
}

} // namespace
} // namespace orlentis
