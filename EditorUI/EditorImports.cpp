// Files the user chooses for an edit (background images, added sounds),
// copied into the bundle so that it carries everything its edit uses.
#include "EditorUI/EditorImports.h"

#include "EditorUI/EditorModel.h"

#include "EditorKit/render/BackgroundPicture.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/MainThread.h"
#include "OrlentisCore/OutputPolicy.h"
#include "OrlentisCore/RegularFile.h"
#include "OrlentisCore/WorkerPool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <memory>

namespace orlentis {
namespace {

std::pair<QString, QString> baseAndExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

// Copies `source` into `folder` under its free name and returns that name.
// The copy is made under a hidden temporary name and moved into place only
// when complete, never over an existing file; a failed copy leaves nothing.
QString copyInto(const QString& source, const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw FileError::fromErrno(QObject::tr("The folder “%1” couldn’t be created").arg(folder), errno ? errno : EACCES);
    const FileDescriptor input = RegularFile::open(source);
    const QString target = folder + QLatin1Char('/') + QFileInfo(source).fileName();
    const QString final = OutputPolicy::write(target, [&](const QString& temporary) {
        QFile in;
        if (!in.open(input.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            throw FileError::reading(source, EIO);
        QFile out(temporary);
        if (!out.open(QIODevice::WriteOnly))
            throw FileError(QObject::tr("“%1” couldn’t be copied").arg(QFileInfo(source).fileName()), EIO,
                out.errorString());
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 read = in.read(buffer.data(), buffer.size());
            if (read < 0)
                throw FileError(QObject::tr("“%1” couldn’t be read").arg(QFileInfo(source).fileName()), EIO,
                    in.errorString());
            if (read == 0)
                break;
            if (out.write(buffer.constData(), read) != read)
                throw FileError(QObject::tr("“%1” couldn’t be copied").arg(QFileInfo(source).fileName()), EIO,
                    out.errorString());
        }
        if (!out.flush())
            throw FileError(QObject::tr("“%1” couldn’t be copied").arg(QFileInfo(source).fileName()), EIO,
                out.errorString());
    });
    return QFileInfo(final).fileName();
}

} // namespace

EditorImports::EditorImports(EditorModel& model)
    : QObject(&model)
    , m_model(model)
{
}

QString EditorImports::freeImportName(const QString& folder, const QString& fileName)
{
    const auto [base, extension] = baseAndExtension(fileName);
    return QFileInfo(OutputPolicy::uniquePath(folder, base, extension)).fileName();
}

QString EditorImports::importFileNow(const QString& bundlePath, const QString& path, const QString& folder)
{
    return folder + QLatin1Char('/') + copyInto(path, bundlePath + QLatin1Char('/') + folder);
}

void EditorImports::importFile(const QString& path, const QString& folder,
    std::function<void(std::optional<QString> relativePath, QString error)> done, std::function<void()> check)
{
    if (m_model.refusedAsReadOnly())
        return;
    QPointer<EditorModel> self(&m_model);
    const QString folderPath = m_model.bundlePath() + QLatin1Char('/') + folder;
    WorkerPool::shared().start([self, path, folder, folderPath, done = std::move(done), check = std::move(check)] {
        std::optional<QString> relative;
        QString error;
        try {
            // A file the edit cannot use is never copied in.
            if (check)
                check();
            relative = folder + QLatin1Char('/') + copyInto(path, folderPath);
        } catch (const std::exception& failure) {
            error = localizedDescription(failure);
        }
        postToMainThread([self, relative, error, done] {
            if (self)
                done(relative, error);
        });
    });
}

void EditorImports::setBackgroundImage(const QString& path)
{
    // Read as the converter reads it, at the size the edit shows it, before
    // it is copied: the same refusals, and no copy of a refused file.
    const QSizeF canvas = m_model.edit().canvasSize(m_model.manifest().source.pixelSize);
    const auto check = [path, canvas] { BackgroundPicture::read(path, canvas); };
    importFile(
        path, QStringLiteral("backgrounds"), [this](std::optional<QString> relative, const QString& error) {
            if (!relative) {
                m_model.alerts().setErrorMessage(tr("Couldn't add the image: ") + error);
                return;
            }
            Background background = m_model.edit().background;
            if (background.isNone()) {
                background.padding = 0.06;
                background.cornerRadius = 0.02;
                background.shadow = 0.5;
                background.blur = 0;
                background.aspect = Background::Aspect::auto_;
            }
            background.fill = Background::Fill::image(*relative);
            m_model.commands().setBackground(background, tr("Set Background Image"));
        },
        check);
}

void EditorImports::addAudio(const QString& path, double atOutput)
{
    // Named after the chosen file, whatever name its copy got.
    const QString name = baseAndExtension(QFileInfo(path).fileName()).first;
    // The chosen file is measured before it is copied: a file without sound
    // is refused and leaves no copy behind.
    const auto duration = std::make_shared<double>(0);
    const auto check = [probe = m_model.services().soundDuration, path, duration] { *duration = probe(path); };
    importFile(
        path, QStringLiteral("audio"), [this, name, atOutput, duration](std::optional<QString> relative, const QString& error) {
            if (!relative) {
                m_model.alerts().setErrorMessage(tr("Couldn't add the sound: ") + error);
                return;
            }
            // The edit as it is now: another sound may have been added meanwhile.
            EditModel copy = m_model.edit();
            copy.audio.clips.append(AudioClip(QUuid::createUuid(), *relative, name, copy.sourceTime(atOutput), *duration, 1));
            m_model.commands().commitIfChanged(copy, tr("Add Audio"));
        },
        check);
}

} // namespace orlentis
