/*
 * Shows a print one page at a time in a dialog with page buttons, a page number box and a zoom
 * list. Buttons, number box and keys all go through zeigen, which clamps the page, updates the
 * controls and calls malen. malen renders the current page into a new image and puts it into the
 * label inside the scroll area; a change of zoom or of the viewport's size calls it directly. The
 * drucken callback, set by the owner, decides whether the dialog closes after a click on the print
 * button.
 */
#include "exports/druckvorschau.h"

#include "exports/report.h"
#include "platform/text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QPushButton *knopf(const QString &text, const char *name, const QString &tip = QString())
{
    auto *b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    // Push buttons in a dialog react to Enter by default; switched off, Enter in the page box does
    // not press one of them.
    b->setAutoDefault(false);
    return b;
}

// The zoom entries: a fixed scale, or 0 for the page's width, -1 for the whole page in the window.
const QList<std::pair<QString, double>> &zooms()
{
    static const QList<std::pair<QString, double>> z{
        {QStringLiteral("Seitenbreite"), 0}, {QStringLiteral("Ganze Seite"), -1}, {QStringLiteral("50 %"), 0.5},
        {QStringLiteral("75 %"), 0.75},      {QStringLiteral("100 %"), 1.0},      {QStringLiteral("150 %"), 1.5},
        {QStringLiteral("200 %"), 2.0}};
    return z;
}

} // namespace

Druckvorschau::Druckvorschau(std::shared_ptr<report::Druck> druck, QWidget *parent)
    : QDialog(parent), m_druck(std::move(druck))
{
    setObjectName(QStringLiteral("frm_Druckvorschau"));
    setWindowTitle(QStringLiteral("Druckvorschau"));
    auto *l = new QVBoxLayout(this);
    auto *leiste = new QHBoxLayout;
    btn_Drucken = knopf(QStringLiteral("Drucken..."), "btn_Drucken");
    btn_ErsteSeite = knopf(QStringLiteral("|<"), "btn_ErsteSeite", QStringLiteral("Erste Seite"));
    btn_VorigeSeite = knopf(QStringLiteral("<"), "btn_VorigeSeite", QStringLiteral("Vorige Seite"));
    btn_NaechsteSeite = knopf(QStringLiteral(">"), "btn_NaechsteSeite", QStringLiteral("Nächste Seite"));
    btn_LetzteSeite = knopf(QStringLiteral(">|"), "btn_LetzteSeite", QStringLiteral("Letzte Seite"));
    spn_Seite = new QSpinBox;
    spn_Seite->setObjectName(QStringLiteral("spn_Seite"));
    // A print without pages still gets the range 1 to 1, the same lower bound that zeigen clamps
    // to.
    spn_Seite->setRange(1, std::max(1, m_druck->seiten()));
    // valueChanged then comes only when the entry is finished, so typing 12 does not draw page 1
    // on the way.
    spn_Seite->setKeyboardTracking(false);
    lbl_Seiten = new QLabel(QStringLiteral("von %1").arg(text::count(m_druck->seiten())));
    lbl_Seiten->setObjectName(QStringLiteral("lbl_Seiten"));
    cmb_Zoom = new QComboBox;
    cmb_Zoom->setObjectName(QStringLiteral("cmb_Zoom"));
    // An entry's index here is its index in zooms(), by which malen and eventFilter find the
    // scale. The first entry added becomes the current one, so the preview opens at page width.
    for (const auto &z : zooms())
        cmb_Zoom->addItem(z.first);
    auto *schliessen = knopf(QStringLiteral("Schließen"), "btn_Schliessen");
    leiste->addWidget(btn_Drucken);
    leiste->addSpacing(16);
    leiste->addWidget(btn_ErsteSeite);
    leiste->addWidget(btn_VorigeSeite);
    leiste->addWidget(new QLabel(QStringLiteral("Seite")));
    leiste->addWidget(spn_Seite);
    leiste->addWidget(lbl_Seiten);
    leiste->addWidget(btn_NaechsteSeite);
    leiste->addWidget(btn_LetzteSeite);
    leiste->addSpacing(16);
    leiste->addWidget(cmb_Zoom);
    leiste->addStretch();
    leiste->addWidget(schliessen);
    l->addLayout(leiste);
    scr_Seite = new QScrollArea;
    scr_Seite->setObjectName(QStringLiteral("scr_Seite"));
    scr_Seite->setAlignment(Qt::AlignCenter);
    scr_Seite->setBackgroundRole(QPalette::Dark);
    img_Seite = new QLabel;
    img_Seite->setObjectName(QStringLiteral("img_Seite"));
    scr_Seite->setWidget(img_Seite);
    // The zooms that fit the page follow the room the page has, not the dialog: while the dialog opens, its size
    // comes before the scroll area's.
    scr_Seite->viewport()->installEventFilter(this);
    l->addWidget(scr_Seite, 1);

    connect(btn_ErsteSeite, &QPushButton::clicked, this, [this] { zeigen(1); });
    connect(btn_VorigeSeite, &QPushButton::clicked, this, [this] { zeigen(m_seite - 1); });
    connect(btn_NaechsteSeite, &QPushButton::clicked, this, [this] { zeigen(m_seite + 1); });
    connect(btn_LetzteSeite, &QPushButton::clicked, this, [this] { zeigen(m_druck->seiten()); });
    connect(spn_Seite, &QSpinBox::valueChanged, this, [this](int n) { zeigen(n); });
    connect(cmb_Zoom, &QComboBox::currentIndexChanged, this, [this] { malen(); });
    connect(schliessen, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_Drucken, &QPushButton::clicked, this, [this] {
        // The callback is read at the click, so it may be set after construction; without one the
        // button does nothing.
        if (drucken && drucken())
            accept();
    });
    // m_seite is still 0 here, so zeigen does not take page 1 for the one already shown.
    zeigen(1);
}

