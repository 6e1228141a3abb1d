/*
 * Decides what the home page shows and what its cards, drops and recent jobs lead to. Plain
 * functions work out cards, columns, fitting tools and job actions from their arguments, while the
 * page's model holds the search text and the dropped files and signals when they change. Opening a
 * tool or revealing files is left to two callbacks, each tested before it is called.
 */
#include "HomeModel.h"
#include "OrlentisCore/NumberText.h"

#include "Style.h"
#include "OrlentisCore/FolderListing.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/UniformType.h"

#include <QFileInfo>

namespace orlentis {
namespace Home {

QString greeting(int hour)
{
    if (hour >= 5 && hour <= 11)
        return QStringLiteral("Good morning!");
    if (hour >= 12 && hour <= 17)
        return QStringLiteral("Good afternoon!");
    return QStringLiteral("Good evening!");
}

QList<HomeCard> catalogueCards()
{
    return {
        {"files", "Convert Files", "Convert files to the format you need.",
            "arrow.trianglehead.2.clockwise.rotate.90", Palette::blue(), std::nullopt},
        {"compress", "Optimize Images", "Smaller PNGs and JPEGs. Same dimensions.", "photo.badge.arrow.down",
            Palette::teal(), QStringLiteral("images.optimize")},
        {"images", "Image Tools", "Convert and resize images in bulk.", "photo", Palette::cyan(),
            QStringLiteral("images.convert")},
        {"pdf", "PDF Tools", "Merge, split and organize your PDFs.", "doc.richtext", Palette::red(), std::nullopt},
        {"video", "Video & Audio", "Convert videos to MP4 or MOV.", "video.fill", Palette::purple(),
            QStringLiteral("video.convert-video")},
        {"screen", "Screen Tools", "Record your screen, window or an area.", "display", Palette::blue(),
            QStringLiteral("video.record-screen")},
        {"windows", "Window Manager", "Snap, resize and organize windows.", "rectangle.split.2x1", Palette::blue(),
            QStringLiteral("windows.window-manager")},
        {"utilities", "Utilities", "Everyday tools for a better workflow.", "wand.and.stars", Palette::indigo(),
            std::nullopt},
    };
}

QList<HomeCard> cards(const ToolRegistry& registry)
{
    QList<HomeCard> result = catalogueCards();
    // A card whose tool is not registered stays in the list but loses its id, so openCard() does
    // nothing with it.
    for (HomeCard& card : result) {
        if (card.toolID && !registry.manifest(*card.toolID))
            card.toolID.reset();
    }
    return result;
}

QList<HomeCard> visibleCards(const QList<HomeCard>& cards, const QString& search)
{
    if (search.isEmpty())
        return cards;
    QList<HomeCard> result;
    for (const HomeCard& card : cards) {
        // The search is one piece of text, not separate words: "tools merge" finds the PDF card
        // across the joining space, "pdf merge" does not.
        if ((card.title + QLatin1Char(' ') + card.summary).contains(search, Qt::CaseInsensitive))
            result.append(card);
    }
    return result;
}

int columnCount(int width)
{
    constexpr int minimum = 190;
    constexpr int spacing = 14;
    // There is one gap fewer than columns, so adding one gap to the width makes each column cost
    // 204. A width of 802 gives 816 / 204 = 4, and 801 gives 3. A very narrow page still gets one
    // column.
    return std::max(1, (width + spacing) / (minimum + spacing));
}

QList<ToolManifest> toolsForDroppedFiles(const ToolRegistry& registry, const QStringList& files)
{
    QList<UniformType> types;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        // The last dot counts, so "a.tar.gz" is looked up as "gz"; a name without a dot has an
        // empty extension.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
        // Only data files take part: a folder type such as a recording bundle
        // is left out of the test, like a file with no type.
        if (auto type = UniformType::fromExtension(extension); type && type->conformsTo(UniformType::data()))
            types.append(*type);
    }
    return registry.tools(types);
}

QString droppedCountLine(qsizetype count)
{
    return wholeText(count) + (count == 1 ? QStringLiteral(" file ready") : QStringLiteral(" files ready"));
}

QString jobName(const Job& job)
{
    // Only the first output is considered: if it has no file, the job's title is used even when a
    // later output has one.
    if (!job.outputs().isEmpty() && job.outputs().first().url)
        return QFileInfo(*job.outputs().first().url).fileName();
    return job.title();
}

QString stateSymbol(const Job::State& state)
{
    switch (state.kind()) {
    case Job::State::Kind::queued:
    case Job::State::Kind::running:
        return QStringLiteral("clock");
    case Job::State::Kind::succeeded:
        return QStringLiteral("doc");
    case Job::State::Kind::cancelled:
        return QStringLiteral("xmark.circle");
    case Job::State::Kind::failed:
        return QStringLiteral("exclamationmark.circle");
    }
    // Reached only for a value outside the enumeration. Without a default case, a compiler can
    // warn when a new kind is not handled above.
    return QStringLiteral("clock");
}

QList<Job*> recentJobs(const JobEngine& engine)
{
    // The first three in the engine's own order, or fewer if it has fewer.
    return engine.jobs().mid(0, 3);
}

RecentJobAction recentJobAction(const Job& job)
{
    RecentJobAction action;
    for (const Artifact& output : job.outputs()) {
        if (output.url)
            action.reveal.append(*output.url);
    }
    // A tool is named only when there is no file to show, so openRecentJob() has one thing to do.
    if (action.reveal.isEmpty())
        action.openToolID = job.toolID();
    return action;
}

} // namespace Home

