// Qt's own dialogs (file picker, print dialog and preview) speak German once the program's dialogs are installed,
// and the program's message boxes are wide enough for their title and their text.
#include "platform/widgetdialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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
};

QTEST_MAIN(TestWidgetDialogs)
#include "tst_widgetdialogs.moc"
