// The program's look: every highlighted entry stays readable (its text stands out from the highlight), and every
// button of quendal's windows shows its whole caption.
#include "app/visualstyle.h"
#include "platform/paths.h"
#include "quendal/quendal.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>

namespace {

int lightness(QRgb c)
{
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// Pixels of the area whose lightness lies far from that of the area's most frequent colour (its background):
// the strokes of a text that can be read on it.
int readablePixels(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    int strokes = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (qAbs(lightness(it.key()) - lightness(background)) > 90)
            strokes += it.value();
    return strokes;
}

// The narrowest the button's layout can make it: a width it was given, or else the least its style asks for.
int narrowest(const QWidget *w)
{
    if (w->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed && w->minimumWidth() == 0)
        return qMin(w->sizeHint().width(), w->maximumWidth());
    return w->minimumWidth() > 0 ? w->minimumWidth() : qMin(w->minimumSizeHint().width(), w->maximumWidth());
}

// Why the caption does not fit into the narrowest width, or "" when it does.
QString captionCut(const QAbstractButton *b)
{
    const int width = narrowest(b);
    if (const auto *tool = qobject_cast<const QToolButton *>(b))
        return width >= tool->sizeHint().width()
                   ? QString()
                   : QStringLiteral("%1 of %2 pixels").arg(width).arg(tool->sizeHint().width());
    QStyleOptionButton o;
    o.initFrom(b);
    o.text = b->text();
    o.rect = QRect(0, 0, width, b->height());
    const int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b).width() -
                     (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
    const int text = b->fontMetrics().size(Qt::TextShowMnemonic, b->text()).width();
    return room >= text ? QString() : QStringLiteral("%1 pixels of room for %2").arg(room).arg(text);
}

// Every window and page of quendal as the program creates them, in a program folder of their own.
struct Windows {
    QTemporaryDir dir;
    const bool inFolder = (paths::setProgramFolder(dir.path()), true);
    Quendal q;
    ~Windows() { paths::setProgramFolder(QString()); }
};

} // namespace

class TestVisualStyle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(visualstyle::set(ClearDayStyle::styleName())); }

    void highlightedEntryReadable_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("drop-down list") << "combo";
        QTest::newRow("editable drop-down list") << "editable combo";
        QTest::newRow("menu") << "menu";
        QTest::newRow("list row") << "list";
    }

    // The entry under the mouse (or the selected one) is drawn with a text that differs from its highlight.
    void highlightedEntryReadable()
    {
        QFETCH(QString, control);
        const QStringList entries = {QStringLiteral("Hauptkasse"), QStringLiteral("Zweigstelle Nord"),
                                     QStringLiteral("Datenannahmestelle")};
        QImage image;
        QRect area;
        std::unique_ptr<QWidget> owner;
        if (control.endsWith(QLatin1String("combo"))) {
            auto *box = new QComboBox;
            owner.reset(box);
            box->setEditable(control.startsWith(QLatin1String("editable")));
            box->addItems(entries);
            box->show();
            box->showPopup();
            QAbstractItemView *view = box->view();
            const QModelIndex hovered = view->model()->index(1, 0);
            view->setCurrentIndex(hovered);
            QCoreApplication::processEvents();
            image = view->viewport()->grab().toImage();
            area = view->visualRect(hovered);
            box->hidePopup();
        } else if (control == QLatin1String("menu")) {
            auto *menu = new QMenu;
            owner.reset(menu);
            for (const QString &e : entries)
                menu->addAction(e);
            menu->popup(QPoint(10, 10));
            menu->setActiveAction(menu->actions().at(1));
            QCoreApplication::processEvents();
            image = menu->grab().toImage();
            area = menu->actionGeometry(menu->actions().at(1));
        } else {
            auto *tree = new QTreeView;
            owner.reset(tree);
            auto *model = new QStandardItemModel(tree);
            for (const QString &e : entries)
                model->appendRow(new QStandardItem(e));
            tree->setModel(model);
            tree->resize(300, 200);
            tree->show();
            tree->setCurrentIndex(model->index(1, 0));
            QCoreApplication::processEvents();
            image = tree->viewport()->grab().toImage();
            area = tree->visualRect(model->index(1, 0));
        }
        // Inside the frame some styles draw around the highlight.
        area.adjust(2, 2, -2, -2);
        QVERIFY(!area.isEmpty());
        QVERIFY2(readablePixels(image, area) >= 60,
                 qPrintable(QStringLiteral("%1 pixels stand out").arg(readablePixels(image, area))));
    }

    // Every password field of quendal, drawn with the program's style as the user sees it, draws a "*" for each
    // character: the same picture as a plain field holding "******". The dialogs are shown on the screen (the login
    // dialog's field among them); the main window's pages are drawn without showing the program.
    void passwordFieldsShowStars()
    {
        Windows windows;
        QList<QPointer<QLineEdit>> fields;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *field = qobject_cast<QLineEdit *>(w); field && field->echoMode() == QLineEdit::Password)
                fields << field;
        QStringList names, shown;
        for (const QPointer<QLineEdit> &field : std::as_const(fields)) {
            QVERIFY(field);
            names << field->objectName();
            field->setText(QStringLiteral("Geheim"));
            QWidget *window = field->window();
            if (qobject_cast<QDialog *>(window)) {
                window->show();
                QVERIFY(QTest::qWaitForWindowExposed(window));
                if (field->isVisible())
                    shown << field->objectName();
            }
            QCOMPARE(field->displayText(), QStringLiteral("******"));
            const QImage drawn = field->grab().toImage();
            QLineEdit plain(field->parentWidget());
            plain.setStyleSheet(field->styleSheet());
            plain.setGeometry(field->geometry());
            plain.setText(QStringLiteral("******"));
            if (field->isVisible())
                plain.show();
            QCOMPARE(drawn, plain.grab().toImage());
            if (qobject_cast<QDialog *>(window))
                window->hide();
        }
        names.sort();
        QVERIFY2(names.contains(QStringLiteral("txt_Passwort")), qPrintable(names.join(QLatin1Char(' '))));
        QVERIFY2(shown.contains(QStringLiteral("txt_Passwort")), qPrintable(shown.join(QLatin1Char(' '))));
    }

    // Every button of every window and page has room for its caption, the narrow ones beside a field included.
    void buttonCaptionsFit()
    {
        Windows windows;
        QStringList cut;
        int buttons = 0;
        for (QWidget *w : QApplication::allWidgets()) {
            auto *b = qobject_cast<QAbstractButton *>(w);
            if (!b || b->text().isEmpty() || !(qobject_cast<QPushButton *>(b) || qobject_cast<QToolButton *>(b)))
                continue;
            ++buttons;
            const QString why = captionCut(b);
            if (!why.isEmpty())
                cut << QStringLiteral("%1 \"%2\": %3").arg(b->objectName(), b->text(), why);
        }
        QVERIFY(buttons > 50);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    // Every column head of the lists shows its whole caption ("Computername", not "Computernam"); the last column,
    // which takes the rest of the list's width, is left out.
    void columnHeadsFit()
    {
        Windows windows;
        QStringList cut;
        int heads = 0;
        for (QWidget *w : QApplication::allWidgets()) {
            auto *header = qobject_cast<QHeaderView *>(w);
            if (!header || header->orientation() != Qt::Horizontal || !header->model())
                continue;
            auto *view = qobject_cast<QAbstractItemView *>(header->parentWidget());
            if (!view || header->isHidden())
                continue;
            view->ensurePolished(); // as its first showing does
            for (int visual = 0; visual < header->count(); ++visual) {
                const int column = header->logicalIndex(visual);
                const QString caption = header->model()->headerData(column, Qt::Horizontal).toString();
                if (caption.isEmpty() || header->isSectionHidden(column) ||
                    (header->stretchLastSection() && visual == header->count() - 1))
                    continue;
                ++heads;
                if (header->sectionSize(column) < header->sectionSizeHint(column))
                    cut << QStringLiteral("%1 \"%2\": %3 of %4 pixels")
                               .arg(view->objectName(), caption)
                               .arg(header->sectionSize(column))
                               .arg(header->sectionSizeHint(column));
            }
        }
        QVERIFY(heads > 50);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestVisualStyle)
#include "tst_visualstyle.moc"