HomePageModel::HomePageModel(const ToolRegistry& registry, Open open, Reveal reveal, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_open(std::move(open))
    , m_reveal(std::move(reveal))
{
}

void HomePageModel::setSearch(const QString& search)
{
    // Setting the same text again emits nothing, so a view that writes back what it was told does
    // not start a loop.
    if (m_search == search)
        return;
    m_search = search;
    emit searchChanged();
}

void HomePageModel::setDropTargeted(bool targeted)
{
    if (m_isDropTarget == targeted)
        return;
    m_isDropTarget = targeted;
    emit dropTargetChanged();
}

void HomePageModel::setDropped(const QStringList& files, qsizetype leftOut)
{
    // Files and count are compared and stored together, so one signal covers both and its
    // receivers never see a mix of old and new.
    if (m_dropped == files && m_leftOut == leftOut)
        return;
    m_dropped = files;
    m_leftOut = leftOut;
    emit droppedChanged();
}

QString HomePageModel::leftOutNote() const { return leftOutSentence(m_leftOut); }

bool HomePageModel::handleDrop(const QList<QUrl>& urls)
{
    qsizetype leftOut = 0;
    const QStringList files = textLocalPaths(urls, &leftOut);
    setDropped(files, leftOut);
    // False when no file could be taken, though the count of those left out is stored all the same
    // and leftOutNote() can tell of them.
    return !files.isEmpty();
}

void HomePageModel::dismiss()
{
    setDropped({}, 0);
}

void HomePageModel::openTool(const QString& toolID)
{
    // Emptied first: opening the tool replaces the home page, and this model with it.
    const QStringList files = m_dropped;
    setDropped({}, 0);
    if (m_open)
        m_open(toolID, files);
}

void HomePageModel::openCard(const HomeCard& card)
{
    if (card.toolID && m_open)
        m_open(*card.toolID, {});
}

void HomePageModel::openFirstResult()
{
    for (const HomeCard& card : visibleCards()) {
        if (card.toolID) {
            openCard(card);
            // Leaves at once: opening a tool may replace this model, so the loop must not go on.
            // Cards without a tool are passed over.
            return;
        }
    }
}

void HomePageModel::openRecentJob(const Job& job)
{
    const Home::RecentJobAction action = Home::recentJobAction(job);
    // Files take precedence: with files but no reveal callback nothing happens, and the tool is
    // not opened in their place.
    if (!action.reveal.isEmpty()) {
        if (m_reveal)
            m_reveal(action.reveal);
    } else if (m_open) {
        m_open(action.openToolID, {});
    }
}

} // namespace orlentis
