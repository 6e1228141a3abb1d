/*
 * Reads typed values out of JSON objects and writes documents back, turning unsuitable data into
 * errors that mostly name the key. Data goes through parseObject() first, and the accessors then
 * take single keys from the object. The accessors without a fallback throw when a key is missing
 * or null; those with a fallback, and the optional ones, accept both but still throw on a value of
 * the wrong type. Integers all pass through exactInteger(), so none is silently rounded, and both
 * encoders refuse numbers that are not finite.
 */
#include "RecordingBundle/JsonCoding.h"

#include "OrlentisCore/RegularFile.h"

#include <QJsonDocument>
#include <QVariant>
#include <cerrno>
#include <cmath>
#include <limits>

namespace orlentis::json {
namespace {

QJsonValue required(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw DecodingError(QStringLiteral("No value found for the key \u201C%1\u201D.").arg(key));
    return value;
}

// Does not return, so callers can use the value directly after their type check.
[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    throw DecodingError(QStringLiteral("The value for the key \u201C%1\u201D is not %2.").arg(key, QLatin1String(expected)));
}

double toNumber(const QJsonValue& value, const QString& key)
{
    if (!value.isDouble())
        wrongType(key, "a number");
    return value.toDouble();
}

bool toBoolean(const QJsonValue& value, const QString& key)
{
    if (!value.isBool())
        wrongType(key, "true or false");
    return value.toBool();
}

qint64 toInteger(const QJsonValue& value, const QString& key, qint64 minimum = std::numeric_limits<qint64>::min(),
    qint64 maximum = std::numeric_limits<qint64>::max())
{
    // Called only for its error: a string is reported as not a number, while 2.5 passes here and
    // is reported below as not a whole number.
    toNumber(value, key);
    const auto exact = exactInteger(value);
    if (!exact)
        wrongType(key, "a whole number");
    // Both bounds are allowed: with 1 and 10, the values 1 and 10 pass and 11 throws.
    if (*exact < minimum || *exact > maximum) {
        throw DecodingError(QStringLiteral("The value for the key \u201C%1\u201D is not between %2 and %3.")
                                .arg(key)
                                .arg(minimum)
                                .arg(maximum));
    }
    return *exact;
}

// A missing key reads as undefined and an explicit null as null; the accessors treat the two
// alike.
bool absent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

// Goes down through nested objects and arrays, so one bad number at any depth stops the encoding.
// JSON has no form for infinity or NaN, and Qt would write null in its place, losing the value
// without an error.
void checkFinite(const QJsonValue& value)
{
    if (value.isDouble() && !std::isfinite(value.toDouble()))
        throw EncodingError(QStringLiteral("The document holds a number that is not finite and cannot be saved."));
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            checkFinite(it.value());
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            checkFinite(element);
    }
}

} // namespace

std::optional<qint64> exactInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // The parser keeps a whole number that fits 64 bits as an integer, with
    // all its digits; everything else arrives as a double. It also turns a
    // text below the range that rounds to the double -2^63 into the integer
    // -2^63, so that one value cannot be told apart and is refused.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        const qint64 integer = variant.toLongLong();
        if (integer == std::numeric_limits<qint64>::min())
            return std::nullopt;
        return integer;
    }
    // A fraction differs from its floor, as 2.5 does from 2, and gives no value. The range has to
    // be tested before the cast below, because converting a double outside the qint64 range is
    // undefined.
    const double d = value.toDouble();
    // A double of ±2^63 may stand for a number beyond the range that was
    // rounded to it (2^63 itself is no qint64 at all): both bounds exclusive.
    if (!std::isfinite(d) || d != std::floor(d) || d <= -0x1p63 || d >= 0x1p63)
        return std::nullopt;
    return static_cast<qint64>(d);
}

QJsonObject parseObject(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("The data isn\u2019t valid JSON: %1.").arg(error.errorString()));
    // Valid JSON with an array at the top is refused too, since the accessors work on keys.
    if (!document.isObject())
        throw DecodingError(QStringLiteral("The data isn\u2019t a JSON object."));
    return document.object();
}

