#pragma once
// The directory restructuring: derives the role of every institution in the data exchange from its links (card IK,
// main cost bearer, logical and physical data-acceptance office, paper-acceptance office, branch office, closed)
// and stores it in the derived columns of v5_institutionen; then renews the fixed kind-09 links of two insurers.
//
// The role of one institution is a pure function of the institution, its own links and the links pointing to it
// (both already cut to the links that apply to the own site), so it is tested as a table. The job reads every
// institution and link once and writes all rows in one transaction.
#include "platform/jobcontext.h"

#include <QDate>
#include <QList>
#include <QString>

namespace neustrukturierung {

struct Institution {
    qint64 id = 0;
    QString ik, teilprojekt, verband, institutionsart, gueltigbis, kurzname;
};

struct Link {
    qint64 id = 0;
    QString ik, vkgart, vkgpartnerik, datenart;
};

// The own site, for the filter of the links that apply to it.
struct Site {
    QString bundesland, kvBezirk, leistungserbringerArt, ik;
};

// A link applies to the own site when its federal state, KV district, provider-type code and billing IK allow it.
bool appliesToSite(const Site &site, const QString &lebld, const QString &lebzk, const QString &acode,
                   const QString &abik);

struct Roles {
    int erw = 0; // erw_institutionsart
    bool vik = false, hkt = false, log = false, phy = false, gsl = false, pap = false;
    static QString yn(bool on) { return on ? QStringLiteral("j") : QStringLiteral("n"); }
    bool operator==(const Roles &) const = default;
};

// own: the institution's links (same IK, sub-project and association), in the order they are weighed (a kind-01
// link to another institution read before a kind-03 link keeps the kind-03 link from making a main cost bearer).
// incoming: the links of the same sub-project and association that point to the institution, its own self-links
// included. today: the day against which gueltigbis closes the institution.
Roles roles(const Institution &institution, const QList<Link> &own, const QList<Link> &incoming, const QDate &today);

// Partner IKs of the kind-09 links renewed for the two insurers; "" where the own federal state gives none.
QString partnerErsterVersicherer(const QString &bundesland);
QString partnerZweiterVersicherer(const QString &bundesland, const QString &teilprojekt);

// The job "Neustrukturierung". With ownConnection it opens a connection of its own to the database of connection
// (for a run on a worker thread).
struct Job {
    QString connection;
    Site site;
    bool ownConnection = false;
    QDate today = QDate::currentDate();

    // What the last run did.
    int institutions = 0;
    int linksInserted = 0;

    job::End operator()(job::Context &ctx);
};

} // namespace neustrukturierung
