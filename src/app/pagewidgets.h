#pragma once
// What the search pages build alike: the search history beside their tabs, radios whose handler runs on
// selection, and the message of a failure nobody foresaw.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRadioButton>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;
class VirtualTree;

namespace pagewidgets {

// While a search or load runs the window keeps painting, but nothing that would start a second one takes input:
// `busy` is set and the enabled ones of `widgets` are shut until the guard ends, and the focus goes back.
class Beschaeftigt {
public:
    Beschaeftigt(bool &busy, std::initializer_list<QWidget *> widgets);
    ~Beschaeftigt();
    Beschaeftigt(const Beschaeftigt &) = delete;
    Beschaeftigt &operator=(const Beschaeftigt &) = delete;

private:
    bool &m_busy;
    bool m_wasBusy;
    QList<QWidget *> m_disabled;
    QPointer<QWidget> m_focus;
};

QString unvorhergesehen();

// Lets the window paint and take the events that came in meanwhile.
void keepEvents();

struct Suchverlauf {
    QLabel *loeschen;   // "[x]": empties the history
    VirtualTree *liste; // term and id of each stored search
};

// The search history in `panel`: its heading with the label that empties it, and the list below. `filter` sees the
// clicks on the label and in the list.
Suchverlauf suchverlaufBauen(QWidget *panel, const QString &labelName, const QString &listName, QObject *filter);

// Like the form's radios: the handler runs when the radio becomes selected, by the user or by code.
template <class Page> void beiAuswahl(QRadioButton *radio, Page *page, void (Page::*handler)())
{
    QObject::connect(radio, &QRadioButton::toggled, page, [page, handler](bool on) {
        if (on)
            (page->*handler)();
    });
}

} // namespace pagewidgets
