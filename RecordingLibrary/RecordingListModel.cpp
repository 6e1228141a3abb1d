/*
 * Presents the library's recordings as a Qt list model and filters them by name.
 * RecordingListModel keeps no copy: it reads the library's list and its thumbnail and duration
 * maps on demand, so the library has to exist for as long as the model is read. A changed list
 * resets the whole model, while a new thumbnail or duration reports just the row and roles it
 * affects. RecordingFilterModel sits on top as a proxy and leaves the decision on a name to
 * RecordingLibrary::matches.
 */
#include "RecordingLibrary/RecordingListModel.h"
#include "OrlentisCore/NumberText.h"

#include "RecordingBundle/RecordingTracks.h"

#include <QLocale>
#include <cmath>

namespace orlentis {

RecordingListModel::RecordingListModel(RecordingLibrary* library, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
{
    connect(library, &RecordingLibrary::itemsChanged, this, [this] {
        // The library has already replaced its list when this signal arrives, too late to announce
        // single rows before they change. The reset makes views drop their current index and
        // selection.
        beginResetModel();
        endResetModel();
    });
    connect(library, &RecordingLibrary::thumbnailChanged, this,
        [this](const QString& bundle) { bundleChanged(bundle, ThumbnailRole); });
    connect(library, &RecordingLibrary::durationChanged, this,
        [this](const QString& bundle) { bundleChanged(bundle, DurationRole); });
}

int RecordingListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a recording, which has no children.
    return parent.isValid() ? 0 : int(m_library->items().size());
}

QVariant RecordingListModel::data(const QModelIndex& index, int role) const
{
    // Checked against the live list, since an index may date from before the list got shorter.
    if (!index.isValid() || index.row() >= m_library->items().size())
        return {};
    const RecordingLibrary::Item& item = m_library->items().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (role == Qt::DisplayRole)
            return item.name;
        if (item.problem)
            return tr("Can't be opened: %1").arg(*item.problem);
        return item.noPicture ? RecordingTracks::noPictureText() : tr("Double-click to edit");
    case Qt::AccessibleTextRole: {
        // What the card shows besides the picture: its title, length and date.
        QStringList parts {item.name};
        // Goes through data itself, so the spoken text matches the card. Unknown parts are
        // skipped: without a measured length it reads "name, date".
        for (const int shown : {int(DurationTextRole), int(DateTextRole)}) {
            const QString text = data(index, shown).toString();
            if (!text.isEmpty())
                parts << text;
        }
        return parts.join(QStringLiteral(", "));
    }
    case BundlePathRole:
        return item.bundlePath;
    case DateRole:
        return item.date;
    case DateTextRole:
        return item.date.isValid() ? QLocale().toString(item.date, QLocale::ShortFormat) : QString();
    case EditedRole:
        return item.edited;
    case ProblemRole:
        // An invalid value means no problem; the card delegate tests validity, not the text.
        return item.problem ? QVariant(*item.problem) : QVariant();
    case NoPictureRole:
        return item.noPicture;
    case ThumbnailRole: {
        const auto found = m_library->thumbnails().constFind(item.bundlePath);
        return found == m_library->thumbnails().cend() ? QVariant() : QVariant(*found);
    }
    case DurationRole:
    case DurationTextRole: {
        const auto found = m_library->durations().constFind(item.bundlePath);
        if (found == m_library->durations().cend())
            return {};
        return role == DurationRole ? QVariant(*found) : QVariant(durationText(*found));
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> RecordingListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(BundlePathRole, "bundlePath");
    names.insert(DateRole, "date");
    names.insert(DateTextRole, "dateText");
    names.insert(EditedRole, "edited");
    names.insert(ThumbnailRole, "thumbnail");
    names.insert(DurationRole, "duration");
    names.insert(DurationTextRole, "durationText");
    names.insert(ProblemRole, "problem");
    names.insert(NoPictureRole, "noPicture");
    return names;
}

// The result is a row of this model, which a view showing the filter must map first; -1 means not
// listed.
int RecordingListModel::row(const QString& bundle) const
{
    const QList<RecordingLibrary::Item>& items = m_library->items();
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).bundlePath == bundle)
            return i;
    }
    return -1;
}

QString RecordingListModel::durationText(double seconds)
{
    // Rounds down to whole seconds, so 59.9 counts as 59. Negative, infinite and NaN values count
    // as 0, which keeps them out of the integer conversion.
    const qint64 whole = seconds > 0 && std::isfinite(seconds) ? qint64(std::llround(std::floor(seconds))) : 0;
    return minutesSecondsText(whole);
}

void RecordingListModel::bundleChanged(const QString& bundle, int role)
{
    // The result of an inspection can arrive after its bundle has left the list; there is then no
    // row to report.
    const int r = row(bundle);
    if (r < 0)
        return;
    const QModelIndex changed = index(r);
    // The duration also appears in its text and in the accessible text, so all three roles are
    // reported; otherwise a view could keep showing the old text.
    if (role == DurationRole)
        emit dataChanged(changed, changed, {DurationRole, DurationTextRole, Qt::AccessibleTextRole});
    else
        emit dataChanged(changed, changed, {role});
}

RecordingFilterModel::RecordingFilterModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void RecordingFilterModel::setSearch(const QString& search)
{
    if (m_search == search)
        return;
    m_search = search;
    // Has the filter judge the rows again; without it the old search's result would stay.
    invalidateFilter();
}

bool RecordingFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QString name = sourceModel()->index(sourceRow, 0, sourceParent).data(Qt::DisplayRole).toString();
    return RecordingLibrary::matches(name, m_search);
}

} // namespace orlentis
