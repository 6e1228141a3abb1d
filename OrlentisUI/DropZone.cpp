// The drop zone: takes local files by name extension, in drop order (a
// dropped folder by the files in it), says which names it could not take,
// and draws the dashed box that lights up while files hover over it.
#include "OrlentisUI/DropZone.h"

#include "OrlentisCore/FolderListing.h"
#include "OrlentisUI/FileDialogs.h"
#include "OrlentisUI/Symbols.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlentis {

namespace {

// The extension of a file name: what follows its last dot, unless the name
// starts with that dot or ends with it.
QString nameExtension(const QString& path)
{
    // Trailing slashes go first, so "/a/b.png/" still yields "png"; a lone "/" is kept.
    QString name = path;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading dot (0), so ".profile" has no extension, while
    // "a.tar.gz" gives "gz".
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

// Judges by the name alone, without touching the disk. An extension must map to a known type that
// conforms to data before the list is consulted, and an empty list accepts nothing.
bool typeAccepted(const QList<UniformType>& types, const QString& path)
{
    const std::optional<UniformType> type = UniformType::fromExtension(nameExtension(path));
    if (!type || !type->conformsTo(UniformType::data()))
        return false;
    for (const UniformType& accepted : types)
        if (type->conformsTo(accepted))
            return true;
    return false;
}

QStringList chooseWithDialog(QWidget* parent, const QStringList& nameFilters)
{
    return FileDialogs::chooseFiles(parent, QObject::tr("Choose Files"), nameFilters, true);
}

} // namespace

DropZone::DropZone(QList<UniformType> types, QString prompt, FilesHandler onFiles, QWidget* parent)
    : QWidget(parent)
    , m_types(std::move(types))
    , m_prompt(std::move(prompt))
    , m_onFiles(std::move(onFiles))
    , m_chooser(chooseWithDialog)
{
    setAcceptDrops(true);
    setMinimumHeight(140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignCenter);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(symbolIcon(QStringLiteral("square.and.arrow.down"), palette().color(QPalette::PlaceholderText))
                          .pixmap(QSize(34, 34), devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* promptLabel = new QLabel(m_prompt, this);
    promptLabel->setObjectName(QStringLiteral("prompt"));
    // Plain text keeps a prompt that contains markup characters from being rendered as rich text.
    promptLabel->setTextFormat(Qt::PlainText);
    promptLabel->setAlignment(Qt::AlignCenter);
    promptLabel->setWordWrap(true);
    QFont headline = promptLabel->font();
    headline.setBold(true);
    promptLabel->setFont(headline);
    layout->addWidget(promptLabel, 0, Qt::AlignHCenter);

    auto* choose = new QPushButton(tr("Choose Files…"), this);
    choose->setObjectName(QStringLiteral("chooseFiles"));
    connect(choose, &QPushButton::clicked, this, &DropZone::chooseFiles);
    layout->addWidget(choose, 0, Qt::AlignHCenter);

    // Stays hidden, taking no room in the layout, until handleDrop has something to say.
    m_leftOutNote = new QLabel(this);
    m_leftOutNote->setObjectName(QStringLiteral("leftOutNote"));
    m_leftOutNote->setAlignment(Qt::AlignCenter);
    m_leftOutNote->setWordWrap(true);
    m_leftOutNote->hide();
    layout->addWidget(m_leftOutNote, 0, Qt::AlignHCenter);
}

DropZone::~DropZone() = default;

// Sorts dropped URLs into files to take and a count of names that had to be left out. Remote URLs
// and local files of other types are skipped without being counted.
DropZone::Accepted DropZone::acceptedFiles(const QList<UniformType>& types, const QList<QUrl>& urls)
{
    Accepted accepted;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const std::optional<QString> text = textLocalPath(url);
        const QString path = text.value_or(url.toLocalFile());
        // The path from toLocalFile serves only to read the extension here. It is never added to
        // the files, and it counts as left out only if its type would have been taken.
        if (!text) {
            if (typeAccepted(types, path))
                ++accepted.leftOut;
            continue;
        }
        if (typeAccepted(types, path)) {
            accepted.files.append(path);
            continue;
        }
        // Only a path whose name did not match is looked up on disk, and then only a folder goes
        // further. A folder that cannot be listed contributes nothing.
        if (!QFileInfo(path).isDir())
            continue;
        const std::optional<FolderListing> listing
            = FolderListing::read(path, [&types](const QString& name) { return typeAccepted(types, name); });
        if (!listing)
            continue;
        // The listing was filtered by name, so a subfolder called "old.png" can be in it; this
        // check drops it.
        for (const QString& file : listing->paths)
            if (QFileInfo(file).isFile())
                accepted.files.append(file);
        accepted.leftOut += listing->leftOut;
    }
    return accepted;
}

// Builds the single filter entry for the file dialog by running candidate extensions through the
// same test that drops go through, so the two agree on types. An empty result means that no filter
// is set.
QStringList DropZone::nameFilters(const QList<UniformType>& types)
{
    if (types.isEmpty())
        return {};
    // Every extension our type layer knows that names an accepted type. For
    // image, movie and sound types only those MIME families need asking,
    // which keeps the dialog quick to open.
    QStringList families;
    for (const UniformType& type : types) {
        if (type.conformsTo(UniformType::image()))
            families.append(QStringLiteral("image/"));
        else if (type.conformsTo(UniformType::movie()))
            families.append(QStringLiteral("video/"));
        else if (type.conformsTo(UniformType::audio()))
            families.append(QStringLiteral("audio/"));
        else {
            // One type outside the three families makes the narrowing invalid, and an empty list
            // means every MIME type is asked. The break matters: with image, text, image, going on
            // would add "image/" again and lose the text extensions.
            families.clear();
            break;
        }
    }
    const auto inFamilies = [&families](const QMimeType& mime) {
        if (families.isEmpty())
            return true;
        for (const QString& family : families)
            if (mime.name().startsWith(family))
                return true;
        return false;
    };
    QStringList patterns;
    const QMimeDatabase database;
    for (const QMimeType& mime : database.allMimeTypes()) {
        if (!inFamilies(mime))
            continue;
        for (const QString& suffix : mime.suffixes()) {
            const QString pattern = QStringLiteral("*.") + suffix;
            // The "x." stem gives the test a name with a dot past its start. A suffix such as
            // "tar.gz" is judged by "gz" but is listed whole, as "*.tar.gz".
            if (!patterns.contains(pattern) && typeAccepted(types, QStringLiteral("x.") + suffix))
                patterns.append(pattern);
        }
    }
    // Adds preferred extensions that the MIME database does not list, so each accepted type that
    // has one is represented.
    for (const UniformType& type : types) {
        const QString preferred = type.preferredExtension();
        if (!preferred.isEmpty() && !patterns.contains(QStringLiteral("*.") + preferred))
            patterns.append(QStringLiteral("*.") + preferred);
    }
    if (patterns.isEmpty())
        return {};
    // Sorting makes the text independent of database order, for example "Supported Files (*.jpg
    // *.png)". The dialog reads its patterns from the parentheses.
    patterns.sort();
    return {tr("Supported Files (%1)").arg(patterns.join(QLatin1Char(' ')))};
}

// Returns whether any file was taken, which dropEvent uses to accept or ignore the drop. The note
// is rewritten on every drop, even one that yields no files, so it always describes the latest
// one.
bool DropZone::handleDrop(const QList<QUrl>& urls)
{
    const Accepted accepted = acceptedFiles(m_types, urls);
    const QString leftOut = leftOutSentence(accepted.leftOut);
    m_leftOutNote->setText(leftOut);
    m_leftOutNote->setVisible(!leftOut.isEmpty());
    if (accepted.files.isEmpty())
        return false;
    if (m_onFiles)
        m_onFiles(accepted.files);
    return true;
}

QString DropZone::leftOutNote() const { return m_leftOutNote->text(); }

// A cancelled dialog gives an empty list and leaves the handler uncalled. Chosen paths go to the
// handler as the chooser returned them, and the note from an earlier drop is left as it was.
void DropZone::chooseFiles()
{
    const QStringList chosen = m_chooser ? m_chooser(this, nameFilters(m_types)) : QStringList {};
    if (!chosen.isEmpty() && m_onFiles)
        m_onFiles(chosen);
}

// Replaces the dialog behind the button; an empty function makes the button do nothing.
void DropZone::setFileChooser(FileChooser chooser)
{
    m_chooser = std::move(chooser);
}

void DropZone::setTargeted(bool targeted)
{
    // Without this check, repeated calls would repaint and emit targetedChanged though nothing had
    // changed.
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
    emit targetedChanged(targeted);
}

void DropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL is enough to light the box; types are judged only at the drop.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setTargeted(true);
}

void DropZone::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void DropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void DropZone::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to end here, and it does so
    // before the files handler runs.
    setTargeted(false);
    if (handleDrop(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal lineWidth = 1.5;
    const QColor accent = palette().color(QPalette::Highlight);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 12, 12);
    if (m_targeted) {
        QColor fill = accent;
        fill.setAlphaF(0.08f);
        painter.fillPath(box, fill);
    }
    QColor strokeColor = m_targeted ? accent : palette().color(QPalette::PlaceholderText);
    if (!m_targeted)
        strokeColor.setAlphaF(0.5f);
    // Stroked inside the edge: inset by half the line width.
    QPen pen(strokeColor, lineWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // 6 / 1.5 is 4 line widths, which makes dashes and gaps of 6 pixels each.
    pen.setDashPattern({6 / lineWidth, 6 / lineWidth}); // Qt measures dashes in line widths
    painter.setPen(pen);
    // A pen is centred on its path, so an inset of 0.75 puts the outer edge of the line on the
    // widget's edge. Reducing the radius to 11.25 keeps the corners concentric with the fill's
    // radius of 12.
    const qreal inset = lineWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12 - inset, 12 - inset);
}

} // namespace orlentis
