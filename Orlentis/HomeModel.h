// The home page's rules and state, without pixels: the greeting, the eight
// cards and their search, the tools offered for dropped files, and the recent
// activity card's rows and actions.
#pragma once

#include "OrlentisCore/Job.h"
#include "OrlentisCore/ToolRegistry.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace orlentis {

class JobEngine;

struct HomeCard {
    QString id;
    QString title;
    QString summary;
    QString symbol;
    QColor color;
    std::optional<QString> toolID; // absent: "Coming soon"

    bool operator==(const HomeCard& other) const = default;
};

namespace Home {

// Hours 5–11 morning, 12–17 afternoon, every other hour evening.
QString greeting(int hour);
// The eight cards in their fixed order, with every tool id.
QList<HomeCard> catalogueCards();
// The eight cards, each keeping its tool id only when `registry` has that tool.
QList<HomeCard> cards(const ToolRegistry& registry);
// Cards whose "title summary" contains `search` (case-insensitive, untrimmed).
QList<HomeCard> visibleCards(const QList<HomeCard>& cards, const QString& search);
// As many columns of 190 to 320 points, 14 apart, as fit `width` (at least one).
int columnCount(int width);

// The tools accepting the type of every dropped data file that has one, in registry order.
QList<ToolManifest> toolsForDroppedFiles(const ToolRegistry& registry, const QStringList& files);
// "1 file ready", "2 files ready".
QString droppedCountLine(qsizetype count);

// The first output's file name, else the job's title.
QString jobName(const Job& job);
// "clock", "doc", "xmark.circle" or "exclamationmark.circle".
QString stateSymbol(const Job::State& state);
// The three newest jobs.
QList<Job*> recentJobs(const JobEngine& engine);

// Pressing a recent job reveals its output files, or else opens its tool.
struct RecentJobAction {
    QStringList reveal;
    QString openToolID;
};
RecentJobAction recentJobAction(const Job& job);

} // namespace Home

class HomePageModel : public QObject {
    Q_OBJECT

public:
    using Open = std::function<void(const QString& toolID, const QStringList& files)>;
    using Reveal = std::function<void(const QStringList& files)>;

    HomePageModel(const ToolRegistry& registry, Open open, Reveal reveal, QObject* parent = nullptr);

    const ToolRegistry& registry() const { return m_registry; }

    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    bool isDropTarget() const { return m_isDropTarget; }
    void setDropTargeted(bool targeted);
    const QStringList& dropped() const { return m_dropped; }
    // What the last drop left out, as a sentence; empty when nothing.
    QString leftOutNote() const;

    QList<HomeCard> cards() const { return Home::cards(m_registry); }
    QList<HomeCard> visibleCards() const { return Home::visibleCards(cards(), m_search); }
    bool showsNoResults() const { return !m_search.isEmpty() && visibleCards().isEmpty(); }
    bool showsRecentActivity() const { return m_search.isEmpty(); }
    QList<ToolManifest> toolsForDropped() const { return Home::toolsForDroppedFiles(m_registry, m_dropped); }

    // Replaces the dropped files with the local files among `urls`; true when there was one.
    bool handleDrop(const QList<QUrl>& urls);
    void dismiss();
    // Hands every dropped file to the tool and empties the list.
    void openTool(const QString& toolID);
    // A card opens its tool with no files; a card without a tool does nothing.
    void openCard(const HomeCard& card);
    // Return in the search field: the first card shown that has a tool.
    void openFirstResult();
    void openRecentJob(const Job& job);

signals:
    void searchChanged();
    void dropTargetChanged();
    void droppedChanged();

private:
    void setDropped(const QStringList& files, qsizetype leftOut);

    const ToolRegistry& m_registry;
    Open m_open;
    Reveal m_reveal;
    QString m_search;
    bool m_isDropTarget = false;
    QStringList m_dropped;
    qsizetype m_leftOut = 0;
};

} // namespace orlentis
