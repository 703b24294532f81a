/*
 * Shared pieces of the search pages: a scope guard that shuts controls during a long call, an
 * event pump, an error text and a builder for the history panel. Pumped events include clicks and
 * keys, so code calling keepEvents needs the guard around it to keep a second run from starting.
 */
#include "app/pagewidgets.h"

#include "platform/virtualtree.h"
#include "platform/widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace pagewidgets {

Beschaeftigt::Beschaeftigt(bool &busy, std::initializer_list<QWidget *> widgets) : m_busy(busy), m_wasBusy(busy)
{
    m_busy = true;
    // Read before the loop, since disabling the focused widget takes the focus from it.
    m_focus = QApplication::focusWidget();
    for (QWidget *w : widgets) {
        // Widgets already disabled are not noted, so the destructor leaves shut what an outer
        // guard or the page itself had shut.
        if (w->isEnabled()) {
            w->setEnabled(false);
            m_disabled << w;
        }
    }
}

Beschaeftigt::~Beschaeftigt()
{
    // Enabling comes before the focus test below, which a disabled widget would fail.
    for (QWidget *w : std::as_const(m_disabled))
        w->setEnabled(true);
    if (m_focus && m_focus->isEnabled() && m_focus->isVisible())
        m_focus->setFocus();
    // A call nested in a running one leaves that one busy.
    m_busy = m_wasBusy;
}

QString unvorhergesehen()
{
    return QStringLiteral("Es ist ein unvorhergesehender Fehler aufgetreten.\r\nBitte setzen sie sich mit unserem "
                          "Kundensupport in Verbindung!");
}

void keepEvents()
{
    QCoreApplication::processEvents();
}

Suchverlauf suchverlaufBauen(QWidget *panel, const QString &labelName, const QString &listName, QObject *filter)
{
    panel->setFixedWidth(180);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    auto *titel = new QHBoxLayout;
    titel->addWidget(new QLabel(QStringLiteral("<b>Suchverlauf</b>"), panel), 1);
    Suchverlauf s;
    s.loeschen = widgets::makeLabel(labelName, QStringLiteral("[x]"), panel);
    s.loeschen->setToolTip(QStringLiteral("Verlauf löschen"));
    s.loeschen->setCursor(Qt::PointingHandCursor);
    s.loeschen->installEventFilter(filter);
    titel->addWidget(s.loeschen);
    v->addLayout(titel);
    s.liste =
        widgets::makeList(listName, {QString(), QStringLiteral("Begriff"), QStringLiteral("ID")}, {40, 107, 10}, panel);
    // The row id only finds the search again; the term takes the room.
    s.liste->header()->hideSection(2);
    s.liste->setColumnsFitContent(true);
    // Mouse events of an item view arrive at its viewport, so a filter on the list itself would
    // miss the clicks.
    s.liste->viewport()->installEventFilter(filter);
    v->addWidget(s.liste);
    return s;
}

} // namespace pagewidgets
