// The strict JSON layer of the bundle's documents: whole numbers read at their
// exact value and refused at and beyond ±2^63, and what is written.
#include "RecordingBundle/JsonCoding.h"

#include "BundleTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cerrno>
#include <cmath>
#include <limits>

using namespace orlentis;

// Runs short JSON texts through the parser, the integer readers, the encoder and the file reader,
// and checks the value or the exception type that comes out. Objects are parsed first and their
// members are then read by name, so a refusal may come from the reader although the text itself is
// valid JSON. Encoding is checked as exact text, and file errors by their system error number.
TEST(JsonCoding, WholeNumbersReadExactlyWithinTheSigned64BitRange)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    const struct {
        const char* text;
        std::optional<qint64> value;
    } cases[] = {
        {"0", 0},
        {"-1", -1},
        {"1e3", 1000},
        {"9007199254740993", 9007199254740993}, // beyond a double's exact integers
        {"9223372036854775807", max},
        {"-9223372036854775807", min + 1},
        {"-9223372036854775808", std::nullopt}, // -2^63: the parser rounds lower texts to it
        {"9223372036854775808", std::nullopt}, // 2^63
        {"-9223372036854775809", std::nullopt},
        {"18446744073709551616", std::nullopt}, // 2^64
        {"1e19", std::nullopt},
        {"-1e300", std::nullopt},
        {"1.5", std::nullopt},
        {"\"1\"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& c : cases) {
        // The text goes in unquoted, so "\"1\"" arrives as a JSON string and true as a boolean;
        // neither is converted to a number.
        const QJsonObject object = json::parseObject(QByteArray("{\"n\": ") + c.text + "}");
        EXPECT_EQ(json::exactInteger(object.value(QStringLiteral("n"))), c.value) << c.text;
        // The two readers must agree: where exactInteger gives nothing, integer throws.
        if (c.value)
            EXPECT_EQ(json::integer(object, QStringLiteral("n")), *c.value) << c.text;
        else
            EXPECT_THROW(json::integer(object, QStringLiteral("n")), DecodingError) << c.text;
    }
}

TEST(JsonCoding, BoundedAndOptionalIntegers)
{
    const QJsonObject object = json::parseObject(R"({"id": 4294967295, "big": 4294967296, "neg": -1, "none": null})");
    // The bounds are inclusive: 4294967295 passes as the upper limit and 4294967296 is refused.
    EXPECT_EQ(json::integer(object, QStringLiteral("id"), 0, 4294967295), 4294967295);
    EXPECT_THROW(json::integer(object, QStringLiteral("big"), 0, 4294967295), DecodingError);
    // Optional covers absence only; a value that is present but out of range still throws.
    EXPECT_THROW(json::optionalInteger(object, QStringLiteral("neg"), 0, 10), DecodingError);
    EXPECT_EQ(json::optionalInteger(object, QStringLiteral("none")), std::nullopt);
    EXPECT_EQ(json::optionalInteger(object, QStringLiteral("missing")), std::nullopt);
    // A null that the optional reader takes as absent is an error for a required member.
    EXPECT_THROW(json::integer(object, QStringLiteral("none")), DecodingError);
}

TEST(JsonCoding, EncodingSortsKeysAndRefusesNumbersJsonCannotHold)
{
    QJsonObject object {{QStringLiteral("b"), 1}, {QStringLiteral("a"), QJsonObject {{QStringLiteral("d"), 2}, {QStringLiteral("c"), 3}}}};
    EXPECT_EQ(json::encode(object), "{\n    \"a\": {\n        \"c\": 3,\n        \"d\": 2\n    },\n    \"b\": 1\n}\n");
    // The NaN sits in an object inside an array, so a check of the top-level members alone would
    // miss it.
    object.insert(QStringLiteral("nested"), QJsonArray {QJsonObject {{QStringLiteral("x"), std::nan("")}}});
    EXPECT_THROW(json::encode(object), EncodingError);
}

TEST(JsonCoding, FileFailuresCarryTheSystemsReason)
{
    QTemporaryDir dir;
    try {
        json::readFile(dir.filePath(QStringLiteral("missing.json")));
        FAIL() << "read a missing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
    const QString path = dir.filePath(QStringLiteral("edit.json"));
    orlentis::testing::writeFile(path, "{}");
    EXPECT_EQ(json::readFile(path), "{}");
    try {
        // The path exists here, so the error must say it is a folder rather than ENOENT.
        json::readFile(dir.path());
        FAIL() << "read a folder";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EISDIR);
    }
}
