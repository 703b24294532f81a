/*
 * Builds the online-update controls of the service page and carries out what the user does with
 * them. The start button drives a fixed sequence: check the fields, store them, hand the proxy to
 * the shared state, create the marker, run the job, remove the marker. A failure in an earlier
 * step ends the sequence before the job starts. The automatic-check box and interval list belong
 * to someone else; they are attached later and store their values on their own, without the
 * button.
 */
#include "jobs/onlineupdatetab.h"

#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

// The state is held by reference and must outlive this widget. The constructor reads no settings,
// so the fields start empty.
OnlineUpdateTab::OnlineUpdateTab(const QString &connection, onlineupdate::State &state, QWidget *parent)
    : QWidget(parent), m_connection(connection), m_state(state)
{
    setObjectName(QStringLiteral("pnl_OnlineUpdate"));
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);

    auto *online = new QGroupBox(QStringLiteral("Online-Update:"));
    auto *ol = new QVBoxLayout(online);
    btn_Onlineupdatestarten = new QPushButton(QStringLiteral("Online-Update starten"));
    btn_Onlineupdatestarten->setObjectName(QStringLiteral("btn_Onlineupdatestarten"));
    ol->addWidget(btn_Onlineupdatestarten);
    ol->addStretch(1);
    l->addWidget(online);

    auto *proxy = new QGroupBox(QStringLiteral("Proxyeinstellungen:"));
    auto *ph = new QHBoxLayout(proxy);
    auto *pl = new QFormLayout;
    // Each field as wide as what it holds: a host name, five digits, a login.
    pl->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    ph->addLayout(pl);
    chk_Proxyaktivieren = new QCheckBox(QStringLiteral("Aktivieren"));
    chk_Proxyaktivieren->setObjectName(QStringLiteral("chk_Proxyaktivieren"));
    pl->addRow(chk_Proxyaktivieren);
    // Creates the field through the reference, so the member pointer is set here. The sample text
    // is only measured, never shown: its width plus the style's frame and 8 spare pixels becomes
    // the fixed width.
    const auto edit = [pl](QLineEdit *&e, const char *name, const QString &label, const QString &muster) {
        e = new QLineEdit;
        e->setObjectName(QLatin1String(name));
        QStyleOptionFrame o;
        o.initFrom(e);
        const QSize text(e->fontMetrics().horizontalAdvance(muster), e->fontMetrics().height());
        e->setFixedWidth(e->style()->sizeFromContents(QStyle::CT_LineEdit, &o, text, e).width() + 8);
        pl->addRow(label, e);
    };
    edit(txt_OUServer, "txt_OUServer", QStringLiteral("Server:"), QStringLiteral("proxy.krankenhaus-beispiel.de"));
    edit(txt_OUPort, "txt_OUPort", QStringLiteral("Port:"), QStringLiteral("65535"));
    edit(txt_OUBenutzername, "txt_OUBenutzername", QStringLiteral("Benutzername:"),
         QStringLiteral("verwaltung.mustermann"));
    edit(txt_OUPasswort, "txt_OUPasswort", QStringLiteral("Passwort:"), QStringLiteral("verwaltung.mustermann"));
    widgets::makePasswordField(txt_OUPasswort);
    // The fields are the state until the next "Online-Update starten": only that stores them.
    lbl_ProxyHinweis = new QLabel(
        QStringLiteral("Die Proxyeinstellungen werden erst mit „Online-Update starten“ gespeichert; ohne diesen "
                       "Knopf gehen Ihre Änderungen beim Beenden verloren."));
    lbl_ProxyHinweis->setObjectName(QStringLiteral("lbl_ProxyHinweis"));
    lbl_ProxyHinweis->setWordWrap(true);
    lbl_ProxyHinweis->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ph->addSpacing(16);
    ph->addWidget(lbl_ProxyHinweis, 1);
    l->addWidget(proxy, 1);

    connect(btn_Onlineupdatestarten, &QPushButton::clicked, this, &OnlineUpdateTab::btn_OnlineupdatestartenClick);
}

