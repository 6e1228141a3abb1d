// The free-up-space page: the home volume, the cleanup categories with their
// sizes and checkboxes, the large files of the home folder, the clean-up bar
// and, before anything is removed, a confirmation. Everything it shows is
// read from the tool's model; the rules live in FreeUpSpacePage.
#pragma once

#include "FreeUpSpacePage.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace orlentis {

class FullDiskAccessNote;
class RowStackView;

class FreeUpSpaceView : public QWidget {
    Q_OBJECT

public:
    FreeUpSpaceView(JobEngine& engine, FreeUpSpaceModel& model, QWidget* parent = nullptr);
    ~FreeUpSpaceView() override;

    FreeUpSpacePage& page() const { return *m_page; }
    // The open confirmation dialog, if any.
    QMessageBox* confirmationDialog() const { return m_dialog; }
    // Tests replace the file manager.
    void setRevealer(std::function<void(const QStringList&)> revealer) { m_reveal = std::move(revealer); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The parts of one category row that change with the model.
    struct CategoryRow {
        QCheckBox* check = nullptr;
        QLabel* accessNote = nullptr;
        QLabel* size = nullptr;
        QToolButton* reveal = nullptr;
    };

    void refresh();
    // After a refresh: keeps the focus on the page when `had`, the control
    // that had it, went away, and gives it back once it returns.
    void keepFocus(QWidget* had, QWidget* shown);
    void followJob();
    void showVolume();
    void showResultSummary();
    void showHeader();
    void showCategories();
    void showLargeFiles();
    void showCleanUpBar();
    void showConfirmation();
    QWidget* makeEmptyState();
    QWidget* makeResults();
    QWidget* makeResultSummary(const CleanupResult& result);
    QWidget* makeCategoriesHeader();
    QWidget* makeCategoryList();
    QWidget* makeCategoryRow(const CleanupCategory& category);
    QWidget* makeLargeFilesSection();
    QWidget* makeLargeFileRow(const DiskNode& node, QWidget* parent);
    QWidget* makeCleanUpBar();

    FreeUpSpacePage* m_page;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QVBoxLayout* m_volumeSlot = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_results = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_summarySlot = nullptr;
    QProgressBar* m_activity = nullptr;
    QLabel* m_filesChecked = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_scanAgain = nullptr;
    FullDiskAccessNote* m_unreadableNote = nullptr;
    QLabel* m_leftOutNote = nullptr;
    QLabel* m_mountsNote = nullptr;
    QList<CategoryRow> m_categoryRows;
    QLabel* m_looking = nullptr;
    QLabel* m_noLargeFiles = nullptr;
    QLabel* m_caution = nullptr;
    QWidget* m_largeCard = nullptr;
    RowStackView* m_largeRows = nullptr;
    QProgressBar* m_jobProgress = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_selected = nullptr;
    QPushButton* m_cleanUp = nullptr;
    QPointer<QMessageBox> m_dialog;
    QPointer<Job> m_followedJob;
    bool m_scanning = false;
    // The control lent the focus while the one that had it is away, and
    // that one (none: the first control that can take it).
    QPointer<QWidget> m_focusHolder;
    QPointer<QWidget> m_focusOwner;
    std::function<void(const QStringList&)> m_reveal;
};

} // namespace orlentis
