/*
 * Sorts stored settings rows by their key into two targets: shared fields, and a StartSettings
 * result in which an unset member means that no value was found for that control. The KTR
 * connection values go to both, so the page and the shared state agree. A second reader takes the
 * version texts from the database and keeps a reduced form of them in the same shared fields.
 * Neither reader touches a control itself.
 */
#include "app/startsettings.h"

#include "platform/cipher.h"
#include "platform/query.h"
#include "platform/text.h"

// Unknown keys are passed over in silence. When a key comes twice, the later row wins, except
// where its text matches none of the accepted words: then the earlier choice stands.
StartSettings StartSettings::distribute(const QList<QPair<QString, QString>> &rows, MainFields &f)
{
    StartSettings s;
    // Set before the loop, so that rows without CAT:BASE yield "0" and not what an earlier call
    // left behind.
    f.LokalBaserate = QStringLiteral("0");
    // The text passes through the shared TempInhalt, which is emptied before returning so that no
    // deciphered password stays in it.
    auto decipher = [&f](const QString &value) {
        f.TempInhalt = value;
        f.TempInhalt = cipher::decrypt(f.TempInhalt);
        const QString plain = f.TempInhalt;
        f.TempInhalt.clear();
        return plain;
    };
    for (const auto &[key, value] : rows) {
        if (key == QLatin1String("KTR:DBName")) {
            s.txt_KTRDatenbankpfad = value;
            f.KTRInstanz = value;
        } else if (key == QLatin1String("KTR:DBSch")) {
            s.txt_KTRDatenbankschema = value;
            f.KTRSchema = value;
        } else if (key == QLatin1String("KTR:User")) {
            s.txt_KTRAnmeldename = value;
            f.KTRAnmeldename = value;
        } else if (key == QLatin1String("KTR:Pass")) {
            const QString plain = decipher(value);
            s.txt_KTRAnmeldepasswort = plain;
            f.KTRPasswort = plain;
        } else if (key == QLatin1String("KTR:Mand1")) {
            s.txt_KTRMandanten = value;
            f.KTRMandant = value;
        } else if (key == QLatin1String("KTR:Mand2")) {
            s.txt_KTRMandanten2 = value;
            f.KTRMandant2 = value;
        } else if (key == QLatin1String("KTR:Mand3")) {
            s.txt_KTRMandanten3 = value;
            f.KTRMandant3 = value;
        } else if (key == QLatin1String("KTR:Mand4")) {
            s.txt_KTRMandanten4 = value;
            f.KTRMandant4 = value;
        } else if (key == QLatin1String("KTR:Global")) {
            if (value == QLatin1String("Ja"))
                s.chk_KTRWeitereMandanten = true;
            else if (value == QLatin1String("Nein"))
                s.chk_KTRWeitereMandanten = false;
            f.KTRGlobal = value;
        } else if (key == QLatin1String("KTR:KIS")) {
            // The list index follows the order BOSS 0, GWI 1, SAP 2. Another name leaves the index
            // alone but still reaches KTRKIS as it stands.
            if (value == QLatin1String("BOSS"))
                s.box_KTRKIS = 0;
            else if (value == QLatin1String("GWI"))
                s.box_KTRKIS = 1;
            else if (value == QLatin1String("SAP"))
                s.box_KTRKIS = 2;
            f.KTRKIS = value;
        } else if (key == QLatin1String("OU:PServer")) {
            s.txt_OUServer = value;
        } else if (key == QLatin1String("OU:PPort")) {
            s.txt_OUPort = value;
        } else if (key == QLatin1String("OU:PUser")) {
            s.txt_OUBenutzername = value;
        } else if (key == QLatin1String("OU:PPass")) {
            s.txt_OUPasswort = decipher(value);
        } else if (key == QLatin1String("OU:PAktiv")) {
            if (value == QLatin1String("Ja"))
                s.chk_Proxyaktivieren = true;
            else if (value == QLatin1String("Nein"))
                s.chk_Proxyaktivieren = false;
        } else if (key == QLatin1String("OU:AUTO")) {
            // Only "1" has an effect; a "0" leaves the member unset and does not switch the
            // control off.
            if (value == QLatin1String("1"))
                s.chk_AutomatischesUpdate = true;
        } else if (key == QLatin1String("OU:INTER")) {
            // Anything but 0, 1 or 2 is ignored rather than stopping the start-up.
            bool ok = false;
            const int n = value.toInt(&ok);
            if (ok && n >= 0 && n <= 2)
                s.box_Pruefintervall = n;
        } else if (key == QLatin1String("KTR:PRUE")) {
            s.lbl_KTRLetztePruefung = value;
        } else if (key == QLatin1String("BV:Aktiv")) {
            if (value == QLatin1String("1"))
                f.BenutzerverwaltungAktiv = true;
        } else if (key == QLatin1String("CAT:BASE")) {
            f.LokalBaserate = value;
        } else if (key == QLatin1String("OU:KNEU")) {
            if (value == QLatin1String("1"))
                f.NeustrukturierungAusstehend = true;
        }
    }
    return s;
}

std::optional<VersionInfo> readVersions(const QString &connectionName, MainFields &fields)
{
    Query q(connectionName);
    q.open(QStringLiteral("SELECT * FROM v5_version"));
    if (q.isEmpty())
        return std::nullopt;
    VersionInfo v{q.field(QStringLiteral("tbversion")), q.field(QStringLiteral("dbversion"))};
    // The fields get what versionDigits makes of the texts, while the caller receives them as
    // stored.
    fields.LokalPV = text::versionDigits(v.tbversion);
    fields.LokalDV = text::versionDigits(v.dbversion);
    return v;
}
