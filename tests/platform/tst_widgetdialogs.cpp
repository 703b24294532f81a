// Qt's own dialogs (file picker, print dialog and preview) speak German once the program's dialogs are installed.
#include "platform/widgetdialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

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
};

QTEST_MAIN(TestWidgetDialogs)
#include "tst_widgetdialogs.moc"