// Either control may be null, and the handlers then fall back to "off" and index 0. The activated
// signal comes only from a choice by the user, so setting the index from code, for instance while
// loading, stores nothing.
void OnlineUpdateTab::attachAutomatic(QCheckBox *automatic, QComboBox *interval)
{
    m_automatic = automatic;
    m_interval = interval;
    if (automatic)
        automatic->installEventFilter(this);
    if (interval)
        connect(interval, &QComboBox::activated, this, &OnlineUpdateTab::box_PruefintervallChange);
}

bool OnlineUpdateTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_automatic && event->type() == QEvent::FocusOut)
        chk_AutomatischesUpdateExit();
    // The event is passed on, not swallowed, so the box still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

// Runs from inside event handling, where Qt does not support exceptions passing through; the
// database error is therefore caught and shown here.
void OnlineUpdateTab::chk_AutomatischesUpdateExit()
{
    try {
        onlineupdate::storeAutomatic(m_connection, m_automatic && m_automatic->isChecked());
    } catch (const DbError &e) {
        dlg::error(e.text());
    }
}

void OnlineUpdateTab::box_PruefintervallChange()
{
    try {
        // Stores the box's present state along with the index, even if the box has not lost the
        // focus yet.
        onlineupdate::storeInterval(m_connection, m_automatic && m_automatic->isChecked(),
                                    m_interval ? m_interval->currentIndex() : 0);
    } catch (const DbError &e) {
        dlg::error(e.text());
    }
}

// Returns the path that was actually created, so the caller removes that very file, or an empty
// text when both places fail.
QString OnlineUpdateTab::createMarker()
{
    const auto create = [](const QString &path) {
        QFile f(path);
        // Opening for writing creates the file or empties an existing one; it is closed again when
        // f goes out of scope.
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    };
    const QString own = paths::inProgramFolder(QStringLiteral("update.v50"));
    if (create(own))
        return own;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The data folder may not exist yet, so it is created before the file.
    if (!data.isEmpty() && QDir().mkpath(data) && create(data + QStringLiteral("/update.v50")))
        return data + QStringLiteral("/update.v50");
    return {};
}

void OnlineUpdateTab::btn_OnlineupdatestartenClick()
{
    // An override from an earlier attempt must not carry over into this one.
    m_state.Shiftgedrueckt = false;
    if (chk_Proxyaktivieren->isChecked() &&
        (txt_OUServer->text().trimmed().isEmpty() || txt_OUPort->text().trimmed().isEmpty())) {
        dlg::info(onlineupdate::proxyUnvollstaendigText());
        // Incomplete details do not stop the update: with a server but no port, the box is
        // cleared, the proxy counts as off, and the run goes on without it. The typed texts are
        // still stored.
        chk_Proxyaktivieren->setChecked(false);
        QCoreApplication::processEvents();
    }
    onlineupdate::ProxyFields f;
    f.aktiv = chk_Proxyaktivieren->isChecked();
    f.server = txt_OUServer->text();
    f.port = txt_OUPort->text();
    f.user = txt_OUBenutzername->text();
    f.password = txt_OUPasswort->text();
    // A port that cannot be used is told before anything is stored or started.
    const QString wrong = onlineupdate::proxyFehler(f);
    // Reached by a port that is filled in but unusable, such as "70000".
    if (!wrong.isEmpty()) {
        dlg::error(wrong);
        txt_OUPort->setFocus();
        return;
    }
    try {
        onlineupdate::storeProxy(m_connection, f);
    } catch (const DbError &e) {
        dlg::error(e.text());
        // Leaves before the shared state is touched, so the client keeps the proxy it had.
        return;
    }
    // A proxy switched off is taken away from the client as well.
    m_state.proxy = onlineupdate::httpProxy(f);
    // Set even when the proxy is off. Otherwise the start-up check would replace this choice with
    // the proxy read from the settings.
    m_state.proxyApplied = true;

    const QString marker = createMarker();
    if (marker.isEmpty()) {
        dlg::error(QStringLiteral("Die Datei update.v50 kann weder im Programmordner noch im Benutzerordner "
                                  "angelegt werden. Das Online-Update wird nicht gestartet."));
        return;
    }
    // The job runs modally, so this call returns once it has ended. A startJob that returned early
    // would have the marker removed while the job was still running.
    if (startJob)
        startJob();
    QFile::remove(marker);
}
