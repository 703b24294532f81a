#include "jobs/neustrukturierung.h"

#include "platform/database.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace neustrukturierung {

namespace {

bool number(const QString &text, int &out)
{
    bool ok = false;
    out = text.toInt(&ok);
    return ok;
}

// A gueltigbis that is a date before today closes the institution; anything that is not a date leaves it open.
bool closedBy(const QString &gueltigbis, const QDate &today)
{
    const QString v = gueltigbis.trimmed();
    if (v.isEmpty() || v == QString(QChar(0xA0)))
        return false;
    for (const char *format : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(v, QLatin1String(format));
        if (d.isValid())
            return d < today;
    }
    return false;
}

bool fernOderLeer(const QString &datenart)
{
    return datenart.isEmpty() || datenart == QLatin1String("08") || datenart == QLatin1String("07");
}

// The first own link of a kind given as text (the lookups compare the stored text, "2" is not "02").
const Link *firstOwn(const QList<Link> &own, const QString &vkgart)
{
    for (const Link &l : own)
        if (l.vkgart == vkgart)
            return &l;
    return nullptr;
}

QString key(const QString &ik, const QString &teilprojekt, const QString &verband)
{
    return ik + QChar(0x1F) + teilprojekt + QChar(0x1F) + verband;
}

} // namespace

bool appliesToSite(const Site &site, const QString &lebld, const QString &lebzk, const QString &acode,
                   const QString &abik)
{
    const auto any = [](const QString &v) { return v.isEmpty() || v == QLatin1String("99"); };
    if (!any(lebld) && lebld != site.bundesland)
        return false;
    if (!any(lebzk) && lebzk != site.kvBezirk)
        return false;
    const QString ownGroup = site.leistungserbringerArt.left(1) + QLatin1Char('0');
    if (!any(acode) && acode != QLatin1String("00") && acode != site.leistungserbringerArt && acode != ownGroup)
        return false;
    return abik.isEmpty() || abik == site.ik;
}

Roles roles(const Institution &inst, const QList<Link> &own, const QList<Link> &incoming, const QDate &today)
{
    bool f1 = false, f2 = false, f4 = false, f8 = false, f16 = false, f32 = false, f64 = false;
    bool remembered01 = false;
    if (closedBy(inst.gueltigbis, today))
        f64 = true;

    for (const Link &l : own) {
        int kind = 0;
        if (!number(l.vkgart, kind))
            continue;
        const bool self = l.vkgpartnerik == inst.ik;
        switch (kind) {
        case 1:
            f1 = true;
            if (self) {
                f2 = true;
                remembered01 = false;
                if (own.size() == 1)
                    f4 = f8 = true;
            } else {
                remembered01 = true;
            }
            break;
        case 2:
            if (fernOderLeer(l.datenart))
                f4 = true;
            if (self) {
                if (fernOderLeer(l.datenart))
                    f8 = true;
                else
                    f16 = true;
            }
            break;
        case 3:
            if (!remembered01)
                f2 = true;
            if (self) {
                if (l.datenart == QLatin1String("12"))
                    f16 = true;
                else
                    f4 = true;
            }
            break;
        case 4:
            f64 = true;
            break;
        case 7:
        case 9:
            if (self)
                f16 = true;
            break;
        case 13:
            f32 = true;
            break;
        default:
            break;
        }
    }

    const bool sub300 = inst.teilprojekt == QLatin1String("3");
    for (const Link &l : incoming) {
        int kind = 0;
        if (!number(l.vkgart, kind))
            continue;
        int d = 0;
        const bool hasD = number(l.datenart, d);
        switch (kind) {
        case 1:
            if (l.datenart == QLatin1String("7") || l.datenart == QLatin1String("8"))
                f2 = true;
            break;
        case 2:
            if (l.datenart.isEmpty())
                f8 = true;
            else if (hasD && d >= 1 && d <= 6)
                f8 = f8 || sub300;
            else if (hasD && (d == 7 || d == 8))
                f8 = true;
            else if (hasD && d >= 9 && d <= 29)
                f16 = true;
            break;
        case 3:
            if (l.datenart.isEmpty())
                f4 = true;
            else if (hasD && d >= 1 && d <= 6)
                f8 = f8 || sub300;
            else if (hasD && (d == 7 || d == 8))
                f4 = true;
            else if (hasD && d >= 9 && d <= 29)
                f16 = true;
            if (fernOderLeer(l.datenart)) {
                const Link *first = firstOwn(own, QStringLiteral("02"));
                if (!first || first->vkgpartnerik == inst.ik)
                    f8 = true;
            }
            break;
        case 4:
            if (!firstOwn(own, QStringLiteral("01")))
                f2 = true;
            break;
        case 7:
            if (sub300)
                f16 = true;
            break;
        case 9:
            f16 = true;
            break;
        default:
            break;
        }
    }

    Roles r;
    r.erw =
        (f1 ? 1 : 0) + (f2 ? 2 : 0) + (f4 ? 4 : 0) + (f8 ? 8 : 0) + (f16 ? 16 : 0) + (f32 ? 32 : 0) + (f64 ? 64 : 0);
    if (r.erw == 0 && inst.verband == QLatin1String("SKT"))
        r.erw = 256;
    if (inst.institutionsart == QLatin1String("15"))
        r.erw = 128;
    r.vik = f1;
    r.hkt = f2;
    r.log = f4;
    r.phy = f8;
    r.gsl = f64;
    r.pap = f16;
    if (r.erw == 0) {
        if (inst.institutionsart == QLatin1String("08"))
            r.erw = 32;
        else if (inst.institutionsart == QLatin1String("10"))
            r.erw = 16;
    }
    return r;
}

