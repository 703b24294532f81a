/*
 * Builds and colours the lists, result boxes and number fields of the audit windows. A list comes
 * from liste and is sized by spaltenBreiten once its headers are set, while PruefungFarbe colours
 * its rows through a check callback as cells are drawn. The callback and setErgebnis use the same
 * two words, "ok" and "fe"; any other text means no colour.
 */
#include "audit/auditwidgets.h"

#include "app/maindata.h"
#include "platform/dialogs.h"
#include "platform/virtualtree.h"
#include "platform/widgets.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QStyle>

namespace auditwidgets {

VirtualTree *liste(const char *name, const QStringList &headers)
{
    auto *t = widgets::makeList(QLatin1String(name), headers);
    t->setRootIsDecorated(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setAlternatingRowColors(true);
    t->header()->setSectionsClickable(true);
    t->header()->setDefaultSectionSize(96);
    return t;
}

// Each width starts from the head text plus margins. With the default of 96, a plain column whose
// head needs 70 pixels gets 96, or 70 when `mindestens` is false; a date column ignores the
// default.
void spaltenBreiten(VirtualTree *t, const QList<int> &datumSpalten, bool mindestens)
{
    QHeaderView *h = t->header();
    const QFontMetrics kopf(h->font());
    const QFontMetrics zeile(t->font());
    const int rand = 2 * t->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) + 6;
    const int datum = zeile.horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + rand + 4;
    for (int c = 0; c < h->count(); ++c) {
        int w = kopf.horizontalAdvance(t->model()->headerData(c, Qt::Horizontal).toString()) + rand;
        if (datumSpalten.contains(c))
            w = qMax(w, datum);
        else if (mindestens)
            w = qMax(w, h->defaultSectionSize());
        h->resizeSection(c, w);
    }
}

void setErgebnis(QLineEdit *box, const QString &ergebnis)
{
    box->setText(ergebnis);
    // The empty sheet for other results removes the colour an earlier result left in the box.
    box->setStyleSheet(ergebnis == QLatin1String("ok")   ? QStringLiteral("color: #1a8a2a; font-weight: bold;")
                       : ergebnis == QLatin1String("fe") ? QStringLiteral("color: #c8281e; font-weight: bold;")
                                                         : QString());
}

void fehler(const QString &was, const QString &text)
{
    dlg::error(was + QStringLiteral("\n\n") + text);
}

bool hauptOffen()
{
    return QSqlDatabase::database(conn::Main, false).isOpen();
}

PruefungFarbe::PruefungFarbe(VirtualTree *tree, std::function<QString(VNode *)> pruefung)
    : QStyledItemDelegate(tree), m_tree(tree), m_pruefung(std::move(pruefung))
{
}

void PruefungFarbe::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base class fills the option from the model, so it must run before the changes below.
    QStyledItemDelegate::initStyleOption(option, index);
    const QString ergebnis = m_pruefung(m_tree->treeModel()->nodeOf(index));
    option->palette.setColor(QPalette::Text, Qt::black);
    option->palette.setColor(QPalette::HighlightedText, Qt::black);
    const bool fe = ergebnis == QLatin1String("fe");
    if (!fe && ergebnis != QLatin1String("ok"))
        return;
    // A selected row keeps its colour, a shade darker, instead of the highlight that hides it.
    const bool gewaehlt = option->state & QStyle::State_Selected;
    // `gewaehlt` must be read before this; with the bit still set, the style would paint its
    // highlight over the brush.
    option->state &= ~QStyle::State_Selected;
    if (fe)
        option->backgroundBrush = gewaehlt ? QColor(0xF2, 0xAE, 0xAE) : QColor(0xFF, 0xDD, 0xDD);
    else
        option->backgroundBrush = gewaehlt ? QColor(0xA6, 0xE2, 0xA6) : QColor(0xDD, 0xFF, 0xDD);
}

QValidator::State ZiffernBis::validate(QString &input, int &) const
{
    // The box checks the text it goes back to as well before it says that it refused one: only a refusal sets or
    // clears the reason.
    qint64 wert = 0;
    // With a maximum of 32767, "3276" passes and "32768" is refused with m_zuGross set. Checking
    // after each digit stops a long paste before `wert` outgrows an integer column's range by
    // much. An empty text passes.
    for (const QChar c : input) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            m_zuGross = false;
            return Invalid;
        }
        wert = wert * 10 + (c.unicode() - '0');
        if (wert > m_hoechstens) {
            m_zuGross = true;
            return Invalid;
        }
    }
    return Acceptable;
}

bool ZiffernBis::zuGrossAbgewiesen() const
{
    const bool z = m_zuGross;
    m_zuGross = false;
    return z;
}

} // namespace auditwidgets
