#include "platform/widgets.h"

#include "platform/virtualtree.h"

#include <QLabel>
#include <QLineEdit>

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

} // namespace widgets