QString partnerErsterVersicherer(const QString &bundesland)
{
    static const QHash<QString, QString> partner = [] {
        QHash<QString, QString> h;
        for (const char *b : {"01", "02", "03", "04", "13"})
            h.insert(QLatin1String(b), QStringLiteral("102175129"));
        for (const char *b : {"05", "07", "10"})
            h.insert(QLatin1String(b), QStringLiteral("102175152"));
        for (const char *b : {"06", "11", "12", "14", "15", "16"})
            h.insert(QLatin1String(b), QStringLiteral("102187771"));
        for (const char *b : {"08", "09"})
            h.insert(QLatin1String(b), QStringLiteral("102175141"));
        return h;
    }();
    return partner.value(bundesland);
}

QString partnerZweiterVersicherer(const QString &bundesland, const QString &teilprojekt)
{
    if (teilprojekt == QLatin1String("5"))
        return QStringLiteral("101576623");
    if (teilprojekt != QLatin1String("4"))
        return {};
    static const QHash<QString, QString> partner = [] {
        QHash<QString, QString> h;
        for (const char *b : {"01", "02", "03", "04", "11", "12", "13"})
            h.insert(QLatin1String(b), QStringLiteral("101576929"));
        for (const char *b : {"06", "07", "10", "14", "15", "16"})
            h.insert(QLatin1String(b), QStringLiteral("101576907"));
        h.insert(QStringLiteral("05"), QStringLiteral("101576827"));
        for (const char *b : {"08", "09"})
            h.insert(QLatin1String(b), QStringLiteral("101576645"));
        return h;
    }();
    return partner.value(bundesland);
}

