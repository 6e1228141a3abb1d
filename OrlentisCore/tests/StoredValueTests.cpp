// Booleans read back from settings, in memory and from an INI file.
#include "OrlentisCore/StoredValue.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;

// Checks that storedBool yields a boolean only for a real bool or the exact lowercase texts "true"
// and "false", and nothing for numbers, other text or an invalid variant. One test feeds it
// variants built in memory, the other takes booleans through a QSettings INI file, which keeps
// them as text, so the round trip depends on the text cases.
TEST(StoredValue, BooleansAsValuesOrTextOnly)
{
    const std::pair<QVariant, std::optional<bool>> cases[] = {
        {QVariant(true), true},
        {QVariant(false), false},
        {QVariant(QStringLiteral("true")), true},
        {QVariant(QStringLiteral("false")), false},
        {QVariant(QStringLiteral("True")), std::nullopt},
        {QVariant(QStringLiteral("1")), std::nullopt},
        {QVariant(QStringLiteral("")), std::nullopt},
        {QVariant(1), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(storedBool(value), expected) << value.toString().toStdString();
}

TEST(StoredValue, BooleansSurviveAnIniFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("settings.ini"));
    {
        // The scope ends this object before the file is read, since its destructor writes pending
        // changes to disk.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("on"), true);
        settings.setValue(QStringLiteral("off"), false);
    }
    const QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(storedBool(settings.value(QStringLiteral("on"))), true);
    EXPECT_EQ(storedBool(settings.value(QStringLiteral("off"))), false);
    EXPECT_EQ(storedBool(settings.value(QStringLiteral("missing"))), std::nullopt);
}
