#pragma once
// The online-update part of the service page's tab "Update/Import": the button "Online-Update starten" and the
// proxy settings, and the handlers of the automatic check's controls (which the main window builds). The button
// checks the proxy fields, stores them, gives the online-update client its proxy (or takes it away), and runs the
// job "Serverauthentifizierung" while the marker file update.v50 exists.
#include "jobs/onlineupdate.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class OnlineUpdateTab : public QWidget {
    Q_OBJECT
public:
    OnlineUpdateTab(const QString &connection, onlineupdate::State &state, QWidget *parent = nullptr);

    // Runs the job "Serverauthentifizierung" modally (set by the wiring).
    std::function<void()> startJob;

    void btn_OnlineupdatestartenClick();
    // Stores "OU:AUTO" when the box loses the focus, "OU:AUTO" and "OU:INTER" when another interval is chosen.
    void attachAutomatic(QCheckBox *automatic, QComboBox *interval);
    void chk_AutomatischesUpdateExit();
    void box_PruefintervallChange();

    // Where the marker goes: the program folder, or the user's data folder when that cannot be written.
    static QString createMarker();

    QPushButton *btn_Onlineupdatestarten = nullptr;
    QCheckBox *chk_Proxyaktivieren = nullptr;
    QLineEdit *txt_OUServer = nullptr;
    QLineEdit *txt_OUPort = nullptr;
    QLineEdit *txt_OUBenutzername = nullptr;
    QLineEdit *txt_OUPasswort = nullptr;
    // Beside the fields: they are stored only by "Online-Update starten".
    QLabel *lbl_ProxyHinweis = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_connection;
    onlineupdate::State &m_state;
    QCheckBox *m_automatic = nullptr;
    QComboBox *m_interval = nullptr;
};