QByteArray encode(const QJsonObject& object)
{
    // Checked before any text is made, so a failed call leaves no partial output.
    checkFinite(object);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray encodeCompact(const QJsonArray& array)
{
    checkFinite(array);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray readFile(const QString& path, std::optional<qint64> maximum)
{
    // The document's own wording names the whole path; the reason is the open's.
    try {
        // Links are followed here, unlike in BundleFile::write, which refuses a target that is a
        // link.
        return RegularFile::read(path, RegularFile::Links::follow, maximum);
    } catch (const FileTooLargeError&) {
        throw; // the caller words it, knowing what the limit is for
    } catch (const NotRegularFileError&) {
        throw FileError(QStringLiteral("Could not read %1: it is not a regular file").arg(path), EINVAL);
    } catch (const FileError& error) {
        // Handlers are tried in order, so this general one stands last. It rewords the message but
        // keeps the error number for callers that act on it.
        throw FileError::fromErrno(QStringLiteral("Could not read %1").arg(path), error.errorNumber());
    }
}

double number(const QJsonObject& object, const QString& key) { return toNumber(required(object, key), key); }
bool boolean(const QJsonObject& object, const QString& key) { return toBoolean(required(object, key), key); }
qint64 integer(const QJsonObject& object, const QString& key) { return toInteger(required(object, key), key); }

// Four arguments give a range, while the overload with three takes its last one as the fallback.
qint64 integer(const QJsonObject& object, const QString& key, qint64 minimum, qint64 maximum)
{
    return toInteger(required(object, key), key, minimum, maximum);
}

namespace {

// The type test is passed as a member function, so the string, object and array accessors share
// one lookup and one pair of errors.
QJsonValue requiredOfType(const QJsonObject& object, const QString& key, bool (QJsonValue::*isType)() const,
    const char* expected)
{
    const QJsonValue value = required(object, key);
    if (!(value.*isType)())
        wrongType(key, expected);
    return value;
}

} // namespace

QString string(const QJsonObject& object, const QString& key)
{
    return requiredOfType(object, key, &QJsonValue::isString, "a string").toString();
}

QJsonObject object(const QJsonObject& object, const QString& key)
{
    return requiredOfType(object, key, &QJsonValue::isObject, "an object").toObject();
}

QJsonArray array(const QJsonObject& object, const QString& key)
{
    return requiredOfType(object, key, &QJsonValue::isArray, "an array").toArray();
}

QUuid uuid(const QJsonObject& object, const QString& key)
{
    // Only the form that uuidString() writes is accepted: 36 characters, hyphens at 8, 13, 18 and
    // 23, and upper-case digits elsewhere. QUuid::fromString alone would also take lower case and
    // braces, so one id could have several spellings.
    const QString text = string(object, key);
    bool wellFormed = text.size() == 36;
    for (qsizetype i = 0; wellFormed && i < text.size(); ++i) {
        const QChar c = text[i];
        wellFormed = (i == 8 || i == 13 || i == 18 || i == 23)
            ? c == QLatin1Char('-')
            : (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    }
    if (!wellFormed)
        throw DecodingError(QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return QUuid::fromString(text);
}

double number(const QJsonObject& object, const QString& key, double fallback)
{
    const QJsonValue value = object.value(key);
    // The fallback stands in for an absent value only; a string under this key throws instead of
    // being replaced.
    return absent(value) ? fallback : toNumber(value, key);
}

bool boolean(const QJsonObject& object, const QString& key, bool fallback)
{
    const QJsonValue value = object.value(key);
    return absent(value) ? fallback : toBoolean(value, key);
}

qint64 integer(const QJsonObject& object, const QString& key, qint64 fallback)
{
    const QJsonValue value = object.value(key);
    // The fallback is returned as it is, and a value that is present must be whole.
    return absent(value) ? fallback : toInteger(value, key);
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        wrongType(key, "an object");
    return value.toObject();
}

std::optional<double> optionalNumber(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return absent(value) ? std::nullopt : std::optional(toNumber(value, key));
}

std::optional<bool> optionalBoolean(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return absent(value) ? std::nullopt : std::optional(toBoolean(value, key));
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key, qint64 minimum, qint64 maximum)
{
    const QJsonValue value = object.value(key);
    // The range applies only to a value that is present; an absent one gives nothing and no error.
    return absent(value) ? std::nullopt : std::optional(toInteger(value, key, minimum, maximum));
}

// The key serves only to word the error. One element that is not an object fails the whole array
// instead of being skipped, and an empty array gives an empty list.
QList<QJsonObject> objects(const QJsonArray& array, const QString& key)
{
    QList<QJsonObject> result;
    result.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            wrongType(key, "an array of objects");
        result.append(element.toObject());
    }
    return result;
}

QString singleCase(const QJsonObject& object, const QStringList& cases)
{
    QString found;
    int count = 0;
    for (const QString& name : cases) {
        // Presence counts, not the value, so a case whose value is null is still found. With the
        // cases "a" and "b", {"a":null} gives "a", while {} and an object with both throw. Keys
        // outside the list are ignored.
        if (object.contains(name)) {
            found = name;
            ++count;
        }
    }
    if (count != 1)
        throw DecodingError(QStringLiteral("Invalid number of keys found, expected one."));
    return found;
}

QString uuidString(const QUuid& id)
{
    // Qt writes the digits in lower case, which uuid() would refuse on reading back.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace orlentis::json