job::End Job::operator()(job::Context &ctx)
{
    std::optional<db::ThreadConnection> ownConn;
    if (ownConnection)
        ownConn.emplace(connection);
    const QString c = ownConn ? ownConn->name() : connection;
    const QSqlDatabase database = QSqlDatabase::database(c, false);
    institutions = 0;
    linksInserted = 0;

    QList<Institution> rows;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        db::run(q,
                QStringLiteral("SELECT id, ik, teilprojekt, verband, institutionsart, gueltigbis, kurzname "
                               "FROM v5_institutionen ORDER BY ik, id"),
                {});
        while (q.next())
            rows.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString(), q.value(5).toString(), q.value(6).toString()});
    }
    ctx.setCaption(QStringLiteral("Kostenträger-Neustrukturierung"));
    ctx.setStepMaximum(int(rows.size()));

    // Every link that applies to the own site, once, by the institution it belongs to and the one it points to;
    // in id order, so a run weighs the links of an institution the same way on every engine.
    QHash<QString, QList<Link>> ownLinks, incomingLinks;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        db::run(q,
                QStringLiteral("SELECT id, ik, vkgart, vkgpartnerik, datenart, teilprojekt, verband, lebld, lebzk, "
                               "acode, abik FROM v5_institutionsverknuepfungen ORDER BY id"),
                {});
        while (q.next()) {
            if (!appliesToSite(site, q.value(7).toString(), q.value(8).toString(), q.value(9).toString(),
                               q.value(10).toString()))
                continue;
            const Link l{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString()};
            const QString tp = q.value(5).toString(), verband = q.value(6).toString();
            ownLinks[key(l.ik, tp, verband)].append(l);
            incomingLinks[key(l.vkgpartnerik, tp, verband)].append(l);
        }
    }

    db::Transaction tx(c);
    db::exec(c, QStringLiteral("DELETE FROM v5_institutionsart"));
    QList<Roles> computed;
    computed.reserve(rows.size());
    {
        QSqlQuery update(database);
        if (!update.prepare(QStringLiteral("UPDATE v5_institutionen SET erw_institutionsart = ?, vik = ?, hkt = ?, "
                                           "log = ?, phy = ?, gsl = ?, pap = ? WHERE id = ?")))
            throw DbError(update.lastError().text());
        const QList<Link> none;
        for (int i = 0; i < rows.size(); ++i) {
            const Institution &inst = rows.at(i);
            ctx.setStepText(QStringLiteral("Strukturiere IK \"%1\" um").arg(inst.ik));
            const QString k = key(inst.ik, inst.teilprojekt, inst.verband);
            const auto own = ownLinks.constFind(k);
            const auto in = incomingLinks.constFind(k);
            const Roles r = roles(inst, own == ownLinks.constEnd() ? none : *own,
                                  in == incomingLinks.constEnd() ? none : *in, today);
            computed.append(r);
            update.bindValue(0, r.erw);
            update.bindValue(1, Roles::yn(r.vik));
            update.bindValue(2, Roles::yn(r.hkt));
            update.bindValue(3, Roles::yn(r.log));
            update.bindValue(4, Roles::yn(r.phy));
            update.bindValue(5, Roles::yn(r.gsl));
            update.bindValue(6, Roles::yn(r.pap));
            update.bindValue(7, inst.id);
            if (!update.exec())
                throw DbError(update.lastError().text());
            ctx.setStepPosition(i + 1);
        }
    }
    institutions = int(rows.size());

    // The kind-09 links of the two insurers go and come again from the roles just computed.
    const auto renew = [&](const QStringList &partners, const auto &selected, const auto &partnerOf) {
        QStringList marks;
        QVariantList values;
        for (const QString &p : partners) {
            marks << QStringLiteral("?");
            values << p;
        }
        values << QStringLiteral("09");
        db::exec(c,
                 QStringLiteral("DELETE FROM v5_institutionsverknuepfungen WHERE vkgpartnerik IN (%1) AND vkgart = ?")
                     .arg(marks.join(QLatin1Char(','))),
                 values);
        for (int i = 0; i < rows.size(); ++i) {
            const Institution &inst = rows.at(i);
            const int erw = computed.at(i).erw;
            if (erw >= 32 || !(erw & 2) || !selected(inst.kurzname))
                continue;
            const QString partner = partnerOf(inst.teilprojekt);
            if (partner.isEmpty())
                continue;
            db::exec(c,
                     QStringLiteral("INSERT INTO v5_institutionsverknuepfungen (ik, vkgart, vkgpartnerik, legruppe, "
                                    "abik, datenart, uemart, lebld, lebzk, acode, teilprojekt, verband) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {inst.ik, QStringLiteral("09"), partner, inst.teilprojekt, QString(), QStringLiteral("12"),
                      QString(), QString(), QString(), QString(), inst.teilprojekt, inst.verband});
            ++linksInserted;
        }
    };
    renew(
        {QStringLiteral("101576929"), QStringLiteral("102175129"), QStringLiteral("102187771"),
         QStringLiteral("102175141"), QStringLiteral("102175152")},
        [](const QString &kurzname) { return kurzname.contains(QLatin1String("KKH"), Qt::CaseInsensitive); },
        [this](const QString &teilprojekt) {
            return teilprojekt == QLatin1String("4") ? partnerErsterVersicherer(site.bundesland) : QString();
        });
    renew(
        {QStringLiteral("101576929"), QStringLiteral("101576907"), QStringLiteral("101576827"),
         QStringLiteral("101576645"), QStringLiteral("101576623")},
        [](const QString &kurzname) {
            return kurzname.contains(QLatin1String("Techniker"), Qt::CaseInsensitive) ||
                   kurzname.contains(QLatin1String("TK"), Qt::CaseInsensitive);
        },
        [this](const QString &teilprojekt) { return partnerZweiterVersicherer(site.bundesland, teilprojekt); });
    tx.commit();
    return job::End::Return;
}

} // namespace neustrukturierung
