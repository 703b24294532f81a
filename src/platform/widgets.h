#pragma once
// What the windows build alike: controls named as the forms name them (`objectName`, which tests and the rights
// look up), fields that only show a value, lists with their column heads, password fields.
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QWidget;
class VirtualTree;

namespace widgets {

template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// A field that shows a value the user cannot change.
QLineEdit *readOnlyEdit(const QString &name, const QString &text = QString(), QWidget *parent = nullptr);

// A list with its column heads; `widths` sets the widths of the first columns.
VirtualTree *makeList(const QString &name, const QStringList &captions, const QList<int> &widths = {},
                      QWidget *parent = nullptr);

QLabel *makeLabel(const QString &name, const QString &text, QWidget *parent = nullptr);

// Password fields: every character shows as "*", whatever a style would draw in its place (Fusion draws "●").
void makePasswordField(QLineEdit *edit);

// The width a window needs for its whole title in the title bar: the title as the window manager shows it (with
// " — " and the program's display name), in bold, beside the icon and the three buttons.
int titleWidth(const QWidget *window);
// The same for a title as it stands.
int titleBarWidth(const QString &title);
// From now on every dialog of the application opens at least as wide as its title needs ("Druckoptionen — …",
// "Login — …"), however little its controls need; programs with windows call it once.
void keepTitlesWhole();
// The window keeps the size it opens with (its title's room included): a window manager then offers no handle to
// resize it and no maximise button, as a larger form would only show more empty space.
void keepOpeningSize(QWidget *window);

} // namespace widgets
