// Qt's own dialogs (file picker, print dialog and preview) speak German once the program's dialogs are installed,
// and the program's message boxes are wide enough for their title and their text.
#include "platform/widgetdialogs.h"
#include "platform/widgets.h"
#include "waitfor.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

class TestWidgetDialogs : public QObject {
    Q_OBJECT
private slots:
    void qtDialogsInGerman()
    {
        QCOMPARE(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(),
                 QStringLiteral("Cancel"));
        dlg::useWidgetDialogs();
        dlg::useWidgetDialogs(); // a second call installs nothing twice
        QCOMPARE(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(),
                 QStringLiteral("Abbrechen"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Suchen in:"));
    }

    void messageBoxFitsItsText_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("text");
        QTest::newRow("heading and explanation") << "Kein Suchbegriff"
                                                 << "Bitte geben Sie einen Suchbegriff ein.";
        QTest::newRow("short text") << QString() << "Erledigt.";
    }

    // A short message still leaves the title room beside the frame's buttons, and an explanation below its heading
    // stays on one line.
    void messageBoxFitsItsText()
    {
        QFETCH(QString, heading);
        QFETCH(QString, text);
        dlg::useWidgetDialogs();
        QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal"));
        int width = 0, titleWidth = 0;
        bool explanationFits = false;
        QTimer::singleShot(0, qApp, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            width = box->width();
            QFont bold = QApplication::font("QMdiSubWindowTitleBar");
            bold.setBold(true);
            titleWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
            if (auto *l = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
                explanationFits = l->width() >= l->fontMetrics().horizontalAdvance(l->text());
            box->buttons().first()->click();
        });
        dlg::active()->message(dlg::Kind::Information, heading, text, dlg::Buttons::Ok);
        QVERIFY(width > 0);
        // The title bar holds the window's icon and three buttons beside the title.
        QVERIFY2(width >= titleWidth + 120,
                 qPrintable(QStringLiteral("%1 for a title of %2").arg(width).arg(titleWidth)));
        if (!heading.isEmpty())
            QVERIFY(explanationFits);
    }

    // A small dialog opens as wide as its whole title needs in the title bar ("Login — Trusvik-Quendal"), and stays
    // centred over its window.
    void dialogKeepsItsTitleWhole_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("login") << "Login";
        QTest::newRow("print options") << "Druckoptionen";
        QTest::newRow("user management") << "Benutzerverwaltung";
    }
    void dialogKeepsItsTitleWhole()
    {
        QFETCH(QString, title);
        dlg::useWidgetDialogs();
        QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal"));
        QWidget window;
        window.setGeometry(50, 50, 700, 500);
        window.show();
        QDialog dialog(&window);
        dialog.setWindowTitle(title);
        auto *l = new QVBoxLayout(&dialog);
        l->addWidget(new QPushButton(QStringLiteral("OK")));
        dialog.show();
        QCoreApplication::processEvents();
        QFont bold = QApplication::font("QMdiSubWindowTitleBar");
        bold.setBold(true);
        const int needed = QFontMetrics(bold).horizontalAdvance(title + QStringLiteral(" — Trusvik-Quendal")) + 140;
        QCOMPARE(widgets::titleWidth(&dialog), needed);
        QVERIFY2(dialog.width() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(dialog.width()).arg(needed)));
        QVERIFY2(
            qAbs(dialog.geometry().center().x() - window.geometry().center().x()) <= 2,
            qPrintable(
                QStringLiteral("%1 / %2").arg(dialog.geometry().center().x()).arg(window.geometry().center().x())));
        // A layout that shrinks the dialog later keeps the room.
        dialog.adjustSize();
        QVERIFY(dialog.width() >= needed);
    }

    // Qt's file dialog lists dates and sizes as a German user reads them, whatever the system's language, in
    // columns wide enough for them.
    void fileDialogListsInGerman()
    {
        dlg::useWidgetDialogs();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Liste der Ärzte.pdf"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(QByteArray(1536, 'x')), 1536);
            QVERIFY(f.flush());
            QVERIFY(f.setFileTime(QDateTime(QDate(2025, 12, 14), QTime(6, 53, 10)), QFileDevice::FileModificationTime));
        }
        QString date, size;
        QStringList cut;
        waitfor::When shown(
            QStringLiteral("the file in the dialog's list"),
            [] {
                auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                auto *tree = d ? d->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
                if (!tree || !tree->model() || tree->model()->rowCount(tree->rootIndex()) != 1)
                    return false;
                for (int column = 1; column < 4; ++column)
                    if (tree->model()->index(0, column, tree->rootIndex()).data().toString().isEmpty())
                        return false;
                return true;
            },
            [&] {
                auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                auto *tree = d->findChild<QTreeView *>(QStringLiteral("treeView"));
                // The columns are fitted to what came, from an event of their own.
                QVERIFY(waitfor::settled(d));
                const QModelIndex row = tree->model()->index(0, 0, tree->rootIndex());
                size = row.siblingAtColumn(1).data().toString();
                date = row.siblingAtColumn(3).data().toString();
                // The item's text is cut where it is wider than its column less the style's margin each side.
                const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
                for (int column = 1; column < 4; ++column) {
                    const QString text = row.siblingAtColumn(column).data().toString();
                    if (tree->header()->sectionSize(column) < tree->fontMetrics().horizontalAdvance(text) + 2 * margin)
                        cut << text;
                }
                // And the dialog is wide enough to show them all beside each other.
                if (tree->header()->length() > tree->viewport()->width())
                    cut << QStringLiteral("a list of %1 in a view of %2")
                               .arg(tree->header()->length())
                               .arg(tree->viewport()->width());
                d->reject();
            });
        dlg::openFileName(QStringLiteral("Öffnen"), dir.path());
        QVERIFY2(shown.done(), qPrintable(shown.why()));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        QCOMPARE(date, QStringLiteral("14.12.2025 06:53"));
        QCOMPARE(size, QStringLiteral("1,50 KiB"));
    }
};

QTEST_MAIN(TestWidgetDialogs)
#include "tst_widgetdialogs.moc"
