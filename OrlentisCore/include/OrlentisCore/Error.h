// The base of every typed error in Orlentis: each operation family derives its
// own error type from it, carrying the user-facing message and, when a library
// said why, that reason as details for a bug report.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace orlentis {

class Error : public std::exception {
public:
    explicit Error(QString message, QString details = {});
    ~Error() override;

    // The user-facing text ("localized description").
    const QString& message() const { return m_message; }
    // What the library underneath reported, in its own words; empty when the
    // failure is our own.
    const QString& details() const { return m_details; }
    // The message, then the details on a line of their own when there are any.
    const char* what() const noexcept override { return m_utf8.c_str(); }
    // The system's error number behind the failure, 0 when the failure is
    // not the system's (a file error's own, what a library passed on).
    virtual int systemErrorNumber() const noexcept { return 0; }

private:
    QString m_message;
    QString m_details;
    std::string m_utf8;
};

// A failure of the file system, with the system's own reason.
class FileError : public Error {
public:
    FileError(QString message, int errorNumber, QString details = {});
    int errorNumber() const { return m_errno; }
    int systemErrorNumber() const noexcept override { return m_errno; }

    // "<what>: <strerror(errno)>"
    static FileError fromErrno(const QString& what, int errorNumber);

    // Opening `path` for reading failed with `errorNumber`: a sentence that
    // names the file and says why in the user's terms (no permission, gone,
    // a folder), with the system's text as details.
    static FileError reading(const QString& path, int errorNumber);
    // The system refused a write with `errorNumber`: `sentence`, the user's
    // words for what failed, then why (writeFailureReason), with the
    // system's text as details.
    static FileError writing(const QString& sentence, int errorNumber);
    // Throws reading() when `path` cannot be opened for reading, and
    // NotRegularFileError when it is no regular file (see RegularFile.h).
    static void checkReadable(const QString& path);

private:
    int m_errno;
};

// The text shown to the user for any exception: our own errors give their
// message, others the description the library gives.
QString localizedDescription(const std::exception& error);

// The library's reason behind an exception: the details of our own errors,
// empty for others.
QString failureDetails(const std::exception& error);

// The system's error number behind an exception (Error::systemErrorNumber),
// 0 when there is none.
int systemErrorNumber(const std::exception& error);

// Whether the system refused a write for want of room: the disk, or the
// user's share of it, is full.
bool isDiskFull(int errorNumber);

// Why the system refused a write, in the user's words: one sentence for
// each kind of cause ("The disk is full.", no permission, a read-only disk,
// a folder gone, a file too large for the disk), the same in every tool;
// empty when the
// error number is none of these (the details then say what it was).
QString writeFailureReason(int errorNumber);

// The message of a failed write that `cause` made fail: `sentence`, the
// user's words for what failed, and then, when the cause is one the system
// gave, why (writeFailureReason).
QString writeFailureMessage(const QString& sentence, const std::exception& cause);

// The error for a write that `cause` made fail: writeFailureMessage() as its
// message, the cause's own words (causeDetails) as details, and the cause's
// system error number kept, so that a caller further up still sees it.
FileError writeFailure(const QString& sentence, const std::exception& cause);

// What `cause` said, as the details of an error that wraps it: its message,
// then its own details on a line of their own.
QString causeDetails(const std::exception& cause);

} // namespace orlentis
