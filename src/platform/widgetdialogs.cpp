#include "platform/widgetdialogs.h"

#include "platform/widgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>

namespace dlg {
namespace {

QPointer<QWidget> g_parent;
// Qt's own limit for a message box before it wraps the text.
constexpr int kWrapWidth = 500;

// Qt sizes a message box to its first text and gives the frame no more than a narrow allowance for the title: with
// a short message the window manager cuts the title ("Trusv... ndal"), and the explanation below a heading breaks
// after every few words. A spacer across the box asks for the width the title needs beside the frame's buttons,
// and for the longest line of the explanation, up to the width where Qt itself starts to wrap.
void widenToText(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const int titleWidth = widgets::titleBarWidth(box.windowTitle());
    int textWidth = 0;
    const QFontMetrics textMetrics(box.font());
    for (const QString &line : box.informativeText().split(QLatin1Char('\n')))
        textWidth = qMax(textWidth, textMetrics.horizontalAdvance(line.trimmed()));
    // Beside the text stands the icon; the text column starts after it.
    const int iconWidth = box.iconPixmap().isNull() ? 0 : qRound(box.iconPixmap().deviceIndependentSize().width()) + 20;
    const int width = qMax(titleWidth, qMin(textWidth + iconWidth, kWrapWidth));
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// Qt's file dialog writes the dates and sizes of its list in the system's locale, English on a workstation whose
// session is not German ("14 Dec 2025 06:53:10", "1.75 MiB"), and sizes the columns for English texts: the list
// shows them as a German user reads them.
class GermanFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != SizeColumn && index.column() != DateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale german(QLocale::German, QLocale::Germany);
        if (index.column() == DateColumn)
            return german.toString(files->lastModified(source), QStringLiteral("dd.MM.yyyy HH:mm"));
        return files->isDir(source) ? QString() : german.formattedDataSize(files->size(source));
    }
    static constexpr int SizeColumn = 1;
    static constexpr int DateColumn = 3;
};

// Gives each of Qt's own file dialogs the German columns as it opens, wide enough for what they show once its folder
// is read; a column the user made wider stays so.
class GermanFileDialogs : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = event->type() == QEvent::Show ? qobject_cast<QFileDialog *>(watched) : nullptr;
        auto *tree = dialog ? dialog->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
        // A dialog with a model of its own (or ours already) is left as it is.
        if (!tree || dialog->proxyModel())
            return false;
        // The dialog's own columns as the user left them (its settings): a new model would reset them.
        const QByteArray columns = tree->header()->saveState();
        dialog->setProxyModel(new GermanFileColumns(dialog));
        tree->header()->restoreState(columns);
        // The list fills while the folder is read, and the types come after the names: the columns are fitted
        // once what came has been laid out, not for every file.
        auto *fitting = new QTimer(tree);
        fitting->setSingleShot(true);
        fitting->setInterval(0);
        connect(fitting, &QTimer::timeout, tree, [tree, dialog] {
            const QAbstractItemView *view = tree;
            for (int column = 1; column < tree->header()->count(); ++column)
                if (!tree->header()->isSectionHidden(column))
                    tree->header()->resizeSection(
                        column, std::max({tree->header()->sectionSize(column), view->sizeHintForColumn(column),
                                          tree->header()->sectionSizeHint(column)}));
            // The dialog grows, as far as its screen has room, until the list shows every column whole.
            const int missing = tree->header()->length() - tree->viewport()->width();
            const QScreen *screen = dialog->screen();
            const int room = screen ? screen->availableGeometry().width() - dialog->frameGeometry().width() : 0;
            if (tree->isVisible() && missing > 0 && room > 0)
                dialog->resize(dialog->width() + std::min(missing, room), dialog->height());
        });
        const auto fit = [fitting] { fitting->start(); };
        QAbstractItemModel *list = dialog->proxyModel();
        connect(list, &QAbstractItemModel::rowsInserted, fitting, fit);
        connect(list, &QAbstractItemModel::dataChanged, fitting, fit);
        connect(list, &QAbstractItemModel::layoutChanged, fitting, fit);
        connect(list, &QAbstractItemModel::modelReset, fitting, fit);
        fit();
        return false;
    }
};

class WidgetBackend : public Backend {
public:
    Answer message(Kind kind, const QString &heading, const QString &text, Buttons buttons) override
    {
        QMessageBox box(g_parent ? g_parent.data() : QApplication::activeWindow());
        box.setWindowTitle(QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Trusvik-Quendal")
                                                                            : QApplication::applicationDisplayName());
        switch (kind) {
        case Kind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Kind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Kind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case Kind::Confirmation:
            box.setIcon(QMessageBox::Question);
            break;
        }
        if (heading.isEmpty()) {
            box.setText(text);
        } else {
            box.setText(QStringLiteral("<b>%1</b>").arg(heading.toHtmlEscaped()));
            box.setInformativeText(text);
        }
        QPushButton *yes = nullptr, *no = nullptr, *cancel = nullptr, *ok = nullptr;
        switch (buttons) {
        case Buttons::Ok:
            ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            break;
        case Buttons::OkCancel:
            ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
            break;
        case Buttons::YesNoCancel:
            yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
            no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
            cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
            break;
        case Buttons::YesNo:
            yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
            no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
            box.setEscapeButton(no);
            break;
        }
        widenToText(box);
        box.exec();
        QAbstractButton *clicked = box.clickedButton();
        if (clicked && clicked == yes)
            return Answer::Yes;
        if (clicked && clicked == no)
            return Answer::No;
        if (clicked && clicked == ok)
            return Answer::Ok;
        if (cancel)
            return Answer::Cancel;
        return no ? Answer::No : Answer::Ok;
    }
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override
    {
        return QFileDialog::getOpenFileName(g_parent, caption, dir, filter);
    }
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter) override
    {
        return QFileDialog::getSaveFileName(g_parent, caption, dir, filter);
    }
    QString directory(const QString &caption, const QString &dir) override
    {
        return QFileDialog::getExistingDirectory(g_parent, caption, dir);
    }
};

} // namespace

void useWidgetDialogs()
{
    static WidgetBackend backend;
    setProgramBackend(&backend);
    widgets::keepTitlesWhole();
    // Qt's own dialogs format numbers, dates and the names of file types in the default locale, which follows the
    // system's: a workstation whose session is not German would show them in English beside German words.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    static QPointer<GermanFileDialogs> fileDialogs;
    if (!fileDialogs && qApp) {
        fileDialogs = new GermanFileDialogs(qApp);
        qApp->installEventFilter(fileDialogs);
    }
    // Without the translations (package qt6-translations-l10n) Qt's dialogs stay English; nothing else changes.
    static QTranslator qtTexts;
    if (qtTexts.isEmpty() &&
        qtTexts.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
}

void setParentWindow(QWidget *parent)
{
    g_parent = parent;
}

} // namespace dlg
