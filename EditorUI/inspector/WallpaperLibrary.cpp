// The wallpaper scan: a walk of the desktop-picture folders, thumbnails
// through the image layer and a natural-order sort.
#include "inspector/WallpaperLibrary.h"

#include "ImageOps/ImageCodec.h"
#include "OrlentisCore/MainThread.h"
#include "OrlentisCore/WorkerPool.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>

namespace orlentis {

namespace {

// Only the name is tested here: the last suffix, lower-cased, so "Lake.JPG" passes. Whether the
// file really holds a picture is settled when thumbnailOf decodes it.
bool acceptedExtension(const QFileInfo& file)
{
    static const QStringList accepted {QStringLiteral("heic"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
    return accepted.contains(file.suffix().toLower());
}

// The picture of a KDE-style package (<name>/contents/images/<W>x<H>.<ext>):
// the one with the most pixels, else the first by name; empty when the
// folder is no such package.
QString packagePicture(const QDir& folder)
{
    const QDir images(folder.filePath(QStringLiteral("contents/images")));
    if (!images.exists())
        return {};
    static const QRegularExpression sizeName(QStringLiteral("^(\\d+)x(\\d+)$"));
    QString best;
    qint64 bestPixels = -1;
    for (const QFileInfo& file : images.entryInfoList(QDir::Files, QDir::Name)) {
        if (!acceptedExtension(file))
            continue;
        const auto match = sizeName.match(file.completeBaseName());
        // A name that is not of the size form counts as 0 pixels, which still beats the initial
        // -1, so the first such file by name is taken if no sized one follows. "1920x1080.jpg"
        // scores 2073600 and replaces it. The strict comparison below keeps the earlier name on a
        // tie.
        const qint64 pixels = match.hasMatch() ? match.captured(1).toLongLong() * match.captured(2).toLongLong() : 0;
        if (pixels > bestPixels) {
            best = file.filePath();
            bestPixels = pixels;
        }
    }
    return best;
}

QImage thumbnailOf(const QString& path)
{
    const std::unique_ptr<ImageSource> source = ImageSource::open(path);
    if (!source)
        return {};
    const CodecImage thumbnail = source->thumbnail(WallpaperLibrary::thumbnailSize);
    if (thumbnail.isNull())
        return {};
    const std::vector<uint8_t> rgba = thumbnail.srgbRGBA();
    const int width = thumbnail.width();
    const int height = thumbnail.height();
    // QImage will read width * 4 * height bytes straight from the buffer, so its length must match
    // exactly: 240 by 135 needs 129600 bytes.
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4)
        return {};
    // A QImage built over foreign memory does not own it. The copy() gives the returned image its
    // own pixels before rgba is destroyed.
    return QImage(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888).copy();
}

// Natural order, as file managers sort: runs of digits compare by their
// value, the text between them by the locale's collation, case ignored.
// (The collator's own numeric mode is missing where Qt collates without ICU.)
int naturalCompare(const QString& a, const QString& b, const QCollator& collator)
{
    // Both names are cut into alternating digit and text runs, and the first pair that differs
    // decides. For "Wave 2" and "Wave 10" the runs "Wave " are equal, then "2" is shorter than
    // "10", so "Wave 2" comes first.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit();
        const bool digitB = b[j].isDigit();
        qsizetype endA = i;
        while (endA < a.size() && a[endA].isDigit() == digitA)
            ++endA;
        qsizetype endB = j;
        while (endB < b.size() && b[endB].isDigit() == digitB)
            ++endB;
        const QStringView runA = QStringView(a).mid(i, endA - i);
        const QStringView runB = QStringView(b).mid(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            // By value: without leading zeros, a longer run is larger.
            QStringView valueA = runA;
            QStringView valueB = runB;
            while (valueA.size() > 1 && valueA.front() == QLatin1Char('0'))
                valueA = valueA.mid(1);
            while (valueB.size() > 1 && valueB.front() == QLatin1Char('0'))
                valueB = valueB.mid(1);
            // Comparing lengths and then characters needs no conversion to a number, so a run of
            // digits too long for an integer cannot overflow. "007" and "7" are equal here and the
            // walk goes on behind them.
            order = valueA.size() != valueB.size() ? (valueA.size() < valueB.size() ? -1 : 1) : valueA.compare(valueB);
        } else {
            order = collator.compare(runA, runB);
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    // At least one name is used up here, and the one with text left is the larger: "Lake" against
    // "Lake2" gives 0 - 1 = -1. Both used up gives 0.
    return (i < a.size()) - (j < b.size());
}

// Collects the pictures of one scan. Both sets and the limit belong to the object, so they hold
// across every folder passed to the same Walk.
class Walk {
public:
    QList<WallpaperLibrary::Wallpaper> result;

    // Depth first, entries of a folder by name, so that which pictures
    // remain beyond the limit does not depend on the file system.
    void folder(const QString& path)
    {
        if (full())
            return;
        const QFileInfo info(path);
        // A folder reached twice through links is walked once.
        const QString canonical = info.canonicalFilePath();
        // The canonical path is empty for a folder that does not exist, so a missing wallpaper
        // folder is simply passed over. Marking the folder before its entries are read also ends
        // the recursion when a link leads back to a parent.
        if (canonical.isEmpty() || m_folders.contains(canonical))
            return;
        m_folders.insert(canonical);
        const QDir dir(path);
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            // Checked again for each entry, since the previous one, or a whole subfolder, may have
            // reached the limit.
            if (full())
                return;
            if (entry.isDir()) {
                // The package test comes before the descent; otherwise each size of the same
                // picture would be added separately. A folder that yields no package picture is
                // walked like any other.
                const QString picture = packagePicture(QDir(entry.filePath()));
                if (!picture.isEmpty())
                    add(picture, entry.fileName());
                else
                    folder(entry.filePath());
            } else if (acceptedExtension(entry)) {
                add(entry.filePath(), entry.completeBaseName());
            }
        }
    }

private:
    bool full() const { return result.size() >= WallpaperLibrary::maximumCount; }

    void add(const QString& path, const QString& name)
    {
        // The same picture linked from two places is offered once.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        // Tested before the thumbnail is made, so a duplicate costs no decoding.
        if (canonical.isEmpty() || m_files.contains(canonical))
            return;
        QImage thumbnail = thumbnailOf(path);
        if (thumbnail.isNull())
            return;
        // Recorded only once the picture has decoded. A file that fails takes no place in the
        // result and does not count towards the limit.
        m_files.insert(canonical);
        result.append({QFileInfo(path).absoluteFilePath(), name, std::move(thumbnail)});
    }

    QSet<QString> m_folders;
    QSet<QString> m_files;
};

} // namespace

WallpaperLibrary& WallpaperLibrary::shared()
{
    // Created on first use and never deleted, so no destructor runs for it during static
    // destruction at exit.
    static WallpaperLibrary* library = new WallpaperLibrary(defaultFolders());
    return *library;
}

WallpaperLibrary::WallpaperLibrary(QStringList folders, QObject* parent)
    : QObject(parent)
    , m_folders(std::move(folders))
{
}

QStringList WallpaperLibrary::defaultFolders()
{
    return {QStringLiteral("/usr/share/backgrounds"), QStringLiteral("/usr/share/wallpapers"),
        QStringLiteral("/usr/share/images/desktop-base")};
}

QList<WallpaperLibrary::Wallpaper> WallpaperLibrary::scan(const QStringList& folders)
{
    Walk walk;
    for (const QString& folder : folders)
        walk.folder(folder);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The limit has already been applied by the walk, so sorting orders the kept pictures but does
    // not choose them. Equal names stay in walk order because the sort is stable.
    std::stable_sort(walk.result.begin(), walk.result.end(), [&](const Wallpaper& a, const Wallpaper& b) {
        return naturalCompare(a.name, b.name, collator) < 0;
    });
    return walk.result;
}

void WallpaperLibrary::load()
{
    // Both flags are read and written on the main thread, so this test and setLoading need no
    // lock.
    if (m_loaded || m_loading)
        return;
    setLoading(true);
    QPointer<WallpaperLibrary> guard(this);
    // The task gets its own copy of the folders and calls the static scan, so it reads none of the
    // library's fields from the worker thread.
    WorkerPool::shared().start([guard, folders = m_folders] {
        QThread* thread = QThread::currentThread();
        const QThread::Priority before = thread->priority();
        thread->setPriority(QThread::LowPriority);
        QList<Wallpaper> items = scan(folders);
        // The pool's thread goes on to other work, so its priority is put back. InheritPriority is
        // not a value setPriority accepts, hence NormalPriority in its place.
        thread->setPriority(before == QThread::InheritPriority ? QThread::NormalPriority : before);
        postToMainThread(guard, [items = std::move(items)](WallpaperLibrary& library) mutable {
            // The items are stored before loaded turns true, so a listener of loadedChanged finds
            // them in place. Loading is cleared last: at no moment are both flags false, and a
            // load() called from one of these signals starts no second scan.
            library.m_items = std::move(items);
            emit library.itemsChanged();
            library.setLoaded(true);
            library.setLoading(false);
        });
    });
}

void WallpaperLibrary::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    emit loadedChanged();
}

void WallpaperLibrary::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

} // namespace orlentis
