#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace dlg {
namespace {

QPointer<QWidget> g_parent;

class WidgetBackend : public Backend {
public:
    Answer message(Kind kind, const QString &heading, const QString &text, Buttons buttons) override
    {
        QMessageBox box(g_parent ? g_parent.data() : QApplication::activeWindow());
        box.setWindowTitle(QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Trusvik-Quendal")
                                                                             : QApplication::applicationDisplayName());
        switch (kind) {
        case Kind::Information: box.setIcon(QMessageBox::Information); break;
        case Kind::Warning: box.setIcon(QMessageBox::Warning); break;
        case Kind::Error: box.setIcon(QMessageBox::Critical); break;
        case Kind::Confirmation: box.setIcon(QMessageBox::Question); break;
        }
        if (heading.isEmpty()) {
            box.setText(text);
        } else {
            box.setText(QStringLiteral("<b>%1</b>").arg(heading.toHtmlEscaped()));
            box.setInformativeText(text);
        }
        QPushButton *yes = nullptr, *no = nullptr, *cancel = nullptr, *ok = nullptr;
        switch (buttons) {
        case Buttons::Ok: ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole); break;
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

Backend *realBackend()
{
    static WidgetBackend backend;
    return &backend;
}

Backend *g_backend = nullptr;

Backend *current()
{
    return g_backend ? g_backend : realBackend();
}

} // namespace

Backend *setBackend(Backend *backend)
{
    Backend *previous = g_backend;
    g_backend = backend;
    return previous;
}

void setParentWindow(QWidget *parent)
{
    g_parent = parent;
}

void info(const QString &text)
{
    current()->message(Kind::Information, QString(), text, Buttons::Ok);
}

void warning(const QString &text)
{
    current()->message(Kind::Warning, QString(), text, Buttons::Ok);
}

void error(const QString &text)
{
    current()->message(Kind::Error, QString(), text, Buttons::Ok);
}

bool confirm(const QString &text, Kind kind)
{
    return current()->message(kind, QString(), text, Buttons::YesNo) == Answer::Yes;
}

Answer ask(const QString &text, Buttons buttons, Kind kind)
{
    return current()->message(kind, QString(), text, buttons);
}

void task(const QString &heading, const QString &text, Kind kind)
{
    current()->message(kind, heading, text, Buttons::Ok);
}

QString openFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return current()->openFileName(caption, dir, filter);
}

QString saveFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return current()->saveFileName(caption, dir, filter);
}

QString directory(const QString &caption, const QString &dir)
{
    return current()->directory(caption, dir);
}

} // namespace dlg
