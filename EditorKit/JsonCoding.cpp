/*
 * Reads typed values out of JSON objects and writes JSON objects to disk. The readers fetch a
 * value by key, check its type without converting, and throw a DecodingError that in most cases
 * names the key. Those that take a fallback or return an optional accept a missing or null value,
 * but still throw on a wrong type. For saving, encode turns an object into bytes and
 * writeAtomically puts bytes into a file. Nothing here keeps state between calls.
 */
#include "EditorKit/JsonCoding.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>

namespace orlentis::json {
namespace {

// A null counts as missing, so callers get a value that is really there and only need to check its
// type.
QJsonValue required(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw DecodingError(QStringLiteral("No value found for the key \u201C%1\u201D.").arg(key));
    return value;
}

// Being noreturn, it lets callers convert right after their check. The expected text completes the
// sentence and so brings its own article.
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

// Accepts 2 and 2.0 but not 2.5, nor magnitudes too large for a qint64.
qint64 toInteger(const QJsonValue& value, const QString& key)
{
    const double asDouble = toNumber(value, key);
    // toInteger() keeps the exact digits of large integers; the double only
    // tells whether the text was a whole number at all.
    if (asDouble != std::floor(asDouble) || std::abs(asDouble) >= 9.2233720368547758e18)
        wrongType(key, "a whole number");
    return value.toInteger();
}

// Walks nested objects and arrays. JSON has no NaN or infinity and Qt would write null instead,
// which the readers here would take for a missing value.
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

// Input that is valid JSON but has an array at the top is refused as well.
QJsonObject parseObject(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("The data isn\u2019t valid JSON: %1.").arg(error.errorString()));
    if (!document.isObject())
        throw DecodingError(QStringLiteral("The data isn\u2019t a JSON object."));
    return document.object();
}

// The check comes first, so a bad number throws before any bytes exist.
QByteArray encode(const QJsonObject& object)
{
    checkFinite(object);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failure leaves
// an existing file as it was.
void writeAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Could not write \u201C%1\u201D: %2").arg(QFileInfo(path).fileName(), file.errorString()), 0);
    // A short write skips the commit, and the destructor then discards the temporary file.
    if (file.write(data) != data.size() || !file.commit())
        throw FileError(QStringLiteral("Could not write \u201C%1\u201D: %2").arg(QFileInfo(path).fileName(), file.errorString()), 0);
}

double number(const QJsonObject& object, const QString& key) { return toNumber(required(object, key), key); }
bool boolean(const QJsonObject& object, const QString& key) { return toBoolean(required(object, key), key); }
qint64 integer(const QJsonObject& object, const QString& key) { return toInteger(required(object, key), key); }

namespace {

// Takes the type test as a member pointer. The test is needed because Qt's conversions return an
// empty default for a wrong type instead of reporting it.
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

// Accepts only the form uuidString writes: 36 characters, dashes at 8, 13, 18 and 23, and
// upper-case hex digits. The check comes before fromString, which reports malformed text only by
// returning a null UUID.
QUuid uuid(const QJsonObject& object, const QString& key)
{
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

// The fallback stands in for a missing or null value only; a string under the key still throws.
double number(const QJsonObject& object, const QString& key, double fallback)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull() ? fallback : toNumber(value, key);
}

bool boolean(const QJsonObject& object, const QString& key, bool fallback)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull() ? fallback : toBoolean(value, key);
}

qint64 integer(const QJsonObject& object, const QString& key, qint64 fallback)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull() ? fallback : toInteger(value, key);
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

// One element that is not an object fails the whole array. The key serves only the error message.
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

// Finds which one of the given names is present as a key. None or several throw, other keys are
// ignored, and a name whose value is null still counts.
QString singleCase(const QJsonObject& object, const QStringList& cases)
{
    QString found;
    int count = 0;
    for (const QString& name : cases) {
        if (object.contains(name)) {
            found = name;
            ++count;
        }
    }
    if (count != 1)
        throw DecodingError(QStringLiteral("Invalid number of keys found, expected one."));
    return found;
}

// Upper case is required for the round trip, since uuid() refuses lower-case digits.
QString uuidString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace orlentis::json
