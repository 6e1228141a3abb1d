// Strict reading and careful writing of the JSON documents kept inside a
// recording bundle (project.json and recovery.json, edit.json,
// transcript.json): typed lookups that fail the whole document on a missing
// key or a wrong type, whole numbers checked against exact bounds, and sorted,
// indented text that refuses numbers JSON cannot hold (BundleFile writes it).
#pragma once

#include "OrlentisCore/Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <limits>
#include <optional>

namespace orlentis {

// A document (or part of one) that does not have the expected form.
class DecodingError : public Error {
public:
    using Error::Error;
};

// A value that cannot be written as JSON (a NaN or an infinite number).
class EncodingError : public Error {
public:
    using Error::Error;
};

namespace json {

// The top-level object of a JSON text; anything else is a DecodingError.
QJsonObject parseObject(const QByteArray& data);

// The whole content of a regular file (anything else, a FIFO say, is refused
// without waiting on it). Throws FileError carrying the system's reason
// ("Could not read <path>: …"), and FileTooLargeError (see RegularFile.h)
// for more than `maximum` bytes.
QByteArray readFile(const QString& path, std::optional<qint64> maximum = std::nullopt);

// Pretty-printed text with sorted keys. Throws EncodingError when any number
// in the tree is not finite (Qt would otherwise write it as null).
QByteArray encode(const QJsonObject& object);
// The same check, written without any added white space (settings values).
QByteArray encodeCompact(const QJsonArray& array);

// Required members: a missing key, null or another JSON type throws DecodingError.
double number(const QJsonObject& object, const QString& key);
bool boolean(const QJsonObject& object, const QString& key);
QString string(const QJsonObject& object, const QString& key);
QJsonObject object(const QJsonObject& object, const QString& key);
QJsonArray array(const QJsonObject& object, const QString& key);
// A whole number strictly between -2^63 and 2^63.
qint64 integer(const QJsonObject& object, const QString& key);
// A whole number in [minimum, maximum].
qint64 integer(const QJsonObject& object, const QString& key, qint64 minimum, qint64 maximum);
// The 36-character hyphenated upper-case form only.
QUuid uuid(const QJsonObject& object, const QString& key);

// Optional members: a missing key or null gives `fallback`; another type throws.
double number(const QJsonObject& object, const QString& key, double fallback);
bool boolean(const QJsonObject& object, const QString& key, bool fallback);
qint64 integer(const QJsonObject& object, const QString& key, qint64 fallback);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key);
// Optional members without a default: absent for a missing key or null.
std::optional<double> optionalNumber(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBoolean(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key,
    qint64 minimum = std::numeric_limits<qint64>::min(), qint64 maximum = std::numeric_limits<qint64>::max());

// The exact value of a JSON number that is a whole number strictly between
// -2^63 and 2^63, absent for anything else (a fraction, ±2^63 and beyond, a
// value of another type). Never converts out of range.
std::optional<qint64> exactInteger(const QJsonValue& value);

// The elements of an array that must all be objects.
QList<QJsonObject> objects(const QJsonArray& array, const QString& key);

// For enumerations with payloads written as {"case": {...}}: the one key of
// `cases` that `object` holds (other keys are ignored). Neither or several
// throw DecodingError "Invalid number of keys found, expected one.".
QString singleCase(const QJsonObject& object, const QStringList& cases);

// The case of an enumeration stored under `key` as one of the table's
// strings, or `fallback` when the key is missing or null; an unknown string
// throws DecodingError.
template <typename Table, typename E>
E rawValue(const Table& table, const QJsonObject& object, const QString& key, E fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    const QString text = string(object, key);
    if (auto found = table.find(text))
        return *found;
    throw DecodingError(QStringLiteral("The value \u201C%1\u201D for the key \u201C%2\u201D is not one of the known values.")
                            .arg(text, key));
}

QString uuidString(const QUuid& id);

} // namespace json
} // namespace orlentis
