// The base of every typed error in Orlentis: each operation family derives its
// own error type from it, carrying the user-facing message.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace orlentis {

class Error : public std::exception {
public:
    explicit Error(QString message);
    ~Error() override;

    // The user-facing text ("localized description").
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// A failure of the file system, with the system's own reason.
class FileError : public Error {
public:
    FileError(QString message, int errorNumber);
    int errorNumber() const { return m_errno; }

    // "<what>: <strerror(errno)>"
    static FileError fromErrno(const QString& what, int errorNumber);

private:
    int m_errno;
};

// The text shown to the user for any exception: our own errors give their
// message, others the description the library gives.
QString localizedDescription(const std::exception& error);

} // namespace orlentis
