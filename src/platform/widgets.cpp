#include "platform/widgets.h"

#include "platform/virtualtree.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace widgets {

QLineEdit *readOnlyEdit(const QString &name, const QString &text, QWidget *parent)
{
    auto *e = named(new QLineEdit(text, parent), name);
    e->setReadOnly(true);
    return e;
}

VirtualTree *makeList(const QString &name, const QStringList &captions, const QList<int> &widths, QWidget *parent)
{
    auto *t = named(new VirtualTree(parent), name);
    t->setHeaders(captions);
    for (int i = 0; i < widths.size(); ++i)
        t->setColumnWidth(i, widths[i]);
    return t;
}

QLabel *makeLabel(const QString &name, const QString &text, QWidget *parent)
{
    return named(new QLabel(text, parent), name);
}

void makePasswordField(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // The style sheet's property reaches the field whatever style the program has set; 42 is "*".
    edit->setStyleSheet(edit->styleSheet() + QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

int titleWidth(const QWidget *window)
{
    QString title = window->windowTitle();
    const QString program = QGuiApplication::applicationDisplayName();
    if (title.isEmpty())
        title = program;
    else if (!program.isEmpty() && !title.contains(program))
        title += QStringLiteral(" \u2014 ") + program;
    return titleBarWidth(title);
}

int titleBarWidth(const QString &title)
{
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    // Beside the title the window manager's bar holds the window's icon and three buttons with their gaps.
    return QFontMetrics(bold).horizontalAdvance(title) + 140;
}

namespace {

// Widens a dialog before it appears, so that the window manager has room for its whole title; the dialog stays
// centred where Qt placed it.
class TitleRoom : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        // A message box sizes itself in its own show handler, its title included.
        if (!dialog || !dialog->isWindow() || qobject_cast<QMessageBox *>(dialog))
            return false;
        const int needed = titleWidth(dialog);
        const QRect before = dialog->geometry();
        const bool moved = dialog->testAttribute(Qt::WA_Moved);
        if (dialog->maximumWidth() < needed)
            dialog->setMaximumWidth(needed);
        if (dialog->minimumWidth() < needed)
            dialog->setMinimumWidth(needed);
        if (before.width() < needed) {
            dialog->setGeometry(before.x() + before.width() / 2 - needed / 2, before.y(), needed, before.height());
            dialog->setAttribute(Qt::WA_Moved, moved);
        }
        return false;
    }
};

// Fixes a window at its size as it is shown, after the room for its title was given.
class OpeningSize : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            if (auto *window = static_cast<QWidget *>(watched); window->isWindow())
                window->setFixedSize(window->size());
        return false;
    }
};

} // namespace

void keepOpeningSize(QWidget *window)
{
    window->installEventFilter(new OpeningSize(window));
}

void keepTitlesWhole()
{
    static QPointer<TitleRoom> room;
    if (room || !qApp)
        return;
    room = new TitleRoom(qApp);
    qApp->installEventFilter(room);
}

} // namespace widgets
