// Qt's own dialogs (file picker, print dialog and preview) speak German once the program's dialogs are installed,
// and the program's message boxes are wide enough for their title and their text.
#include "platform/widgetdialogs.h"
#include "platform/widgets.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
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
};

QTEST_MAIN(TestWidgetDialogs)
#include "tst_widgetdialogs.moc"
