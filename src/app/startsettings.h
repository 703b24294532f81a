#pragma once
// The settings rows read at start-up and where their values land: the shared fields directly, the page controls
// through the values collected here (a control that receives nothing keeps its design state).
#include "app/mainfields.h"

#include <QList>
#include <QPair>
#include <optional>

struct StartSettings {
    std::optional<QString> txt_KTRDatenbankpfad, txt_KTRDatenbankschema, txt_KTRAnmeldename, txt_KTRAnmeldepasswort;
    std::optional<QString> txt_KTRMandanten, txt_KTRMandanten2, txt_KTRMandanten3, txt_KTRMandanten4;
    std::optional<bool> chk_KTRWeitereMandanten;
    std::optional<int> box_KTRKIS;
    std::optional<QString> txt_OUServer, txt_OUPort, txt_OUBenutzername, txt_OUPasswort;
    std::optional<bool> chk_Proxyaktivieren;
    std::optional<bool> chk_AutomatischesUpdate;
    std::optional<int> box_Pruefintervall;
    std::optional<QString> lbl_KTRLetztePruefung;

    // Goes through the rows in order; keys compare exactly, a key twice takes effect twice.
    static StartSettings distribute(const QList<QPair<QString, QString>> &rows, MainFields &fields);
};

struct VersionInfo {
    QString tbversion;
    QString dbversion;
};

// The first row of v5_version; sets LokalPV and LokalDV. Without a row nothing changes.
std::optional<VersionInfo> readVersions(const QString &connectionName, MainFields &fields);