Druckvorschau::~Druckvorschau() = default;

void Druckvorschau::zeigen(int seite)
{
    // Requests beyond either end are allowed: on page 10 of 10 the next page is 11, which is
    // clamped to 10 and ends at the comparison below without drawing.
    seite = std::clamp(seite, 1, std::max(1, m_druck->seiten()));
    if (seite == m_seite)
        return;
    m_seite = seite;
    {
        // setValue would otherwise emit valueChanged and enter zeigen again from within itself.
        const QSignalBlocker still(spn_Seite);
        spn_Seite->setValue(seite);
    }
    btn_ErsteSeite->setEnabled(seite > 1);
    btn_VorigeSeite->setEnabled(seite > 1);
    btn_NaechsteSeite->setEnabled(seite < m_druck->seiten());
    btn_LetzteSeite->setEnabled(seite < m_druck->seiten());
    malen();
    // Only a new page jumps to its top; a redraw for zoom or size goes through malen alone.
    scr_Seite->verticalScrollBar()->setValue(0);
}

void Druckvorschau::malen()
{
    const QPageLayout layout = m_druck->seitenLayout();
    const int dpi = m_druck->aufloesung();
    // The scaling below divides by dpi, and m_seite is 0 until the constructor shows the first
    // page.
    if (dpi <= 0 || m_seite < 1)
        return;
    // The page at the chosen scale of its size on the screen.
    const QSizeF zoll = layout.fullRectPoints().size() / 72.0;
    // A point is 1/72 inch: a page 595 points wide is about 8.26 inches, which at 96 dpi and 100 %
    // makes 793 units.
    const qreal bildschirm = logicalDpiX();
    QSize frei = scr_Seite->viewport()->size() - QSize(24, 24);
    // Room for the vertical scroll bar whether it shows or not, so that a page made narrower by its appearance does
    // not make it go again.
    if (!scr_Seite->verticalScrollBar()->isVisible())
        frei.rwidth() -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scr_Seite->verticalScrollBar());
    const double z = zooms().value(cmb_Zoom->currentIndex()).second;
    qreal skala = z > 0 ? z : 1.0;
    // With 595 units free and a page of 793 units at full size the scale becomes 0.75. The whole
    // page takes the smaller of the two ratios, so neither side sticks out.
    if (z == 0)
        skala = frei.width() / (zoll.width() * bildschirm);
    else if (z < 0)
        skala = std::min(frei.width() / (zoll.width() * bildschirm), frei.height() / (zoll.height() * bildschirm));
    // The floor of 8 dpi keeps the image from vanishing when the free room is zero or negative in
    // a very small window.
    const qreal bildDpi = std::max<qreal>(8, bildschirm * skala);
    const qreal ratio = devicePixelRatioF();
    // The image has ratio times the pixels of its logical size, so it stays sharp on scaled
    // screens; with the ratio set on it, the painter still works in logical units.
    QImage bild((zoll * bildDpi * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    bild.setDevicePixelRatio(ratio);
    bild.fill(Qt::white);
    {
        // The block ends the painter before the image is converted to a pixmap.
        QPainter p(&bild);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The pages are drawn in pixels of the counted resolution, from the printable area's corner.
        p.scale(bildDpi / dpi, bildDpi / dpi);
        p.translate(layout.paintRectPixels(dpi).topLeft());
        m_druck->seiteZeichnen(m_seite, p);
    }
    img_Seite->setPixmap(QPixmap::fromImage(bild));
    // The scroll area does not size its widget by itself here, so the label takes the pixmap's
    // logical size, not its pixel count.
    img_Seite->resize(img_Seite->pixmap().deviceIndependentSize().toSize());
}

void Druckvorschau::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        zeigen(m_seite + 1);
        return;
    case Qt::Key_PageUp:
        zeigen(m_seite - 1);
        return;
    case Qt::Key_Home:
        zeigen(1);
        return;
    case Qt::Key_End:
        zeigen(m_druck->seiten());
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool Druckvorschau::eventFilter(QObject *watched, QEvent *event)
{
    // Fixed scales do not depend on the room, so only the entries with 0 and -1 are redrawn. The
    // event itself is passed on in either case.
    if (watched == scr_Seite->viewport() && event->type() == QEvent::Resize &&
        zooms().value(cmb_Zoom->currentIndex()).second <= 0)
        malen();
    return QDialog::eventFilter(watched, event);
}
